/*
 * Implements the menu item family on top of Node. A base item holds a callback and selected and
 * enabled flags, a label item zooms while selected and greys out while disabled, sprite items show
 * one of three image children, and a toggle cycles through sub-items. Creators build the object,
 * run its init and hand both to finish, which autoreleases the object and returns null when init
 * failed. Labels and images are adopted only after canAdopt, and each subclass clears its own
 * pointers in onChildRemoved, so a label or image removed from outside is not used afterwards.
 * Activation and selection hold the item alive while callbacks and action changes run.
 */
#include "engine/MenuItem.h"

#include "engine/ActionInterval.h"
#include "engine/Fonts.h"
#include "engine/LabelText.h"
#include "engine/SpriteLabelStandIn.h"

namespace engine2d {

namespace {
// Tag on the label's zoom action, so selected and unselected can find and replace it.
constexpr int kZoomActionTag = 0x7e000002;
// Child tags of the three sprite images.
constexpr int kNormalTag = 0x1;
constexpr int kSelectedTag = 0x2;
constexpr int kDisabledTag = 0x3;
// Child tag of the toggle's shown sub-item.
constexpr int kCurrentItem = 0x7e000001;

// Read when a font item is created, so a change affects items made later but not existing labels.
int g_fontSize = 32;
std::string g_fontName = kDefaultFontFile;

// Whether `node` may become a child of `parent`: a node belongs to one parent, and neither the
// parent nor one of its ancestors can become its child.
bool canAdopt(const Node* parent, const Node* node) {
  // A null node or a node that already has a parent is refused; the walk then rejects the parent
  // itself and each of its ancestors, which would form a cycle.
  if (!node || node->getParent()) return false;
  for (const Node* up = parent; up; up = up->getParent())
    if (up == node) return false;
  return true;
}

template <class T>
T* finish(T* item, bool ok) {
  // Released rather than deleted: the destructors are the classes' own.
  item->autorelease();
  // The item is autoreleased even when init failed, so a null return still frees it when the pool
  // drains.
  return ok ? item : nullptr;
}
}  // namespace

// MenuItem

MenuItem* MenuItem::create() { return create(MenuCallback()); }

MenuItem* MenuItem::create(const MenuCallback& callback) {
  MenuItem* item = new MenuItem();
  return finish(item, item->initWithCallback(callback));
}

bool MenuItem::initWithCallback(const MenuCallback& callback) {
  // Items are centred on their position, which the menu's align methods rely on.
  setAnchorPoint(Vec2(0.5f, 0.5f));
  _callback = callback;
  _enabled = true;
  _selected = false;
  return true;
}

Rect MenuItem::rect() const {
  // Position minus the anchor's share of the content size: a 100×40 item at (50, 20) with anchor
  // (0.5, 0.5) gives origin (0, 0).
  return Rect(_position.x - _contentSize.width * _anchorPoint.x, _position.y - _contentSize.height * _anchorPoint.y,
              _contentSize.width, _contentSize.height);
}

void MenuItem::activate() {
  // A disabled item or an item with an empty callback does nothing.
  if (!_enabled || !_callback) return;
  // The callback may remove the item and drop its last reference; the copy may replace itself.
  KeepAlive self(this);
  MenuCallback callback = _callback;
  callback(this);
}

// MenuItemLabel

MenuItemLabel* MenuItemLabel::create(Node* label) { return create(label, MenuCallback()); }

MenuItemLabel* MenuItemLabel::create(Node* label, const MenuCallback& callback) {
  MenuItemLabel* item = new MenuItemLabel();
  return finish(item, item->initWithLabel(label, callback));
}

bool MenuItemLabel::initWithLabel(Node* label, const MenuCallback& callback) {
  // A null label fails init, so the creators return null.
  if (!label) return false;
  initWithCallback(callback);
  _originalScale = 1.f;
  _colorBackup = Color3B(255, 255, 255);
  setLabel(label);
  // Fails when setLabel refused the label, for example one that already has a parent.
  return _label == label;
}

void MenuItemLabel::setLabel(Node* label) {
  // A label that cannot be adopted leaves the current one in place.
  if (!canAdopt(this, label)) return;
  KeepAlive keep(label);  // removing the old label runs handlers
  // The old label leaves first, and onChildRemoved clears _label; it is set again at the end.
  if (_label) removeChild(_label, true);
  addChild(label);
  // Anchored at its corner, so the label fills the item's content area from (0, 0).
  label->setAnchorPoint(Vec2::ZERO);
  setContentSize(label->getContentSize());
  _label = label;
}

void MenuItemLabel::setString(const std::string& text) {
  // Only LabelText labels carry text; any other label is left as it is.
  if (auto* label = dynamic_cast<LabelText*>(_label)) {
    label->setString(text);
    // The item's size follows the new text, so its touch area matches.
    setContentSize(_label->getContentSize());
  }
}

std::string MenuItemLabel::getString() const {
  auto* label = dynamic_cast<LabelText*>(_label);
  return label ? label->getString() : std::string();
}

// Stopping the zoom releases the action manager's hold on the item, which may be the last one:
// the item is held until each of these ends.
void MenuItemLabel::activate() {
  if (!_enabled) return;
  KeepAlive self(this);
  // The zoom is stopped and the scale reset before the callback, so the callback sees the item at
  // rest.
  stopAllActions();
  setScale(_originalScale);
  MenuItem::activate();
}

void MenuItemLabel::selected() {
  if (!_enabled) return;
  KeepAlive self(this);
  MenuItem::selected();
  // While a zoom runs, _originalScale already holds the scale from before it; reading getScale
  // mid-zoom would save an enlarged scale.
  if (Action* zoom = getActionByTag(kZoomActionTag)) {
    stopAction(zoom);
  } else {
    _originalScale = getScale();
  }
  // Grows to 1.2 times the rest scale over 0.1 s: a rest scale of 1 zooms to 1.2.
  Action* zoom = ScaleTo::create(0.1f, _originalScale * 1.2f);
  zoom->setTag(kZoomActionTag);
  runAction(zoom);
}

void MenuItemLabel::unselected() {
  if (!_enabled) return;
  KeepAlive self(this);
  MenuItem::unselected();
  // Any running zoom is replaced by one back to the saved rest scale.
  stopActionByTag(kZoomActionTag);
  Action* zoom = ScaleTo::create(0.1f, _originalScale);
  zoom->setTag(kZoomActionTag);
  runAction(zoom);
}

void MenuItemLabel::onChildRemoved(Node* child) {
  if (child == _label) _label = nullptr;
  MenuItem::onChildRemoved(child);
}

void MenuItemLabel::setEnabled(bool enabled) {
  // Only a real change swaps colours, so disabling twice does not overwrite the backup with the
  // grey.
  if (_enabled != enabled && _label) {
    if (!enabled) {
      _colorBackup = _label->getColor();
      _label->setColor(_disabledColor);
    } else {
      _label->setColor(_colorBackup);
    }
  }
  MenuItem::setEnabled(enabled);
}

// MenuItemAtlasFont

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                             int itemHeight, char startCharMap) {
  return create(value, charMapFile, itemWidth, itemHeight, startCharMap, MenuCallback());
}

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                             int itemHeight, char startCharMap, const MenuCallback& callback) {
  MenuItemAtlasFont* item = new MenuItemAtlasFont();
  // The start character goes through unsigned char, so values above 127 do not turn negative.
  Label* label = Label::createWithCharMap(charMapFile, itemWidth, itemHeight, static_cast<unsigned char>(startCharMap));
  label->setString(value);
  return finish(item, item->initWithLabel(label, callback));
}

// MenuItemFont

void MenuItemFont::setFontSize(int size) { g_fontSize = size; }
int MenuItemFont::getFontSize() { return g_fontSize; }
void MenuItemFont::setFontName(const std::string& name) { g_fontName = name; }
const std::string& MenuItemFont::getFontName() { return g_fontName; }

Node* MenuItemFont::undrawnLabel(const std::string& text) {
  // Uses the font name and size as they are at this call.
  return Label::createWithSystemFont(text, g_fontName, static_cast<float>(g_fontSize));
}

// The creators draw their text, so they live with the drawing library (renderer/MenuItemFont.cpp).

// MenuItemSprite

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled) {
  return create(normal, selected, disabled, MenuCallback());
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, const MenuCallback& callback) {
  return create(normal, selected, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback) {
  MenuItemSprite* item = new MenuItemSprite();
  return finish(item, item->initWithNormalSprite(normal, selected, disabled, callback));
}

bool MenuItemSprite::initWithNormalSprite(Node* normal, Node* selected, Node* disabled,
                                          const MenuCallback& callback) {
  initWithCallback(callback);
  // Each image is set in turn; a null image or one that cannot be adopted leaves its slot empty.
  setNormalImage(normal);
  setSelectedImage(selected);
  setDisabledImage(disabled);
  // The item takes the normal image's size; without one it keeps its current size.
  if (_normalImage) setContentSize(_normalImage->getContentSize());
  return true;
}

void MenuItemSprite::replaceImage(Node** slot, Node* image, int tag) {
  // Setting the same image again does nothing, so it is not removed and re-added.
  if (image == *slot) return;
  if (image && !canAdopt(this, image)) return;
  // Holds the new image while the old one's removal runs handlers.
  KeepAlive keep(image);
  if (image) {
    addChild(image, 0, tag);
    image->setAnchorPoint(Vec2::ZERO);
  }
  Node* old = *slot;
  *slot = image;
  if (old) removeChild(old, true);
  // Shows the image that fits the current enabled state.
  updateImagesVisibility();
}

void MenuItemSprite::onChildRemoved(Node* child) {
  if (child == _normalImage) _normalImage = nullptr;
  if (child == _selectedImage) _selectedImage = nullptr;
  if (child == _disabledImage) _disabledImage = nullptr;
  MenuItem::onChildRemoved(child);
}

void MenuItemSprite::setNormalImage(Node* image) {
  replaceImage(&_normalImage, image, kNormalTag);
  // The item resizes to the new normal image.
  if (_normalImage) setContentSize(_normalImage->getContentSize());
}
void MenuItemSprite::setSelectedImage(Node* image) { replaceImage(&_selectedImage, image, kSelectedTag); }
void MenuItemSprite::setDisabledImage(Node* image) { replaceImage(&_disabledImage, image, kDisabledTag); }

void MenuItemSprite::selected() {
  MenuItem::selected();
  // Without a normal image, selecting changes only the flag.
  if (!_normalImage) return;
  if (_disabledImage) _disabledImage->setVisible(false);
  // With no selected image, the normal image stays shown while selected.
  if (_selectedImage) {
    _normalImage->setVisible(false);
    _selectedImage->setVisible(true);
  } else {
    _normalImage->setVisible(true);
  }
}

void MenuItemSprite::unselected() {
  MenuItem::unselected();
  if (_normalImage) _normalImage->setVisible(true);
  if (_selectedImage) _selectedImage->setVisible(false);
  if (_disabledImage) _disabledImage->setVisible(false);
}

void MenuItemSprite::setEnabled(bool enabled) {
  if (_enabled != enabled) {
    MenuItem::setEnabled(enabled);
    updateImagesVisibility();
  }
}

void MenuItemSprite::updateImagesVisibility() {
  if (_enabled) {
    if (_normalImage) _normalImage->setVisible(true);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(false);
  } else if (_disabledImage) {
    if (_normalImage) _normalImage->setVisible(false);
    if (_selectedImage) _selectedImage->setVisible(false);
    _disabledImage->setVisible(true);
  } else {
    if (_normalImage) _normalImage->setVisible(true);
    if (_selectedImage) _selectedImage->setVisible(false);
  }
}

// MenuItemImage

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage) {
  return create(normalImage, selectedImage, std::string());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage) {
  Sprite* normal = Sprite::create(normalImage);
  Sprite* selected = Sprite::create(selectedImage);
  // The sprites are made before the item, so an unreadable normal or selected file returns null
  // without making an item; an unreadable disabled file leaves that slot empty.
  if (!normal || !selected) return nullptr;
  Sprite* disabled = disabledImage.empty() ? nullptr : Sprite::create(disabledImage);
  MenuItemImage* item = new MenuItemImage();
  return finish(item, item->initWithNormalSprite(normal, selected, disabled, MenuCallback()));
}

// MenuItemToggle

MenuItemToggle* MenuItemToggle::create() {
  MenuItemToggle* item = new MenuItemToggle();
  return finish(item, item->initWithCallback(MenuCallback()));
}

MenuItemToggle::~MenuItemToggle() {
  // The shown item is also a child; the others only live in the list.
  if (_selectedItem && _selectedItem->getParent() == this) _selectedItem->removeFromParentAndCleanup(false);
}

void MenuItemToggle::addSubItem(MenuItem* item) {
  // The toggle or one of its ancestors as its own sub-item would keep itself alive.
  if (!item) return;
  for (const Node* up = this; up; up = up->getParent())
    if (up == item) return;
  // Adding does not show the item; only setSelectedIndex does.
  _subItems.pushBack(item);
}

MenuItem* MenuItemToggle::getSelectedItem() const { return _selectedItem; }

void MenuItemToggle::setSelectedIndex(unsigned int index) {
  // The starting index ~0u matches no real index, so a first call with 0 passes.
  if (index == _selectedIndex || index >= static_cast<unsigned int>(_subItems.size())) return;
  _selectedIndex = index;
  // The old sub-item is detached without cleanup, so its actions and schedules survive until its
  // next turn.
  if (_selectedItem) _selectedItem->removeFromParentAndCleanup(false);
  _selectedItem = _subItems.at(index);
  addChild(_selectedItem, 0, kCurrentItem);
  const Size s = _selectedItem->getContentSize();
  setContentSize(s);
  // The toggle takes the sub-item's size and centres it: a 60×20 sub-item sits at (30, 10).
  _selectedItem->setPosition(Vec2(s.width / 2, s.height / 2));
}

void MenuItemToggle::activate() {
  KeepAlive self(this);
  if (_enabled && !_subItems.empty()) {
    // Advances before the callback, so the callback sees the new index: with 3 sub-items index 2
    // wraps to 0, and from the initial ~0u adding 1 wraps to 0.
    setSelectedIndex((_selectedIndex + 1) % static_cast<unsigned int>(_subItems.size()));
  }
  MenuItem::activate();
}

void MenuItemToggle::selected() {
  MenuItem::selected();
  // The shown sub-item mirrors the toggle's selection.
  if (_selectedItem) _selectedItem->selected();
}

void MenuItemToggle::unselected() {
  MenuItem::unselected();
  if (_selectedItem) _selectedItem->unselected();
}

void MenuItemToggle::setEnabled(bool enabled) {
  if (_enabled == enabled) return;
  MenuItem::setEnabled(enabled);
  // Every sub-item, shown or not, follows the toggle's enabled state.
  for (MenuItem* item : _subItems) item->setEnabled(enabled);
}

}  // namespace engine2d
