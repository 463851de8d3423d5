/*
 * Binds the engine's WebSocket to a script class "WebSocket" shaped like the browser's. The
 * constructor makes a native socket and a delegate, links the new script object to the socket in
 * the proxy table, roots it, records the pair in liveSockets and starts the connection.
 * Notifications from the socket become an event object {type, data}, passed to the object's
 * onopen, onmessage, onerror or onclose through fire. onClose ends a socket's life: after the
 * script's handler runs, it unlinks and unroots the object and deletes the socket and its
 * delegate; from then on send and close do nothing and readyState reads closed. A closing context
 * deletes every socket still recorded.
 */
#include "manual/network/jsb_websocket.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <js/Array.h>  // JS::IsArrayObject, JS::GetArrayLength
#include <js/ArrayBuffer.h>
#include <js/Object.h>  // JS::GetClass
#include <js/PropertyAndElement.h>  // JS_DefineProperty, JS_GetElement
#include <js/experimental/TypedData.h>

#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

using engine2d::network::WebSocket;

namespace {

// Rooted after JS_InitClass; hasClosed excludes it because the prototype is of this class but
// never had a socket.
JS::Heap<JSObject*> gPrototype;

// Every socket a script made and whose close has not run yet, with its delegate. A context
// that closes takes them along: their script objects go with it.
std::unordered_map<WebSocket*, JSB_WebSocketDelegate*>& liveSockets() {
  // Also answers jsb_websocket_live_count.
  static std::unordered_map<WebSocket*, JSB_WebSocketDelegate*> sockets;
  return sockets;
}

void onContextClosing(JSContext*) {
  scripthost::removeObjectRoot(&gPrototype);
  gPrototype = nullptr;
  // Moved into a local and cleared before the deletes, so the shared map is already empty for the
  // next runtime.
  auto sockets = std::move(liveSockets());
  liveSockets().clear();
  for (auto& [ws, delegate] : sockets) {
    delete ws;  // no notification follows a delete
    delete delegate;
  }
  // The connectors of those that were still connecting end with the runtime.
  WebSocket::joinGivenUpConnectors();
}

// Empty class ops: there is no finalizer. The socket is freed only by onClose or by a closing
// context.
const JSClassOps kClassOps = {};
const JSClass kClass = {"WebSocket", JSCLASS_HAS_RESERVED_SLOTS(2), &kClassOps, nullptr, nullptr, nullptr};

// The engine socket behind `this`, or null. Only an object of this class holds one: the proxy
// table also records natives of every other class, which must never be read as a socket.
WebSocket* socketOf(JS::HandleObject self) {
  if (!self || JS::GetClass(self) != &kClass) return nullptr;
  JSProxyEntry* proxy = findProxyForJSObject(self);
  // The proxy key is the socket pointer itself, as the constructor passes it to newProxy, so the
  // stored pointer is cast straight back.
  return proxy ? static_cast<WebSocket*>(proxy->ptr) : nullptr;
}

// A WebSocket whose socket has closed (its native went with the close): what a browser does
// with a closed socket applies, so close and send do nothing and readyState is CLOSED.
bool hasClosed(JS::HandleObject self) {
  // True only for an object of this class, other than the prototype, whose proxy entry onClose has
  // removed.
  return self && self != gPrototype && JS::GetClass(self) == &kClass && !socketOf(self);
}
// The readyState that readyState reports for an object that hasClosed accepts.
constexpr int32_t kClosed = 3;

bool computedThis(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleObject out) {
  // An object `this` is used as it is; any other value goes through computeThis, and the object it
  // yields is never of this class.
  if (args.thisv().isObject()) {
    out.set(&args.thisv().toObject());
    return true;
  }
  return args.computeThis(cx, out);
}

// Calls the script object's method `name` with the event object {type, [data]}.
void fire(WebSocket* ws, const char* type, const char* method, JS::HandleValue data) {
  // A socket with no script object has had its close run, so the event is dropped.
  JSProxyEntry* proxy = findProxyForNative(ws);
  if (!proxy || !proxy->obj) return;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  // The event object and its strings are made in the global's realm.
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  JS::RootedValue typeValue(cx, c_string_to_jsval(cx, type));
  // data is set only when it is not undefined, so open, error and close events carry only type. A
  // failure here reports the exception and calls nothing.
  if (!event || !JS_SetProperty(cx, event, "type", typeValue) ||
      (!data.isUndefined() && !JS_SetProperty(cx, event, "data", data))) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  JS::RootedValue owner(cx, JS::ObjectValue(*proxy->obj));
  JS::RootedValue argument(cx, JS::ObjectValue(*event));
  // The handler is looked up by name on the object, so a script can set or replace onopen and the
  // others at any time.
  core->callOwnerFunction(owner, method, JS::HandleValueArray(argument));
}

bool js_engine2d_extension_WebSocket_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1 && argc != 2)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  std::string url;
  if (!jsval_to_std_string(cx, args[0], &url)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");

  // A string second argument gives one protocol, and an array gives one per element. Any other
  // second value leaves the list empty, yet that empty list is still passed to init because argc
  // is 2.
  std::vector<std::string> protocols;
  if (argc == 2) {
    if (args[1].isString()) {
      std::string protocol;
      if (!jsval_to_std_string(cx, args[1], &protocol))
        return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
      protocols.push_back(protocol);
    } else if (args[1].isObject()) {
      JS::RootedObject list(cx, &args[1].toObject());
      bool isArray = false;
      if (!JS::IsArrayObject(cx, list, &isArray)) return false;
      // A non-array object throws; a failure inside IsArrayObject or GetArrayLength returns false
      // with its own exception.
      if (!isArray) return SCRIPTHOST_BINDING_ERROR(cx, "Object must be an array");
      uint32_t length = 0;
      if (!JS::GetArrayLength(cx, list, &length)) return false;
      JS::RootedValue element(cx);
      for (uint32_t i = 0; i < length; ++i) {
        std::string protocol;
        // Any element that fails to read or convert throws, and no socket is made.
        if (!JS_GetElement(cx, list, i, &element) || !jsval_to_std_string(cx, element, &protocol))
          return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
        protocols.push_back(protocol);
      }
    }
  }

  JS::RootedObject proto(cx, gPrototype);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kClass, proto));
  if (!obj) return false;
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
  JS::RootedValue empty(cx, JS_GetEmptyStringValue(cx));
  // URL stores the first argument as given rather than the converted string, and protocol is
  // always the empty string; both are read-only.
  if (!JS_DefineProperty(cx, obj, "URL", args[0], attrs) || !JS_DefineProperty(cx, obj, "protocol", empty, attrs))
    return false;

  auto* ws = new WebSocket();
  auto* delegate = new JSB_WebSocketDelegate();
  // The entry's obj field is rooted under "WebSocket", so the object outlives every script
  // reference until onClose unroots it.
  JSProxyEntry* proxy = newProxy(ws, obj);
  scripthost::addNamedObjectRoot(&proxy->obj, "WebSocket");
  // Recorded before init, so a notification sent during init finds the pair.
  liveSockets()[ws] = delegate;
  // A URL the engine refuses still ends in onerror and onclose, which let go of everything.
  (void)ws->init(*delegate, url, argc == 2 ? &protocols : nullptr);
  args.rval().setObject(*obj);
  return true;
}

bool js_engine2d_extension_WebSocket_send(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  if (!computedThis(cx, args, &self)) return false;
  WebSocket* ws = socketOf(self);
  // On a closed object, send does nothing, whatever its arguments.
  if (!ws && hasClosed(self)) {
    args.rval().setUndefined();
    return true;
  }
  if (!ws) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  if (args[0].isString()) {
    std::string text;
    if (!jsval_to_std_string(cx, args[0], &text)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
    ws->send(text);
    args.rval().setUndefined();
    return true;
  }
  if (args[0].isObject()) {
    JS::RootedObject data(cx, &args[0].toObject());
    // Binary data is copied into a vector before sending, so the script's buffer can change
    // afterwards.
    std::vector<unsigned char> bytes;
    bool shared = false;
    if (JS::IsArrayBufferObject(data)) {
      std::size_t length = 0;
      uint8_t* p = nullptr;
      JS::GetArrayBufferLengthAndData(data, &length, &shared, &p);
      if (p && length) bytes.assign(p, p + length);
    } else if (JS_IsArrayBufferViewObject(data)) {
      // The guard marks that no collection may run while the raw data pointer of the view is in
      // use.
      JS::AutoCheckCannotGC nogc;
      std::size_t length = JS_GetArrayBufferViewByteLength(data);
      const uint8_t* p = static_cast<const uint8_t*>(JS_GetArrayBufferViewData(data, &shared, nogc));
      if (p && length) bytes.assign(p, p + length);
    }
    // An empty buffer or view, or an object of any other kind, falls through to the
    // unsupported-type error; for example, new Uint8Array(0) throws.
    if (!bytes.empty()) {
      ws->send(bytes.data(), static_cast<unsigned int>(bytes.size()));
      args.rval().setUndefined();
      return true;
    }
  }
  return scripthost::throwError(cx, "data type to be sent is unsupported.");
}

bool js_engine2d_extension_WebSocket_close(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  if (!computedThis(cx, args, &self)) return false;
  WebSocket* ws = socketOf(self);
  if (!ws && hasClosed(self)) {
    args.rval().setUndefined();
    return true;
  }
  if (!ws) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
  // The socket stays recorded and linked until its onClose runs.
  ws->close();
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_extension_WebSocket_get_readyState(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // `this` is read without computeThis; a primitive gives null and the "Invalid Native Object"
  // path.
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  WebSocket* ws = socketOf(self);
  if (!ws && hasClosed(self)) {
    args.rval().setInt32(kClosed);
    return true;
  }
  if (!ws) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  // Answers the engine's state as a number, the same numbers the constructor's constants are
  // defined from.
  args.rval().setInt32(static_cast<int32_t>(ws->getReadyState()));
  return true;
}

const JSPropertySpec kProperties[] = {
    SCRIPTHOST_PSG("readyState", js_engine2d_extension_WebSocket_get_readyState, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_PS_END,
};

const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("send", js_engine2d_extension_WebSocket_send, 1, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    SCRIPTHOST_FN("close", js_engine2d_extension_WebSocket_close, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};

}  // namespace

void JSB_WebSocketDelegate::onOpen(WebSocket* ws) { fire(ws, "open", "onopen", JS::UndefinedHandleValue); }

void JSB_WebSocketDelegate::onMessage(WebSocket* ws, const WebSocket::Data& data) {
  // Checked before the buffer is made, so a socket without a script object allocates nothing; fire
  // checks again.
  if (!findProxyForNative(ws)) return;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS::RootedValue value(cx);
  if (data.isBinary) {
    std::size_t size = static_cast<std::size_t>(data.len);
    // The buffer holds exactly len bytes; with len 0 it stays empty and no copy is made.
    JSObject* buffer = JS::NewArrayBuffer(cx, size);
    if (!buffer) {
      ScriptingCore::reportPendingException(cx);
      return;
    }
    if (size) {
      // The guard marks that no collection may run while the buffer's raw data pointer is in use.
      JS::AutoCheckCannotGC nogc;
      bool shared = false;
      std::memcpy(JS::GetArrayBufferData(buffer, &shared, nogc), data.bytes, size);
    }
    value.setObject(*buffer);
  } else {
    // Text up to its first zero byte; bytes that are not UTF-8 give null.
    value = c_string_to_jsval(cx, data.bytes);
  }
  fire(ws, "message", "onmessage", value);
}

// The error code is not passed on: the event carries only its type.
void JSB_WebSocketDelegate::onError(WebSocket* ws, const WebSocket::ErrorCode&) {
  fire(ws, "error", "onerror", JS::UndefinedHandleValue);
}

void JSB_WebSocketDelegate::onClose(WebSocket* ws) {
  // The script's onclose runs while the object is still linked, so it may still read readyState
  // from the socket.
  fire(ws, "close", "onclose", JS::UndefinedHandleValue);
  // After the script's handler: every function on the object now finds no socket.
  if (JSProxyEntry* nativeProxy = findProxyForNative(ws)) {
    // The entry is looked up from the object's side to reach the root the constructor added; both
    // entries are removed together.
    JSProxyEntry* jsProxy = nativeProxy->obj ? findProxyForJSObject(nativeProxy->obj) : nullptr;
    if (jsProxy) scripthost::removeObjectRoot(&jsProxy->obj);
    removeProxy(nativeProxy, jsProxy);
  }
  auto it = liveSockets().find(ws);
  // A socket missing from the map is not deleted here.
  if (it == liveSockets().end()) return;
  liveSockets().erase(it);
  // The socket allows its own deletion from inside this notification; nothing touches either
  // object after these two lines.
  delete ws;
  delete this;
}

void jsb_register_websocket_manual(JSContext* cx, JS::HandleObject global) {
  // The hook is added before JS_InitClass, so it runs even when the class fails to register.
  scripthost::addContextClosingHook(&onContextClosing);
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass,
                                          scripthost::checked<js_engine2d_extension_WebSocket_constructor>,
                                          0, kProperties, kFunctions, nullptr, nullptr));
  if (!proto) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  gPrototype = proto;
  scripthost::addNamedObjectRoot(&gPrototype, "WebSocket prototype");

  // The constructor is fetched by evaluating a script because JS_InitClass answers the prototype.
  // If that fails, the constants are skipped and the class stays usable.
  JS::RootedValue ctor(cx, evaluateAnonymousScript(cx, global, "(function () { return WebSocket; })()"));
  if (!ctor.isObject()) return;
  JS::RootedObject ctorObj(cx, &ctor.toObject());
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
  // CONNECTING, OPEN, CLOSING and CLOSED become read-only, permanent numbers on the constructor,
  // taken from WebSocket::State. The first failure reports its exception and leaves the rest
  // undefined.
  const struct {
    const char* name;
    WebSocket::State state;
  } constants[] = {{"CONNECTING", WebSocket::State::CONNECTING},
                   {"OPEN", WebSocket::State::OPEN},
                   {"CLOSING", WebSocket::State::CLOSING},
                   {"CLOSED", WebSocket::State::CLOSED}};
  for (const auto& constant : constants) {
    if (!JS_DefineProperty(cx, ctorObj, constant.name, static_cast<int32_t>(constant.state), attrs)) {
      ScriptingCore::reportPendingException(cx);
      return;
    }
  }
}

// Counts the sockets whose close has not run yet.
std::size_t jsb_websocket_live_count() { return liveSockets().size(); }
