#include "engine/renderer/TextureCache.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/WorkerPool.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {

TextureCache* TextureCache::getInstance() {
  // Lives for the process, as the director does.
  static TextureCache* cache = new TextureCache();
  return cache;
}

TextureCache::TextureCache() {
  GL::addContextListener([this] { removeAllTextures(); });
}

TextureCache::~TextureCache() {
  stopAsyncLoads();
  removeAllTextures();
}

std::string TextureCache::keyFor(const std::string& path) const {
  return FileUtils::getInstance()->fullPathForFilename(path);
}

Texture2D* TextureCache::addImage(const std::string& path) {
  if (path.empty()) return nullptr;
  const std::string key = keyFor(path);
  auto it = _textures.find(key);
  if (it != _textures.end()) return it->second;
  auto* image = new Image();
  Texture2D* texture = nullptr;
  // The name asked for, so a failure names it; the image reports its own failure, once.
  if (image->initWithImageFile(path)) texture = addImage(image, key);
  image->release();
  return texture;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
  if (!image) return nullptr;
  auto it = _textures.find(key);
  if (it != _textures.end()) return it->second;
  auto* texture = new Texture2D();
  if (!texture->initWithImage(image)) {
    log("TextureCache: cannot make a texture of %s", key.c_str());
    texture->release();
    return nullptr;
  }
  texture->setPath(key);
  _textures.emplace(key, texture);  // the cache keeps the creation reference
  return texture;
}

// A decoded image on its way to the engine thread, which takes it out; released there with the
// task's holdings.
struct TextureCache::DecodedImage {
  Image* image = nullptr;
  bool decoded = false;
  ~DecodedImage() {
    if (image) image->release();
  }
};

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback) {
  // The search paths are this thread's: a name found nowhere is reported here. An absolute name
  // is its own key, found or not.
  const std::string key = keyFor(path);
  if (key.empty()) {
    const FileLookup where = FileUtils::getInstance()->lookUp(path);
    reportAssetFailure("image", path, where, where.unfound());
  }
  const unsigned long id = ++_nextId;
  auto decoded = std::make_shared<DecodedImage>();
  auto work = [key, decoded](const WorkerPool::Token& token) {
    // Decoding only: GL objects are made on the engine thread. FileUtils is the engine thread's:
    // the work reads the resolved path itself.
    if (token.isCancelled() || key.empty()) return;
    decoded->image = new Image();
    std::vector<unsigned char> bytes;
    decoded->decoded = FileUtils::readRegularFile(key, &bytes) && !bytes.empty() &&
                       decoded->image->initWithImageData(bytes.data(), bytes.size());
  };
  // The one place the load ends: the cache lives for the process, so `this` is there.
  auto done = [this, id, path, key, decoded](WorkerPool::Outcome outcome) {
    if (outcome == WorkerPool::Outcome::kRefused)
      log("TextureCache: cannot load texture %s: the worker pool refused the load", path.c_str());
    asyncDone(id, key, outcome == WorkerPool::Outcome::kCancelled ? nullptr : decoded.get());
  };
  _loads.emplace(id, AsyncLoad{key, callback, WorkerPool::Task()});
  WorkerPool::Task task = Director::getInstance()->getWorkerPool()->post(std::move(work), std::move(done));
  // A refused load fails as a missing file does, in its completion: the callback gets null.
  auto load = _loads.find(id);
  if (load != _loads.end()) load->second.task = task;
}

void TextureCache::asyncDone(unsigned long id, const std::string& key, DecodedImage* decoded) {
  auto load = _loads.find(id);
  if (load == _loads.end()) return;  // stopped
  std::function<void(Texture2D*)> callback = std::move(load->second.callback);
  _loads.erase(load);
  if (!decoded) return;  // cancelled: a join forgets the load, uncalled
  Texture2D* texture = nullptr;
  auto it = _textures.find(key);
  if (it != _textures.end()) texture = it->second;
  else if (decoded->decoded) texture = addImage(decoded->image, key);
  // A name found nowhere was reported when it was asked for.
  if (!texture && !key.empty()) {
    FileLookup at;
    at.fullPath = key;
    reportAssetFailure("image", key, at, AssetFault::CannotDecode);
  }
  if (callback) callback(texture);
}

void TextureCache::unbindImageAsync(const std::string& path) {
  const std::string key = keyFor(path);
  for (auto& [id, load] : _loads)
    if (load.key == key) load.callback = nullptr;
}

void TextureCache::unbindAllImageAsync() {
  for (auto& [id, load] : _loads) load.callback = nullptr;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
  auto it = _textures.find(key);
  if (it == _textures.end()) it = _textures.find(keyFor(key));
  return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTexture(Texture2D* texture) {
  if (!texture) return;
  for (auto it = _textures.begin(); it != _textures.end(); ++it)
    if (it->second == texture) {
      _textures.erase(it);
      texture->release();
      return;
    }
}

void TextureCache::removeTextureForKey(const std::string& key) {
  auto it = _textures.find(key);
  if (it == _textures.end()) it = _textures.find(keyFor(key));
  if (it == _textures.end()) return;
  Texture2D* texture = it->second;
  _textures.erase(it);
  texture->release();
}

void TextureCache::removeAllTextures() {
  auto textures = std::move(_textures);
  _textures.clear();
  for (auto& [key, texture] : textures) texture->release();
}

void TextureCache::removeUnusedTextures() {
  for (auto it = _textures.begin(); it != _textures.end();) {
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = _textures.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::stopAsyncLoads() {
  std::unordered_map<unsigned long, AsyncLoad> loads;
  loads.swap(_loads);
  for (auto& [id, load] : loads) load.task.cancel();
}

}  // namespace engine2d
