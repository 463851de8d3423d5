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
#include "engine/ccbreader/CCBReader.h"
#include "manual/js_core_wrappers.h"

class CCBScriptCallbackProxy : public cocos2d::Layer,
                               public cocosbuilder::CCBSelectorResolver,
                               public cocosbuilder::CCBMemberVariableAssigner {
 public:
  CCBScriptCallbackProxy();
  ~CCBScriptCallbackProxy() override;

  // Both keep the selector name without its colons as the latest name and answer a handler that
  // calls the owner's method of that name (each handler keeps the name it was resolved for).
  cocosbuilder::MenuHandler resolveMenuItemSelector(cocos2d::Ref* target, const char* selectorName) override;
  cocosbuilder::ControlHandler resolveControlSelector(cocos2d::Ref* target, const char* selectorName) override;
  // Every assignment counts as handled; nothing is stored.
  bool assignMemberVariable(cocos2d::Ref* target, const char* memberName, cocos2d::Node* node) override;

  // Call the owner's method named by the latest resolution; the sender and event stay native.
  void onMenuItem(cocos2d::Ref* sender);
  void onControlEvent(cocos2d::Ref* sender, unsigned int event);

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

class JSLayerLoader : public cocosbuilder::LayerLoader {
 public:
  static JSLayerLoader* loader();
  // A new callback node, initialised as a layer and autoreleased; null when that fails.
  static cocos2d::Node* createProxyNode();

 protected:
  cocos2d::Node* createNode(cocos2d::Node* parent, cocosbuilder::CCBReader* reader) override;
};

class JSCCBAnimationWrapper : public JSCallbackWrapper {
 public:
  // Calls the function on the this value when both are set (neither null nor undefined).
  void onAnimationCompleted();
};

void jsb_register_ccbreader_manual(JSContext* cx, JS::HandleObject global);
