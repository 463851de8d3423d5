#pragma once
// Textured quads: a rectangle of a texture (in texture pixels, origin top-left), flipped,
// tinted by the node's colour and faded by its opacity. Sprites of one texture are drawn in
// one GL call when nothing else comes between them.
#include <string>

#include "engine/Node.h"
#include "engine/renderer/Renderer.h"

namespace engine2d {

class SpriteFrame;
class Texture2D;

class Sprite : public Node {
 public:
  static Sprite* create();
  // Null (and a log line) when the image cannot be loaded.
  static Sprite* create(const std::string& filename);
  static Sprite* create(const std::string& filename, const Rect& rect);
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Sprite* createWithSpriteFrameName(const std::string& name);

  bool init() override;
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  bool initWithFile(const std::string& filename);

  virtual void setTexture(Texture2D* texture);
  void setTexture(const std::string& filename);
  Texture2D* getTexture() const { return _texture; }
  // The part of the texture shown; the content size becomes the rectangle's size.
  void setTextureRect(const Rect& rect);
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return _rect; }
  bool isTextureRectRotated() const { return _rectRotated; }
  void setSpriteFrame(SpriteFrame* frame);
  void setSpriteFrame(const std::string& name);
  SpriteFrame* getSpriteFrame() const;

  void setFlippedX(bool flipped);
  void setFlippedY(bool flipped);
  bool isFlippedX() const { return _flippedX; }
  bool isFlippedY() const { return _flippedY; }

  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  Sprite() = default;
  ~Sprite() override;
  void updateQuad();
  void updateColor();

  Texture2D* _texture = nullptr;
  Rect _rect;
  bool _rectRotated = false;
  Vec2 _offsetPosition;       // trimmed frames: where the rectangle sits in the content
  Vec2 _unflippedOffset;      // the frame's offset from the centre
  bool _flippedX = false, _flippedY = false;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  V3F_C4B_T2F_Quad _quad;
  TrianglesCommand _command;
};

// Sprites of one texture. Children must be sprites with the batch's texture; others are
// refused with a log line.
class SpriteBatchNode : public Node {
 public:
  static constexpr int DEFAULT_CAPACITY = 29;
  static SpriteBatchNode* create(const std::string& fileImage, int capacity = DEFAULT_CAPACITY);
  static SpriteBatchNode* createWithTexture(Texture2D* texture, int capacity = DEFAULT_CAPACITY);

  Texture2D* getTexture() const { return _texture; }
  void setTexture(Texture2D* texture);
  // Every sprite under the batch node, in the order they were added.
  const std::vector<Sprite*>& getDescendants() const { return _descendants; }

  void addChild(Node* child) override { Node::addChild(child); }
  void addChild(Node* child, int localZOrder) override;
  void addChild(Node* child, int localZOrder, int tag) override;
  void addChild(Node* child, int localZOrder, const std::string& name) override;
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;

 protected:
  SpriteBatchNode() = default;
  ~SpriteBatchNode() override;
  bool accepts(Node* child) const;

  Texture2D* _texture = nullptr;
  std::vector<Sprite*> _descendants;
};

}  // namespace engine2d
