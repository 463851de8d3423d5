#pragma once
// The text of a label node, whichever library draws it: menu items read and change their label's
// text through this without knowing the label's class.
#include <string>

namespace engine2d {

class LabelText {
 public:
  virtual void setString(const std::string& text) = 0;
  virtual const std::string& getString() const = 0;

 protected:
  ~LabelText() = default;
};

}  // namespace engine2d
