#pragma once
// Widget listeners (a script function, or a function and its this object), and the margins of
// layout parameters as {left, top, right, bottom}.
#include <jsapi.h>

#include "engine/Containers.h"
#include "engine/Node.h"
#include "manual/js_core_wrappers.h"

// Holds the target-style wrappers of one widget, one per listener kind.
class CallbacksComponent : public cocos2d::Component {
 public:
  static const std::string NAME;  // "JSB_Callbacks"
  CallbacksComponent();
  ~CallbacksComponent() override;
  cocos2d::__Dictionary* callbacks() const { return _callbacks; }

 private:
  cocos2d::__Dictionary* _callbacks;
};

// The target of a target-style widget listener: calls the function with the target as this.
class JSStudioEventListenerWrapper : public JSCallbackWrapper {
 public:
  JSStudioEventListenerWrapper();
  ~JSStudioEventListenerWrapper() override;
  // Binds the this value; a target with no native behind it is rooted a second time, so it
  // lives as long as the widget keeps the wrapper.
  void bindTarget(JS::HandleValue value);
  void onWidgetEvent(cocos2d::Ref* sender, int type);
  static std::size_t liveCount();

 private:
  JS::Heap<JSObject*> _extraThis;
  bool _extraThisRoot = false;
};

void jsb_register_ui_manual(JSContext* cx, JS::HandleObject global);
