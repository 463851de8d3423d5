// The font items' creators: their label is a drawn TrueType label, so they live with the drawing
// library rather than with the other menu items.
#include "engine/Fonts.h"
#include "engine/Log.h"
#include "engine/MenuItem.h"
#include "engine/renderer/Label.h"

namespace engine2d {

MenuItemFont* MenuItemFont::create(const std::string& value) { return create(value, MenuCallback()); }

MenuItemFont* MenuItemFont::create(const std::string& value, const MenuCallback& callback) {
  // A font name that cannot be opened (a family name, a file this machine lacks) gives way to the
  // font the client installs, so the item still shows its text.
  const std::string& font = getFontName();
  const float size = static_cast<float>(getFontSize());
  Node* label = Label::createWithTTF(value, font, size);
  if (!label && font != kDefaultFontFile) {
    log("MenuItemFont: font \"%s\" cannot be used; the item draws with %s", font.c_str(), kDefaultFontFile);
    label = Label::createWithTTF(value, kDefaultFontFile, size);
  }
  if (!label) label = undrawnLabel(value);
  MenuItemFont* item = new MenuItemFont();
  const bool ok = item->initWithLabel(label, callback);
  item->autorelease();
  return ok ? item : nullptr;
}

}  // namespace engine2d
