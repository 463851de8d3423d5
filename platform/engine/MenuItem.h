#pragma once
// Menu items: nodes that a menu selects while a touch is on them and activates when it ends
// there; activation calls the item's callback with the item.
#include <functional>
#include <string>

#include "engine/Node.h"
#include "engine/Vector.h"

namespace engine2d {

using MenuCallback = std::function<void(Ref*)>;

class MenuItem : public Node {
 public:
  static MenuItem* create();
  static MenuItem* create(const MenuCallback& callback);

  // The item's area in its parent's space.
  Rect rect() const;
  virtual void activate();
  virtual void selected() { _selected = true; }
  virtual void unselected() { _selected = false; }
  virtual void setEnabled(bool enabled) { _enabled = enabled; }
  bool isEnabled() const { return _enabled; }
  bool isSelected() const { return _selected; }
  // An empty callable removes the callback.
  void setCallback(const MenuCallback& callback) { _callback = callback; }

 protected:
  MenuItem() = default;
  bool initWithCallback(const MenuCallback& callback);
  bool _selected = false;
  bool _enabled = true;
  MenuCallback _callback;
};

// An item showing a label node; it grows while selected and greys out while disabled.
class MenuItemLabel : public MenuItem {
 public:
  static MenuItemLabel* create(Node* label);
  static MenuItemLabel* create(Node* label, const MenuCallback& callback);

  Node* getLabel() const { return _label; }
  void setLabel(Node* label);
  // The text of a label that has one (LabelText).
  void setString(const std::string& text);
  std::string getString() const;
  void activate() override;
  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

 protected:
  MenuItemLabel() = default;
  bool initWithLabel(Node* label, const MenuCallback& callback);
  void onChildRemoved(Node* child) override;
  Node* _label = nullptr;
  Color3B _colorBackup{255, 255, 255};
  Color3B _disabledColor{126, 126, 126};
  float _originalScale = 1.f;
};

class MenuItemAtlasFont : public MenuItemLabel {
 public:
  static MenuItemAtlasFont* create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                   int itemHeight, char startCharMap);
  static MenuItemAtlasFont* create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                   int itemHeight, char startCharMap, const MenuCallback& callback);

 protected:
  MenuItemAtlasFont() = default;
};

// A label item whose text is drawn in the items' font (a TrueType file); a font that cannot be
// opened gives way to kDefaultFontFile. The creators are the drawing library's: a program
// that makes font items links it. Without a GL context (no window) the label keeps its text and
// a size but is not drawn.
class MenuItemFont : public MenuItemLabel {
 public:
  static MenuItemFont* create(const std::string& value = "");
  static MenuItemFont* create(const std::string& value, const MenuCallback& callback);
  static void setFontSize(int size);
  static int getFontSize();
  static void setFontName(const std::string& name);
  static const std::string& getFontName();

 protected:
  MenuItemFont() = default;
  // The label when no drawn one can be made.
  static Node* undrawnLabel(const std::string& text);
};

// An item showing one of three images: normal, selected (while a touch is on it) and disabled.
class MenuItemSprite : public MenuItem {
 public:
  static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite = nullptr);
  static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, const MenuCallback& callback);
  static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                const MenuCallback& callback);

  Node* getNormalImage() const { return _normalImage; }
  Node* getSelectedImage() const { return _selectedImage; }
  Node* getDisabledImage() const { return _disabledImage; }
  void setNormalImage(Node* image);
  void setSelectedImage(Node* image);
  void setDisabledImage(Node* image);
  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

 protected:
  MenuItemSprite() = default;
  bool initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback);
  void updateImagesVisibility();
  void replaceImage(Node** slot, Node* image, int tag);
  void onChildRemoved(Node* child) override;
  Node* _normalImage = nullptr;
  Node* _selectedImage = nullptr;
  Node* _disabledImage = nullptr;
};

// A sprite item made from image files; null when the normal or selected image cannot be read.
class MenuItemImage : public MenuItemSprite {
 public:
  static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage);
  static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                               const std::string& disabledImage);

 protected:
  MenuItemImage() = default;
};

// Shows one of its sub-items; activating it moves to the next.
class MenuItemToggle : public MenuItem {
 public:
  static MenuItemToggle* create();
  void addSubItem(MenuItem* item);
  // An index past the sub-items is ignored.
  void setSelectedIndex(unsigned int index);
  unsigned int getSelectedIndex() const { return _selectedIndex; }
  MenuItem* getSelectedItem() const;
  const Vector<MenuItem*>& getSubItems() const { return _subItems; }
  void activate() override;
  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

 protected:
  MenuItemToggle() = default;
  ~MenuItemToggle() override;
  Vector<MenuItem*> _subItems;
  unsigned int _selectedIndex = ~0u;
  MenuItem* _selectedItem = nullptr;
};

}  // namespace engine2d
