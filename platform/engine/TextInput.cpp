#include "engine/TextInput.h"

#include "engine/Ref.h"

namespace engine2d {

namespace {
TextInputDelegate* g_delegate = nullptr;
Ref* g_self = nullptr;

// Calls into the attached delegate with it held, so a delegate that lets itself go (its script
// removes the box) is freed only after the call.
template <class F>
void withAttached(F&& call) {
  TextInputDelegate* delegate = g_delegate;
  if (!delegate) return;
  Ref* held = g_self;
  if (held) held->retain();
  call(delegate);
  if (held) held->release();
}

void appendUtf8(std::string& out, unsigned int c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
// Its listeners may release the input's last reference: it is kept for the call.
void tellDetached(TextInputDelegate* delegate, Ref* self) {
  if (self) self->retain();
  delegate->didDetachWithIME();
  if (self) self->release();
}
}  // namespace

void TextInput::attach(TextInputDelegate* delegate, Ref* self) {
  if (!delegate || delegate == g_delegate) return;
  TextInputDelegate* previous = g_delegate;
  Ref* previousSelf = g_self;
  g_delegate = delegate;
  g_self = self;
  if (previous) tellDetached(previous, previousSelf);
}

void TextInput::detach(TextInputDelegate* delegate) {
  if (!delegate || delegate != g_delegate) return;
  g_delegate = nullptr;
  g_self = nullptr;
}

TextInputDelegate* TextInput::attached() { return g_delegate; }

void TextInput::pressAt(const Vec2& worldPoint) {
  TextInputDelegate* delegate = g_delegate;
  if (!delegate || delegate->containsPoint(worldPoint)) return;
  // Detached before it is told, so keys typed while its listeners run go nowhere.
  Ref* self = g_self;
  g_delegate = nullptr;
  g_self = nullptr;
  tellDetached(delegate, self);
}

void TextInput::insertText(const std::string& utf8) {
  if (utf8.empty()) return;
  withAttached([&utf8](TextInputDelegate* d) { d->insertText(utf8); });
}

void TextInput::insertCodePoint(unsigned int codePoint) {
  // Control characters and what is no Unicode scalar value are no text.
  if (codePoint < 0x20 || codePoint == 0x7F || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return;
  std::string text;
  appendUtf8(text, codePoint);
  insertText(text);
}

void TextInput::deleteBackward() {
  withAttached([](TextInputDelegate* d) { d->deleteBackward(); });
}

void TextInput::sendReturn() {
  withAttached([](TextInputDelegate* d) { d->sendReturn(); });
}

}  // namespace engine2d
