#pragma once
// Named rectangles of textures, and the cache that reads them from property-list sheets
// (the "frames" and "metadata" dictionaries, formats 0 to 3).
#include <string>
#include <unordered_map>

#include "engine/Ref.h"
#include "engine/Types.h"
#include "engine/Value.h"

namespace engine2d {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  static SpriteFrame* create(const std::string& filename, const Rect& rect);
  static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                             const Size& originalSize);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                        const Size& originalSize);

  // The texture, loaded from the file name on first use.
  Texture2D* getTexture();
  void setTexture(Texture2D* texture);
  const Rect& getRect() const { return _rect; }
  void setRect(const Rect& rect) { _rect = rect; }
  bool isRotated() const { return _rotated; }
  const Vec2& getOffset() const { return _offset; }
  const Size& getOriginalSize() const { return _originalSize; }

 protected:
  SpriteFrame() = default;
  ~SpriteFrame() override;

  Texture2D* _texture = nullptr;
  std::string _textureFilename;
  Rect _rect;
  bool _rotated = false;
  Vec2 _offset;
  Size _originalSize;
};

class SpriteFrameCache {
 public:
  static SpriteFrameCache* getInstance();

  // Reads a sheet; the texture is the sheet's "metadata"/"textureFileName" beside the sheet,
  // or the sheet's name with ".png". A missing or malformed sheet adds nothing (log line).
  void addSpriteFramesWithFile(const std::string& plist);
  void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
  void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  SpriteFrame* getSpriteFrameByName(const std::string& name) const;
  void removeSpriteFrameByName(const std::string& name);
  void removeSpriteFramesFromFile(const std::string& plist);
  void removeSpriteFrames();
  std::size_t getSpriteFrameCount() const { return _frames.size(); }

 private:
  SpriteFrameCache();
  void addFrames(const ValueMap& dict, Texture2D* texture, const std::string& textureFile, const std::string& plist);

  std::unordered_map<std::string, SpriteFrame*> _frames;
  std::unordered_map<std::string, std::string> _frameSheet;  // frame name -> sheet it came from
};

// Reads a property-list XML file into values (dict, array, string, integer, real, true/false,
// date and data as strings). An empty map when the file is missing or malformed.
ValueMap readPlistDictionary(const std::string& fullPath);

}  // namespace engine2d
