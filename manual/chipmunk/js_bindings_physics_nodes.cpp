// cc.PhysicsSprite and cc.PhysicsDebugNode: engine nodes tied to their script objects through the
// proxy tables; their bodies and spaces cross as script numbers.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include <js/Conversions.h>  // JS::ToBoolean, JS::ToNumber

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"
#include "engine/renderer/SpriteFrame.h"
#include "physics/PhysicsSprite.h"

namespace cpjsb {
namespace {

using engine2d::extension::PhysicsDebugNode;
using engine2d::extension::PhysicsHandleKind;
using engine2d::extension::PhysicsSprite;

bool handleAlive(void* handle, PhysicsHandleKind kind) {
  // Only Body maps to CpKind::Body; every other PhysicsHandleKind is treated as a space.
  const CpKind k = kind == PhysicsHandleKind::Body ? CpKind::Body : CpKind::Space;
  // A broken object (or one of a broken space) is gone for the nodes too: chipmunk is not asked.
  return jsb_known_handle_id(handle, k) != 0 && !taintedFast(handle, k);
}

// The key is the type_info name string, the same key createClass registers under, so a lookup only
// succeeds after that class has been created.
JSTypeClass* typeOf(const std::type_info& type) { return jsb_find_type_class(type.name()); }

// A new script object of the class for the node, tied to it and rooted under `rootName`.
JS::Value bindNode(JSContext* cx, engine2d::Ref* node, const std::type_info& type, const char* rootName) {
  // A null node, or a type with no registered class, gives a null script value and ties nothing.
  JSTypeClass* t = typeOf(type);
  if (!node || !t) return JS::NullValue();
  JS::RootedObject proto(cx, t->proto);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, t->jsclass, proto));
  if (!obj) return JS::NullValue();
  // The proxy entry links the native node and the new object both ways; its object field is then
  // rooted under the given name, which keeps the script object from being collected.
  JSProxyEntry* proxy = newProxy(node, obj);
  scripthost::addNamedObjectRoot(&proxy->obj, rootName);
  return JS::ObjectValue(*obj);
}

// JS_HasProperty also searches the prototype chain, so an inherited _ctor is called too. Every
// call argument is passed through. A failed lookup or a failed append returns quietly, and the
// call's own result is ignored.
void callCtor(JSContext* cx, JS::HandleValue obj, const JS::CallArgs& args) {
  bool has = false;
  JS::RootedObject o(cx, &obj.toObject());
  if (!JS_HasProperty(cx, o, "_ctor", &has) || !has) return;
  JS::RootedValueVector argv(cx);
  for (unsigned i = 0; i < args.length(); ++i)
    if (!argv.append(args[i])) return;
  ScriptingCore::getInstance()->callOwnerFunction(obj, "_ctor", JS::HandleValueArray(argv));
}

template <class T>
bool thisNode(JSContext* cx, const JS::CallArgs& args, T** out) {
  // A primitive or missing this goes through computeThis. An object that has no native of type T
  // tied to it raises "Invalid Native Object", so every method below can rely on a non-null node
  // after this returns true.
  JS::RootedObject self(cx);
  if (args.thisv().isObject()) self = &args.thisv().toObject();
  else if (!args.computeThis(cx, &self)) return false;
  *out = self ? jsb_native_for_jsobject<T>(self) : nullptr;
  if (!*out) return scripthost::throwError(cx, "Invalid Native Object");
  return true;
}

// A body or space number names only a live object of that kind.
template <CpKind K, class T>
bool numberArg(JSContext* cx, JS::HandleValue v, T** out) {
  // The number must convert and name a live handle of kind K. A number of another kind yields
  // null, so this returns false without raising an error itself, and each caller reports its own
  // message.
  uint32_t id;
  if (!toId(cx, v, &id)) return false;
  *out = static_cast<T*>(jsb_handle_for_id(id, K));
  return *out != nullptr;
}

// ---- cc.PhysicsSprite ----------------------------------------------------------------------------
bool js_PhysicsSprite_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  // This still returns true when bindNode fails: the script then gets null and _ctor is not
  // called.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue obj(cx, bindNode(cx, PhysicsSprite::create(), typeid(PhysicsSprite), "engine2d::extension::PhysicsSprite"));
  args.rval().set(obj);
  if (obj.isObject()) callCtor(cx, obj, args);
  return true;
}

// Unlike the constructor, this ties a fresh sprite to the already existing this object. If create
// fails, nothing is tied and the call still returns undefined.
bool js_PhysicsSprite_ctor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  if (args.thisv().isObject()) self = &args.thisv().toObject();
  else if (!args.computeThis(cx, &self)) return false;
  if (PhysicsSprite* node = PhysicsSprite::create()) {
    JSProxyEntry* proxy = newProxy(static_cast<engine2d::Ref*>(node), self);
    scripthost::addNamedObjectRoot(&proxy->obj, "engine2d::extension::SpriteFrame");
    JS::RootedValue v(cx, JS::ObjectValue(*self));
    callCtor(cx, v, args);
  }
  args.rval().setUndefined();
  return true;
}

// The body comes back in the form wrap makes for kBody.
bool js_PhysicsSprite_getCPBody(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsSprite* node;
  if (!thisNode(cx, args, &node)) return false;
  args.rval().set(wrap(cx, node->getCPBody(), kBody));
  return true;
}

// The checks run in order: a valid body number, then not broken, and only then does the node take
// the body.
bool js_PhysicsSprite_setCPBody(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsSprite* node;
  if (!thisNode(cx, args, &node)) return false;
  cpBody* body;
  if (!numberArg<CpKind::Body>(cx, args.get(0), &body))
    return SCRIPTHOST_BINDING_ERROR(cx, "cc.PhysicsSprite.prototype._setCPBody : Error processing arguments");
  // A broken body (or one of a broken space) is gone for the node: binding it would follow nothing.
  if (taintedFast(body, CpKind::Body)) return brokenError(cx, "cc.PhysicsSprite.prototype._setCPBody");
  node->setCPBody(body);
  args.rval().setUndefined();
  return true;
}

// The node's setters of position and rotation, each followed by the node's verdict: a value the
// node refused (one that is not finite) or a failed check of chipmunk while the body moved is the
// calling script's error, not a line in the log.
enum class Mover { Position, PositionX, PositionY, Rotation };
// Indexed by the Mover value, so this order must stay the same as the enum's.
constexpr const char* kMoverNames[] = {"cc.PhysicsSprite.setPosition", "cc.PhysicsSprite.setPositionX",
                                       "cc.PhysicsSprite.setPositionY", "cc.PhysicsSprite.setRotation"};
template <Mover M>
bool js_PhysicsSprite_move(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const char* name = kMoverNames[static_cast<int>(M)];
  // Only setPosition accepts two arguments. For example, setPosition(1, 2) expects 2,
  // setPosition(p) expects 1, and setPosition(1, 2, 3) expects 1, which fails with "1 or 2".
  const unsigned expected = M == Mover::Position && argc == 2 ? 2 : 1;
  if (argc != expected)
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, name, "%s : wrong number of arguments: %u, was expecting %s",
                                          name, argc, M == Mover::Position ? "1 or 2" : "1");
  // The arguments first: their conversion runs script, which may let go of the node.
  engine2d::Vec2 point;
  double x = 0, y = 0;
  bool ok;
  // A single setPosition argument is read as a point. Every other mover reads its one number into
  // x, and y is read only when there are two arguments, so otherwise it stays 0.
  if (M == Mover::Position && argc == 1) ok = jsval_to_ccpoint(cx, args[0], &point);
  else ok = JS::ToNumber(cx, args[0], &x) && (argc < 2 || JS::ToNumber(cx, args[1], &y));
  if (!ok) return scripthost::reportBindingError(cx, __FILE__, __LINE__, name, "%s : Error processing arguments", name);
  PhysicsSprite* node;
  if (!thisNode(cx, args, &node)) return false;
  // Holds the node for the rest of this call, since the setters below may run engine code.
  engine2d::KeepAlive keep(node);
  const bool two = argc == 2;
  // The values are captured by copy, but the current position is read only when move runs. A
  // deferred setPositionX therefore keeps the y the node has at that time. PositionY takes its new
  // y from x, because its single argument is stored there.
  auto move = [point, x, y, two](PhysicsSprite* n) {
    const engine2d::Vec2 at = n->getPosition();
    switch (M) {
      case Mover::Position: n->setPosition(two ? engine2d::Vec2(static_cast<float>(x), static_cast<float>(y)) : point); break;
      case Mover::PositionX: n->setPosition(engine2d::Vec2(static_cast<float>(x), at.y)); break;
      case Mover::PositionY: n->setPosition(engine2d::Vec2(at.x, static_cast<float>(x))); break;
      case Mover::Rotation: n->setRotation(static_cast<float>(x)); break;
    }
  };
  // Moving the body changes its space: inside the space's step it waits for the step's end, the
  // value checked now.
  cpBody* body = node->getCPBody();
  // The change is deferred only when the node has a body, that body is numbered, and its space
  // reports itself locked. Otherwise the setter runs at once, below.
  if (cpSpace* space = body && jsb_known_handle_id(body, CpKind::Body) ? lockedSpaceOf(body, CpKind::Body) : nullptr) {
    // A deferred change cannot report back to the script, so the value is checked here. Rotation
    // goes through the Angle domain and a single-point setPosition through the Position domain;
    // every other case needs x and y finite. For example, setPositionX(NaN) during a step fails
    // isfinite and returns the Position refusal.
    const bool inside = M == Mover::Rotation ? cpdomain::admits(cpdomain::Value::Angle, static_cast<float>(x))
                        : M == Mover::Position && !two ? cpdomain::admits(cpdomain::Value::Position, cpv(point.x, point.y))
                                                       : std::isfinite(static_cast<float>(x)) && std::isfinite(static_cast<float>(y));
    if (!inside) {
      const char* refusal = cpdomain::refusal(M == Mover::Rotation ? cpdomain::Value::Angle : cpdomain::Value::Position);
      return scripthost::reportBindingError(cx, __FILE__, __LINE__, name, "%s : %s", name, refusal);
    }
    // The node stays until the change has run or is dropped with the space.
    auto held = std::make_shared<engine2d::KeepAlive>(node);
    // After a deferred move there is no script caller left, so a refusal can only be logged, with
    // chipmunk's failure marker turned into words.
    deferChange(space, [node, held, move, name] {
      move(node);
      if (const char* refusal = node->refusal())
        logDeferredRefusal(name, refusal == PhysicsSprite::kChipmunkFailed ? "chipmunk failed a check" : refusal);
    }, {body});
    args.rval().setUndefined();
    return true;
  }
  // Immediate path: the node's refusal is read right after the setter and becomes this call's
  // error.
  move(node);
  if (const char* refusal = node->refusal()) {
    // kChipmunkFailed is matched by pointer identity, not by text, and gets its own failure error;
    // any other refusal string is reported as it stands.
    if (refusal == PhysicsSprite::kChipmunkFailed) return failureError(cx, name);
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, name, "%s : %s", name, refusal);
  }
  args.rval().setUndefined();
  return true;
}

bool js_PhysicsSprite_getIgnoreBodyRotation(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsSprite* node;
  if (!thisNode(cx, args, &node)) return false;
  args.rval().setBoolean(node->isIgnoreBodyRotation());
  return true;
}

bool js_PhysicsSprite_setIgnoreBodyRotation(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsSprite* node;
  if (!thisNode(cx, args, &node)) return false;
  node->setIgnoreBodyRotation(JS::ToBoolean(args.get(0)));
  args.rval().setUndefined();
  return true;
}

bool js_PhysicsSprite_isDirty(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsSprite* node;
  if (!thisNode(cx, args, &node)) return false;
  args.rval().setBoolean(node->isDirty());
  return true;
}

// Both arguments are converted before either result is checked, and any failure gives one shared
// message.
bool js_PhysicsSprite_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 1 || argc > 2)
    return SCRIPTHOST_BINDING_ERROR(cx, "cc.PhysicsSprite.create : wrong number of arguments: %u, was expecting 1 or 2",
                                    argc);
  std::string file;
  engine2d::Rect rect;
  const bool okFile = jsval_to_std_string(cx, args[0], &file);
  // With one argument, the rect is not read and the file-only create is used.
  const bool okRect = argc == 1 || jsval_to_ccrect(cx, args[1], &rect);
  if (!okFile || !okRect) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  PhysicsSprite* node = argc == 2 ? PhysicsSprite::create(file, rect) : PhysicsSprite::create(file);
  args.rval().set(bindNode(cx, node, typeid(PhysicsSprite), "CCPhysicsSprite"));
  return true;
}

bool js_PhysicsSprite_createWithSpriteFrame(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // A missing first argument, or one with no SpriteFrame native tied to it, is an argument error.
  engine2d::SpriteFrame* frame = argc ? jsb_native_for_jsval<engine2d::SpriteFrame>(args[0]) : nullptr;
  if (!frame) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  args.rval().set(bindNode(cx, PhysicsSprite::createWithSpriteFrame(frame), typeid(PhysicsSprite), "CCPhysicsSprite"));
  return true;
}

bool js_PhysicsSprite_createWithSpriteFrameName(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  std::string name;
  // A name that fails to convert is not an error: its exception is cleared and the sprite is
  // created from an empty name.
  if (!jsval_to_std_string(cx, args[0], &name)) {
    JS_ClearPendingException(cx);
    name.clear();
  }
  args.rval().set(bindNode(cx, PhysicsSprite::createWithSpriteFrameName(name), typeid(PhysicsSprite), "CCPhysicsSprite"));
  return true;
}

// ---- cc.PhysicsDebugNode --------------------------------------------------------------------------
bool js_PhysicsDebugNode_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The debug node starts without a space; one can be set later through _setSpace.
  JS::RootedValue obj(cx, bindNode(cx, PhysicsDebugNode::create(nullptr), typeid(PhysicsDebugNode), "PhysicsDebugNode"));
  args.rval().set(obj);
  if (obj.isObject()) callCtor(cx, obj, args);
  return true;
}

// Three checks run before the node is made: exactly one argument, a live space number, and a space
// that is not broken.
bool JSB_CCPhysicsDebugNode_debugNodeForCPSpace__static(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!numberArg<CpKind::Space>(cx, args[0], &space)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (taintedFast(space, CpKind::Space)) return brokenError(cx, "cc.PhysicsDebugNode._create");
  args.rval().set(bindNode(cx, PhysicsDebugNode::create(space), typeid(PhysicsDebugNode), "CCDebugNode"));
  return true;
}

bool JSB_CCPhysicsDebugNode_setSpace_(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsDebugNode* node;
  // The this check comes before the argument count, so a wrong this is reported first.
  if (!thisNode(cx, args, &node)) return false;
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!numberArg<CpKind::Space>(cx, args[0], &space)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (taintedFast(space, CpKind::Space)) return brokenError(cx, "cc.PhysicsDebugNode.prototype._setSpace");
  node->setSpace(space);
  args.rval().setUndefined();
  return true;
}

bool JSB_CCPhysicsDebugNode_space(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  PhysicsDebugNode* node;
  if (!thisNode(cx, args, &node)) return false;
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  // The node's space is returned as its script number, through idValue.
  args.rval().set(idValue(node->getSpace(), CpKind::Space));
  return true;
}

// Registers the class on `cc` under the engine type, its parent's prototype from the type map.
void createClass(JSContext* cx, JS::HandleObject cc, const char* name, const std::type_info& type,
                 const std::type_info& parent, JSNative ctor, const JSFunctionSpec* methods, const JSFunctionSpec* statics) {
  // An already registered type reuses its JSClass. Otherwise a zeroed class is allocated, and
  // allocation failure ends the process.
  JSTypeClass* existing = typeOf(type);
  JSClass* jsclass = existing ? existing->jsclass : static_cast<JSClass*>(std::calloc(1, sizeof(JSClass)));
  if (!jsclass) std::exit(-1);
  if (!existing) {
    jsclass->name = name;
    // The new class gets two reserved slots and the engine class flag.
    jsclass->flags = JSCLASS_HAS_RESERVED_SLOTS(2) | kEngineClassFlag;
  }
  JS::RootedObject parentProto(cx);
  // An unregistered parent leaves the parent prototype null, so the class is created without the
  // parent's methods.
  if (JSTypeClass* p = typeOf(parent)) parentProto = p->proto;
  JS::RootedObject proto(cx, JS_InitClass(cx, cc, parentProto, jsclass, ctor, 0, nullptr, methods, nullptr, statics));
  // On failure only a class allocated by this call is freed; an existing one stays registered.
  if (!proto) {
    if (!existing) std::free(jsclass);
    return;
  }
  // Only a new class is added to the type map, so calling createClass again for the same type does
  // not register it twice.
  if (!existing) jsb_register_type_class(type.name(), jsclass, proto, parentProto);
}

}  // namespace

// The handle check is installed before anything else, so the nodes consult it from the start;
// without a cc namespace nothing is registered.
void registerPhysicsNodes(JSContext* cx, JS::HandleObject global) {
  engine2d::extension::setPhysicsHandleCheck(&handleAlive);
  JS::RootedObject cc(cx);
  if (!getOrCreateNamespaceObject(cx, global, "cc", &cc)) return;
  static const JSFunctionSpec spriteMethods[] = {
      SCRIPTHOST_FN("ctor", js_PhysicsSprite_ctor, 0, kAttrs),
      SCRIPTHOST_FN("getCPBody", js_PhysicsSprite_getCPBody, 0, kAttrs),
      SCRIPTHOST_FN("_setCPBody", js_PhysicsSprite_setCPBody, 1, kAttrs),
      SCRIPTHOST_FN("getIgnoreBodyRotation", js_PhysicsSprite_getIgnoreBodyRotation, 0, kAttrs),
      SCRIPTHOST_FN("setIgnoreBodyRotation", js_PhysicsSprite_setIgnoreBodyRotation, 1, kAttrs),
      SCRIPTHOST_FN("isDirty", js_PhysicsSprite_isDirty, 0, kAttrs),
      SCRIPTHOST_FN("setPosition", js_PhysicsSprite_move<Mover::Position>, 2, kAttrs),
      SCRIPTHOST_FN("setPositionX", js_PhysicsSprite_move<Mover::PositionX>, 1, kAttrs),
      SCRIPTHOST_FN("setPositionY", js_PhysicsSprite_move<Mover::PositionY>, 1, kAttrs),
      SCRIPTHOST_FN("setRotation", js_PhysicsSprite_move<Mover::Rotation>, 1, kAttrs),
      JS_FS_END};
  static const JSFunctionSpec spriteStatics[] = {
      SCRIPTHOST_FN("create", js_PhysicsSprite_create, 2, kAttrs),
      SCRIPTHOST_FN("createWithSpriteFrame", js_PhysicsSprite_createWithSpriteFrame, 1, kAttrs),
      SCRIPTHOST_FN("createWithSpriteFrameName", js_PhysicsSprite_createWithSpriteFrameName, 1, kAttrs),
      JS_FS_END};
  static const JSFunctionSpec debugMethods[] = {
      SCRIPTHOST_FN("_setSpace", JSB_CCPhysicsDebugNode_setSpace_, 1, kAttrs),
      SCRIPTHOST_FN("getSpace", JSB_CCPhysicsDebugNode_space, 0, kAttrs),
      JS_FS_END};
  static const JSFunctionSpec debugStatics[] = {
      SCRIPTHOST_FN("_create", JSB_CCPhysicsDebugNode_debugNodeForCPSpace__static, 1, kAttrs),
      JS_FS_END};
  // The Sprite and DrawNode classes must already be in the type map for these classes to inherit
  // their prototypes.
  createClass(cx, cc, "PhysicsSprite", typeid(PhysicsSprite), typeid(engine2d::Sprite),
              scripthost::checked<js_PhysicsSprite_constructor>,
              spriteMethods, spriteStatics);
  createClass(cx, cc, "PhysicsDebugNode", typeid(PhysicsDebugNode), typeid(engine2d::DrawNode),
              scripthost::checked<js_PhysicsDebugNode_constructor>, debugMethods, debugStatics);
}

}  // namespace cpjsb
