/*
 * Draws an input's text or its placeholder with one label made on demand, changing the label's
 * colour only when it switches between the two.
 */
#include "engine/ui/UIInputText.h"

#include "engine/Fonts.h"
#include "engine/renderer/Label.h"

namespace engine2d {
namespace ui {

const Color4B InputText::kTextColor{255, 255, 255, 255};
const Color4B InputText::kPlaceholderColor{160, 160, 160, 255};

InputText::~InputText() {
  if (_label) _label->release();
}

void InputText::draw(Renderer* renderer, const Mat4& transform, uint32_t flags, const std::string& text,
                     const std::string& placeholder, const Size& size) {
  const bool showsPlaceholder = text.empty();
  const std::string& shown = showsPlaceholder ? placeholder : text;
  if (!_label) {
    // Nothing to show yet: no label is made, so an input that stays empty and has no placeholder
    // never opens the font.
    if (_unavailable || shown.empty()) return;
    _label = Label::createWithTTF(shown, kDefaultFontFile, kFontSize);
    if (!_label) {
      _unavailable = true;
      return;
    }
    _label->retain();
    _label->setAnchorPoint(Vec2(0.f, 0.5f));
    // Set to the opposite of the current kind, so the check below always sets the colour on the
    // first draw.
    _showsPlaceholder = !showsPlaceholder;  // the colour is set below
  }
  _label->setString(shown);
  if (showsPlaceholder != _showsPlaceholder) {
    _showsPlaceholder = showsPlaceholder;
    _label->setTextColor(showsPlaceholder ? kPlaceholderColor : kTextColor);
  }
  // When both text and placeholder are empty, the label is kept but not drawn.
  if (shown.empty()) return;
  _label->setPosition(Vec2(kInset, size.height / 2.f));
  _label->visit(renderer, transform, flags);
}

}  // namespace ui
}  // namespace engine2d
