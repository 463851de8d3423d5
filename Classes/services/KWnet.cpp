// The network script class. Everything here runs on the engine thread; the worker is reached only
// through NetClient's lists.
#include "Classes/services/KWnet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <js/ArrayBuffer.h>
#include <js/WeakMap.h>
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>  // JS::ToString
#include <js/experimental/TypedData.h>

#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "os/NetInfo.h"

namespace {

KWnet* gNetwork = nullptr;
JS::Heap<JSObject*> gPrototype;

// Root names of the slots, in slot order.
const char* const kSlotRootNames[kwnet::kSlotCount] = {
    "_on_open_dispach",  "_on_open_room",  "_on_data_dispatch",  "_on_data_room",
    "_on_error_dispatch", "_on_error_room", "_on_close_dispatch", "_on_close_room",
};
const char* const kSlotNames[kwnet::kSlotCount] = {
    "on_open_dispach",  "on_open_room",  "on_data_dispatch",  "on_data_room",
    "on_error_dispatch", "on_error_room", "on_close_dispatch", "on_close_room",
};

void finalize(JS::GCContext*, JSObject*) {}  // the network object outlives every script object

const JSClassOps kClassOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalize,
                              nullptr, nullptr, nullptr};
const JSClass kClass = {"KWnet", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kClassOps,
                        JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT, JS_NULL_OBJECT_OPS};

// The network object behind a call's this, or null.
KWnet* networkOf(JSContext* cx, const JS::CallArgs& args) {
  // computeThis can throw for a primitive `this`; the exception is cleared so every caller raises
  // its own "Invalid ... call" message instead of the engine's.
  JS::RootedObject self(cx);
  if (!args.computeThis(cx, &self) || !self) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  // The class check turns away any object not made by js_KWnet_constructor, for example a method
  // borrowed onto a plain object with call(), before its private pointer is read.
  if (JS::GetClass(self) != &kClass) return nullptr;
  return static_cast<KWnet*>(scripthost::getPrivate(self));
}

// Must be the first statement of a native, since it declares `args` and `self` for the rest of the
// body and returns the thrown error when `this` is not a network object.
#define KWNET_SELF(name)                                                               \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                                    \
  KWnet* self = networkOf(cx, args);                                                   \
  if (!self) return scripthost::throwError(cx, "Invalid object call for function %s", name)

// Script data as frame bytes: a string's UTF-8 up to its first zero character, an ArrayBuffer's
// bytes, or the bytes an ArrayBufferView sees. False for anything else, without a message.
bool dataBytes(JSContext* cx, JS::HandleValue value, std::vector<uint8_t>* out) {
  // Cleared first, so every false return and every empty source leaves an empty vector.
  out->clear();
  if (value.isString()) {
    JS::RootedString str(cx, value.toString());
    // Encoding fails only with an exception pending; useData tells this case from a wrong type by
    // checking for that exception.
    JS::UniqueChars text = JS_EncodeStringToUTF8(cx, str);
    if (!text) return false;
    const char* bytes = text.get();
    out->assign(bytes, bytes + std::strlen(bytes));
    return true;
  }
  if (!value.isObject()) return false;
  JS::RootedObject obj(cx, &value.toObject());
  // Out-parameter the data calls require; whether the memory is shared changes nothing here.
  bool shared = false;
  if (JS::IsArrayBufferObject(obj)) {
    std::size_t length = 0;
    uint8_t* data = nullptr;
    JS::GetArrayBufferLengthAndData(obj, &length, &shared, &data);
    // A zero-length buffer copies nothing yet still returns true, so an empty frame is passed on
    // to the client.
    if (data && length) out->assign(data, data + length);
    return true;
  }
  if (JS_IsArrayBufferViewObject(obj)) {
    // No collection may run between taking the view's data pointer and copying from it, or the
    // pointer could go stale.
    JS::AutoCheckCannotGC nogc;
    std::size_t length = JS_GetArrayBufferViewByteLength(obj);
    const uint8_t* data = static_cast<const uint8_t*>(JS_GetArrayBufferViewData(obj, &shared, nogc));
    if (data && length) out->assign(data, data + length);
    return true;
  }
  return false;
}

bool js_get_dispatch_Status(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("get_dispatch_Status");
  // The client's status number reaches the script through long_long_to_jsval.
  args.rval().set(long_long_to_jsval(cx, self->client().dispatchStatus()));
  return true;
}

bool js_get_room_Status(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("get_room_Status");
  args.rval().set(long_long_to_jsval(cx, self->client().roomStatus()));
  return true;
}

bool js_get_network_card_mac_address(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("get_network_card_mac_address");
  // Reads the adapter text again on each call and caches it in the object; the
  // network_card_mac_address property returns that cached text without reading again.
  const std::string& text = self->readMacAddress();
  std::printf("zrt window mac address c++:%s", text.c_str());
  std::fflush(stdout);
  args.rval().set(std_string_to_jsval(cx, text));
  return true;
}

bool js_get_pc_username(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("get_pc_username");
  std::string name = os::currentUserName();
  std::printf("zrt strBuffer c++:%s", name.c_str());
  std::fflush(stdout);
  args.rval().set(c_string_to_jsval(cx, name.c_str()));
  return true;
}

bool js_get_ip_fromroomsocket(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("get_ip_fromroomsocket");
  args.rval().set(std_string_to_jsval(cx, self->client().roomAddress()));
  return true;
}

// Host and port as their script string forms. A wrong count is reported to the script log as an
// uncaught error would be and the call still succeeds, so the script carries on.
bool openChannel(JSContext* cx, const JS::CallArgs& args, KWnet* self, bool room) {
  // throwError leaves an exception that reportPendingException logs, then the call returns true
  // with undefined, so a wrong count never stops the calling script.
  if (args.length() != 2) {
    scripthost::throwError(cx, room ? "invalid call open_room: %s" : "invalid call open_dispatch: %s",
                           room ? "KWnet::open_room" : "KWnet::open_dispatch");
    ScriptingCore::reportPendingException(cx);
    args.rval().setUndefined();
    return true;
  }
  std::string text[2];
  for (unsigned i = 0; i < 2; ++i) {
    // ToString may run the script's own toString or valueOf and throw; the false return then
    // carries that exception out. A port given as 8000 arrives as "8000".
    JS::RootedString str(cx, JS::ToString(cx, args[i]));
    if (!str) return false;
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    if (!chars) return false;
    text[i] = chars.get();
  }
  // The first argument goes first and the second second, to the room or dispatch opener chosen by
  // `room`.
  if (room)
    self->client().open_room(text[0], text[1]);
  else
    self->client().open_dispatch(text[0], text[1]);
  args.rval().setUndefined();
  return true;
}

bool js_open_dispatch(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("open_dispatch");
  return openChannel(cx, args, self, false);
}

bool js_open_room(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("open_room");
  return openChannel(cx, args, self, true);
}

// Chooses which client call receives the converted bytes: a frame on either channel, or the room
// keep-alive data.
enum class DataUse { kDispatchFrame, kRoomFrame, kKeepAlive };

bool useData(JSContext* cx, const JS::CallArgs& args, KWnet* self, const char* name, DataUse use) {
  args.rval().setUndefined();
  // Unlike openChannel, a wrong count is ignored silently: no exception and no log entry.
  if (args.length() != 1) return true;
  std::vector<uint8_t> bytes;
  // A failure always leaves an exception, so the calling script can catch it.
  if (!dataBytes(cx, args[0], &bytes)) {
    // An exception already pending (a failed string encoding) is passed on unchanged, so exactly
    // one exception reaches the script.
    if (JS_IsExceptionPending(cx)) return false;
    return scripthost::throwError(
        cx, "%s : Error processing arguments: data must be a string, an ArrayBuffer or an ArrayBufferView", name);
  }
  switch (use) {
    // The vector outlives each client call, so the pointer stays valid for as long as the call
    // runs.
    case DataUse::kDispatchFrame: self->client().queueDispatchFrame(bytes.data(), bytes.size()); break;
    case DataUse::kRoomFrame: self->client().queueRoomFrame(bytes.data(), bytes.size()); break;
    case DataUse::kKeepAlive: self->client().setRoomKeepAlive(bytes.data(), bytes.size()); break;
  }
  return true;
}

bool js_send_dispatch(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("send_dispatch");
  return useData(cx, args, self, "send_dispatch", DataUse::kDispatchFrame);
}

bool js_send_room(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("send_room");
  return useData(cx, args, self, "send_room", DataUse::kRoomFrame);
}

bool js_set_room_keeplive(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("set_room_keeplive");
  return useData(cx, args, self, "set_room_keeplive", DataUse::kKeepAlive);
}

bool js_close_dispatch(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("close_dispatch");
  self->client().close_dispatch();
  args.rval().setUndefined();
  return true;
}

bool js_close_room(JSContext* cx, unsigned argc, JS::Value* vp) {
  KWNET_SELF("close_room");
  self->client().close_room();
  args.rval().setUndefined();
  return true;
}

// Slot is the index into the slot tables and into the client's slots; the getter answers null for
// an empty slot.
template <int Slot>
bool getSlot(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  KWnet* self = networkOf(cx, args);
  if (!self) return scripthost::throwError(cx, "Invalid getter call for property %s", kSlotNames[Slot]);
  args.rval().set(self->slotValue(Slot));
  return true;
}

template <int Slot>
bool setSlot(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  KWnet* self = networkOf(cx, args);
  if (!self) return scripthost::throwError(cx, "Invalid setter call for property %s", kSlotNames[Slot]);
  // args.get(0) is undefined when no argument is given, so calling the setter with nothing clears
  // the slot.
  self->setSlot(Slot, args.get(0));
  args.rval().setUndefined();
  return true;
}

bool getMacAddress(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  KWnet* self = networkOf(cx, args);
  if (!self) return scripthost::throwError(cx, "Invalid getter call for property %s", "network_card_mac_address");
  args.rval().set(std_string_to_jsval(cx, self->macAddress()));
  return true;
}

bool js_KWnet_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  KWnet* network = KWnet::getInstance();
  // gPrototype is null from a context close until the next registration, so construction is
  // refused in that gap.
  JS::RootedObject proto(cx, gPrototype);
  if (!network || !proto) return scripthost::throwError(cx, "KWnet is not registered");
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &kClass, proto));
  if (!obj) return false;
  scripthost::setPrivate(obj, network);
  // Every construction hands out the one network object: each script object keeps its record.
  addProxyObject(network, obj, JSProxyKind::kRef);
  network->keepScriptObject(obj);
  args.rval().setObject(*obj);
  return true;
}

// Permanent properties cannot be deleted from the prototype by scripts.
constexpr unsigned kAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// The N in getSlot<N>/setSlot<N> must match the position of the name in kSlotNames and
// kSlotRootNames, since messages and root names are looked up by that index.
const JSPropertySpec kProperties[] = {
    SCRIPTHOST_PSGS("on_open_dispach", getSlot<0>, setSlot<0>, kAttrs),
    SCRIPTHOST_PSGS("on_open_room", getSlot<1>, setSlot<1>, kAttrs),
    SCRIPTHOST_PSGS("on_data_dispatch", getSlot<2>, setSlot<2>, kAttrs),
    SCRIPTHOST_PSGS("on_data_room", getSlot<3>, setSlot<3>, kAttrs),
    SCRIPTHOST_PSGS("on_error_dispatch", getSlot<4>, setSlot<4>, kAttrs),
    SCRIPTHOST_PSGS("on_error_room", getSlot<5>, setSlot<5>, kAttrs),
    SCRIPTHOST_PSGS("on_close_dispatch", getSlot<6>, setSlot<6>, kAttrs),
    SCRIPTHOST_PSGS("on_close_room", getSlot<7>, setSlot<7>, kAttrs),
    SCRIPTHOST_PSG("network_card_mac_address", getMacAddress, kAttrs),
    JS_PS_END,
};

// Every function declares arity 0; the argument counts are checked inside each native.
const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("get_dispatch_Status", js_get_dispatch_Status, 0, kAttrs),
    SCRIPTHOST_FN("get_network_card_mac_address", js_get_network_card_mac_address, 0, kAttrs),
    SCRIPTHOST_FN("get_pc_username", js_get_pc_username, 0, kAttrs),
    SCRIPTHOST_FN("get_room_Status", js_get_room_Status, 0, kAttrs),
    SCRIPTHOST_FN("get_ip_fromroomsocket", js_get_ip_fromroomsocket, 0, kAttrs),
    SCRIPTHOST_FN("open_dispatch", js_open_dispatch, 0, kAttrs),
    SCRIPTHOST_FN("open_room", js_open_room, 0, kAttrs),
    SCRIPTHOST_FN("send_dispatch", js_send_dispatch, 0, kAttrs),
    SCRIPTHOST_FN("send_room", js_send_room, 0, kAttrs),
    SCRIPTHOST_FN("set_room_keeplive", js_set_room_keeplive, 0, kAttrs),
    SCRIPTHOST_FN("close_dispatch", js_close_dispatch, 0, kAttrs),
    SCRIPTHOST_FN("close_room", js_close_room, 0, kAttrs),
    JS_FS_END,
};

// Runs at process exit to stop the client's worker; gNetwork itself is never deleted.
void stopAtExit() {
  if (gNetwork) gNetwork->client().stop();
}

}  // namespace

KWnet* KWnet::getInstance() { return gNetwork; }

KWnet::KWnet() {
  kwnet::NetClient::Options options;
  // The worker only hands the renewal of the pump's registration to the engine thread.
  options.onRoomOpen = [this] {
    // The lambda captures `this`; the network object lives until the process ends, so the deferred
    // schedulePump always has an object to run on.
    engine2d::Director::getInstance()->getScheduler()->performFunctionInEngineThread([this] { schedulePump(); });
  };
  _client = std::make_unique<kwnet::NetClient>(options);
  // The first pump is scheduled from the constructor, so events are pumped even before any script
  // object exists.
  schedulePump();
}

void KWnet::schedulePump() {
  // Priority 0, not paused: update then runs once per frame.
  engine2d::Director::getInstance()->getScheduler()->scheduleUpdate(this, 0, false);
}

void KWnet::update(float) {
  JSProxyEntry* proxy = findProxyForNative(this);
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  // Without a proxy, a context or a global, the event is still taken from the queue, so events
  // that arrive before script objects exist do not pile up.
  if (!proxy || !cx || !core->getGlobalObject()) {
    _client->pumpOneEvent(nullptr);  // no script object yet: the event is discarded
    return;
  }
  _client->pumpOneEvent([this, core, cx](int slot, const uint8_t* bytes, std::size_t size) {
    JSAutoRealm realm(cx, core->getGlobalObject());
    // An empty or cleared slot reads as null, which is not an object, so the event is dropped
    // without a call.
    JS::RootedValue callback(cx, slotValue(slot));
    if (!callback.isObject()) return;
    // Each event gets a fresh ArrayBuffer holding a copy of its bytes; a size of 0 gives an empty
    // buffer and skips the copy.
    JSObject* buffer = JS::NewArrayBuffer(cx, size);
    if (!buffer) {
      ScriptingCore::reportPendingException(cx);
      return;
    }
    if (size) {
      JS::AutoCheckCannotGC nogc;
      bool shared = false;
      std::memcpy(JS::GetArrayBufferData(buffer, &shared, nogc), bytes, size);
    }
    JS::RootedValue argument(cx, JS::ObjectValue(*buffer));
    JS::RootedValue result(cx);
    // A null this: non-strict functions see the global object. Failures go to the script log.
    core->callFunctionValue(JS::NullHandleValue, callback, JS::HandleValueArray(argument), &result);
  });
}

JS::Value KWnet::slotValue(int slot) const {
  // An empty slot reads as null, not undefined.
  JSObject* obj = _slots[slot].get();
  return obj ? JS::ObjectValue(*obj) : JS::NullValue();
}

void KWnet::setSlot(int slot, JS::HandleValue value) {
  // Undefined empties the slot: the root is removed first, then the pointer, and token 0 tells the
  // client the slot has no callback.
  if (value.isUndefined()) {
    scripthost::removeObjectRoot(&_slots[slot]);
    _slots[slot] = nullptr;
    _client->setSlotToken(slot, 0);
    return;
  }
  if (!value.isObject()) return;  // null keeps the callback; other values are not callbacks
  JSObject* obj = &value.toObject();
  if (_slots[slot].get() == obj) return;  // same object: queued events still reach it
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  // With no context the assignment is ignored and the old callback stays.
  if (!cx) return;
  JS::RootedObject callback(cx, obj);
  // The same function object always maps to the same token: setting f (token 1), then g (token 2),
  // then f again gives token 1 back from the weak map.
  uint64_t token = tokenFor(cx, callback);
  _slots[slot] = callback;
  scripthost::addNamedObjectRoot(&_slots[slot], kSlotRootNames[slot]);
  _client->setSlotToken(slot, token);
}

uint64_t KWnet::tokenFor(JSContext* cx, JS::HandleObject callback) {
  // The weak map is created on first use and rooted once; it holds tokens without keeping the
  // callbacks alive.
  if (!_tokens) {
    JSObject* map = JS::NewWeakMapObject(cx);
    if (!map) {
      JS_ClearPendingException(cx);
      // Without a map, a fresh token is returned but not remembered, so setting the same callback
      // again gets a different token.
      return _client->newToken();
    }
    _tokens = map;
    scripthost::addNamedObjectRoot(&_tokens, "KWnet callback tokens");
  }
  JS::RootedObject map(cx, _tokens);
  // The callback is wrapped into the map's realm, so it is looked up there as the same key
  // whichever realm set it.
  JSAutoRealm realm(cx, map);
  JS::RootedObject key(cx, callback);
  JS::RootedValue found(cx);
  if (!JS_WrapObject(cx, &key)) {
    JS_ClearPendingException(cx);
    return _client->newToken();
  }
  // A failed lookup leaves `found` undefined, which falls through to making a new token.
  if (!JS::GetWeakMapEntry(cx, map, key, &found)) JS_ClearPendingException(cx);
  if (found.isNumber()) return static_cast<uint64_t>(found.toNumber());
  uint64_t token = _client->newToken();
  // Tokens count up from 1: far below 2^53, so a number holds them exactly.
  JS::RootedValue stored(cx, JS::NumberValue(static_cast<double>(token)));
  // If storing fails, the token is still used, just not remembered for later sets.
  if (!JS::SetWeakMapEntry(cx, map, key, stored)) JS_ClearPendingException(cx);
  return token;
}

const std::string& KWnet::readMacAddress() {
  _macAddress = os::adapterAddressText();
  return _macAddress;
}

void KWnet::keepScriptObject(JSObject* obj) {
  // Each object sits in its own heap cell behind a unique_ptr, so the address given to the root
  // list stays fixed when the vector grows.
  _scriptObjects.push_back(std::make_unique<JS::Heap<JSObject*>>(obj));
  scripthost::addNamedObjectRoot(_scriptObjects.back().get(), "KWnet");
}

// The network object and its worker survive a restart of the script engine; its script objects
// and callbacks do not, so the slots are emptied (events made for them are then dropped).
void KWnet::onContextClosing(JSContext*) {
  // Each root is removed before its pointer is cleared, so nothing stays rooted once the context
  // is gone.
  scripthost::removeObjectRoot(&gPrototype);
  gPrototype = nullptr;
  if (!gNetwork) return;
  scripthost::removeObjectRoot(&gNetwork->_tokens);
  gNetwork->_tokens = nullptr;
  for (int slot = 0; slot < kwnet::kSlotCount; ++slot) {
    scripthost::removeObjectRoot(&gNetwork->_slots[slot]);
    gNetwork->_slots[slot] = nullptr;
    gNetwork->_client->setSlotToken(slot, 0);
  }
  // Script objects made by earlier constructions are released all together; a later context makes
  // new ones through the constructor.
  for (auto& holder : gNetwork->_scriptObjects) scripthost::removeObjectRoot(holder.get());
  gNetwork->_scriptObjects.clear();
}

void jsb_register_KWnet(JSContext* cx, JS::HandleObject global) {
  // Only the first registration creates the object and the exit handler; later registrations for a
  // new context reuse it.
  if (!gNetwork) {
    gNetwork = new KWnet();  // lives to the end of the process
    std::atexit(&stopAtExit);
  } else {
    gNetwork->schedulePump();  // a director restart between runs drops every schedule
  }
  scripthost::addContextClosingHook(&KWnet::onContextClosing);
  // Null parent prototype; the properties and functions are installed on the prototype, shared by
  // every script object.
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass, scripthost::checked<js_KWnet_constructor>, 0,
                                          kProperties, kFunctions, nullptr, nullptr));
  // On failure the error is logged and gPrototype stays null, so construction answers "KWnet is
  // not registered".
  if (!proto) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  gPrototype = proto;
  scripthost::addNamedObjectRoot(&gPrototype, "KWnet prototype");
}
