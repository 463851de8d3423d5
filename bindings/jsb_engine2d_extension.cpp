/*
 * Adds the extension classes to `cc`: scroll and table views, the Control base, and the asset
 * manifest and manager. Thin wrappers turn engine enums and indices into ints and back. The
 * setters check direction and fill-order numbers against fixed ranges before casting. Other
 * wrappers give default-argument calls separate entries under one script name.
 * register_all_engine2d_extension runs views, then controls, then assets.
 */
#include "bindings/jsb_engine2d_extension.h"

#include "bindings/jsb_binder.h"
#include "engine/extension/AssetsManager.h"
#include "engine/extension/Control.h"
#include "engine/extension/TableView.h"

namespace {

using namespace engine2d;
using namespace engine2d::extension;
using jsb::overload;

// Passes a null container, so this is the one-argument create beside the zero- and two-argument
// forms.
ScrollView* scrollViewWithSize(Size size) { return ScrollView::create(size, nullptr); }
ScrollView* scrollViewWithContainer(Size size, Node* container) { return ScrollView::create(size, container); }
// The init pair mirrors the create pair: view size alone, or with a container.
bool initScrollView(ScrollView* self, Size size) { return self->initWithViewSize(size, nullptr); }
bool initScrollViewWithContainer(ScrollView* self, Size size, Node* container) {
  return self->initWithViewSize(size, container);
}
// The one-argument forms leave `animated` to the engine's default; the two-argument forms pass it.
void setContentOffset(ScrollView* self, Vec2 offset) { self->setContentOffset(offset); }
void setContentOffsetAnimated(ScrollView* self, Vec2 offset, bool animated) { self->setContentOffset(offset, animated); }
void setZoomScale(ScrollView* self, float scale) { self->setZoomScale(scale); }
void setZoomScaleAnimated(ScrollView* self, float scale, bool animated) { self->setZoomScale(scale, animated); }
// Direction round-trips as its int value.
int getDirection(ScrollView* self) { return static_cast<int>(self->getDirection()); }
void setDirection(ScrollView* self, int direction) {
  // Numbers outside -1 to 2 are ignored without an error, and the direction stays unchanged.
  if (direction >= -1 && direction <= 2) self->setDirection(static_cast<ScrollView::Direction>(direction));
}

int getFillOrder(TableView* self) { return static_cast<int>(self->getVerticalFillOrder()); }
void setFillOrder(TableView* self, int order) {
  // Only 0 and 1 are accepted; any other order leaves the view as it was.
  if (order == 0 || order == 1) self->setVerticalFillOrder(static_cast<TableView::VerticalFillOrder>(order));
}
// Script indices arrive as int and go to the engine's index type on the call.
void updateCellAtIndex(TableView* self, int idx) { self->updateCellAtIndex(idx); }
TableViewCell* cellAtIndex(TableView* self, int idx) { return self->cellAtIndex(idx); }
// The cell's index narrows to int for scripts.
int getIdx(TableViewCell* self) { return static_cast<int>(self->getIdx()); }
void setIdx(TableViewCell* self, int idx) { self->setIdx(idx); }

// Casts the script number straight to EventType with no range check, unlike the direction and
// fill-order setters.
void sendActions(Control* self, int events) { self->sendActionsForControlEvents(static_cast<Control::EventType>(events)); }
int getState(Control* self) { return static_cast<int>(self->getState()); }

// ScrollView names Layer as base, and TableView names ScrollView, so ScrollView is registered
// first.
bool registerViews(JSContext* cx, JS::HandleObject cc) {
  return jsb::Class<ScrollView, Layer>(cx, cc, "ScrollView")
             .statics<overload<ScrollView*()>(&ScrollView::create), &scrollViewWithSize, &scrollViewWithContainer>("create")
             .method<&initScrollView, &initScrollViewWithContainer>("initWithViewSize")
             .method<&setContentOffset, &setContentOffsetAnimated>("setContentOffset")
             .method<&ScrollView::getContentOffset>("getContentOffset")
             .method<&ScrollView::minContainerOffset>("minContainerOffset")
             .method<&ScrollView::maxContainerOffset>("maxContainerOffset")
             .method<&setZoomScale, &setZoomScaleAnimated>("setZoomScale")
             .method<&ScrollView::getZoomScale>("getZoomScale")
             .method<&ScrollView::setMinScale>("setMinScale")
             .method<&ScrollView::setMaxScale>("setMaxScale")
             .method<&ScrollView::setViewSize>("setViewSize")
             .method<&ScrollView::getViewSize>("getViewSize")
             .method<&ScrollView::getContainer>("getContainer")
             .method<&ScrollView::setContainer>("setContainer")
             .method<&getDirection>("getDirection")
             .method<&setDirection>("setDirection")
             .method<&ScrollView::setBounceable>("setBounceable")
             .method<&ScrollView::isBounceable>("isBounceable")
             .method<&ScrollView::setClippingToBounds>("setClippingToBounds")
             .method<&ScrollView::isClippingToBounds>("isClippingToBounds")
             .method<&ScrollView::setTouchEnabled>("setTouchEnabled")
             .method<&ScrollView::isTouchEnabled>("isTouchEnabled")
             .method<&ScrollView::isDragging>("isDragging")
             .method<&ScrollView::isTouchMoved>("isTouchMoved")
             .method<&ScrollView::isNodeVisible>("isNodeVisible")
             .ok() &&
         jsb::Class<TableViewCell, Node>(cx, cc, "TableViewCell")
             .statics<&TableViewCell::create>("create")
             .method<&getIdx>("getIdx")
             .method<&setIdx>("setIdx")
             .method<&TableViewCell::reset>("reset")
             .ok() &&
         jsb::Class<TableView, ScrollView>(cx, cc, "TableView")
             .method<&TableView::reloadData>("reloadData")
             .method<&TableView::dequeueCell>("dequeueCell")
             .method<&cellAtIndex>("cellAtIndex")
             .method<&updateCellAtIndex>("updateCellAtIndex")
             .method<&getFillOrder>("getVerticalFillOrder")
             .method<&setFillOrder>("setVerticalFillOrder")
             .ok();
}

// Control exposes its state as an int through getState.
bool registerControls(JSContext* cx, JS::HandleObject cc) {
  return jsb::Class<Control, Layer>(cx, cc, "Control")
             .statics<&Control::create>("create")
             .method<&sendActions>("sendActionsForControlEvents")
             .method<&Control::setEnabled>("setEnabled")
             .method<&Control::isEnabled>("isEnabled")
             .method<&Control::setSelected>("setSelected")
             .method<&Control::isSelected>("isSelected")
             .method<&Control::setHighlighted>("setHighlighted")
             .method<&Control::isHighlighted>("isHighlighted")
             .method<&getState>("getState")
             .ok();
}

// Neither class names a base here. Each binds Ref::getReferenceCount, which compiles only because
// both derive from Ref.
bool registerAssets(JSContext* cx, JS::HandleObject cc) {
  return jsb::Class<Manifest>(cx, cc, "Manifest")
             .method<&Manifest::getManifestFileUrl>("getManifestFileUrl")
             .method<&Manifest::getVersion>("getVersion")
             .method<&Manifest::isLoaded>("isLoaded")
             .method<&Ref::getReferenceCount>("getReferenceCount")
             .ok() &&
         jsb::Class<AssetsManager>(cx, cc, "AssetsManager")
             .statics<&AssetsManager::create>("create")
             .method<&AssetsManager::getLocalManifest>("getLocalManifest")
             .method<&AssetsManager::getStoragePath>("getStoragePath")
             .method<&Ref::getReferenceCount>("getReferenceCount")
             .ok();
}

}  // namespace

// Views and controls stop the chain on failure; the assets result is not used because nothing
// follows.
void register_all_engine2d_extension(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject cc(cx, jsb::getNamespace(cx, global, "cc"));
  if (!cc) return;
  if (!registerViews(cx, cc) || !registerControls(cx, cc)) return;
  registerAssets(cx, cc);
}
