#include "engine/renderer/TextureCache.h"

#include <memory>
#include <system_error>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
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
  waitForQuit();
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

namespace {
// Stops the worker when the process exits: made when the worker first starts, so it goes before
// the statics that existed by then.
struct WorkerOwner {
  ~WorkerOwner() { TextureCache::getInstance()->stopAsyncLoads(); }
};

// A decoded image on its way to the engine thread, which takes it out and releases it there; a
// hand-over dropped unrun releases it as it goes.
struct DecodedImage {
  Image* image = nullptr;
  ~DecodedImage() {
    if (image) image->release();  // the hand-over was dropped unrun
  }
};
}  // namespace

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback) {
  // The search paths are this thread's: a name found nowhere is reported here. An absolute name
  // is its own key, found or not.
  const std::string key = keyFor(path);
  if (key.empty()) {
    const FileLookup where = FileUtils::getInstance()->lookUp(path);
    reportAssetFailure("image", path, where, where.unfound());
  }
  std::unique_lock<std::mutex> lock(_mutex);
  const unsigned long id = ++_nextId;
  if (callback) _callbacks.emplace(id, std::make_pair(key, callback));
  _queue.push_back(Request{key, id});
  if (!_worker.joinable()) {
    static WorkerOwner owner;
    _quit = false;
    try {
      _worker = std::thread([this] { workerLoop(); });
    } catch (const std::system_error& e) {
      // The waiting loads fail as a missing file does: their callbacks get null, next frame.
      std::deque<Request> failed;
      failed.swap(_queue);
      lock.unlock();
      log("TextureCache: the loading thread could not start (%s): %zu images not loaded", e.what(), failed.size());
      for (const Request& request : failed) {
        Director::getInstance()->getScheduler()->performFunctionInEngineThread([this, id = request.id] {
          std::function<void(Texture2D*)> callback;
          {
            std::lock_guard<std::mutex> relock(_mutex);
            auto cb = _callbacks.find(id);
            if (cb == _callbacks.end()) return;
            callback = std::move(cb->second.second);
            _callbacks.erase(cb);
          }
          if (callback) callback(nullptr);
        });
      }
      return;
    }
  }
  _wake.notify_one();
}

void TextureCache::workerLoop() {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _quit || !_queue.empty(); });
      if (_queue.empty()) return;
      request = std::move(_queue.front());
      _queue.pop_front();
    }
    // Decoding only: GL objects are made on the engine thread.
    auto decodedImage = std::make_shared<DecodedImage>();
    decodedImage->image = new Image();
    // FileUtils is the engine thread's: the worker reads the resolved path itself.
    bool decoded = false;
    {
      std::vector<unsigned char> bytes;
      decoded = FileUtils::readRegularFile(request.fullPath, &bytes) && !bytes.empty() &&
                decodedImage->image->initWithImageData(bytes.data(), bytes.size());
    }
    const std::string key = request.fullPath;
    const unsigned long id = request.id;
    // Moved in: the hand-over is the image's only owner, so the worker keeps no share of it.
    Director::getInstance()->getScheduler()->performFunctionInEngineThread(
        [this, decodedImage = std::move(decodedImage), decoded, key, id] {
          Image* image = decodedImage->image;
          decodedImage->image = nullptr;
          Texture2D* texture = nullptr;
          auto it = _textures.find(key);
          if (it != _textures.end()) texture = it->second;
          else if (decoded) texture = addImage(image, key);
          image->release();
          // A name found nowhere was reported when it was asked for.
          if (!texture && !key.empty()) {
            FileLookup at;
            at.fullPath = key;
            reportAssetFailure("image", key, at, AssetFault::CannotDecode);
          }
          std::function<void(Texture2D*)> callback;
          {
            std::lock_guard<std::mutex> lock(_mutex);
            auto cb = _callbacks.find(id);
            if (cb != _callbacks.end()) {
              callback = std::move(cb->second.second);
              _callbacks.erase(cb);
            }
          }
          if (callback) callback(texture);
        });
  }
}

void TextureCache::unbindImageAsync(const std::string& path) {
  const std::string key = keyFor(path);
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto it = _callbacks.begin(); it != _callbacks.end();)
    it = it->second.first == key ? _callbacks.erase(it) : std::next(it);
}

void TextureCache::unbindAllImageAsync() {
  std::lock_guard<std::mutex> lock(_mutex);
  _callbacks.clear();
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
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.clear();
    _callbacks.clear();
  }
  waitForQuit();
}

void TextureCache::waitForQuit() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _quit = true;
  }
  _wake.notify_all();
  if (_worker.joinable()) _worker.join();
}

}  // namespace engine2d
