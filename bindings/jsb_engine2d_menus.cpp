// The `cc` menu classes, and the sprite and label stand-ins the menu items show.
#include "bindings/jsb_binder.h"
#include "bindings/jsb_engine2d_classes.h"
#include "engine/Menu.h"
#include "engine/MenuItem.h"
#include "engine/SpriteLabelStandIn.h"

namespace jsb {

namespace {

using namespace engine2d;

// Unlike the drawing engine's create, a path that starts with '#' is not read as a sprite-frame
// name here: the whole path goes to Sprite::create as written.
Sprite* spriteFromFile(const FileName& filename) { return Sprite::create(filename.path); }
Sprite* plainSprite() { return Sprite::create(); }
// These wrappers give alignItemsVertically and alignItemsHorizontally an optional padding. Each
// name pairs the engine's no-argument method with a one-float form that forwards to the
// WithPadding call.
void alignWithPadding(Menu* self, float padding) { self->alignItemsVerticallyWithPadding(padding); }
void alignHorizontallyWithPadding(Menu* self, float padding) { self->alignItemsHorizontallyWithPadding(padding); }

DrawingClasses g_drawingClasses = nullptr;

// Registers only the few Sprite and Label members the menu items need. The && chain stops at the
// first class that fails to register and answers false, so the classes after it stay unregistered.
bool registerStandIns(JSContext* cx, JS::HandleObject cc) {
  // Sprite.create takes either no argument or a file. Label.create is pinned through
  // overload<Label*()> to the engine's no-argument form, because Label::create has more than one
  // overload.
  return Class<Sprite, Node>(cx, cc, "Sprite")
             .statics<&plainSprite, &spriteFromFile>("create")
             .method<&Sprite::getFileName>("getFileName")
             .ok() &&
         Class<Label, Node>(cx, cc, "Label")
             .statics<overload<Label*()>(&Label::create)>("create")
             .statics<&Label::createWithSystemFont>("createWithSystemFont")
             .statics<&Label::createWithCharMap>("createWithCharMap")
             .method<&Label::setString>("setString")
             .method<&Label::getString>("getString")
             .method<&Label::getSystemFontSize>("getSystemFontSize")
             .method<&Label::getSystemFontName>("getSystemFontName")
             .ok();
}

}  // namespace

void setDrawingClasses(DrawingClasses registerDrawing) { g_drawingClasses = registerDrawing; }

bool registerMenuClasses(JSContext* cx, JS::HandleObject cc) {
  // The sprite and label classes come first. Within this chain, each menu class comes after any
  // menu class it names as its base (MenuItem, MenuItemLabel, MenuItemSprite). MenuItemAtlasFont
  // adds no members of its own. MenuItemFont's font size and name are bound as class functions, so
  // they are called on cc.MenuItemFont rather than on an item. The && chain answers false at the
  // first failure, and the later classes stay unregistered.
  return (g_drawingClasses ? g_drawingClasses(cx, cc) : registerStandIns(cx, cc)) &&
         Class<Menu, Layer>(cx, cc, "Menu")
             .method<&Menu::alignItemsVertically, &alignWithPadding>("alignItemsVertically")
             .method<&Menu::alignItemsVerticallyWithPadding>("alignItemsVerticallyWithPadding")
             .method<&Menu::alignItemsHorizontally, &alignHorizontallyWithPadding>("alignItemsHorizontally")
             .method<&Menu::alignItemsHorizontallyWithPadding>("alignItemsHorizontallyWithPadding")
             .method<&Menu::setEnabled>("setEnabled")
             .method<&Menu::isEnabled>("isEnabled")
             .ok() &&
         Class<MenuItem, Node>(cx, cc, "MenuItem")
             .method<&MenuItem::setEnabled>("setEnabled")
             .method<&MenuItem::isEnabled>("isEnabled")
             .method<&MenuItem::isSelected>("isSelected")
             .method<&MenuItem::selected>("selected")
             .method<&MenuItem::unselected>("unselected")
             .method<&MenuItem::activate>("activate")
             .method<&MenuItem::rect>("rect")
             .ok() &&
         Class<MenuItemLabel, MenuItem>(cx, cc, "MenuItemLabel")
             .method<&MenuItemLabel::getLabel>("getLabel")
             .method<&MenuItemLabel::setLabel>("setLabel")
             .method<&MenuItemLabel::setString>("setString")
             .method<&MenuItemLabel::getString>("getString")
             .ok() &&
         Class<MenuItemAtlasFont, MenuItemLabel>(cx, cc, "MenuItemAtlasFont").ok() &&
         Class<MenuItemFont, MenuItemLabel>(cx, cc, "MenuItemFont")
             .statics<&MenuItemFont::setFontSize>("setFontSize")
             .statics<&MenuItemFont::getFontSize>("getFontSize")
             .statics<&MenuItemFont::setFontName>("setFontName")
             .statics<&MenuItemFont::getFontName>("getFontName")
             .ok() &&
         Class<MenuItemSprite, MenuItem>(cx, cc, "MenuItemSprite")
             .method<&MenuItemSprite::getNormalImage>("getNormalImage")
             .method<&MenuItemSprite::setNormalImage>("setNormalImage")
             .method<&MenuItemSprite::getSelectedImage>("getSelectedImage")
             .method<&MenuItemSprite::setSelectedImage>("setSelectedImage")
             .method<&MenuItemSprite::getDisabledImage>("getDisabledImage")
             .method<&MenuItemSprite::setDisabledImage>("setDisabledImage")
             .ok() &&
         Class<MenuItemImage, MenuItemSprite>(cx, cc, "MenuItemImage")
             .statics<overload<MenuItemImage*(const std::string&, const std::string&)>(&MenuItemImage::create),
                      overload<MenuItemImage*(const std::string&, const std::string&, const std::string&)>(
                          &MenuItemImage::create)>("create")
             .ok() &&
         Class<MenuItemToggle, MenuItem>(cx, cc, "MenuItemToggle")
             .method<&MenuItemToggle::addSubItem>("addSubItem")
             .method<&MenuItemToggle::setSelectedIndex>("setSelectedIndex")
             .method<&MenuItemToggle::getSelectedIndex>("getSelectedIndex")
             .method<&MenuItemToggle::getSelectedItem>("getSelectedItem")
             .ok();
}

}  // namespace jsb
