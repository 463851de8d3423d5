#include "bindings/jsb_class_registry.h"

#include <cstdlib>
#include <unordered_map>

#include <js/Object.h>              // JS::GetClass
#include <js/PropertyAndElement.h>  // JS_GetProperty, JS_DefineProperty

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

engine2d::Ref* thisNative(JSContext* cx, const JS::CallArgs& args) {
  engine2d::Ref* native = args.thisv().isObject() ? engineNative(&args.thisv().toObject()) : nullptr;
  if (!native) scripthost::throwError(cx, "Invalid Native Object");
  return native;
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
