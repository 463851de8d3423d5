#pragma once
// A one-line text input: a click begins editing and attaches the box to the keyboard (TextInput),
// typed text and deletions change the text, and return, or a click elsewhere, ends editing. The
// box shows its text, or its placeholder while the text is empty (InputText). Each step is
// reported to the delegate. A delegate that is also an engine object is retained while it is set,
// and kept for the length of each call, so replacing it from inside one of its own calls is safe.
#include <string>

#include "engine/TextInput.h"
#include "engine/ui/UIWidget.h"

namespace engine2d {
namespace ui {

class EditBox;

class EditBoxDelegate {
 public:
  virtual ~EditBoxDelegate() = default;
  virtual void editBoxEditingDidBegin(EditBox*) {}
  virtual void editBoxEditingDidEnd(EditBox*) {}
  virtual void editBoxTextChanged(EditBox*, const std::string&) {}
  virtual void editBoxReturn(EditBox* editBox) = 0;
};

class EditBox : public Widget, public TextInputDelegate {
 public:
  static EditBox* create();
  static EditBox* create(const Size& size);
  ~EditBox() override;

  void setDelegate(EditBoxDelegate* delegate);
  EditBoxDelegate* getDelegate() const { return _delegate; }
  void setText(const std::string& text) { _text = text; }
  const std::string& getText() const { return _text; }
  void setPlaceHolder(const std::string& text) { _placeHolder = text; }
  const std::string& getPlaceHolder() const { return _placeHolder; }
  // 0 or less: no limit. Counted in UTF-8 characters.
  void setMaxLength(int length) { _maxLength = length; }
  int getMaxLength() const { return _maxLength; }
  bool isEditing() const { return _editing; }

  // Text input while editing (the keyboard's processing).
  void openKeyboard();
  void closeKeyboard();
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // The return key: ends editing, then reports the return.
  void sendReturn() override;
  // Another input took the keyboard, or a click landed elsewhere: editing ends.
  void didDetachWithIME() override { closeKeyboard(); }
  bool containsPoint(const Vec2& worldPoint) const override { return isShownAt(worldPoint); }
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

  bool init() override;

 protected:
  void releaseUpEvent() override { openKeyboard(); }

 private:
  template <class F>
  void notify(F&& call);
  EditBoxDelegate* _delegate = nullptr;
  Ref* _delegateRef = nullptr;  // the delegate as an engine object, retained; null for others
  std::string _text;
  std::string _placeHolder;
  int _maxLength = 0;
  bool _editing = false;
  InputText _shown;
};

}  // namespace ui
}  // namespace engine2d
