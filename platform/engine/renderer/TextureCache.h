#pragma once
// One texture per image file. addImage loads on the engine thread; addImageAsync reads and
// decodes on the engine's worker pool and makes the texture (and calls back) on the engine thread,
// through the scheduler's hand-over; the decoded image is released there too. A file that cannot
// be loaded gives a null texture and a log line, and so does a load the pool refuses.
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/Ref.h"
#include "engine/WorkerPool.h"

namespace engine2d {

class Image;
class Texture2D;

class TextureCache : public Ref {
 public:
  static TextureCache* getInstance();

  // The cached texture for the file (keyed by its full path), loaded on first use.
  Texture2D* addImage(const std::string& path);
  // A texture from an image already decoded, cached under `key`.
  Texture2D* addImage(Image* image, const std::string& key);
  // Engine thread. The callback runs on the engine thread in a later frame, with the texture or
  // null. A join of the worker pool (a restart, the end) forgets the loads under way, uncalled.
  void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback);
  // Drops the callbacks of pending loads of the file (the loads still finish into the cache).
  void unbindImageAsync(const std::string& path);
  void unbindAllImageAsync();

  Texture2D* getTextureForKey(const std::string& key) const;
  void removeTexture(Texture2D* texture);
  void removeTextureForKey(const std::string& key);
  void removeAllTextures();
  // Releases textures nothing else holds.
  void removeUnusedTextures();
  std::size_t getTextureCount() const { return _textures.size(); }
  // Cancels the loads under way: no callback of theirs runs and nothing is added for them.
  void stopAsyncLoads();
  // Loads asked for whose completion has neither run nor been forgotten.
  std::size_t pendingAsyncLoads() const { return _loads.size(); }

 private:
  TextureCache();
  ~TextureCache() override;
  std::string keyFor(const std::string& path) const;
  struct DecodedImage;
  // Engine thread: the load's completion; `decoded` null when the load was cancelled.
  void asyncDone(unsigned long id, const std::string& key, DecodedImage* decoded);

  struct AsyncLoad {
    std::string key;
    std::function<void(Texture2D*)> callback;  // empty once unbound
    WorkerPool::Task task;
  };
  std::unordered_map<std::string, Texture2D*> _textures;
  unsigned long _nextId = 0;
  // Loads under way, by id; engine thread only. A load leaves when its task's one completion
  // runs, whether the load ran, was cancelled or was refused.
  std::unordered_map<unsigned long, AsyncLoad> _loads;
};

}  // namespace engine2d
