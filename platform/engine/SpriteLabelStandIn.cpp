#include "engine/SpriteLabelStandIn.h"

#include "engine/Data.h"
#include "engine/FileUtils.h"

namespace engine2d {
namespace standin {

namespace {
// Width and height from a PNG file's IHDR chunk (big-endian, bytes 16 to 23).
bool pngSize(const Data& data, Size* size) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Eight signature bytes, a four-byte length and a four-byte chunk type come first, so width and
  // height need at least 24 bytes.
  if (data.getSize() < 24) return false;
  const unsigned char* bytes = data.getBytes();
  for (int i = 0; i < 8; ++i)
    if (bytes[i] != signature[i]) return false;
  // Reads a big-endian 32-bit word: bytes 00 00 01 E0 give 480.
  auto word = [bytes](int at) {
    return (static_cast<unsigned>(bytes[at]) << 24) | (static_cast<unsigned>(bytes[at + 1]) << 16) |
           (static_cast<unsigned>(bytes[at + 2]) << 8) | static_cast<unsigned>(bytes[at + 3]);
  };
  *size = Size(static_cast<float>(word(16)), static_cast<float>(word(20)));
  return true;
}
}  // namespace

Sprite* Sprite::create() {
  Sprite* sprite = new Sprite();
  sprite->_anchorPoint = Vec2(0.5f, 0.5f);
  sprite->autorelease();
  return sprite;
}

Sprite* Sprite::create(const std::string& filename) {
  Size size;
  // An empty name, or data that is too short or lacks the signature, returns null before any
  // sprite is allocated.
  if (filename.empty() || !pngSize(FileUtils::getInstance()->getDataFromFile(filename), &size)) return nullptr;
  Sprite* sprite = create();
  sprite->_fileName = filename;
  sprite->setContentSize(size);
  return sprite;
}

Label* Label::create() {
  Label* label = new Label();
  label->_anchorPoint = Vec2(0.5f, 0.5f);
  label->autorelease();
  return label;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize) {
  Label* label = create();
  label->_fontName = font;
  label->_fontSize = fontSize;
  label->setString(text);
  return label;
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap) {
  Label* label = create();
  label->_fontName = charMapFile;
  label->_charMap = true;
  label->_itemWidth = itemWidth;
  label->_itemHeight = itemHeight;
  label->_startChar = startCharMap;
  // With no text yet, the size is 0 wide and `itemHeight` high; `_startChar` does not affect the
  // size.
  label->updateSize();
  return label;
}

void Label::setString(const std::string& text) {
  _text = text;
  updateSize();
}

void Label::updateSize() {
  // Counts bytes, not characters, so each byte of a multibyte UTF-8 character adds a full width.
  const float count = static_cast<float>(_text.size());
  if (_charMap) {
    setContentSize(Size(count * static_cast<float>(_itemWidth), static_cast<float>(_itemHeight)));
  } else {
    // Example: "Play" at size 20 is 4 × 20 × 0.6 = 48 wide and 20 high; empty text gives 0 by 0.
    setContentSize(Size(count * _fontSize * 0.6f, _text.empty() ? 0.f : _fontSize));
  }
}

}  // namespace standin
}  // namespace engine2d
