#include "manual/network/XMLHTTPRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <js/ArrayBuffer.h>              // JS::NewArrayBufferWithContents, JS::IsArrayBufferObject
#include <js/CallAndConstruct.h>         // JS::CallArgs
#include <js/Conversions.h>              // JS::ToBoolean, JS::ToString
#include <js/GCAPI.h>                    // JS_GC, JS::NonIncrementalGC, JSGC_MAJOR_GC_NUMBER
#include <js/JSON.h>                     // JS_ParseJSON
#include <js/MemoryFunctions.h>          // JS::AddAssociatedMemory
#include <js/PropertySpec.h>             // JS_PSGS, JS_FN
#include <js/CharacterEncoding.h>        // JS::UTF8Chars
#include <js/String.h>                   // JS_NewStringCopyUTF8N, JS_NewLatin1String
#include <js/experimental/TypedData.h>  // JS_IsArrayBufferViewObject, JS_GetArrayBufferViewData
#include <js/Utility.h>                  // js_malloc, js_realloc, js_free
#include <mozilla/Maybe.h>

#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/http/HttpClient.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_manual_conversions.h"

using engine2d::network::HttpClient;
using engine2d::network::HttpRequest;
using engine2d::network::HttpResponse;

namespace {

// Every native alive, linked through its own fields: one is made for each request a script
// sends, so joining the list allocates nothing. Engine thread only.
struct LiveNatives {
  MinXmlHttpRequest* first = nullptr;
  std::size_t count = 0;
};
LiveNatives gLive;

// Memory that the values made of response bodies (texts, buffers) took since the collector last
// ran. The collector's own triggers let tens of megabytes of such garbage pile up before they
// fire.
constexpr std::size_t kCollectAfterBodyBytes = 16u << 20;
std::size_t gBodyBytesSinceCollection = 0;
uint32_t gLastCollection = 0;

void closingContext(JSContext*) {
  // What was counted belongs to the heap that goes.
  gBodyBytesSinceCollection = 0;
  gLastCollection = 0;
  // Copy: contextClosing may drop requests whose release frees natives.
  std::vector<MinXmlHttpRequest*> natives;
  natives.reserve(gLive.count);
  for (MinXmlHttpRequest* native = gLive.first; native; native = native->_nextLive) natives.push_back(native);
  for (MinXmlHttpRequest* native : natives) native->contextClosing();
}

// The companion of a script object: it owns the native (see the header) and carries the
// collector's account of the body, as a finalized object cannot be young.
void finalizeCompanion(JS::GCContext*, JSObject* companion) {
  if (auto* native = static_cast<MinXmlHttpRequest*>(scripthost::getPrivate(companion))) {
    if (native->_accountedBytes)
      JS::RemoveAssociatedMemory(companion, native->_accountedBytes, JS::MemoryUse::DOMBinding);
    native->_accountedBytes = 0;
    native->scriptObjectFinalized();
    native->release();
  }
}

const JSClassOps kCompanionClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalizeCompanion, nullptr, nullptr, nullptr,
};
const JSClass kCompanionClass = {"XMLHttpRequest native", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                 &kCompanionClassOps, nullptr, nullptr, nullptr};
// No finalizer: the script object can be allocated young.
const JSClass kClass = {"XMLHttpRequest", JSCLASS_HAS_RESERVED_SLOTS(MinXmlHttpRequest::kSlotCount), nullptr,
                        nullptr, nullptr, nullptr};

JS::Heap<JSObject*> gPrototype;

JSObject* companionOf(JSObject* obj) {
  if (!obj || JS::GetClass(obj) != &kClass) return nullptr;
  const JS::Value v = JS::GetReservedSlot(obj, MinXmlHttpRequest::kCompanionSlot);
  return v.isObject() ? &v.toObject() : nullptr;  // not on the prototype
}

MinXmlHttpRequest* nativeOf(JSObject* obj) {
  JSObject* companion = companionOf(obj);
  return companion ? static_cast<MinXmlHttpRequest*>(scripthost::getPrivate(companion)) : nullptr;
}

// `this` as an object (the engine's computed `this` for other values), or null.
JSObject* thisObject(JSContext* cx, const JS::CallArgs& args) {
  if (args.thisv().isObject()) return &args.thisv().toObject();
  JS::RootedObject obj(cx);
  if (!args.computeThis(cx, &obj)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return obj;
}

bool setString(JSContext* cx, const std::string& text, JS::MutableHandleValue out) {
  JS::RootedValue v(cx, std_string_to_jsval(cx, text));
  if (v.isNull()) return scripthost::throwError(cx, "Error trying to create JSString from data");
  out.set(v);
  return true;
}

// UTF-8 text of any value through the engine's to-string conversion.
bool toText(JSContext* cx, JS::HandleValue v, std::string* out) {
  JS::RootedString s(cx, JS::ToString(cx, v));
  if (!s) return false;
  JSStringWrapper text(s, cx);
  out->assign(text.get());
  return true;
}

bool isBodyMethod(const std::string& method) {
  return method == "post" || method == "POST" || method == "put" || method == "PUT";
}

HttpRequest::Type requestType(const std::string& method) {
  if (method == "get" || method == "GET") return HttpRequest::Type::GET;
  if (method == "post" || method == "POST") return HttpRequest::Type::POST;
  if (method == "put" || method == "PUT") return HttpRequest::Type::PUT;
  if (method == "delete" || method == "DELETE") return HttpRequest::Type::DELETE;
  return HttpRequest::Type::UNKNOWN;
}


// Engine thread only: how many request event runs are under way (nested through callbacks).
int gCallbackDepth = 0;
// A callback that reads this much collects at once, without waiting for its end.
constexpr std::size_t kCollectInCallbackBytes = 4 * kCollectAfterBodyBytes;

void collectResponseMemory(JSContext* cx) {
  // The zone the values were made in, alone: a full collection also sweeps the atoms and the
  // engine's own zones, and on a busy machine its wait for the helper threads doing that work is
  // most of what the collection costs. Events run outside any realm, so the global names it.
  JS::RootedObject global(cx, ScriptingCore::getInstance()->getGlobalObject());
  mozilla::Maybe<JSAutoRealm> realm;
  if (global) realm.emplace(cx, global);
  if (JS::Zone* zone = js::GetContextZone(cx)) {
    JS::PrepareZoneForGC(cx, zone);
    JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
  } else {
    JS_GC(cx);
  }
  gLastCollection = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
  gBodyBytesSinceCollection = 0;
}

void noteResponseMemory(JSContext* cx, std::size_t bytes) {
  const uint32_t collections = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
  if (collections != gLastCollection) {
    gLastCollection = collections;
    gBodyBytesSinceCollection = 0;
  }
  gBodyBytesSinceCollection += bytes;
  if (gBodyBytesSinceCollection < kCollectAfterBodyBytes) return;
  // Inside a request's callback the collection waits for the callback to return: the script has
  // its response first, and the collection runs while the next transfer, if it sent one, is
  // under way.
  if (gCallbackDepth > 0 && gBodyBytesSinceCollection < kCollectInCallbackBytes) return;
  collectResponseMemory(cx);
}

// While one lives, a collection that response reads make due waits: the script has what its
// events bring first, and the collection runs when the last one goes, while the next transfer,
// if an event sent one, is under way.
struct CollectionAfterEvents {
  CollectionAfterEvents() { ++gCallbackDepth; }
  ~CollectionAfterEvents() {
    if (--gCallbackDepth > 0 || gBodyBytesSinceCollection < kCollectAfterBodyBytes) return;
    // Unless a collection ran meanwhile.
    JSContext* cx = ScriptingCore::getInstance()->getContext();
    if (cx && JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER) == gLastCollection) collectResponseMemory(cx);
  }
  CollectionAfterEvents(const CollectionAfterEvents&) = delete;
  CollectionAfterEvents& operator=(const CollectionAfterEvents&) = delete;
};

// What the text of a body is: its bytes up to the first zero byte (length), and whether they are
// all ASCII. One pass over the bytes: a body of megabytes is past the cache, and looking for the
// zero and then checking for ASCII read it from memory twice.
struct TextExtent {
  std::size_t length;
  bool ascii;
};
TextExtent textExtent(const char* bytes, std::size_t n) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 48));
    // A byte of 0x80 or more has its top bit set; a zero byte is the least of its lane.
    const __m128i high = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    if (_mm_movemask_epi8(_mm_or_si128(high, _mm_cmpeq_epi8(least, zero))) != 0) break;
  }
#endif
  for (; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0) return TextExtent{i, true};
    if (byte >= 0x80) {
      const void* end = std::memchr(bytes + i, 0, n - i);
      return TextExtent{end ? static_cast<std::size_t>(static_cast<const char*>(end) - bytes) : n, false};
    }
  }
  return TextExtent{n, true};
}

// The script string of the UTF-8 text in the body up to its first zero byte, or the empty string
// for bytes that are not UTF-8. A whole body of ASCII is the text's one-byte characters as it
// stands: its block becomes the string's and *tookBody is set (the body is empty afterwards,
// whether or not the string could be made). Null with an exception pending when the memory
// cannot be had.
JSString* textOfBody(JSContext* cx, engine2d::network::ResponseData* body, bool* tookBody) {
  *tookBody = false;
  const char* bytes = body->data();
  const TextExtent extent = textExtent(bytes, body->size());
  const std::size_t n = extent.length;
  const bool zero = n < body->size();
  if (n == 0) return JS_GetEmptyString(cx);
  if (extent.ascii) {
    if (zero) return JS_NewStringCopyN(cx, bytes, n);
    // Nothing else sees the body: no copy.
    *tookBody = true;
    JS::UniqueLatin1Chars chars(reinterpret_cast<JS::Latin1Char*>(body->release()));
    return JS_NewLatin1String(cx, std::move(chars), n);
  }
  // The engine's own conversion refuses what is not strict UTF-8 (overlong forms, surrogates,
  // values past U+10FFFF, cut sequences), and keeps text of one-byte characters one byte each.
  if (JSString* text = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(bytes, n))) return text;
  if (JS_IsThrowingOutOfMemory(cx)) return nullptr;
  JS_ClearPendingException(cx);
  return JS_GetEmptyString(cx);
}

// Bodies are received into blocks of the script engine's allocator, so the first buffer read of
// one adopts the block as it is (JS::NewArrayBufferWithContents takes such blocks).
const engine2d::network::BlockAllocator kScriptAllocator{
    [](std::size_t bytes) { return js_malloc(bytes); },
    [](void* block, std::size_t bytes) { return js_realloc(block, bytes); },
    [](void* block) { js_free(block); }};

bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

void lowerAscii(std::string* text) {
  for (char& c : *text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

MinXmlHttpRequest::MinXmlHttpRequest()
    : _context(ScriptingCore::getInstance()->getContext()),
      _httpRequest(new HttpRequest()),
      _scheduler(engine2d::Director::getInstance()->getScheduler()) {
  _scheduler->retain();
  _nextLive = gLive.first;
  if (_nextLive) _nextLive->_previousLive = this;
  gLive.first = this;
  ++gLive.count;
}

MinXmlHttpRequest::~MinXmlHttpRequest() {
  if (_previousLive) {
    _previousLive->_nextLive = _nextLive;
  } else {
    gLive.first = _nextLive;
  }
  if (_nextLive) _nextLive->_previousLive = _previousLive;
  --gLive.count;
  _scheduler->unscheduleAllForTarget(this);
  _scheduler->release();
  scripthost::removeObjectRoot(&_rootedSelf);
  if (_httpRequest) _httpRequest->release();
  if (_sentRequest) _sentRequest->release();
  _responseHeaders.clear();
  _requestHeaders.clear();
}

std::size_t MinXmlHttpRequest::liveCount() { return gLive.count; }

void MinXmlHttpRequest::scriptObjectFinalized() {
  // Finalizers run in a full collection, after the nursery was emptied: no barrier is owed, and
  // the script object may be swept with the companion.
  _scriptAlive = false;
  *_rootedSelf.unsafeGet() = nullptr;
}

void MinXmlHttpRequest::contextClosing() {
  // Nothing of this context may be touched after it: forget the script side, stop the timer and
  // the transfer (its completion then finds no script object).
  _scriptAlive = false;
  scripthost::removeObjectRoot(&_rootedSelf);
  _rootedSelf = nullptr;
  _scheduler->unscheduleAllForTarget(this);
  if (_sentRequest) _sentRequest->cancel();
}

bool MinXmlHttpRequest::expectsEvents() const { return _sentRequest && !_aborted && _readyState == 1; }

void MinXmlHttpRequest::updateRoot(JSObject* self) {
  if (!_scriptAlive) return;
  if (expectsEvents()) {
    if (self && !scripthost::isRooted(&_rootedSelf)) {
      _rootedSelf = self;
      scripthost::addNamedObjectRoot(&_rootedSelf, "XMLHttpRequest");
    }
  } else if (scripthost::isRooted(&_rootedSelf)) {
    scripthost::removeObjectRoot(&_rootedSelf);
    _rootedSelf = nullptr;
  }
}

void MinXmlHttpRequest::dropSentRequest() {
  if (!_sentRequest) return;
  _sentRequest->release();
  _sentRequest = nullptr;
}

void MinXmlHttpRequest::endTransfer() {
  if (!_sentRequest) return;
  _sentRequest->cancel();
  dropSentRequest();
  _timeoutElapsed = 0.f;
  _scheduler->unscheduleAllForTarget(this);
}

void MinXmlHttpRequest::callCallback(JS::HandleObject self, Slot slot) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!_scriptAlive || !cx || !self) return;
  JS::RootedValue function(cx, JS::GetReservedSlot(self, slot));
  if (!function.isObject()) return;
  if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
  CollectionAfterEvents after;
  core->callFunctionValue(JS::NullHandleValue, function);
}

bool MinXmlHttpRequest::open(JSContext* cx, const JS::CallArgs& args) {
  if (args.length() < 2) return scripthost::throwError(cx, "invalid call: %s", "MinXmlHttpRequest::open");
  std::string method;
  std::string url;
  if (!toText(cx, args[0], &method) || !toText(cx, args[1], &url)) return false;
  if (args.length() > 2) (void)JS::ToBoolean(args[2]);  // every request is asynchronous
  // Nothing of a transfer under way reaches the script once the object is opened again.
  endTransfer();
  _url = url;
  _method = method;
  if (_url.size() > 5 && _url.compare(_url.size() - 5, 5, ".json") == 0) _responseType = ResponseType::JSON;
  // A request handed to the client belongs to that transfer; a new one carries on.
  if (!_httpRequest) _httpRequest = new HttpRequest();
  _httpRequest->setRequestType(requestType(_method));
  _httpRequest->setUrl(_url);
  // Written out at the end of the frame (the director flushes the standard output), with every
  // other line of it.
  std::printf("[XMLHttpRequest] %s %s\n", _method.c_str(), _url.c_str());
  _readyState = 1;
  _status = 0;
  _aborted = false;
  updateRoot(nullptr);  // no events are to come until the next send
  return true;
}

bool MinXmlHttpRequest::send(JSContext* cx, JS::HandleObject self, const JS::CallArgs& args) {
  std::string body;
  if (args.length() == 1) {
    JS::HandleValue v = args[0];
    if (v.isNullOrUndefined()) {
      // What scripts write for "no body".
    } else if (v.isString()) {
      JSStringWrapper text(v, cx);
      body.assign(text.get());
    } else if (v.isObject() && JS::IsArrayBufferObject(&v.toObject())) {
      size_t length = 0;
      bool shared = false;
      uint8_t* data = nullptr;
      JS::GetArrayBufferLengthAndData(&v.toObject(), &length, &shared, &data);
      if (data) body.assign(reinterpret_cast<const char*>(data), length);
    } else if (v.isObject() && JS_IsArrayBufferViewObject(&v.toObject())) {
      JS::AutoCheckCannotGC nogc;
      bool shared = false;
      const auto* data = static_cast<const char*>(JS_GetArrayBufferViewData(&v.toObject(), &shared, nogc));
      const size_t length = JS_GetArrayBufferViewByteLength(&v.toObject());
      if (data) body.assign(data, length);
    } else {
      return scripthost::throwError(cx, "XMLHttpRequest.send: the body must be a string, an ArrayBuffer or a view");
    }
  }
  _responseHeaders.clear();
  _errorFlag = false;

  if (!_httpRequest) {
    // A second send without open repeats the last request.
    _httpRequest = new HttpRequest();
    _httpRequest->setRequestType(requestType(_method));
    _httpRequest->setUrl(_url);
  }
  HttpRequest* request = _httpRequest;
  if (!body.empty() && isBodyMethod(_method)) request->setRequestData(body.data(), body.size());
  if (!_requestHeaders.empty()) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : _requestHeaders) lines.push_back(name + ": " + value);
    request->setHeaders(lines);
  }
  request->setResponseDataLimit(kMaxResponseBytes);
  request->setResponseDataAllocator(&kScriptAllocator);
  request->setResponseHeaderLimit(kMaxHeaderBytes);
  request->setResponseCallback(this, httpresponse_selector(MinXmlHttpRequest::handleResponse));
  // A transfer still under way is superseded: its completion no longer counts, and the new one
  // gets a time-out of its own.
  endTransfer();
  _sentRequest = request;  // takes over this object's reference
  _httpRequest = nullptr;
  HttpClient::getInstance()->send(request);
  updateRoot(self);

  callCallback(self, kOnloadstartSlot);
  if (_timeout != 0 && expectsEvents()) {
    _scheduler->schedulePerFrame([this](float dt) { timeoutTick(dt); }, this, 0, false);
  }
  return true;
}

void MinXmlHttpRequest::abort(JSContext*, JS::HandleObject self) {
  _aborted = true;
  _readyState = 0;
  // Nothing is to come from this transfer: stop its timer and the transfer itself.
  _timeoutElapsed = 0.f;
  _scheduler->unscheduleAllForTarget(this);
  if (_sentRequest) _sentRequest->cancel();
  retain();
  callCallback(self, kOnabortSlot);
  updateRoot(self);
  release();
}

void MinXmlHttpRequest::timeoutTick(float dt) {
  _timeoutElapsed += dt;
  if (static_cast<float>(_timeoutElapsed * 1000.f) < static_cast<float>(_timeout)) return;
  retain();
  _scheduler->unscheduleAllForTarget(this);
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  if (cx && _scriptAlive) {
    JS::RootedObject self(cx, _rootedSelf);
    callCallback(self, kOntimeoutSlot);
  }
  _timeoutElapsed = 0.f;
  _readyState = 0;
  // The completion is ignored from now on; stop the transfer rather than wait for it.
  if (_sentRequest) _sentRequest->cancel();
  updateRoot(nullptr);
  release();
}

void MinXmlHttpRequest::accountBody(JSObject* self) {
  // The collector learns what the body costs, so garbage request objects holding large bodies
  // are collected before they pile up.
  if (!_scriptAlive || !self) return;
  JSObject* companion = companionOf(self);
  if (!companion) return;
  const std::size_t now = _responseBody.capacity();
  if (now == _accountedBytes) return;
  if (_accountedBytes) JS::RemoveAssociatedMemory(companion, _accountedBytes, JS::MemoryUse::DOMBinding);
  if (now) JS::AddAssociatedMemory(companion, now, JS::MemoryUse::DOMBinding);
  _accountedBytes = now;
}

void MinXmlHttpRequest::handleResponse(HttpClient* /*client*/, HttpResponse* response) {
  if (!response || response->getHttpRequest() != _sentRequest) return;  // a superseded transfer
  dropSentRequest();
  _timeoutElapsed = 0.f;
  _scheduler->unscheduleAllForTarget(this);
  if (_aborted || _readyState == 0) {
    updateRoot(nullptr);
    return;
  }
  retain();
  // Held for every event of the response: a callback that opens the object again unroots it.
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  mozilla::Maybe<JS::RootedObject> rooted;
  if (cx && _scriptAlive) rooted.emplace(cx, _rootedSelf);
  JS::HandleObject self = rooted ? JS::HandleObject(*rooted) : nullptr;
  // The events of the response are one run: a collection that reads in any of them (or the body
  // still held after them) make due waits for the last.
  CollectionAfterEvents after;
  // The client reports a status only for a whole response; anything else (no connection, a cut
  // transfer, a body over the bound) is a failure.
  if (!response->isSucceed()) {
    _errorFlag = true;
    _status = 0;
    _statusText.clear();
    _readyState = 4;
    // The end shows through the state change first, as for every other outcome: a script that
    // waits for readyState 4 in onreadystatechange alone sees its request end.
    callCallback(self, kOnreadystatechangeSlot);
    callCallback(self, kOnerrorSlot);
    callCallback(self, kOnloadendSlot);
  } else {
    const std::vector<char>& raw = *response->getResponseHeader();
    const char* text = raw.data();
    std::size_t start = 0;
    while (start < raw.size()) {
      const void* lineBreak = std::memchr(text + start, '\n', raw.size() - start);
      const std::size_t end = lineBreak ? static_cast<std::size_t>(static_cast<const char*>(lineBreak) - text) : raw.size();
      parseHeaderLine(text + start, end - start);
      start = end + 1;
    }
    _status = static_cast<int32_t>(response->getResponseCode());
    _readyState = 4;
    // Taken over, not copied: the response is done with it. The previous body goes with the
    // response.
    engine2d::network::ResponseData& data = *response->getResponseData();
    _responseBodySize = static_cast<uint32_t>(data.size());
    _responseBody.swap(data);
    _bodyInText = false;
    if (self) {
      JS_SetReservedSlot(self, kResponseTextSlot, JS::UndefinedValue());
      JS_SetReservedSlot(self, kResponseBufferSlot, JS::UndefinedValue());
    }
    accountBody(self);
    callCallback(self, kOnreadystatechangeSlot);
    callCallback(self, kOnloadSlot);
    callCallback(self, kOnloadendSlot);
    // A body held after the last event is the collector's to weigh (accountBody): counted here
    // as well, a large body read once would make a collection due at every response.
  }
  updateRoot(nullptr);  // a callback may have sent again: then the root stays
  release();
}

void MinXmlHttpRequest::parseHeaderLine(const char* line, std::size_t n) {
  // The line ends with its CR LF: the CR is part of the line break, not of the text.
  if (n && line[n - 1] == '\r') --n;
  const char* colon = n ? static_cast<const char*>(std::memchr(line, ':', n)) : nullptr;
  if (!colon) {
    // A status line: the two words after the protocol's, split on white space.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t at = 0;
    auto nextWord = [&](std::string_view* word) {
      while (at < n && space(line[at])) ++at;
      if (at == n) return false;
      const std::size_t begin = at;
      while (at < n && !space(line[at])) ++at;
      *word = std::string_view(line + begin, at - begin);
      return true;
    };
    std::string_view word;
    while (nextWord(&word)) {
      if (word.find("HTTP") == std::string_view::npos) continue;
      std::string_view code;
      std::string_view reason;
      if (nextWord(&code)) nextWord(&reason);
      _statusText.assign(code);
      _statusText += ' ';
      _statusText.append(reason);
    }
    return;
  }
  std::string name(line, static_cast<std::size_t>(colon - line));
  lowerAscii(&name);
  std::string_view value(colon + 1, n - static_cast<std::size_t>(colon + 1 - line));
  if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  _responseHeaders[std::move(name)].assign(value);
}

bool MinXmlHttpRequest::setRequestHeader(JSContext* cx, const JS::CallArgs& args) {
  if (args.length() < 2)
    return scripthost::throwError(cx, "XMLHttpRequest.setRequestHeader: a name and a value are expected");
  std::string name;
  std::string value;
  if (!toText(cx, args[0], &name) || !toText(cx, args[1], &value)) return false;
  // A line break would let a script write header lines (or a body) of its own.
  if (hasLineBreak(name) || hasLineBreak(value)) return scripthost::throwError(cx, "Invalid header: line break");
  auto it = _requestHeaders.find(name);
  if (it != _requestHeaders.end()) {
    it->second += "," + value;
  } else {
    _requestHeaders.emplace(name, value);
  }
  return true;
}

bool MinXmlHttpRequest::getAllResponseHeaders(JSContext* cx, JS::MutableHandleValue out) {
  std::string text;
  for (const auto& [name, value] : _responseHeaders) text += name + ": " + value + "\n";
  return setString(cx, text, out);
}

bool MinXmlHttpRequest::getResponseHeader(JSContext* cx, const JS::CallArgs& args) {
  if (args.length() < 1) return scripthost::throwError(cx, "XMLHttpRequest.getResponseHeader: a name is expected");
  if (!args[0].isString())
    return scripthost::throwError(cx, "XMLHttpRequest.getResponseHeader: the name must be a string");
  JSStringWrapper text(args[0], cx);
  std::string name(text.get());
  lowerAscii(&name);
  auto it = _responseHeaders.find(name);
  if (it == _responseHeaders.end()) {
    args.rval().setUndefined();
    return true;
  }
  args.rval().set(std_string_to_jsval(cx, it->second));
  return true;
}

bool MinXmlHttpRequest::responseText(JSContext* cx, JS::HandleObject self, JS::MutableHandleValue out) {
  // Made once per response: a large body read again must not be converted again.
  const JS::Value made = JS::GetReservedSlot(self, kResponseTextSlot);
  if (made.isString()) {
    out.set(made);
    return true;
  }
  bool tookBody = false;
  JS::RootedString text(cx);
  if (const JS::Value first = JS::GetReservedSlot(self, kResponseBufferSlot); first.isObject()) {
    // The body became the first buffer read: the text is made of a copy of what it holds.
    engine2d::network::ResponseData copy;
    copy.setAllocator(&kScriptAllocator);
    {
      JS::AutoCheckCannotGC nogc;
      std::size_t length = 0;
      bool shared = false;
      uint8_t* bytes = nullptr;
      JS::GetArrayBufferLengthAndData(&first.toObject(), &length, &shared, &bytes);
      if (length && bytes && !copy.append(reinterpret_cast<const char*>(bytes), length)) {
        JS_ReportOutOfMemory(cx);
        return false;
      }
    }
    text = textOfBody(cx, &copy, &tookBody);
    tookBody = false;  // the copy's block, not the body's
  } else {
    text = textOfBody(cx, &_responseBody, &tookBody);
    _bodyInText = tookBody;
    if (tookBody) accountBody(self);
  }
  if (!text && tookBody) {
    // The block went with the string the engine could not make: the body is gone.
    _responseBodySize = 0;
    JS_ClearPendingException(cx);
    text = JS_GetEmptyString(cx);
  }
  if (!text) {
    // No memory for the text: the empty string, and another try on the next read.
    JS_ClearPendingException(cx);
    out.set(JS_GetEmptyStringValue(cx));
    return true;
  }
  JS_SetReservedSlot(self, kResponseTextSlot, JS::StringValue(text));
  out.setString(text);
  const std::size_t length = JS::GetStringLength(text);
  noteResponseMemory(cx, JS::StringHasLatin1Chars(text) ? length : length * sizeof(char16_t));
  return true;
}

bool MinXmlHttpRequest::bodyBuffer(JSContext* cx, JS::HandleObject self, JS::MutableHandleValue out) {
  const std::size_t size = _responseBodySize;
  JS::RootedObject buffer(cx);
  JS::RootedObject first(cx);
  if (const JS::Value kept = JS::GetReservedSlot(self, kResponseBufferSlot); kept.isObject()) first = &kept.toObject();
  if (first) {
    // A later read: a copy of the first buffer's bytes as they are now (what the script wrote
    // into it included, as every read of a browser's gives that one buffer).
    buffer = JS::CopyArrayBuffer(cx, first);
  } else if (size == 0) {
    buffer = JS::NewArrayBuffer(cx, 0);
  } else if (!_bodyInText) {
    // The first read: the buffer takes the body's block over as its contents, no copy.
    buffer = JS::NewArrayBufferWithContents(cx, size, _responseBody.data());
    if (!buffer) return false;  // the block stays the body's
    (void)_responseBody.release();
    accountBody(self);  // the buffer accounts for the block from now on
    JS_SetReservedSlot(self, kResponseBufferSlot, JS::ObjectValue(*buffer));
  } else if (const JS::Value made = JS::GetReservedSlot(self, kResponseTextSlot); made.isString()) {
    // The body became its text, whose one-byte characters are the bytes.
    auto* copy = static_cast<char*>(js_malloc(size));
    {
      JS::AutoCheckCannotGC nogc;
      std::size_t length = 0;
      const JS::Latin1Char* chars = JS_GetLatin1StringCharsAndLength(cx, nogc, made.toString(), &length);
      if (copy && chars && length == size) {
        std::memcpy(copy, chars, size);
      } else {
        js_free(copy);
        copy = nullptr;
      }
    }
    if (!copy) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    buffer = JS::NewArrayBufferWithContents(cx, size, copy);
    if (!buffer) {
      js_free(copy);
      return false;
    }
    // The first buffer for later reads to copy, as when it is the body's own block.
    JS_SetReservedSlot(self, kResponseBufferSlot, JS::ObjectValue(*buffer));
  } else {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  if (!buffer) return false;
  out.setObject(*buffer);
  noteResponseMemory(cx, JS::GetArrayBufferByteLength(buffer));
  return true;
}

bool MinXmlHttpRequest::response(JSContext* cx, JS::HandleObject self, JS::MutableHandleValue out) {
  if (_responseType == ResponseType::STRING) return responseText(cx, self, out);
  if (_readyState != 4 || _errorFlag) {
    out.setNull();
    return true;
  }
  if (_responseType == ResponseType::JSON) {
    JS::RootedValue text(cx);
    if (!responseText(cx, self, &text)) return false;
    JS::RootedString str(cx, text.toString());
    JS::RootedValue parsed(cx);
    if (JS_ParseJSON(cx, str, &parsed)) {
      out.set(parsed);
    } else {
      JS_ClearPendingException(cx);
      out.set(text);
    }
    return true;
  }
  // A new buffer on every read: what the script writes into a later one changes nothing else it
  // reads.
  return bodyBuffer(cx, self, out);
}

// ---- Script class ----

namespace {

MinXmlHttpRequest* getterNative(JSContext* cx, const JS::CallArgs& args, const char* property) {
  MinXmlHttpRequest* native = args.thisv().isObject() ? nativeOf(&args.thisv().toObject()) : nullptr;
  if (!native) scripthost::throwError(cx, "Invalid getter call for property %s", property);
  return native;
}

MinXmlHttpRequest* setterNative(JSContext* cx, const JS::CallArgs& args, const char* property) {
  MinXmlHttpRequest* native = args.thisv().isObject() ? nativeOf(&args.thisv().toObject()) : nullptr;
  if (!native) scripthost::throwError(cx, "Invalid setter call for property %s", property);
  return native;
}

// The script object behind `this` and its native, or null with the function's error raised.
MinXmlHttpRequest* functionNative(JSContext* cx, const JS::CallArgs& args, const char* name,
                                  JS::MutableHandleObject self) {
  self.set(thisObject(cx, args));
  MinXmlHttpRequest* native = nativeOf(self);
  if (!native) scripthost::throwError(cx, "Invalid object call for function %s", name);
  return native;
}

// The callbacks live in the script object's own slots (see the header).
#define XHR_CALLBACK_PROPERTY(NAME, SLOT)                                        \
  bool get_##NAME(JSContext* cx, unsigned argc, JS::Value* vp) {                 \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                            \
    if (!getterNative(cx, args, #NAME)) return false;                            \
    const JS::Value v = JS::GetReservedSlot(&args.thisv().toObject(), SLOT);     \
    args.rval().set(v.isObject() ? v : JS::NullValue());                         \
    return true;                                                                 \
  }                                                                              \
  bool set_##NAME(JSContext* cx, unsigned argc, JS::Value* vp) {                 \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                            \
    if (!setterNative(cx, args, #NAME)) return false;                            \
    JS::HandleValue v = args.get(0);                                             \
    /* null keeps the callback; a non-object has nothing to call */             \
    if (v.isObject()) JS_SetReservedSlot(&args.thisv().toObject(), SLOT, v);     \
    args.rval().setUndefined();                                                  \
    return true;                                                                 \
  }

XHR_CALLBACK_PROPERTY(onloadstart, MinXmlHttpRequest::kOnloadstartSlot)
XHR_CALLBACK_PROPERTY(onabort, MinXmlHttpRequest::kOnabortSlot)
XHR_CALLBACK_PROPERTY(onerror, MinXmlHttpRequest::kOnerrorSlot)
XHR_CALLBACK_PROPERTY(onload, MinXmlHttpRequest::kOnloadSlot)
XHR_CALLBACK_PROPERTY(onloadend, MinXmlHttpRequest::kOnloadendSlot)
XHR_CALLBACK_PROPERTY(ontimeout, MinXmlHttpRequest::kOntimeoutSlot)
XHR_CALLBACK_PROPERTY(onreadystatechange, MinXmlHttpRequest::kOnreadystatechangeSlot)

#define XHR_GETTER(NAME)                                            \
  bool get_##NAME(JSContext* cx, unsigned argc, JS::Value* vp) {    \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);               \
    MinXmlHttpRequest* native = getterNative(cx, args, #NAME);      \
    if (!native) return false;
#define XHR_SETTER(NAME)                                            \
  bool set_##NAME(JSContext* cx, unsigned argc, JS::Value* vp) {    \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);               \
    MinXmlHttpRequest* native = setterNative(cx, args, #NAME);      \
    if (!native) return false;                                      \
    JS::HandleValue v = args.get(0);                                \
    args.rval().setUndefined();

XHR_GETTER(responseType)
  (void)native;
  args.rval().set(std_string_to_jsval(cx, ""));
  return true;
}
XHR_SETTER(responseType)
  if (!v.isString()) return scripthost::throwError(cx, "Invalid response type");
  JSStringWrapper text(v, cx);
  const std::string type(text.get());
  if (type == "text") native->_responseType = MinXmlHttpRequest::ResponseType::STRING;
  else if (type == "arraybuffer") native->_responseType = MinXmlHttpRequest::ResponseType::ARRAY_BUFFER;
  else if (type == "json") native->_responseType = MinXmlHttpRequest::ResponseType::JSON;
  return true;
}

XHR_GETTER(withCredentials)
  args.rval().setBoolean(native->_withCredentials);
  return true;
}
XHR_SETTER(withCredentials)
  if (!v.isNull()) native->_withCredentials = JS::ToBoolean(v);
  return true;
}

XHR_GETTER(timeout)
  args.rval().set(long_long_to_jsval(cx, static_cast<long long>(native->_timeout)));
  return true;
}
XHR_SETTER(timeout)
  long long ms = 0;
  if (!jsval_to_long_long(cx, v, &ms)) return false;
  native->_timeout = static_cast<uint64_t>(ms);
  return true;
}

XHR_GETTER(readyState)
  args.rval().setInt32(native->_readyState);
  return true;
}
XHR_GETTER(status)
  args.rval().setInt32(native->_status);
  return true;
}
XHR_GETTER(statusText)
  return setString(cx, native->_statusText, args.rval());
}
XHR_GETTER(responseText)
  JS::RootedObject self(cx, &args.thisv().toObject());
  return native->responseText(cx, self, args.rval());
}
XHR_GETTER(responseXML)
  (void)native;
  args.rval().setNull();
  return true;
}
XHR_GETTER(response)
  JS::RootedObject self(cx, &args.thisv().toObject());
  return native->response(cx, self, args.rval());
}

#define XHR_FUNCTION(NAME)                                          \
  bool js_##NAME(JSContext* cx, unsigned argc, JS::Value* vp) {     \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);               \
    JS::RootedObject self(cx);                                      \
    MinXmlHttpRequest* native = functionNative(cx, args, #NAME, &self); \
    if (!native) return false;                                      \
    args.rval().setUndefined();

XHR_FUNCTION(open)
  return native->open(cx, args);
}
XHR_FUNCTION(abort)
  native->abort(cx, self);
  return true;
}
XHR_FUNCTION(send)
  return native->send(cx, self, args);
}
XHR_FUNCTION(setRequestHeader)
  return native->setRequestHeader(cx, args);
}
XHR_FUNCTION(getAllResponseHeaders)
  return native->getAllResponseHeaders(cx, args.rval());
}
XHR_FUNCTION(getResponseHeader)
  return native->getResponseHeader(cx, args);
}
XHR_FUNCTION(overrideMimeType)
  (void)native;
  return true;
}

constexpr unsigned kPropertyAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;
constexpr unsigned kFunctionAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;

#define XHR_PROPERTY(NAME) SCRIPTHOST_PSGS(#NAME, get_##NAME, set_##NAME, kPropertyAttrs)
#define XHR_READONLY(NAME) SCRIPTHOST_PSG(#NAME, get_##NAME, kPropertyAttrs)

const JSPropertySpec kProperties[] = {
    XHR_PROPERTY(onloadstart), XHR_PROPERTY(onabort), XHR_PROPERTY(onerror),
    XHR_PROPERTY(onload), XHR_PROPERTY(onloadend), XHR_PROPERTY(ontimeout),
    XHR_PROPERTY(onreadystatechange), XHR_PROPERTY(responseType), XHR_PROPERTY(withCredentials),
    XHR_PROPERTY(timeout), XHR_READONLY(readyState), XHR_READONLY(status),
    XHR_READONLY(statusText), XHR_READONLY(responseText), XHR_READONLY(responseXML),
    XHR_READONLY(response), JS_PS_END,
};

const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("open", js_open, 0, kFunctionAttrs),
    SCRIPTHOST_FN("abort", js_abort, 0, kFunctionAttrs),
    SCRIPTHOST_FN("send", js_send, 0, kFunctionAttrs),
    SCRIPTHOST_FN("setRequestHeader", js_setRequestHeader, 0, kFunctionAttrs),
    SCRIPTHOST_FN("getAllResponseHeaders", js_getAllResponseHeaders, 0, kFunctionAttrs),
    SCRIPTHOST_FN("getResponseHeader", js_getResponseHeader, 0, kFunctionAttrs),
    SCRIPTHOST_FN("overrideMimeType", js_overrideMimeType, 0, kFunctionAttrs),
    JS_FS_END,
};

bool js_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject proto(cx, gPrototype);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kClass, proto));
  if (!obj) return false;
  JS::RootedObject companion(cx, JS_NewObjectWithGivenProto(cx, &kCompanionClass, nullptr));
  if (!companion) return false;
  // The new native's one reference belongs to the companion; its finalizer drops it.
  scripthost::setPrivate(companion, new MinXmlHttpRequest());
  JS_SetReservedSlot(obj, MinXmlHttpRequest::kCompanionSlot, JS::ObjectValue(*companion));
  args.rval().setObject(*obj);
  return true;
}

}  // namespace

void jsb_register_xmlhttprequest_manual(JSContext* cx, JS::HandleObject global) {
  scripthost::addContextClosingHook(&closingContext);
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass,
                                          scripthost::checked<js_constructor>, 0, kProperties, kFunctions,
                                          nullptr, nullptr));
  if (!proto) return;  // the pending exception is the host's to report
  gPrototype = proto;
  if (!scripthost::isRooted(&gPrototype)) scripthost::addNamedObjectRoot(&gPrototype, "XMLHttpRequest prototype");
}
