#pragma once
// Synchronous downloads for worker threads: the content size of a URL (a HEAD request) and a
// download into a caller's buffer. Only http and https URLs are fetched. The callbacks run on
// the calling thread before the download returns.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace engine2d {
namespace extension {

class Downloader : public std::enable_shared_from_this<Downloader> {
 public:
  enum class ErrorCode { CREATE_FILE, NETWORK, NO_NEW_VERSION, UNCOMPRESS, CURL_UNINIT, CURL_EASY_ERROR, INVALID_URL };
  struct Error {
    ErrorCode code = ErrorCode::NETWORK;
    int curle_code = 0;
    std::string message;
    std::string customId;
    std::string url;
  };
  using ErrorCallback = std::function<void(const Error& error)>;
  using SuccessCallback =
      std::function<void(const std::string& url, const std::string& storagePath, const std::string& customId)>;

  Downloader();
  ~Downloader();

  void setConnectionTimeout(int seconds) { _connectionTimeout = seconds; }
  int getConnectionTimeout() const { return _connectionTimeout; }
  // The longest time without receiving any byte.
  void setReadTimeout(int seconds) { _readTimeout = seconds; }
  // A flag another thread may set to end the transfers under way (they fail): libcurl looks at it
  // as data arrives and about once a second while none does. Null: none. It must outlive the
  // transfers.
  void setStopFlag(const std::atomic<bool>* stop) { _stop = stop; }
  void setErrorCallback(const ErrorCallback& callback) { _onError = callback; }
  void setSuccessCallback(const SuccessCallback& callback) { _onSuccess = callback; }

  // The size the server announces (Content-Length); -1 when it announces none, answers an
  // error status or cannot be reached.
  long getContentSize(const std::string& url);
  // Fetches the URL into buffer, which holds `size` bytes: a body longer or shorter than that,
  // an error status or a failed transfer calls the error callback, a complete one the success
  // callback.
  void downloadToBufferSync(const std::string& url, unsigned char* buffer, long size, const std::string& customId);

 private:
  void fail(ErrorCode code, int curlCode, const std::string& message, const std::string& url,
            const std::string& customId);

  int _connectionTimeout = 8;
  int _readTimeout = 30;
  const std::atomic<bool>* _stop = nullptr;
  ErrorCallback _onError;
  SuccessCallback _onSuccess;
};

}  // namespace extension
}  // namespace engine2d
