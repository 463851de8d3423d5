#include "engine/renderer/Label.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/renderer/FontFace.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {
namespace {

std::u32string decodeUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t code = 0;
    if (c < 0x80) code = c;
    else if ((c & 0xe0) == 0xc0) { code = c & 0x1f; extra = 1; }
    else if ((c & 0xf0) == 0xe0) { code = c & 0x0f; extra = 2; }
    else if ((c & 0xf8) == 0xf0) { code = c & 0x07; extra = 3; }
    else { ++i; continue; }  // a stray continuation byte
    if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) break;  // cut short at the end
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xc0) != 0x80) { ok = false; break; }
      code = (code << 6) | (cc & 0x3f);
    }
    i += ok ? static_cast<std::size_t>(extra) + 1 : 1;
    if (ok) out.push_back(code);
  }
  return out;
}

// Characters that are drawn from another font when the label's font lacks them: not the
// control characters, which no font draws.
bool fallsBack(char32_t c) { return c > 0x20 && !(c >= 0x7f && c < 0xa0); }

}  // namespace

// Glyph bitmaps of one face at one size, with the glyphs of the fallback fonts that drew the
// characters the face lacks, in alpha textures (pages). The first page starts small and doubles
// as glyphs fill it, up to kPageSide, so what a font, size and outline keep follows the
// characters drawn; after that a full page stays as it is and the glyphs go on in a new page, so
// no glyph is ever copied or uploaded again. A label makes room for its new characters before it
// places them (reserve), with as much again to spare, so text that keeps bringing new characters
// grows the first page once in a frame at most, ahead of need. Only the rows glyphs changed are
// uploaded.
class FontAtlas {
 public:
  struct Glyph {
    bool present = false;     // drawn (has pixels)
    float advance = 0.f;
    int left = 0, top = 0, width = 0, height = 0;
    int page = 0, x = 0, y = 0;  // in the atlas, pixels
    // The outline's bitmap, when the atlas has an outline.
    int oLeft = 0, oTop = 0, oWidth = 0, oHeight = 0;
    int oPage = 0, ox = 0, oy = 0;
  };
  static constexpr int kFirstSide = 64;
  static constexpr int kPageSide = 512;
  static constexpr int kMaxSide = 2048;
  // As many pixels in all as one texture of the largest side.
  static constexpr long kMaxPixels = static_cast<long>(kMaxSide) * kMaxSide;

  static std::shared_ptr<FontAtlas> get(const std::string& path, int size, int outline) {
    static std::map<std::pair<FontFace*, std::pair<int, int>>, std::weak_ptr<FontAtlas>> atlases;
    static std::size_t pruneAt = 64;
    FileLookup where;
    std::shared_ptr<FontFace> font = FontFace::forName(path, &where);
    if (!font) return nullptr;
    const auto key = std::make_pair(font.get(), std::make_pair(size, outline));
    if (auto existing = atlases[key].lock()) return existing;
    auto atlas = std::shared_ptr<FontAtlas>(new FontAtlas());
    if (!atlas->open(std::move(font), path, where, size, outline)) return nullptr;
    if (atlases.size() >= pruneAt) {
      for (auto it = atlases.begin(); it != atlases.end();) it = it->second.expired() ? atlases.erase(it) : std::next(it);
      pruneAt = 2 * atlases.size() + 64;
    }
    atlases[key] = atlas;
    return atlas;
  }

  ~FontAtlas() {
    if (_stroker) FT_Stroker_Done(_stroker);
    for (Sized& s : _faces)
      if (s.size) FT_Done_Size(s.size);
    for (Page& page : _pages)
      if (page.texture) page.texture->release();
  }

  float ascender() const { return _ascender; }
  float lineHeight() const { return _lineHeight; }
  bool hasOutline() const { return _outline > 0; }
  // Changes when glyphs move (a page grew, or a new context started the atlas again).
  unsigned int generation() const { return _generation; }
  int side(int page) const { return _pages[static_cast<std::size_t>(page)].side; }
  std::size_t pageCount() const { return _pages.size(); }

  const Glyph& glyph(char32_t code) {
    checkContext();
    auto it = _glyphs.find(code);
    if (it != _glyphs.end()) return it->second;
    Glyph g;
    const Sized* source = &_faces.front();
    if (fallsBack(code) && !source->font->hasGlyph(code))
      if (const Sized* other = sizedFor(source->font->fallbackFor(code))) source = other;
    FT_Face face = source->font->face();
    // The face is shared by every size of the file: this atlas's size is made current first.
    FT_Activate_Size(source->size);
    // Outlines where the font has them: the mono bitmaps some fonts keep for small sizes
    // would not match the coverage of the other glyphs.
    const FT_Int32 flags = FT_LOAD_RENDER | (FT_IS_SCALABLE(face) ? FT_LOAD_NO_BITMAP : 0);
    if (FT_Load_Char(face, code, flags) == 0) {
      FT_GlyphSlot slot = face->glyph;
      g.advance = static_cast<float>(slot->advance.x) / 64.f;
      const FT_Bitmap& bm = slot->bitmap;
      if (bm.width > 0 && bm.rows > 0 &&
          (bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.pixel_mode == FT_PIXEL_MODE_MONO)) {
        if (place(static_cast<int>(bm.width), static_cast<int>(bm.rows), &g.page, &g.x, &g.y)) {
          copy(bm, g.page, g.x, g.y);
          g.present = true;
          g.left = slot->bitmap_left;
          g.top = slot->bitmap_top;
          g.width = static_cast<int>(bm.width);
          g.height = static_cast<int>(bm.rows);
        }
      }
      if (g.present && _stroker) renderOutline(face, code, flags, &g);
    }
    return _glyphs.emplace(code, g).first->second;
  }

  // Whether glyph(code) would have to make the glyph.
  bool lacks(char32_t code) const { return _glyphs.find(code) == _glyphs.end(); }

  // Room for `count` glyphs not yet made: while the last page may still grow and what is left in
  // it would not hold twice their estimated area, it grows once, to the smallest side that does
  // (at most the page side; a full page is followed by a new one as glyphs come).
  void reserve(std::size_t count) {
    checkContext();
    if (count == 0) return;
    FontFace::beginLoads();
    if (_full) return;
    Page& page = _pages.back();
    if (page.side >= pageLimit()) return;
    // A glyph's box at most: the size wide, a line high, the outline round it and a blank edge.
    const long cellW = _pixelSize + 2 * _outline + 1;
    const long cellH = static_cast<long>(std::ceil(_lineHeight)) + 2 * _outline + 1;
    const long need = 2 * static_cast<long>(count) * cellW * cellH * (_stroker ? 2 : 1);
    int side = page.side;
    while (side < pageLimit() && roomAt(page, side) < need) side *= 2;
    if (side != page.side) grow(side);
  }

  // Uploads what glyph() added to a page; the texture to draw it with.
  Texture2D* texture(int index) {
    checkContext();
    if (index < 0 || static_cast<std::size_t>(index) >= _pages.size()) return nullptr;
    Page& page = _pages[static_cast<std::size_t>(index)];
    if (page.dirtyTop < page.dirtyBottom && page.texture) {
      page.texture->updateWithData(page.pixels.get() + static_cast<std::size_t>(page.dirtyTop) * page.side, 0,
                                   page.dirtyTop, page.side, page.dirtyBottom - page.dirtyTop);
      page.dirtyTop = page.side;
      page.dirtyBottom = 0;
    }
    return page.texture;
  }

 private:
  // A face at this atlas's size.
  struct Sized {
    std::shared_ptr<FontFace> font;
    FT_Size size = nullptr;  // null: the face has no glyphs of this size
  };
  static constexpr std::size_t kMaxFaces = 8;

  // Zeroed pixels. calloc takes a large block zeroed from the system untouched, so a page pays
  // only for the memory its glyphs write.
  struct FreePixels {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  using Pixels = std::unique_ptr<unsigned char, FreePixels>;
  static Pixels zeroedPixels(int side) {
    return Pixels(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(side) * side, 1)));
  }

  struct Page {
    Pixels pixels;
    int side = 0;
    Texture2D* texture = nullptr;  // owned
    int shelfX = 0, shelfY = 0, shelfH = 0;
    int dirtyTop = 0, dirtyBottom = 0;  // rows added since the last upload
    // The rows that hold glyphs (the shelves so far, with the row under the last).
    int rowsInUse() const { return std::min(side, shelfY + shelfH + 1); }
  };

  FontAtlas() = default;

  bool open(std::shared_ptr<FontFace> font, const std::string& path, const FileLookup& where, int size, int outline) {
    _pixelSize = size;
    _faces.reserve(kMaxFaces);  // sizedFor hands out pointers into it
    if (!sizedFor(font) || !_faces.front().size) {
      reportAssetFailure("font", path, where, AssetFault::CannotDecode, "no glyphs of size " + std::to_string(size));
      return false;
    }
    const FT_Size_Metrics& metrics = _faces.front().size->metrics;
    _ascender = static_cast<float>(metrics.ascender) / 64.f;
    _lineHeight = static_cast<float>(metrics.height) / 64.f;
    _outline = outline;
    if (outline > 0 && FT_Stroker_New(FontFace::library(), &_stroker) == 0)
      FT_Stroker_Set(_stroker, outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    return reset();
  }

  // The face at this atlas's size, made on first use; null when there is no face or it has no
  // glyphs of this size (a fallback that cannot serve is then not asked again).
  const Sized* sizedFor(const std::shared_ptr<FontFace>& font) {
    if (!font) return nullptr;
    for (const Sized& s : _faces)
      if (s.font == font) return s.size ? &s : nullptr;
    if (_faces.size() >= kMaxFaces) return nullptr;
    Sized s;
    s.font = font;
    FT_Face face = font->face();
    if (FT_New_Size(face, &s.size) != 0) {
      s.size = nullptr;
    } else if (FT_Activate_Size(s.size) != 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(_pixelSize)) != 0) {
      FT_Done_Size(s.size);
      s.size = nullptr;
    }
    _faces.push_back(std::move(s));
    return _faces.back().size ? &_faces.back() : nullptr;
  }

  int pageLimit() const { return std::min(kPageSide, _maxSide); }

  // One empty page of the first side.
  bool reset() {
    _maxSide = std::min(kMaxSide, std::max(kFirstSide, GL::maxTextureSize()));
    for (Page& page : _pages)
      if (page.texture) page.texture->autorelease();
    _pages.clear();
    _pixelsInPages = 0;
    _full = false;
    _textureGeneration = GL::contextGeneration();
    return addPage(kFirstSide);
  }

  // A new texture of the page's pixels as they are, uploading the rows in use (the rest are
  // written before they are drawn from). One that queued draws this frame still name is let go at
  // the end of the frame, not under them.
  static bool makeTexture(Page& page) {
    auto* texture = new Texture2D();
    const Size size(static_cast<float>(page.side), static_cast<float>(page.side));
    if (!texture->initEmpty(Texture2D::PixelFormat::A8, page.side, page.side, size) ||
        !texture->updateWithData(page.pixels.get(), 0, 0, page.side, std::max(1, page.rowsInUse()))) {
      texture->release();
      return false;
    }
    if (page.texture) page.texture->autorelease();
    page.texture = texture;
    page.dirtyTop = page.side;
    page.dirtyBottom = 0;
    return true;
  }

  bool addPage(int side) {
    if (_pixelsInPages + static_cast<long>(side) * side > kMaxPixels) return false;
    Page page;
    page.side = side;
    page.pixels = zeroedPixels(side);
    if (!page.pixels || !makeTexture(page)) return false;
    _pixelsInPages += static_cast<long>(side) * side;
    _pages.push_back(std::move(page));
    return true;
  }

  // A new context has none of the old glyphs: start the atlas again.
  void checkContext() {
    if (_textureGeneration == GL::contextGeneration()) return;
    _glyphs.clear();
    ++_generation;
    reset();
  }

  // The area left in a page at a side: below the current shelf, and the current shelf's free end.
  static long roomAt(const Page& page, int side) {
    return static_cast<long>(side - std::min(side, page.shelfY + page.shelfH + 1)) * side +
           static_cast<long>(side - std::min(side, page.shelfX)) * page.shelfH;
  }

  // The last page at a larger side (twice its side by default), the glyphs where they were;
  // labels lay out again for the new coordinates.
  bool grow(int side = 0) {
    Page& page = _pages.back();
    if (side == 0) side = page.side * 2;
    if (side <= page.side || side > pageLimit()) return false;
    const long more = static_cast<long>(side) * side - static_cast<long>(page.side) * page.side;
    if (_pixelsInPages + more > kMaxPixels) return false;
    Pixels pixels = zeroedPixels(side);
    if (!pixels) return false;
    const int rows = page.rowsInUse();
    for (int row = 0; row < rows; ++row)
      std::copy_n(page.pixels.get() + static_cast<std::size_t>(row) * page.side, page.side,
                  pixels.get() + static_cast<std::size_t>(row) * side);
    const int oldSide = page.side;
    Pixels old = std::move(page.pixels);
    page.pixels = std::move(pixels);
    page.side = side;
    if (!makeTexture(page)) {
      page.pixels = std::move(old);
      page.side = oldSide;
      return false;
    }
    _pixelsInPages += more;
    ++_generation;
    return true;
  }

  bool place(int w, int h, int* pageOut, int* x, int* y) {
    if (w + 2 > _maxSide || h + 2 > _maxSide) return false;
    for (;;) {
      Page& page = _pages.back();
      int shelfX = page.shelfX, shelfY = page.shelfY, shelfH = page.shelfH;
      if (shelfX + w + 1 > page.side) {
        shelfY += shelfH + 1;
        shelfX = 0;
        shelfH = 0;
      }
      if (shelfX + w + 1 <= page.side && shelfY + h + 1 <= page.side) {
        *pageOut = static_cast<int>(_pages.size()) - 1;
        *x = shelfX + 1;
        *y = shelfY + 1;
        page.shelfX = shelfX + w + 1;
        page.shelfY = shelfY;
        page.shelfH = std::max(shelfH, h + 1);
        return true;
      }
      if (page.side < pageLimit() && w + 2 <= pageLimit() && h + 2 <= pageLimit() && grow()) continue;
      // A new page, larger than the others for a glyph that needs it.
      int side = pageLimit();
      while (side < w + 2 || side < h + 2) side *= 2;
      if (!addPage(side)) {
        if (!_full) log("Label: the glyph atlas is full; further characters are not drawn");
        _full = true;
        return false;
      }
    }
  }

  void copy(const FT_Bitmap& bm, int index, int x, int y) {
    Page& page = _pages[static_cast<std::size_t>(index)];
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
      unsigned char* dst = page.pixels.get() + static_cast<std::size_t>(y + static_cast<int>(row)) * page.side + x;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        for (unsigned col = 0; col < bm.width; ++col) dst[col] = (src[col / 8] & (0x80 >> (col % 8))) ? 255 : 0;
      } else {
        std::copy_n(src, bm.width, dst);
      }
    }
    // With the blank row on each side: the texture holds nothing defined until it is uploaded.
    page.dirtyTop = std::min(page.dirtyTop, y - 1);
    page.dirtyBottom = std::min(page.side, std::max(page.dirtyBottom, y + static_cast<int>(bm.rows) + 1));
  }

  void renderOutline(FT_Face face, char32_t code, FT_Int32 flags, Glyph* g) {
    if (FT_Load_Char(face, code, (flags & ~FT_LOAD_RENDER) | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      return;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) return;
    if (FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1) == 0 &&
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
      auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
      const FT_Bitmap& bm = bitmapGlyph->bitmap;
      if (bm.width > 0 && bm.rows > 0 &&
          place(static_cast<int>(bm.width), static_cast<int>(bm.rows), &g->oPage, &g->ox, &g->oy)) {
        copy(bm, g->oPage, g->ox, g->oy);
        g->oLeft = bitmapGlyph->left;
        g->oTop = bitmapGlyph->top;
        g->oWidth = static_cast<int>(bm.width);
        g->oHeight = static_cast<int>(bm.rows);
      }
    }
    FT_Done_Glyph(glyph);
  }

  // The label's face first, then the fallback faces it drew from; each keeps its face open.
  std::vector<Sized> _faces;
  int _pixelSize = 0;
  FT_Stroker _stroker = nullptr;
  int _outline = 0;
  float _ascender = 0.f, _lineHeight = 0.f;
  std::unordered_map<char32_t, Glyph> _glyphs;
  std::vector<Page> _pages;  // glyphs go into the last
  long _pixelsInPages = 0;
  int _maxSide = kMaxSide;
  unsigned int _textureGeneration = 0;
  unsigned int _generation = 0;
  bool _full = false;
};

namespace {

bool inCollection(char32_t c, GlyphCollection collection, const std::u32string& custom) {
  switch (collection) {
    case GlyphCollection::NEHE: return c >= 32 && c <= 126;
    case GlyphCollection::ASCII: return c >= 32 && c <= 255;
    case GlyphCollection::CUSTOM: return custom.find(c) != std::u32string::npos;
    default: return true;
  }
}

}  // namespace

Label::Label() {
  _anchorPoint = Vec2(0.5f, 0.5f);
  setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_NORMAL));
}

Label::~Label() = default;

Label* Label::createWithTTF(const TTFConfig& config, const std::string& text, TextHAlignment hAlignment,
                            int maxLineWidth) {
  auto* label = new Label();
  label->_hAlignment = hAlignment;
  label->_maxLineWidth = static_cast<float>(std::max(0, maxLineWidth));
  label->_text = text;
  if (!label->setTTFConfig(config)) {
    label->release();
    return nullptr;
  }
  label->autorelease();
  return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
  auto* label = new Label();
  label->_hAlignment = hAlignment;
  label->_vAlignment = vAlignment;
  label->_dimensions = dimensions;
  label->_text = text;
  if (!label->setTTFConfig(TTFConfig(fontFilePath, fontSize))) {
    label->release();
    return nullptr;
  }
  label->autorelease();
  return label;
}

bool Label::setTTFConfig(const TTFConfig& config) {
  if (!(config.fontSize > 0.f) || config.fontSize > 1024.f) {
    log("Label: font size %g cannot be used", static_cast<double>(config.fontSize));
    return false;
  }
  const int outline = std::clamp(config.outlineSize, 0, 64);
  auto atlas = FontAtlas::get(config.fontFilePath, static_cast<int>(std::lround(config.fontSize)), outline);
  if (!atlas) return false;
  _atlas = atlas;
  _config = config;
  _config.outlineSize = outline;
  _customGlyphs = (config.glyphs == GlyphCollection::CUSTOM && config.customGlyphs) ? config.customGlyphs : "";
  _config.customGlyphs = _customGlyphs.empty() ? nullptr : _customGlyphs.c_str();
  updateContent();
  return true;
}

void Label::setString(const std::string& text) {
  if (text == _text) return;
  _text = text;
  updateContent();
}

void Label::setMaxLineWidth(float width) {
  _maxLineWidth = width > 0.f ? width : 0.f;
  updateContent();
}

void Label::setDimensions(float width, float height) {
  _dimensions = Size(std::max(0.f, width), std::max(0.f, height));
  updateContent();
}

void Label::setTextColor(const Color4B& color) {
  _textColor = color;
  updateColors();
}

void Label::enableOutline(const Color4B& color, int outlineSize) {
  _outlineColor = color;
  if (outlineSize >= 0 && outlineSize != _config.outlineSize) {
    TTFConfig config = _config;
    config.outlineSize = outlineSize;
    config.customGlyphs = _customGlyphs.empty() ? nullptr : _customGlyphs.c_str();
    const std::string keep = _customGlyphs;
    setTTFConfig(config);
  }
  updateColors();
}

void Label::setColor(const Color3B& color) {
  Node::setColor(color);
  updateColors();
}

void Label::setOpacity(uint8_t opacity) {
  Node::setOpacity(opacity);
  updateColors();
}

void Label::updateColors() {
  auto mix = [this](const Color4B& c) {
    return Color4B(static_cast<uint8_t>(c.r * _color.r / 255), static_cast<uint8_t>(c.g * _color.g / 255),
                   static_cast<uint8_t>(c.b * _color.b / 255), static_cast<uint8_t>(c.a * _opacity / 255));
  };
  const Color4B fill = mix(_textColor), outline = mix(_outlineColor);
  for (std::size_t i = 0; i < _verts.size(); ++i) _verts[i].colors = _isOutlineVertex[i] ? outline : fill;
}

void Label::updateContent() {
  _verts.clear();
  _indices.clear();
  _isOutlineVertex.clear();
  if (!_atlas) return;
  FontAtlas& atlas = *_atlas;
  const std::u32string text = decodeUtf8(_text);
  const std::u32string custom = decodeUtf8(_customGlyphs);
  const float limit = _maxLineWidth > 0.f ? _maxLineWidth : _dimensions.width;
  {
    std::unordered_set<char32_t> missing;
    for (char32_t c : text)
      if (c != U'\n' && (c == U' ' || inCollection(c, _config.glyphs, custom)) && atlas.lacks(c)) missing.insert(c);
    atlas.reserve(missing.size());
  }

  // Lines of characters; widths are the sum of advances.
  std::vector<std::u32string> lines;
  std::u32string line, word;
  float lineWidth = 0.f, wordWidth = 0.f;
  auto advanceOf = [&](char32_t c) {
    if (c != U' ' && !inCollection(c, _config.glyphs, custom)) return 0.f;
    return atlas.glyph(c).advance;
  };
  auto endLine = [&] {
    while (!line.empty() && line.back() == U' ') line.pop_back();
    lines.push_back(line);
    line.clear();
    lineWidth = 0.f;
  };
  auto flushWord = [&] {
    if (limit > 0.f && lineWidth > 0.f && lineWidth + wordWidth > limit) endLine();
    for (char32_t c : word) {
      const float a = advanceOf(c);
      // A word wider than the line is cut between characters.
      if (limit > 0.f && lineWidth > 0.f && lineWidth + a > limit) endLine();
      line.push_back(c);
      lineWidth += a;
    }
    word.clear();
    wordWidth = 0.f;
  };
  for (char32_t c : text) {
    if (c == U'\n') {
      flushWord();
      endLine();
    } else if (c == U' ') {
      flushWord();
      if (!(limit > 0.f && lineWidth == 0.f && !lines.empty())) {
        line.push_back(c);
        lineWidth += advanceOf(c);
      }
    } else {
      word.push_back(c);
      wordWidth += advanceOf(c);
    }
  }
  flushWord();
  endLine();

  std::vector<float> widths;
  float widest = 0.f;
  for (const auto& l : lines) {
    float w = 0.f;
    for (char32_t c : l) w += advanceOf(c);
    widths.push_back(w);
    widest = std::max(widest, w);
  }
  _lineHeight = atlas.lineHeight();
  _lineCount = lines.size();
  const float textHeight = _lineHeight * static_cast<float>(lines.size());
  const float width = _dimensions.width > 0.f ? _dimensions.width : std::ceil(widest);
  const float height = _dimensions.height > 0.f ? _dimensions.height : std::ceil(textHeight);
  float top = height;
  if (_dimensions.height > 0.f) {
    if (_vAlignment == TextVAlignment::CENTER) top = (height + textHeight) / 2.f;
    else if (_vAlignment == TextVAlignment::BOTTOM) top = textHeight;
  }

  // A pass's quads, each with its page; drawn page by page (the order of quads of one pass and
  // colour does not change the picture).
  struct Quad {
    int page;
    V3F_C4B_T2F corners[4];
  };
  std::vector<Quad> quads;
  auto addQuad = [&quads, &atlas](int page, float x0, float y0, float x1, float y1, int px, int py, int pw, int ph) {
    const float side = static_cast<float>(atlas.side(page));
    const float u0 = static_cast<float>(px) / side, v0 = static_cast<float>(py) / side;
    const float u1 = static_cast<float>(px + pw) / side, v1 = static_cast<float>(py + ph) / side;
    Quad q;
    q.page = page;
    q.corners[0].vertices = Vec3(x0, y1, 0.f); q.corners[0].texCoords = {u0, v0};  // top-left
    q.corners[1].vertices = Vec3(x0, y0, 0.f); q.corners[1].texCoords = {u0, v1};  // bottom-left
    q.corners[2].vertices = Vec3(x1, y1, 0.f); q.corners[2].texCoords = {u1, v0};  // top-right
    q.corners[3].vertices = Vec3(x1, y0, 0.f); q.corners[3].texCoords = {u1, v1};  // bottom-right
    quads.push_back(q);
  };
  _runs.clear();
  // Outlines go under every fill, so they are laid out first. The glyphs are all in the atlas by
  // now (the widths above loaded them), so the pages' sides, which the coordinates divide by, hold.
  const unsigned int generation = atlas.generation();
  for (int pass = atlas.hasOutline() ? 0 : 1; pass < 2; ++pass) {
    quads.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      float x = 0.f;
      if (_hAlignment == TextHAlignment::CENTER) x = std::floor((width - widths[i]) / 2.f);
      else if (_hAlignment == TextHAlignment::RIGHT) x = width - widths[i];
      const float baseline = std::round(top - atlas.ascender() - _lineHeight * static_cast<float>(i));
      for (char32_t c : lines[i]) {
        if (c != U' ' && !inCollection(c, _config.glyphs, custom)) continue;
        const FontAtlas::Glyph& g = atlas.glyph(c);
        if (g.present) {
          if (pass == 0 && g.oWidth > 0) {
            const float x0 = x + static_cast<float>(g.oLeft), y1 = baseline + static_cast<float>(g.oTop);
            addQuad(g.oPage, x0, y1 - static_cast<float>(g.oHeight), x0 + static_cast<float>(g.oWidth), y1, g.ox, g.oy,
                    g.oWidth, g.oHeight);
          } else if (pass == 1) {
            const float x0 = x + static_cast<float>(g.left), y1 = baseline + static_cast<float>(g.top);
            addQuad(g.page, x0, y1 - static_cast<float>(g.height), x0 + static_cast<float>(g.width), y1, g.x, g.y,
                    g.width, g.height);
          }
        }
        x += g.advance;
      }
    }
    std::stable_sort(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) { return a.page < b.page; });
    for (const Quad& q : quads) {
      if (_verts.size() + 4 > 65535) break;
      const auto base = static_cast<unsigned short>(_verts.size());
      _verts.insert(_verts.end(), q.corners, q.corners + 4);
      for (int k = 0; k < 4; ++k) _isOutlineVertex.push_back(pass == 0);
      for (unsigned short i : {0, 1, 2, 3, 2, 1}) _indices.push_back(static_cast<unsigned short>(base + i));
      if (!_runs.empty() && _runs.back().page == q.page) ++_runs.back().quads;
      else _runs.push_back(Run{q.page, base / 4u, 1});
    }
  }
  if (atlas.generation() != generation) return updateContent();
  _layoutGeneration = atlas.generation();
  Node::setContentSize(Size(width, height));
  updateColors();
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  if (!_atlas || !_glProgramState) return;
  if (_layoutGeneration != _atlas->generation()) updateContent();
  if (_verts.empty()) return;
  // One command a page; the indices of every run are the first run's, counted from its own first
  // vertex.
  if (_commands.size() < _runs.size()) _commands.resize(_runs.size());
  for (std::size_t i = 0; i < _runs.size(); ++i) {
    const Run& run = _runs[i];
    Texture2D* texture = _atlas->texture(run.page);
    if (!texture || !texture->getName()) continue;
    TrianglesCommand::Triangles triangles;
    triangles.verts = _verts.data() + static_cast<std::size_t>(run.firstQuad) * 4;
    triangles.vertCount = run.quads * 4;
    triangles.indices = _indices.data();
    triangles.indexCount = run.quads * 6;
    _commands[i].init(_globalZOrder, texture->getName(), _glProgramState, BlendFunc::ALPHA_NON_PREMULTIPLIED,
                      triangles, transform, flags);
    renderer->addCommand(&_commands[i]);
  }
}

}  // namespace engine2d
