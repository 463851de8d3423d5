#pragma once
// Keyboard text input: at most one text input (an edit box, a text field) is attached at a time;
// the window hands it the characters typed, Backspace and Return. Attaching another detaches the
// one before it, which is told so; so does a click (a touch beginning) anywhere but on it.
#include <string>

#include "engine/Types.h"

namespace engine2d {

class Ref;

class TextInputDelegate {
 public:
  virtual void insertText(const std::string& utf8) = 0;
  virtual void deleteBackward() = 0;
  virtual void sendReturn() = 0;
  // The keyboard was taken from it: another input was attached, or a click landed elsewhere.
  virtual void didDetachWithIME() = 0;
  // Whether a click at this point (world space) lands on the input as it is shown.
  virtual bool containsPoint(const Vec2& worldPoint) const = 0;

 protected:
  ~TextInputDelegate() = default;
};

class TextInput {
 public:
  // `self` is the delegate as an engine object: it is kept alive for the length of each call
  // into it, so it may be removed by what it reports.
  static void attach(TextInputDelegate* delegate, Ref* self);
  // Only the attached delegate is detached; it is not told.
  static void detach(TextInputDelegate* delegate);
  static TextInputDelegate* attached();
  // A touch beginning at a point (world space): the attached input is detached and told so,
  // unless the point lands on it.
  static void pressAt(const Vec2& worldPoint);

  // The window's input; nothing happens while no delegate is attached.
  static void insertText(const std::string& utf8);
  static void insertCodePoint(unsigned int codePoint);
  static void deleteBackward();
  static void sendReturn();
};

}  // namespace engine2d
