#pragma once
// Scene files from scripts: `cc._Reader.create`, `cc._Reader.loadScene`, `cc._Reader.prototype.load`
// and `cc.BuilderAnimationManager.prototype.setCompletedAnimationCallback`, with the node the
// reader makes for the empty class name (a layer that turns the file's selectors into calls of
// its script owner's methods) and the wrapper of the finished-animation callback.
#include <memory>
#include <string>

#include <jsapi.h>
#include <js/RootingAPI.h>

#include "engine/Node.h"
#include "engine/scenefile/SceneFileReader.h"
#include "manual/js_core_wrappers.h"

class SceneFileScriptCallbackProxy : public engine2d::Layer,
                               public scenefile::SceneFileSelectorResolver,
                               public scenefile::SceneFileMemberVariableAssigner {
 public:
  SceneFileScriptCallbackProxy();
  ~SceneFileScriptCallbackProxy() override;

  // Both keep the selector name without its colons as the latest name and answer a handler that
  // calls the owner's method of that name (each handler keeps the name it was resolved for).
  scenefile::MenuHandler resolveMenuItemSelector(engine2d::Ref* target, const char* selectorName) override;
  scenefile::ControlHandler resolveControlSelector(engine2d::Ref* target, const char* selectorName) override;
  // Every assignment counts as handled; nothing is stored.
  bool assignMemberVariable(engine2d::Ref* target, const char* memberName, engine2d::Node* node) override;

  // Call the owner's method named by the latest resolution; the sender and event stay native.
  void onMenuItem(engine2d::Ref* sender);
  void onControlEvent(engine2d::Ref* sender, unsigned int event);

  // The name with every ":" removed ("a:b:" gives "ab").
  static std::string stripSelectorColon(const std::string& name);
  // The script object whose methods the handlers call, kept alive while the node lives.
  void setJSOwner(JS::HandleValue owner);
  const std::string& getCallbackName() const { return _callbackName; }

 private:
  void callOwner(const std::string& name);

  std::string _callbackName;
  JS::Heap<JS::Value> _owner;
  // Handlers check it: a handler may outlive the node that resolved it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class JSLayerLoader : public scenefile::LayerLoader {
 public:
  static JSLayerLoader* loader();
  // A new callback node, initialised as a layer and autoreleased; null when that fails.
  static engine2d::Node* createProxyNode();

 protected:
  engine2d::Node* createNode(engine2d::Node* parent, scenefile::SceneFileReader* reader) override;
};

class JSSceneFileAnimationWrapper : public JSCallbackWrapper {
 public:
  // Calls the function on the this value when both are set (neither null nor undefined).
  void onAnimationCompleted();
};

void jsb_register_scenefile_manual(JSContext* cx, JS::HandleObject global);
