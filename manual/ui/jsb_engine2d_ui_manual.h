#pragma once
// Widget listeners (a script function, or a function and its this object), and the margins of
// layout parameters as {left, top, right, bottom}.
#include <jsapi.h>

#include "engine/Containers.h"
#include "engine/Node.h"
#include "engine/ui/UIEditBox.h"
#include "manual/js_core_wrappers.h"

// Holds the target-style wrappers of one widget, one per listener kind.
class CallbacksComponent : public engine2d::Component {
 public:
  static const std::string NAME;  // "JSB_Callbacks"
  CallbacksComponent();
  ~CallbacksComponent() override;
  engine2d::__Dictionary* callbacks() const { return _callbacks; }

 private:
  engine2d::__Dictionary* _callbacks;
};

// The target of a target-style widget listener: calls the function with the target as this.
class JSStudioEventListenerWrapper : public JSCallbackWrapper {
 public:
  JSStudioEventListenerWrapper();
  ~JSStudioEventListenerWrapper() override;
  // Binds the this value; a target with no native behind it is rooted a second time, so it
  // lives as long as the widget keeps the wrapper.
  void bindTarget(JS::HandleValue value);
  void onWidgetEvent(engine2d::Ref* sender, int type);
  static std::size_t liveCount();

 private:
  JS::Heap<JSObject*> _extraThis;
  bool _extraThisRoot = false;
};

// Hands an edit box's four delegate calls to a script object's methods of the same names. The
// edit box keeps it as its user object and holds a reference to it as its delegate.
class JSB_EditBoxDelegate : public engine2d::Ref, public engine2d::ui::EditBoxDelegate {
 public:
  JSB_EditBoxDelegate();
  ~JSB_EditBoxDelegate() override;
  // The object is rooted for as long as the delegate lives, whether or not it has a native.
  void bindScriptDelegate(JSObject* obj);
  void editBoxEditingDidBegin(engine2d::ui::EditBox* editBox) override;
  void editBoxEditingDidEnd(engine2d::ui::EditBox* editBox) override;
  void editBoxTextChanged(engine2d::ui::EditBox* editBox, const std::string& text) override;
  void editBoxReturn(engine2d::ui::EditBox* editBox) override;
  static std::size_t liveCount();

 private:
  void call(engine2d::ui::EditBox* editBox, const char* name, const std::string* text);
  JS::Heap<JSObject*> _delegate;  // rooted while set
};

void jsb_register_ui_manual(JSContext* cx, JS::HandleObject global);
