/*
 * Implements the edit box: openKeyboard and closeKeyboard switch _editing and attach or detach the
 * box at TextInput, which then calls insertText, deleteBackward and sendReturn; each change is
 * reported through notify, which holds both the delegate and the box for the length of the call.
 */
#include "engine/ui/UIEditBox.h"

namespace engine2d {
namespace ui {

namespace {
// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// once.
std::size_t utf8Length(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}
}  // namespace

EditBox* EditBox::create() { return create(Size(100.f, 30.f)); }

EditBox* EditBox::create(const Size& size) {
  auto* box = new EditBox();
  if (!box->init()) {
    delete box;
    return nullptr;
  }
  box->setContentSize(size);
  box->autorelease();
  return box;
}

EditBox::~EditBox() {
  TextInput::detach(this);
  setDelegate(nullptr);
}

bool EditBox::init() {
  if (!Widget::init()) return false;
  setTouchEnabled(true);
  return true;
}

void EditBox::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  _shown.draw(renderer, transform, flags, _text, _placeHolder, _contentSize);
}

void EditBox::setDelegate(EditBoxDelegate* delegate) {
  // Only a delegate that is also an engine object is retained; the new one is retained before the
  // old one is released, so setting the same delegate again does not free it.
  Ref* ref = dynamic_cast<Ref*>(delegate);
  if (ref) ref->retain();
  Ref* old = _delegateRef;
  _delegate = delegate;
  _delegateRef = ref;
  if (old) old->release();
}

template <class F>
void EditBox::notify(F&& call) {
  EditBoxDelegate* delegate = _delegate;
  if (!delegate) return;
  // The delegate may be replaced (and let go) by its own call; the box may be removed.
  Ref* held = _delegateRef;
  if (held) held->retain();
  retain();
  call(delegate);
  release();
  if (held) held->release();
}

void EditBox::openKeyboard() {
  if (_editing) return;
  _editing = true;
  // Held: the input that had the keyboard ends its editing first, and its delegate may run script.
  retain();
  TextInput::attach(this, this);
  // Attaching may detach the previous input, whose delegate can close this box; the begin report
  // is then skipped.
  if (_editing) notify([this](EditBoxDelegate* d) { d->editBoxEditingDidBegin(this); });
  release();
}

void EditBox::closeKeyboard() {
  if (!_editing) return;
  _editing = false;
  TextInput::detach(this);
  notify([this](EditBoxDelegate* d) { d->editBoxEditingDidEnd(this); });
}

void EditBox::insertText(const std::string& text) {
  if (!_editing || text.empty()) return;
  std::string accepted;
  // Takes whole characters: end moves past the continuation bytes of the character starting at i,
  // so the limit never splits one. With a limit of 3, text "ab" and input "cde", only "c" is
  // added.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (_maxLength > 0 && utf8Length(_text) + utf8Length(accepted) >= static_cast<std::size_t>(_maxLength)) break;
    accepted.append(text, i, end - i);
    i = end;
  }
  if (accepted.empty()) return;
  _text += accepted;
  // A copy, so the delegate gets this change's text even if it calls setText during the call.
  const std::string current = _text;
  notify([this, &current](EditBoxDelegate* d) { d->editBoxTextChanged(this, current); });
}

void EditBox::deleteBackward() {
  if (!_editing || _text.empty()) return;
  // Steps back over continuation bytes to the lead byte, so one whole character is erased.
  std::size_t end = _text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(_text[end]) & 0xC0) == 0x80) --end;
  _text.erase(end);
  const std::string current = _text;
  notify([this, &current](EditBoxDelegate* d) { d->editBoxTextChanged(this, current); });
}

void EditBox::sendReturn() {
  if (!_editing) return;
  // Editing ends, and its end is reported, before the return is reported.
  closeKeyboard();
  notify([this](EditBoxDelegate* d) { d->editBoxReturn(this); });
}

}  // namespace ui
}  // namespace engine2d
