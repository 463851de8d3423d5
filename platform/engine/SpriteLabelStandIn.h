#pragma once
// Minimal sprite and label nodes for the menu items: they carry what menus observe (content
// size, text, visibility, colour) until the drawing engine gives the real classes. A sprite's
// size comes from its PNG file's header; a label's from its text and font size (system fonts:
// 0.6 of the size per character; character maps: the item size per character).
#include <string>

#include "engine/LabelText.h"
#include "engine/Node.h"

namespace engine2d {
// Their own namespace, so a program that also links the drawing engine's Sprite and Label
// keeps both.
namespace standin {

class Sprite : public Node {
 public:
  static Sprite* create();
  // Null when the file is missing or is no PNG image.
  static Sprite* create(const std::string& filename);
  const std::string& getFileName() const { return _fileName; }

 protected:
  Sprite() = default;
  std::string _fileName;
};

class Label : public Node, public LabelText {
 public:
  static Label* create();
  static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize);
  static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);

  void setString(const std::string& text) override;
  const std::string& getString() const override { return _text; }
  float getSystemFontSize() const { return _fontSize; }
  const std::string& getSystemFontName() const { return _fontName; }

 protected:
  Label() = default;
  void updateSize();
  std::string _text;
  std::string _fontName;
  float _fontSize = 12.f;
  bool _charMap = false;
  int _itemWidth = 0;
  int _itemHeight = 0;
  int _startChar = 0;
};

}  // namespace standin

using standin::Label;
using standin::Sprite;

}  // namespace engine2d
