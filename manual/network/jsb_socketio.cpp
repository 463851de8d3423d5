/*
 * Binds the engine's Socket.IO clients to script objects of the class "SocketIO" and carries the
 * clients' notifications back to script callbacks. connect gets a client from SocketIO::connect
 * and links it to one rooted script object through the proxy table, reusing that object when the
 * same client comes back, and records the client in the bound set. Each client's
 * JSB_SocketIODelegate keeps a table from event name to rooted callback: on fills it, and the
 * handle* notifications call the entries through dispatchEventToScript with the script object as
 * `this`. A close notification unlinks the object and deletes the delegate, so later calls on the
 * object throw; a closing context instead detaches and disconnects every client still bound.
 */
#include "manual/network/jsb_socketio.h"

#include <atomic>
#include <unordered_set>

#include <js/Object.h>  // JS::GetClass
#include <js/PropertyAndElement.h>  // JS_SetReservedSlot

#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

using engine2d::network::SIOClient;
using engine2d::network::SocketIO;

namespace {

// The prototype made by JS_InitClass, rooted under its own name; hasEnded compares against it
// because the prototype is of this class but never had a client.
JS::Heap<JSObject*> gPrototype;
// Raised by each delegate constructor and lowered by each destructor; read by
// jsb_socketio_delegate_count.
std::atomic<std::size_t> gDelegates{0};

// Clients that have a script object and have not closed. A context that closes detaches and
// disconnects them: their callbacks and script objects go with it.
std::unordered_set<SIOClient*>& boundClients() {
  // A function-local static, so the set is built on first use.
  static std::unordered_set<SIOClient*> clients;
  return clients;
}

void onContextClosing(JSContext*) {
  scripthost::removeObjectRoot(&gPrototype);
  gPrototype = nullptr;
  // The set is moved into a local before the loop, so the loop walks a copy while the shared set
  // already starts empty for the next runtime.
  auto clients = std::move(boundClients());
  boundClients().clear();
  for (SIOClient* client : clients) {
    // Each delegate is unset on its client before it is deleted, so the client holds no pointer to
    // freed memory when disconnect runs below.
    auto* delegate = static_cast<JSB_SocketIODelegate*>(client->getDelegate());
    client->setDelegate(nullptr);
    delete delegate;
    // Out of the URL cache at once: the next runtime's connect makes a client of its own.
    client->disconnect();
  }
  // A client that was still connecting has given its attempt up: its thread ends with us.
  engine2d::network::WebSocket::joinGivenUpConnectors();
}

// Empty class ops: the class has no finalizer or other hooks. Of its two reserved slots, only slot
// 0 is written, by on.
const JSClassOps kClassOps = {};
const JSClass kClass = {"SocketIO", JSCLASS_HAS_RESERVED_SLOTS(2), &kClassOps, nullptr, nullptr, nullptr};

// The client behind `this`, or null. Only an object of this class holds one: the proxy table also
// records natives of every other class, which must never be read as a client.
SIOClient* clientOf(JS::HandleObject self) {
  // The class check comes before the proxy lookup, so an object of another class yields null even
  // when the proxy table has an entry for it.
  if (!self || JS::GetClass(self) != &kClass) return nullptr;
  JSProxyEntry* proxy = findProxyForJSObject(self);
  // The proxy's void pointer is turned back into a client in two steps, first to engine2d::Ref*
  // and then down to SIOClient*.
  return proxy ? static_cast<SIOClient*>(static_cast<engine2d::Ref*>(proxy->ptr)) : nullptr;
}

// An object `this` is used as it is; any other value goes through computeThis, and the object it
// yields is not of this class, so clientOf answers null for it.
bool computedThis(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleObject out) {
  if (args.thisv().isObject()) {
    out.set(&args.thisv().toObject());
    return true;
  }
  return args.computeThis(cx, out);
}

// A SocketIO whose client has disconnected (its native went with it).
bool hasEnded(JS::HandleObject self) {
  // True only for an object of this class, other than the prototype, that has no proxy entry. A
  // foreign object or the prototype gives false, so callers report "Invalid Native Object" rather
  // than the ended error.
  return self && self != gPrototype && JS::GetClass(self) == &kClass && !clientOf(self);
}
bool endedError(JSContext* cx, const char* method) {
  return scripthost::throwError(cx, "SocketIO.%s: this SocketIO has ended (it disconnected)", method);
}

// `this` and its client; a call on a SocketIO that has ended throws, naming the call.
#define SOCKETIO_SELF(METHOD)                                               \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                         \
  JS::RootedObject self(cx);                                                \
  if (!computedThis(cx, args, &self)) return false;                         \
  SIOClient* client = clientOf(self);                                       \
  if (!client && hasEnded(self)) return endedError(cx, METHOD);             \
  if (!client) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object")

// Always throws; script objects come only from connect.
bool js_engine2d_SocketIO_constructor(JSContext* cx, unsigned, JS::Value*) {
  return scripthost::throwError(cx, "SocketIO isn't meant to be instantiated, use SocketIO.connect() instead");
}

bool js_engine2d_SocketIO_connect(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // One or two arguments are accepted, but only the first, the URL, is read.
  if (argc != 1 && argc != 2) return scripthost::throwError(cx, "JSB SocketIO.connect: Wrong number of arguments");
  std::string url;
  if (!jsval_to_std_string(cx, args[0], &url)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  // A fresh delegate is made for each call. It is freed just below when no client comes back, or
  // when the client returned already has a delegate of its own.
  auto* delegate = new JSB_SocketIODelegate();
  SIOClient* client = SocketIO::connect(url, *delegate);
  // A cached client keeps the delegate it was made with; the new one has no use.
  if (!client || client->getDelegate() != delegate) delete delegate;
  // A failed connect answers null rather than throwing.
  if (!client) {
    args.rval().setNull();
    return true;
  }
  void* key = scripthost::nativeKey(client);
  // A client that already has a script object answers that same object, so two connects that reach
  // one cached client return identical objects.
  if (JSProxyEntry* existing = findProxyForNative(key)) {
    args.rval().setObject(*existing->obj);
    return true;
  }
  JS::RootedObject proto(cx, gPrototype);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kClass, proto));
  if (!obj) return false;
  // The proxy entry links the client's key to the new object, and the entry's obj field is rooted
  // under "SocketIO". The object therefore stays alive with no script reference at all.
  JSProxyEntry* proxy = newProxy(key, obj);
  scripthost::addNamedObjectRoot(&proxy->obj, "SocketIO");
  // Recorded here so that onContextClosing can find the client and detach it.
  boundClients().insert(client);
  args.rval().setObject(*obj);
  return true;
}

// A static that only checks that there are no arguments; it touches no client.
bool js_engine2d_SocketIO_close(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 0) return scripthost::throwError(cx, "JSB SocketIO.close: Wrong number of arguments");
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_SocketIO_send(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOCKETIO_SELF("send");
  // The argument count is checked after the macro, so a call on an ended object throws the ended
  // error whatever its arguments.
  if (argc != 1) return scripthost::throwError(cx, "Wrong number of arguments");
  std::string text;
  if (!jsval_to_std_string(cx, args[0], &text)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  client->send(text);
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_SocketIO_emit(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOCKETIO_SELF("emit");
  if (argc != 2) return scripthost::throwError(cx, "JSB SocketIO.emit: Wrong number of arguments");
  std::string name, payload;
  // Both the event name and the payload are passed to the client as strings.
  if (!jsval_to_std_string(cx, args[0], &name) || !jsval_to_std_string(cx, args[1], &payload))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  client->emit(name, payload);
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_SocketIO_disconnect(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Disconnecting what has disconnected does nothing, as closing a closed socket does.
  {
    // This check runs before SOCKETIO_SELF, which would throw for an ended object. It reads `this`
    // without computeThis, so a primitive `this` falls through to the macro.
    JS::CallArgs early = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject target(cx, early.thisv().isObject() ? &early.thisv().toObject() : nullptr);
    if (hasEnded(target)) {
      early.rval().setUndefined();
      return true;
    }
  }
  SOCKETIO_SELF("disconnect");
  if (argc != 0) return scripthost::throwError(cx, "JSB SocketIO.disconnect: Wrong number of arguments");
  client->disconnect();
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_SocketIO_on(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOCKETIO_SELF("on");
  if (argc != 2) return scripthost::throwError(cx, "JSB SocketIO.on: Wrong number of arguments");
  std::string name;
  if (!jsval_to_std_string(cx, args[0], &name)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  // The client's delegate is cast back to the type connect gave it; a client without one is
  // refused like a missing native.
  auto* delegate = static_cast<JSB_SocketIODelegate*>(client->getDelegate());
  if (!delegate) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  // A second on with the same name replaces the earlier callback. For example, on("chat", f) then
  // on("chat", g) leaves a single "chat" entry holding g.
  delegate->addEvent(name, args[1]);
  // Slot 0 holds only the callback of the latest on call, whatever its event name.
  JS_SetReservedSlot(self, 0, args[1]);
  // Answers `this`, so calls can be chained.
  args.rval().setObject(*self);
  return true;
}

bool _js_get_SIOClient_tag(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // `this` is read without computeThis; a primitive gives null, which takes the "Invalid Native
  // Object" path.
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  SIOClient* client = clientOf(self);
  if (!client && hasEnded(self)) return endedError(cx, "tag");
  if (!client) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  args.rval().set(std_string_to_jsval(cx, client->getTag()));
  return true;
}

bool _js_set_SIOClient_tag(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  SIOClient* client = clientOf(self);
  if (!client && hasEnded(self)) return endedError(cx, "tag");
  if (!client) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  std::string tag;
  // A failed conversion that left no exception pending stores an empty tag instead of failing the
  // set.
  if (!jsval_to_std_string(cx, args.get(0), &tag)) {
    if (JS_IsExceptionPending(cx)) return false;  // the value's own conversion threw
    tag.clear();
  }
  client->setTag(tag);
  args.rval().setUndefined();
  return true;
}

const JSPropertySpec kProperties[] = {
    SCRIPTHOST_PSGS("tag", _js_get_SIOClient_tag, _js_set_SIOClient_tag, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_PS_END,
};

// The declared lengths are send 1, emit 2, disconnect 0 and on 2.
const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("send", js_engine2d_SocketIO_send, 1, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    SCRIPTHOST_FN("emit", js_engine2d_SocketIO_emit, 2, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    SCRIPTHOST_FN("disconnect", js_engine2d_SocketIO_disconnect, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    SCRIPTHOST_FN("on", js_engine2d_SocketIO_on, 2, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};

// connect and close are defined on the constructor, not on the prototype.
const JSFunctionSpec kStaticFunctions[] = {
    SCRIPTHOST_FN("connect", js_engine2d_SocketIO_connect, 1, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    SCRIPTHOST_FN("close", js_engine2d_SocketIO_close, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};

}  // namespace

// Unroots the callback that setJSCallback rooted at this object's own field.
JSB_SIOEvent::~JSB_SIOEvent() { scripthost::removeValueRoot(&_callback); }

void JSB_SIOEvent::setJSCallback(JS::HandleValue callback) {
  _callback = callback;
  // The callback is rooted at the field's address, so the event object must stay at that address,
  // which the table's heap pointers ensure.
  scripthost::addNamedValueRoot(&_callback, "JSB_SIOEvent_callback_func");
}

// Each table starts with a "default" entry holding undefined, so eventCount is at least one;
// dispatch skips callbacks that are undefined.
JSB_SocketIODelegate::JSB_SocketIODelegate() {
  gDelegates++;
  JS::RootedValue none(ScriptingCore::getInstance()->getContext(), JS::UndefinedValue());
  addEvent("default", none);
}

JSB_SocketIODelegate::~JSB_SocketIODelegate() {
  // Releases each entry; an entry whose last reference goes is destroyed, which unroots its
  // callback.
  for (auto& entry : _eventTable) entry.second->release();
  gDelegates--;
}

void JSB_SocketIODelegate::addEvent(const std::string& eventName, JS::HandleValue callback) {
  auto* event = new JSB_SIOEvent();
  event->setJSCallback(callback);
  // emplace leaves the map untouched when the name is already there. In that case the old entry is
  // released and its place is overwritten.
  auto [it, added] = _eventTable.emplace(eventName, event);
  if (!added) {
    it->second->release();
    it->second = event;
  }
}

// Empty data reaches the script as a null argument; see dispatchEventToScript.
void JSB_SocketIODelegate::handleConnect(SIOClient* client) { dispatchEventToScript(client, "connect", ""); }

void JSB_SocketIODelegate::handleMessage(SIOClient* client, const std::string& data) {
  dispatchEventToScript(client, "message", data);
}

void JSB_SocketIODelegate::handleError(SIOClient* client, const std::string& data) {
  dispatchEventToScript(client, "error", data);
}

void JSB_SocketIODelegate::handleClose(SIOClient* client) {
  // The script's "disconnect" callback runs first, while the object is still linked to the client.
  dispatchEventToScript(client, "disconnect", "");
  // The client is done: its script object lets go of it, so a later call raises "Invalid Native
  // Object" instead of reaching a freed client; this delegate is no longer called.
  removeProxyForNative(ScriptingCore::getInstance()->getContext(), scripthost::nativeKey(client));
  boundClients().erase(client);
  // Deletes this delegate; nothing may touch its members after this line.
  delete this;
}

void JSB_SocketIODelegate::dispatchEventToScript(SIOClient* client, const std::string& eventName,
                                                 const std::string& data) {
  // Returns without a call when the client has no script object or no entry of that name, when
  // there is no context or global, or when the callback is undefined.
  JSProxyEntry* proxy = findProxyForNative(scripthost::nativeKey(client));
  if (!proxy || !proxy->obj) return;
  auto it = _eventTable.find(eventName);
  if (it == _eventTable.end()) return;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JSAutoRealm realm(cx, core->getGlobalObject());
  // Copied first: the callback may replace its own entry.
  JS::RootedValue callback(cx, it->second->getJSCallback());
  if (callback.isUndefined()) return;  // the "default" entry until a script fills it
  JS::RootedValue self(cx, JS::ObjectValue(*proxy->obj));
  // Empty data becomes null. "connect" and "disconnect" always pass "", so their callbacks receive
  // null.
  JS::RootedValue argument(cx, data.empty() ? JS::NullValue() : std_string_to_jsval(cx, data));
  JS::RootedValue result(cx);
  // Called with the script object as `this` and a single argument; the result is not used.
  core->callFunctionValue(self, callback, JS::HandleValueArray(argument), &result);
}

void jsb_register_socketio_manual(JSContext* cx, JS::HandleObject global) {
  // The hook is added before the class exists, so it runs even when JS_InitClass fails below.
  scripthost::addContextClosingHook(&onContextClosing);
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass,
                                          scripthost::checked<js_engine2d_SocketIO_constructor>, 0,
                                          kProperties, kFunctions, nullptr, kStaticFunctions));
  // On failure, the pending exception is reported and nothing is rooted.
  if (!proto) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  gPrototype = proto;
  scripthost::addNamedObjectRoot(&gPrototype, "SocketIO prototype");
  // The value of the evaluated script is not read.
  JS::RootedValue ignored(cx, evaluateAnonymousScript(cx, global, "(function () { return SocketIO; })()"));
}

// Read atomically.
std::size_t jsb_socketio_delegate_count() { return gDelegates.load(); }
