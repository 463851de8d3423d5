#pragma once
// One texture per image file. addImage loads on the engine thread; addImageAsync decodes on a
// worker thread and makes the texture (and calls back) on the engine thread, through the
// scheduler's hand-over; the decoded image is released there too. A file that cannot be loaded
// gives a null texture and a log line, and so does a worker thread that cannot start.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/Ref.h"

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
  // The callback runs on the engine thread in a later frame, with the texture or null.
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
  // Stops the worker thread after the loads queued so far (their results still reach the
  // engine thread).
  void waitForQuit();
  // Forgets the loads queued and their callbacks, and stops the worker thread once the image it
  // may be decoding is done. Exit does it.
  void stopAsyncLoads();
  bool hasWorkerThread() const { return _worker.joinable(); }

 private:
  TextureCache();
  ~TextureCache() override;
  std::string keyFor(const std::string& path) const;
  void workerLoop();

  struct Request {
    std::string fullPath;
    unsigned long id;
  };
  std::unordered_map<std::string, Texture2D*> _textures;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Request> _queue;
  std::thread _worker;
  bool _quit = false;
  unsigned long _nextId = 0;
  // Pending requests whose callbacks are still wanted, by id.
  std::unordered_map<unsigned long, std::pair<std::string, std::function<void(Texture2D*)>>> _callbacks;
};

}  // namespace engine2d
