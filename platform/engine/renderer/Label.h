#pragma once
// Text drawn from TrueType fonts through FreeType. Glyphs are rendered once per (font file,
// size, outline) into a shared alpha atlas, so labels of one font draw in one GL call (one a page
// of the atlas, once thousands of its glyphs are drawn); a character the font lacks comes from a
// system font that has it (FontFace.h). Lines break at "\n" and, with a maximum line width (or
// a dimensions width), at spaces (a word longer than the line is cut between characters). Lines
// align left, centre or right in the label's width; with a dimensions height the block aligns
// top, centre or bottom.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/LabelText.h"
#include "engine/Math3D.h"
#include "engine/Node.h"
#include "engine/renderer/Renderer.h"

namespace engine2d {

class FontAtlas;

enum class GlyphCollection { DYNAMIC, NEHE, ASCII, CUSTOM };

// TrueType settings. customGlyphs counts only with GlyphCollection::CUSTOM: then only its
// characters are drawn. distanceFieldEnabled is kept for callers; glyphs are always drawn
// as plain coverage.
struct _ttfConfig {
  std::string fontFilePath;
  float fontSize;
  GlyphCollection glyphs;
  const char* customGlyphs;
  bool distanceFieldEnabled;
  int outlineSize;

  _ttfConfig(const std::string& filePath = "", float size = 12, GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
             const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
      : fontFilePath(filePath), fontSize(size), glyphs(glyphCollection), customGlyphs(customGlyphCollection),
        distanceFieldEnabled(useDistanceField), outlineSize(outline) {}
};
using TTFConfig = _ttfConfig;

class Label : public Node, public LabelText {
 public:
  // Null (and a log line) when the font cannot be opened or the size is not positive.
  static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                              TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);
  static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                              const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                              TextVAlignment vAlignment = TextVAlignment::TOP);

  // False (the label keeps its font) when the font cannot be used.
  virtual bool setTTFConfig(const TTFConfig& ttfConfig);
  const TTFConfig& getTTFConfig() const { return _config; }
  // The custom glyph text, kept by the label (the configuration's pointer need not outlive
  // the call).
  const std::string& getCustomGlyphs() const { return _customGlyphs; }

  void setString(const std::string& text) override;
  const std::string& getString() const override { return _text; }
  void setAlignment(TextHAlignment h) { _hAlignment = h; updateContent(); }
  void setAlignment(TextHAlignment h, TextVAlignment v) { _hAlignment = h; _vAlignment = v; updateContent(); }
  void setHorizontalAlignment(TextHAlignment h) { setAlignment(h); }
  void setVerticalAlignment(TextVAlignment v) { _vAlignment = v; updateContent(); }
  TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
  TextVAlignment getVerticalAlignment() const { return _vAlignment; }
  // 0: no limit.
  void setMaxLineWidth(float width);
  float getMaxLineWidth() const { return _maxLineWidth; }
  // Zero: the text's own size.
  void setDimensions(float width, float height);
  const Size& getDimensions() const { return _dimensions; }
  void setTextColor(const Color4B& color);
  const Color4B& getTextColor() const { return _textColor; }
  // Outline colour; the outline's width comes from the configuration's outlineSize (or the
  // size given here, which reconfigures the font).
  void enableOutline(const Color4B& color, int outlineSize = -1);
  int getStringNumLines() const { return static_cast<int>(_lineCount); }
  float getLineHeight() const { return _lineHeight; }

  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  Label();
  ~Label() override;
  void updateContent();
  void updateColors();

  TTFConfig _config;
  std::string _customGlyphs;
  std::shared_ptr<FontAtlas> _atlas;
  std::string _text;
  TextHAlignment _hAlignment = TextHAlignment::LEFT;
  TextVAlignment _vAlignment = TextVAlignment::TOP;
  float _maxLineWidth = 0.f;
  Size _dimensions;
  Color4B _textColor = Color4B::WHITE;
  Color4B _outlineColor = Color4B::BLACK;
  float _lineHeight = 0.f;
  std::size_t _lineCount = 0;
  // Quads: outline quads (when the font has an outline) first, then the fill quads.
  std::vector<V3F_C4B_T2F> _verts;
  std::vector<unsigned short> _indices;
  std::vector<bool> _isOutlineVertex;
  // Consecutive quads drawn from one page of the atlas.
  struct Run {
    int page;
    unsigned int firstQuad, quads;
  };
  std::vector<Run> _runs;
  unsigned int _layoutGeneration = 0;
  std::vector<TrianglesCommand> _commands;
};

}  // namespace engine2d
