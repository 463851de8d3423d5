#pragma once
// The script class "XMLHttpRequest" and its native object: HTTP requests with the browser
// object's shape on the engine's HTTP client, completions and time-outs on the engine thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <jsapi.h>
#include <js/RootingAPI.h>

#include "engine/Ref.h"
#include "engine/http/HttpResponse.h"

namespace engine2d {
class Scheduler;
namespace network {
class HttpClient;
class HttpRequest;
class HttpResponse;
}  // namespace network
}  // namespace engine2d

// Life: the script object is young-allocatable and holds everything the script gave it or read
// from it (its callbacks, the response text) in its own slots, so a request object that dies young
// takes them along in a young collection rather than having a native's fields keep them alive.
// The native belongs to a small tenured companion object the script object points at: its
// finalizer drops the native's script reference once the script object (and so the companion) is
// unreachable. The request being transferred holds another reference. The script object is
// rooted only while events are still to come (from send to the completion, the time-out or
// abort), so an idle request object is collected like any other script object.
class MinXmlHttpRequest : public engine2d::Ref {
 public:
  enum class ResponseType : int32_t { STRING = 0, ARRAY_BUFFER = 1, JSON = 4 };
  // The script object's slots.
  enum Slot : uint32_t {
    kCompanionSlot = 0,
    kOnloadstartSlot,
    kOnabortSlot,
    kOnerrorSlot,
    kOnloadSlot,
    kOnloadendSlot,
    kOntimeoutSlot,
    kOnreadystatechangeSlot,
    kResponseTextSlot,  // made on the first read, kept until the next response
    kResponseBufferSlot,  // the buffer of the first read of the bytes: the body's own block
    kSlotCount
  };

  // Most response body bytes kept; a longer body ends the request as failed.
  static constexpr std::size_t kMaxResponseBytes = 16u << 20;
  // Most response header bytes (every line, status lines included).
  static constexpr std::size_t kMaxHeaderBytes = 1u << 20;

  MinXmlHttpRequest();
  ~MinXmlHttpRequest() override;

  // Natives (this object is found from the script object's private slot).
  bool open(JSContext* cx, const JS::CallArgs& args);
  bool send(JSContext* cx, JS::HandleObject self, const JS::CallArgs& args);
  void abort(JSContext* cx, JS::HandleObject self);
  bool setRequestHeader(JSContext* cx, const JS::CallArgs& args);
  bool getAllResponseHeaders(JSContext* cx, JS::MutableHandleValue out);
  bool getResponseHeader(JSContext* cx, const JS::CallArgs& args);
  // `self` is the script object of this native.
  bool responseText(JSContext* cx, JS::HandleObject self, JS::MutableHandleValue out);
  bool response(JSContext* cx, JS::HandleObject self, JS::MutableHandleValue out);

  void handleResponse(engine2d::network::HttpClient* client, engine2d::network::HttpResponse* response);
  void timeoutTick(float dt);

  // Script-object side, for the class hooks.
  void scriptObjectFinalized();
  void contextClosing();

  // Live native objects, for checks.
  static std::size_t liveCount();
  // Neighbours in the list of live natives.
  MinXmlHttpRequest* _previousLive = nullptr;
  MinXmlHttpRequest* _nextLive = nullptr;

  std::string _url;
  JSContext* _context;
  std::string _method;
  // The body as received, in a block of the script engine's allocator: empty before the first
  // completion, once it became the response text's characters (a whole body of ASCII), and
  // once it became the first buffer read (kResponseBufferSlot).
  engine2d::network::ResponseData _responseBody;
  uint32_t _responseBodySize = 0;
  bool _bodyInText = false;
  // Bytes of the body the collector was told the companion object holds.
  std::size_t _accountedBytes = 0;
  int32_t _readyState = 0;
  int32_t _status = 0;
  std::string _statusText;
  ResponseType _responseType = ResponseType::STRING;
  uint64_t _timeout = 0;
  float _timeoutElapsed = 0.f;
  engine2d::network::HttpRequest* _httpRequest;
  bool _withCredentials = true;
  bool _errorFlag = false;
  bool _aborted = false;
  std::unordered_map<std::string, std::string> _responseHeaders;
  std::unordered_map<std::string, std::string> _requestHeaders;
  engine2d::Scheduler* _scheduler;

 private:
  // Calls the callback in `self`'s slot, if it holds one.
  void callCallback(JS::HandleObject self, Slot slot);
  void parseHeaderLine(const char* line, std::size_t n);
  // Events still to come for the script: a transfer whose completion counts.
  bool expectsEvents() const;
  // Roots the script object while events are to come, unroots it afterwards.
  void updateRoot(JSObject* self);
  void dropSentRequest();
  // Stops the transfer under way, if any, and its time-out; its completion is ignored.
  void endTransfer();
  void accountBody(JSObject* self);
  // A new array buffer of the body: the body's own block on the first read, a copy later.
  bool bodyBuffer(JSContext* cx, JS::HandleObject self, JS::MutableHandleValue out);

  // The transfer handed to the client last, retained until its completion runs.
  engine2d::network::HttpRequest* _sentRequest = nullptr;
  // The script object, only while rooted ("XMLHttpRequest").
  JS::Heap<JSObject*> _rootedSelf;
  bool _scriptAlive = true;
};

// Defines the class "XMLHttpRequest" on the global object.
void jsb_register_xmlhttprequest_manual(JSContext* cx, JS::HandleObject global);
