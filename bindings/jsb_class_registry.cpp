#include "bindings/jsb_class_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <jsfriendapi.h>             // js::GetPropertyKeys
#include <js/Object.h>              // JS::GetClass
#include <js/PropertyAndElement.h>  // JS_GetProperty, JS_DefineProperty

#include "engine/FileUtils.h"  // takeLastAssetFailure, printableText

namespace jsb {

JSObject* getNamespace(JSContext* cx, JS::HandleObject parent, const char* name) {
  JS::RootedValue existing(cx);
  if (!JS_GetProperty(cx, parent, name, &existing)) return nullptr;
  if (existing.isObject()) return &existing.toObject();
  if (!existing.isUndefined()) {
    scripthost::throwError(cx, "%s is not an object", name);
    return nullptr;
  }
  JS::RootedObject ns(cx, JS_NewPlainObject(cx));
  if (!ns || !JS_DefineProperty(cx, parent, name, ns, JSPROP_ENUMERATE)) return nullptr;
  return ns;
}

JSTypeClass* registerClass(JSContext* cx, JS::HandleObject ns, const char* typeName,
                           const char* parentTypeName, const ClassSpec& spec) {
  if (JSTypeClass* existing = jsb_find_type_class(typeName)) return existing;
  JS::RootedObject parentProto(cx);
  if (parentTypeName) {
    JSTypeClass* parent = jsb_find_type_class(parentTypeName);
    if (!parent) {
      scripthost::throwError(cx, "%s: its base class is not registered", spec.name);
      return nullptr;
    }
    parentProto = parent->proto;
  }
  // The type map owns the class block, as it owns the record.
  auto* jsclass = static_cast<JSClass*>(std::calloc(1, sizeof(JSClass)));
  if (!jsclass) std::exit(-1);
  jsclass->name = spec.name;
  // Two reserved slots: the private pointer in slot 0 and the callback slots of menu items and
  // CallFunc (0 and 1) share them, as the engine's binding classes do. The user bit marks the
  // class as an engine class, so a native found behind one of its objects is an engine2d::Ref.
  jsclass->flags = JSCLASS_HAS_RESERVED_SLOTS(2) | kEngineClassFlag;
  const JSNative constructor = spec.constructor ? spec.constructor : scripthost::checked<&illegalConstructor>;
  JS::RootedObject proto(cx, JS_InitClass(cx, ns, parentProto, jsclass, constructor,
                                          spec.constructorArgs, spec.properties, spec.functions,
                                          spec.staticProperties, spec.staticFunctions));
  if (!proto) {
    std::free(jsclass);
    return nullptr;
  }
  return jsb_register_type_class(typeName, jsclass, proto, parentProto);
}

void bindConstructed(JSContext*, JS::HandleObject obj, engine2d::Ref* native) {
  scripthost::setPrivate(obj, native);
  JSProxyEntry* proxy = newProxy(native, obj);
  scripthost::addNamedObjectRoot(&proxy->obj, "jsb_constructed_native");
}

engine2d::Ref* engineNative(JSObject* obj) {
  if (!obj) return nullptr;
  // An object of an engine class, or an ordinary script object that a `ctor` native has bound to
  // a new engine object (a script subclass made with Object.create on the class's prototype).
  // An object of another native class keeps its own native in its private slot and is never
  // read as an engine object, whatever its record says.
  if (!isEngineClass(JS::GetClass(obj)) && scripthost::getPrivate(obj)) return nullptr;
  return jsb_ref_for_jsobject(obj);
}

bool hasEnded(JSContext* cx, const JS::CallArgs& args) {
  if (!args.thisv().isObject()) return false;
  JS::RootedObject self(cx, &args.thisv().toObject());
  if (!isEngineClass(JS::GetClass(self)) || engineNative(self) != nullptr) return false;
  // A class's prototype is an object of the class too, and never had a native: it holds the
  // constructor, which no instance has as its own.
  bool prototype = false;
  if (!JS_HasOwnProperty(cx, self, "constructor", &prototype)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return !prototype;
}

bool endedError(JSContext* cx, const JS::CallArgs& args) {
  const char* className = JS::GetClass(&args.thisv().toObject())->name;
  std::string method = "a method";
  if (JSFunction* fn = JS_GetObjectFunction(&args.callee())) {
    JS::RootedString id(cx, JS_GetFunctionId(fn));
    if (id) {
      JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, id);
      if (chars) method = chars.get();
      else JS_ClearPendingException(cx);
    }
  }
  return scripthost::throwError(cx, "%s.%s: this %s has ended (its native object was released)", className,
                                method.c_str(), className);
}

engine2d::Ref* thisNative(JSContext* cx, const JS::CallArgs& args) {
  engine2d::Ref* native = args.thisv().isObject() ? engineNative(&args.thisv().toObject()) : nullptr;
  if (!native) {
    if (hasEnded(cx, args)) endedError(cx, args);
    else scripthost::throwError(cx, "Invalid Native Object");
  }
  return native;
}

namespace {

thread_local std::string t_whyNothing;

// One argument as a script would write it, for an error line: strings quoted (and cut when
// long), objects by their class; nothing here runs script.
std::string describeArgument(JSContext* cx, JS::HandleValue value) {
  if (value.isString()) {
    JS::RootedString text(cx, value.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
    if (!chars) {
      JS_ClearPendingException(cx);
      return "a string";
    }
    std::string shown = chars.get();
    constexpr std::size_t kShown = 200;
    if (shown.size() > kShown) {
      std::size_t cut = kShown;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown = shown.substr(0, cut) + "...";
    }
    return "\"" + engine2d::printableText(shown) + "\"";
  }
  if (value.isNumber()) {
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", value.toNumber());
    return number;
  }
  if (value.isBoolean()) return value.toBoolean() ? "true" : "false";
  if (value.isNull()) return "null";
  if (value.isUndefined()) return "undefined";
  if (value.isObject()) {
    const JSClass* clasp = JS::GetClass(&value.toObject());
    if (JS_ObjectIsFunction(&value.toObject())) return "a function";
    if (isEngineClass(clasp) && clasp->name) return std::string("a ") + clasp->name;
    return "an object";
  }
  return "a value";
}

}  // namespace

void noteWhyNothing(const std::string& why) { t_whyNothing = why; }

namespace {

// The create that a script subclass's `new` is calling, until that create starts.
thread_local JSObject* t_forwardedCreate = nullptr;

// Marks the create call of a script subclass's `new`, and clears the mark however it ends (a
// create that is not the binder's never takes it). The mark is read as the create starts, before
// anything can move the function.
struct ForwardedCall {
  explicit ForwardedCall(JSObject* create) { t_forwardedCreate = create; }
  ~ForwardedCall() { t_forwardedCreate = nullptr; }
};

// The class's own static functions whose names start with "create" (its factories), in order.
bool ownFactories(JSContext* cx, JS::HandleObject ctor, std::vector<std::string>* names) {
  // Static functions are defined without the enumerable flag: read every own key.
  JS::RootedIdVector ids(cx);
  if (!js::GetPropertyKeys(cx, ctor, JSITER_OWNONLY | JSITER_HIDDEN, &ids)) return false;
  JS::RootedValue value(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    if (!ids[i].isString()) continue;
    JS::RootedString idText(cx, ids[i].toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, idText);
    if (!chars) return false;
    const std::string name = chars.get();
    if (name.rfind("create", 0) != 0 || name == "create") continue;
    JS::RootedId id(cx, ids[i]);
    if (!JS_GetPropertyById(cx, ctor, id, &value)) return false;
    if (value.isObject() && JS_ObjectIsFunction(&value.toObject())) names->push_back(name);
  }
  return true;
}

}  // namespace

bool detail::takeForwardedCall(JSObject* callee) {
  if (!t_forwardedCreate || t_forwardedCreate != callee) return false;
  t_forwardedCreate = nullptr;
  return true;
}

bool detail::constructThroughCreate(JSContext* cx, const JS::CallArgs& args, const JSTypeClass* typeClass,
                                    bool (*isInstance)(JSObject*), PlainConstruct plain) {
  const char* name = typeClass->jsclass->name;
  unsigned count = args.length();
  while (count > 0 && args[count - 1].isUndefined()) --count;
  if (count == 0 && plain) return plain(cx, args);
  JS::RootedObject callee(cx, &args.callee());
  JS::RootedObject newTarget(cx, &args.newTarget().toObject());
  const bool subclass = newTarget != callee;
  // The class's own create: read-only and permanent, so no script has put another in its place.
  JS::RootedValue create(cx);
  bool own = false;
  if (!JS_HasOwnProperty(cx, callee, "create", &own) || (own && !JS_GetProperty(cx, callee, "create", &create)))
    return false;
  std::string maker = "create";
  if (!create.isObject() || !JS_ObjectIsFunction(&create.toObject())) {
    if (plain) {
      if (subclass) return plain(cx, args);
      return scripthost::throwError(cx, "wrong number of arguments: %u, was expecting %d", count, 0);
    }
    std::vector<std::string> factories;
    if (!ownFactories(cx, callee, &factories)) return false;
    if (factories.empty())
      return scripthost::throwError(cx, "Illegal constructor: cc.%s objects come only from the engine", name);
    if (factories.size() > 1 || count == 0) {
      std::string listed;
      for (std::size_t i = 0; i < factories.size(); ++i)
        listed += (i ? (i + 1 == factories.size() ? " or cc." : ", cc.") : "cc.") + std::string(name) + "." +
                  factories[i];
      return scripthost::throwError(cx, "new cc.%s(): cc.%s is made with %s%s", name, name, listed.c_str(),
                                    factories.size() > 1 ? "" : ", whose arguments new takes too");
    }
    maker = factories[0];
    if (!JS_GetProperty(cx, callee, maker.c_str(), &create)) return false;
  }
  (void)engine2d::takeLastAssetFailure();
  t_whyNothing.clear();
  JS::RootedValue made(cx);
  {
    ForwardedCall forwarded(subclass ? &create.toObject() : nullptr);
    if (!JS_CallFunctionValue(cx, callee, create, JS::HandleValueArray::subarray(args, 0, count), &made))
      return false;
  }
  const std::string failure = engine2d::takeLastAssetFailure();
  std::string why;
  why.swap(t_whyNothing);
  if (!made.isObject() || !isInstance(&made.toObject())) {
    std::string described;
    for (unsigned i = 0; i < count; ++i) described += (i ? ", " : "") + describeArgument(cx, args[i]);
    if (!failure.empty()) why = failure;
    if (why.empty()) why = std::string(name) + "." + maker + " made nothing of them";
    return scripthost::throwError(cx, "new %s(%s): %s", name, described.c_str(), why.c_str());
  }
  // A script subclass (class Card extends cc.Sprite) gets its own prototype; an object that
  // create found already made (a shared native) keeps the one it has.
  JS::RootedObject obj(cx, &made.toObject());
  if (subclass) {
    JS::RootedValue proto(cx);
    if (!JS_GetProperty(cx, newTarget, "prototype", &proto)) return false;
    JS::RootedObject current(cx);
    if (!JS_GetPrototype(cx, obj, &current)) return false;
    if (proto.isObject() && current == typeClass->proto) {
      JS::RootedObject subclassProto(cx, &proto.toObject());
      if (!JS_SetPrototype(cx, obj, subclassProto)) return false;
    }
  }
  args.rval().setObject(*obj);
  return true;
}

bool illegalConstructor(JSContext* cx, unsigned, JS::Value*) {
  return scripthost::throwError(cx, "Illegal constructor");
}

namespace {

// References that scripts took with `retain`, by native.
std::unordered_map<engine2d::Ref*, unsigned>& scriptRetains() {
  static auto* table = new std::unordered_map<engine2d::Ref*, unsigned>();
  return *table;
}

void forgetScriptRetains(JSContext*) { scriptRetains().clear(); }

}  // namespace

void scriptRetain(engine2d::Ref* native) {
  if (!native) return;
  static bool hooked = false;
  if (!hooked) {
    scripthost::addContextClosingHook(&forgetScriptRetains);
    hooked = true;
  }
  native->retain();
  ++scriptRetains()[native];
}

bool scriptRelease(engine2d::Ref* native) {
  auto& table = scriptRetains();
  auto found = native ? table.find(native) : table.end();
  if (found == table.end()) return false;
  if (--found->second == 0) table.erase(found);
  native->release();
  return true;
}

}  // namespace jsb
