#pragma once
// What a text input (an edit box, a text field) shows: its text, or while the text is empty its
// placeholder in grey, drawn by a TrueType label in the installed font (kDefaultFontFile; what it
// lacks, Chinese among it, from a system font that has it), left-aligned and centred on the
// input's height. The label is made at the first draw, when there
// is a GL context, and belongs to the input alone: it is none of the input's children, so a script
// that empties or reads the children neither loses it nor sees it.
#include <cstdint>
#include <string>

#include "engine/Types.h"

namespace engine2d {

class Label;
struct Mat4;
class Renderer;

namespace ui {

class InputText {
 public:
  static constexpr float kFontSize = 20.f;
  static constexpr float kInset = 4.f;  // from the input's left edge
  static const Color4B kTextColor;
  static const Color4B kPlaceholderColor;

  InputText() = default;
  ~InputText();
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;

  // Adds the label's commands in the input's space (its content starting at the origin).
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags, const std::string& text,
            const std::string& placeholder, const Size& size);

 private:
  Label* _label = nullptr;  // retained
  bool _unavailable = false;  // the font could not be opened: not tried again every frame
  bool _showsPlaceholder = false;
};

}  // namespace ui
}  // namespace engine2d
