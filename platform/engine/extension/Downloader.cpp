/*
 * Fetches http and https URLs synchronously with libcurl, either a body-less request for the
 * announced length or a body streamed into a fixed caller buffer. Both build their handle through
 * newTransfer, which sets the shared scheme limits, redirect limit, timeouts and, when a stop flag
 * is set, a progress callback that aborts. Failures go through fail, which fills an Error and
 * calls the error callback if one is set.
 */
#include "engine/extension/Downloader.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstring>
#include <mutex>

namespace engine2d {
namespace extension {

namespace {

bool schemeAllowed(const std::string& url) {
  auto starts = [&](const char* prefix) { return strncasecmp(url.c_str(), prefix, std::strlen(prefix)) == 0; };
  return starts("http://") || starts("https://");
}

// Asked several times a second while a transfer runs, also while it waits for the peer.
int stopWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  // A non-zero return makes libcurl abort the transfer, so perform fails; null user data never
  // stops it.
  return stop && stop->load() ? 1 : 0;
}

// The options every transfer of the downloader shares.
CURL* newTransfer(const std::string& url, int connectTimeout, int readTimeout, char* error,
                  const std::atomic<bool>* stop) {
  CURL* curl = curl_easy_init();
  if (!curl) return nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Redirects are held to the same two schemes, so a 3xx to another scheme fails the transfer.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // libcurl then uses no signals for its timeouts, which matters on worker threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or above makes perform fail, so an error page is never taken as the body
  // or its length.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // The buffer is the caller's stack array and must stay valid until the handle is cleaned up.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  // Under 1 byte per second for readTimeout seconds (30 by default) aborts the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(readTimeout));
  if (stop) {
    // libcurl calls the progress function only when progress is switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stopWhenAsked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, stop);
  }
  return curl;
}

// Reports every byte as consumed, so the transfer goes on while its data is dropped.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

struct BufferSink {
  unsigned char* buffer;
  std::size_t capacity;
  std::size_t used = 0;
  bool overflowed = false;
};

size_t intoBuffer(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BufferSink*>(user);
  const std::size_t n = size * count;
  // Written as a subtraction so used + n cannot overflow; used never passes capacity. Example:
  // capacity 100, used 90, chunk 20: 20 > 10, so the sink overflows.
  if (n > sink->capacity - sink->used) {
    sink->overflowed = true;
    return 0;  // ends the transfer with a write error
  }
  std::memcpy(sink->buffer + sink->used, data, n);
  sink->used += n;
  return n;
}

}  // namespace

Downloader::Downloader() {
  static std::once_flag curlInit;
  // call_once makes libcurl's global setup run a single time even when downloaders are made on
  // several threads at once.
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Downloader::~Downloader() = default;

void Downloader::fail(ErrorCode code, int curlCode, const std::string& message, const std::string& url,
                      const std::string& customId) {
  // With no error callback a failure is silent.
  if (!_onError) return;
  Error error;
  error.code = code;
  error.curle_code = curlCode;
  error.message = message;
  error.customId = customId;
  error.url = url;
  _onError(error);
}

long Downloader::getContentSize(const std::string& url) {
  if (!schemeAllowed(url)) return -1;
  char error[CURL_ERROR_SIZE] = {};
  CURL* curl = newTransfer(url, _connectionTimeout, _readTimeout, error, _stop);
  if (!curl) return -1;
  // No body is asked for, so for HTTP this is a HEAD request.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  long size = -1;
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_off_t length = -1;
    // libcurl gives -1 when no length was announced; that stays -1.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      size = static_cast<long>(length);
  }
  curl_easy_cleanup(curl);
  return size;
}

void Downloader::downloadToBufferSync(const std::string& url, unsigned char* buffer, long size,
                                      const std::string& customId) {
  if (!schemeAllowed(url)) return fail(ErrorCode::INVALID_URL, 0, "only http and https URLs are fetched", url, customId);
  // Size 0 with a null buffer is allowed and expects an empty body.
  if (size < 0 || (size > 0 && !buffer)) return fail(ErrorCode::CREATE_FILE, 0, "no buffer", url, customId);
  char error[CURL_ERROR_SIZE] = {};
  CURL* curl = newTransfer(url, _connectionTimeout, _readTimeout, error, _stop);
  if (!curl) return fail(ErrorCode::CURL_UNINIT, 0, "cannot start a transfer", url, customId);
  BufferSink sink{buffer, static_cast<std::size_t>(size)};
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &intoBuffer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Checked before the curl code: refusing a chunk makes perform fail with a write error, and this
  // message is more precise.
  if (sink.overflowed) return fail(ErrorCode::NETWORK, code, "body longer than announced", url, customId);
  if (code != CURLE_OK)
    return fail(ErrorCode::NETWORK, code, error[0] ? error : curl_easy_strerror(code), url, customId);
  // Example: size 100 and a server that sends 80 bytes: used 80 differs from 100.
  if (sink.used != sink.capacity) return fail(ErrorCode::NETWORK, 0, "body shorter than announced", url, customId);
  // The storage path is empty because nothing is written to disk.
  if (_onSuccess) _onSuccess(url, "", customId);
}

}  // namespace extension
}  // namespace engine2d
