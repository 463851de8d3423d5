// The `ccui` widget classes; their listeners and margins are bound by hand (manual/ui).
#include "bindings/jsb_engine2d_ui.h"

#include "bindings/jsb_binder.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UIWidget.h"

namespace {

using namespace engine2d;
using namespace engine2d::ui;

// Named wrappers for the two EditBox::create forms, one without arguments and one taking a Size,
// so that each is a plain function pointer that statics<> can take; both are bound under the
// single script name create below.
EditBox* createEditBox() { return EditBox::create(); }
EditBox* createSizedEditBox(const Size& size) { return EditBox::create(size); }

// Registers the ccui widget classes in one && chain. The first class whose ok() is false stops the
// chain, so the classes after it are not registered, and the result is that of the whole chain.
// Each Class<T, Base> names its base, and Widget and ScrollView are registered before the classes
// that extend them.
bool registerWidgets(JSContext* cx, JS::HandleObject ccui) {
  // LayoutParameter is registered without a base class; Widget's setLayoutParameter and
  // getLayoutParameter pass objects of this class.
  return jsb::Class<LayoutParameter>(cx, ccui, "LayoutParameter")
             .statics<&LayoutParameter::create>("create")
             .ok() &&
         jsb::Class<Widget, Node>(cx, ccui, "Widget")
             .statics<&Widget::create>("create")
             .method<&Widget::setTouchEnabled>("setTouchEnabled")
             .method<&Widget::isTouchEnabled>("isTouchEnabled")
             .method<&Widget::setEnabled>("setEnabled")
             .method<&Widget::isEnabled>("isEnabled")
             .method<&Widget::isHighlighted>("isHighlighted")
             .method<&Widget::setLayoutParameter>("setLayoutParameter")
             .method<&Widget::getLayoutParameter>("getLayoutParameter")
             .ok() &&
         jsb::Class<CheckBox, Widget>(cx, ccui, "CheckBox")
             .statics<&CheckBox::create>("create")
             .method<&CheckBox::setSelected>("setSelected")
             .method<&CheckBox::isSelected>("isSelected")
             .ok() &&
         jsb::Class<Slider, Widget>(cx, ccui, "Slider")
             .statics<&Slider::create>("create")
             .method<&Slider::setPercent>("setPercent")
             .method<&Slider::getPercent>("getPercent")
             .ok() &&
         jsb::Class<TextField, Widget>(cx, ccui, "TextField")
             .statics<&TextField::create>("create")
             .method<&TextField::getString>("getString")
             .method<&TextField::setString>("setString")
             .method<&TextField::setPlaceHolder>("setPlaceHolder")
             .method<&TextField::getPlaceHolder>("getPlaceHolder")
             .method<&TextField::attachWithIME>("attachWithIME")
             .method<&TextField::detachWithIME>("detachWithIME")
             .method<&TextField::insertText>("insertText")
             .method<&TextField::deleteBackward>("deleteBackward")
             .ok() &&
         jsb::Class<ScrollView, Widget>(cx, ccui, "ScrollView")
             .statics<&ScrollView::create>("create")
             .ok() &&
         jsb::Class<ListView, ScrollView>(cx, ccui, "ListView")
             .statics<&ListView::create>("create")
             .method<&ListView::pushBackCustomItem>("pushBackCustomItem")
             .method<&ListView::getCurSelectedIndex>("getCurSelectedIndex")
             .ok() &&
         jsb::Class<PageView, Widget>(cx, ccui, "PageView")
             .statics<&PageView::create>("create")
             .method<&PageView::addPage>("addPage")
             .method<&PageView::getCurrentPageIndex>("getCurrentPageIndex")
             .method<&PageView::getPageCount>("getPageCount")
             .ok() &&
         jsb::Class<EditBox, Widget>(cx, ccui, "EditBox")
             .statics<&createEditBox, &createSizedEditBox>("create")
             .method<&EditBox::setText>("setText")
             .method<&EditBox::getText>("getText")
             .method<&EditBox::setPlaceHolder>("setPlaceHolder")
             .method<&EditBox::getPlaceHolder>("getPlaceHolder")
             .method<&EditBox::setMaxLength>("setMaxLength")
             .method<&EditBox::getMaxLength>("getMaxLength")
             .method<&EditBox::isEditing>("isEditing")
             .method<&EditBox::openKeyboard>("openKeyboard")
             .method<&EditBox::closeKeyboard>("closeKeyboard")
             .method<&EditBox::insertText>("insertText")
             .method<&EditBox::deleteBackward>("deleteBackward")
             .method<&EditBox::sendReturn>("sendReturn")
             .ok();
}

}  // namespace

// Looks up ccui through jsb::getNamespace and registers the widget classes on it. A null namespace
// or any failing class reports the pending exception instead of returning an error.
void register_all_engine2d_ui(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject ccui(cx, jsb::getNamespace(cx, global, "ccui"));
  // The || short-circuits, so with no namespace registerWidgets is not called. Classes already
  // registered when a later one fails stay registered, since nothing here undoes them.
  if (!ccui || !registerWidgets(cx, ccui)) ScriptingCore::reportPendingException(cx);
}
