#include "manual/opengl/GLNode.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <js/CallAndConstruct.h>  // JS_CallFunctionValue
#include <js/PropertyAndElement.h>  // JS_HasProperty, JS_GetProperty

#include "engine/Director.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_proxies.h"

namespace engine2d {

GLNode* GLNode::create() {
  auto* node = new GLNode();
  if (!node->init()) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

void GLNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  _renderCommand.init(_globalZOrder);
  // The node stays alive while its command is queued: a script's draw may remove nodes whose
  // commands come later in the same frame. The hold goes back to the pool with the command.
  retain();
  std::shared_ptr<GLNode> hold(this, [](GLNode* node) { node->autorelease(); });
  _renderCommand.func = [hold, transform, flags] { hold->onDraw(transform, flags); };
  renderer->addCommand(&_renderCommand);
  // The queue has its own copy; the node's would hold the node for ever.
  _renderCommand.func = nullptr;
}

void GLNode::onDraw(const Mat4& transform, uint32_t flags) {
  (void)flags;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JSAutoRealm realm(cx, core->getGlobalObject());
  JSProxyEntry* proxy = jsb_proxy_for_native<Node>(cx, this);
  if (!proxy || !proxy->obj) return;
  JS::RootedObject self(cx, proxy->obj);
  bool hasDraw = false;
  if (!JS_HasProperty(cx, self, "draw", &hasDraw) || !hasDraw) {
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return;
  }
  Director* director = Director::getInstance();
  director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
  JS::RootedValue drawFunction(cx), result(cx);
  // Nothing on the script side can catch a failure here: it goes to the script log.
  if (!JS_GetProperty(cx, self, "draw", &drawFunction) ||
      !JS_CallFunctionValue(cx, self, drawFunction, JS::HandleValueArray::empty(), &result)) {
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
  }
  director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

}  // namespace engine2d

namespace {

using engine2d::GLNode;

JSTypeClass* glNodeClass() { return jsb_find_type_class(typeid(GLNode).name()); }

bool js_GLNode_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), 0);
  GLNode* node = GLNode::create();
  JSTypeClass* type = glNodeClass();
  if (!node || !type) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject proto(cx, type->proto);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, type->jsclass, proto));
  if (!obj) return false;
  JSProxyEntry* proxy = newProxy(static_cast<engine2d::Ref*>(node), obj);
  scripthost::addNamedObjectRoot(&proxy->obj, "engine2d::GLNode");
  args.rval().setObject(*obj);
  return true;
}

bool js_GLNode_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // In the pool, as the constructor's: a node the script drops goes at the end of the frame, and
  // one it adds lives while its parent holds it.
  GLNode* node = GLNode::create();
  args.rval().set(node ? jsb_jsval_for_native<GLNode>(cx, node) : JS::NullValue());
  return true;
}

bool js_GLNode_ctor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  if (args.thisv().isObject()) {
    self = &args.thisv().toObject();
  } else {
    if (!args.computeThis(cx, &self)) return false;
  }
  GLNode* node = GLNode::create();
  if (node) {
    JSProxyEntry* proxy = newProxy(static_cast<engine2d::Ref*>(node), self);
    scripthost::addNamedObjectRoot(&proxy->obj, "GLNode");
  }
  args.rval().setUndefined();
  return true;
}

const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("ctor", js_GLNode_ctor, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};
const JSFunctionSpec kStatics[] = {
    SCRIPTHOST_FN("create", js_GLNode_create, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_FS_END,
};

}  // namespace

void jsb_register_GLNode(JSContext* cx, JS::HandleObject cc) {
  // A class registered before (a second registration on this context) keeps its record; the
  // class is defined on `cc` again with the same class block.
  JSTypeClass* existing = glNodeClass();
  JSClass* jsclass = existing ? existing->jsclass : static_cast<JSClass*>(std::calloc(1, sizeof(JSClass)));
  if (!jsclass) std::exit(-1);
  if (!existing) {
    jsclass->name = "GLNode";
    jsclass->flags = JSCLASS_HAS_RESERVED_SLOTS(2) | kEngineClassFlag;
  }
  JS::RootedObject parentProto(cx);
  if (JSTypeClass* node = jsb_find_type_class(typeid(engine2d::Node).name())) parentProto = node->proto;
  JS::RootedObject proto(cx, JS_InitClass(cx, cc, parentProto, jsclass,
                                          scripthost::checked<js_GLNode_constructor>, 0, nullptr,
                                          kFunctions, nullptr, kStatics));
  if (!proto) {
    if (!existing) std::free(jsclass);
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return;
  }
  // The type map takes the new class block with the record.
  if (!existing) jsb_register_type_class(typeid(GLNode).name(), jsclass, proto, parentProto);
}
