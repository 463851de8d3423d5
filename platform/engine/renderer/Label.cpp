#include "engine/renderer/Label.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_SIZES_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {
namespace {

FT_Library library() {
  static FT_Library lib = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&lib) != 0) {
      log("Label: FreeType cannot start");
      lib = nullptr;
    }
  }
  return lib;
}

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

// FreeType reads the font through this, from the file opened once: a font collection is read
// where its tables are, never copied whole, so its size is no bound.
unsigned long readFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  const int fd = static_cast<int>(stream->descriptor.value);
  if (count == 0) return offset <= stream->size ? 0 : 1;  // a seek: nonzero refuses it
  unsigned long done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a file cut short meanwhile reads short: FreeType then refuses the glyph
    done += static_cast<unsigned long>(got);
  }
  return done;
}

// FreeType's own words for an error (this build of the library keeps none of its own).
std::string freetypeReason(FT_Error error) {
  struct Entry {
    int code;
    const char* text;
  };
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
  static const Entry entries[] =
#include FT_ERRORS_H
  for (const Entry* e = entries; e->text; ++e)
    if (e->code == FT_ERROR_BASE(error)) return std::string(e->text) + " (FreeType error " + std::to_string(error) + ")";
  return "FreeType error " + std::to_string(error);
}

}  // namespace

// One open font file. Every size and outline of the same file draws from this one face, each
// through a size object of its own.
class FontFace {
 public:
  // The face of the file a name resolves to, opened on first use; null (and the reason on
  // standard error) when it cannot be opened. `whereOut` gets the lookup, for a later report.
  static std::shared_ptr<FontFace> get(const std::string& asked, FileLookup* whereOut) {
    static std::map<std::string, std::weak_ptr<FontFace>> faces;
    *whereOut = FileUtils::getInstance()->lookUp(asked);
    const FileLookup& where = *whereOut;
    if (where.fullPath.empty() || !where.regular) {
      reportAssetFailure("font", asked, where, where.unfound());
      return nullptr;
    }
    if (auto existing = faces[where.fullPath].lock()) return existing;
    auto face = std::shared_ptr<FontFace>(new FontFace());
    AssetFault fault = AssetFault::CannotDecode;
    std::string detail;
    if (!face->open(where.fullPath, &fault, &detail)) {
      reportAssetFailure("font", asked, where, fault, detail);
      return nullptr;
    }
    faces[where.fullPath] = face;
    return face;
  }

  ~FontFace() {
    if (_face) FT_Done_Face(_face);
    if (_fd >= 0) ::close(_fd);
  }

  FT_Face face() const { return _face; }

 private:
  FontFace() = default;

  bool open(const std::string& fullPath, AssetFault* fault, std::string* detail) {
    FT_Library lib = library();
    if (!lib) {
      *detail = "FreeType cannot start";
      return false;
    }
    // A FIFO put in the font's place after the lookup neither blocks the open nor passes as a font.
    unsigned long long size = 0;
    _fd = FileUtils::openRegularFile(fullPath, &size, fault, detail);
    if (_fd < 0) return false;
    std::memset(&_stream, 0, sizeof _stream);
    _stream.descriptor.value = _fd;
    _stream.size = static_cast<unsigned long>(size);
    _stream.read = readFontFile;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &_stream;
    if (const FT_Error error = FT_Open_Face(lib, &args, 0, &_face)) {
      _face = nullptr;
      *detail = freetypeReason(error);
      return false;
    }
    if (FT_Select_Charmap(_face, FT_ENCODING_UNICODE) != 0) {
      *detail = "no Unicode character map";
      return false;
    }
    return true;
  }

  FT_StreamRec _stream;  // lives as long as the face that reads through it
  int _fd = -1;
  FT_Face _face = nullptr;
};

// Glyph bitmaps of one face at one size in one alpha texture.
class FontAtlas {
 public:
  struct Glyph {
    bool present = false;     // drawn (has pixels)
    float advance = 0.f;
    int left = 0, top = 0, width = 0, height = 0;
    float u0 = 0.f, v0 = 0.f, u1 = 0.f, v1 = 0.f;
    // The outline's bitmap, when the atlas has an outline.
    int oLeft = 0, oTop = 0, oWidth = 0, oHeight = 0;
    float ou0 = 0.f, ov0 = 0.f, ou1 = 0.f, ov1 = 0.f;
  };
  static constexpr int kSide = 1024;

  static std::shared_ptr<FontAtlas> get(const std::string& path, int size, int outline) {
    static std::map<std::pair<FontFace*, std::pair<int, int>>, std::weak_ptr<FontAtlas>> atlases;
    FileLookup where;
    std::shared_ptr<FontFace> font = FontFace::get(path, &where);
    if (!font) return nullptr;
    const auto key = std::make_pair(font.get(), std::make_pair(size, outline));
    if (auto existing = atlases[key].lock()) return existing;
    auto atlas = std::shared_ptr<FontAtlas>(new FontAtlas());
    if (!atlas->open(std::move(font), path, where, size, outline)) return nullptr;
    atlases[key] = atlas;
    return atlas;
  }

  ~FontAtlas() {
    if (_stroker) FT_Stroker_Done(_stroker);
    if (_size) FT_Done_Size(_size);
    if (_texture) _texture->release();
  }

  float ascender() const { return _ascender; }
  float lineHeight() const { return _lineHeight; }
  bool hasOutline() const { return _outline > 0; }
  unsigned int generation() const { return _generation; }

  const Glyph& glyph(char32_t code) {
    checkContext();
    auto it = _glyphs.find(code);
    if (it != _glyphs.end()) return it->second;
    Glyph g;
    // The face is shared by every size of the file: this atlas's size is made current first.
    FT_Activate_Size(_size);
    if (FT_Load_Char(_face, code, FT_LOAD_RENDER) == 0) {
      FT_GlyphSlot slot = _face->glyph;
      g.advance = static_cast<float>(slot->advance.x) / 64.f;
      const FT_Bitmap& bm = slot->bitmap;
      if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        int x = 0, y = 0;
        if (place(static_cast<int>(bm.width), static_cast<int>(bm.rows), &x, &y)) {
          copy(bm, x, y);
          g.present = true;
          g.left = slot->bitmap_left;
          g.top = slot->bitmap_top;
          g.width = static_cast<int>(bm.width);
          g.height = static_cast<int>(bm.rows);
          g.u0 = static_cast<float>(x) / kSide;
          g.v0 = static_cast<float>(y) / kSide;
          g.u1 = static_cast<float>(x + g.width) / kSide;
          g.v1 = static_cast<float>(y + g.height) / kSide;
        }
      }
      if (g.present && _stroker) renderOutline(code, &g);
    }
    return _glyphs.emplace(code, g).first->second;
  }

  // Uploads what glyph() added; the texture to draw with.
  Texture2D* texture() {
    checkContext();
    if (_dirty && _texture) {
      _texture->updateWithData(_pixels.data(), 0, 0, kSide, kSide);
      _dirty = false;
    }
    return _texture;
  }

 private:
  FontAtlas() = default;

  bool open(std::shared_ptr<FontFace> font, const std::string& path, const FileLookup& where, int size, int outline) {
    _font = std::move(font);
    _face = _font->face();
    if (FT_New_Size(_face, &_size) != 0) {
      _size = nullptr;
      return false;
    }
    if (FT_Activate_Size(_size) != 0 || FT_Set_Pixel_Sizes(_face, 0, static_cast<FT_UInt>(size)) != 0) {
      reportAssetFailure("font", path, where, AssetFault::CannotDecode,
                         "no glyphs of size " + std::to_string(size));
      return false;
    }
    _ascender = static_cast<float>(_size->metrics.ascender) / 64.f;
    _lineHeight = static_cast<float>(_size->metrics.height) / 64.f;
    _outline = outline;
    if (outline > 0 && FT_Stroker_New(library(), &_stroker) == 0)
      FT_Stroker_Set(_stroker, outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    _pixels.assign(static_cast<std::size_t>(kSide) * kSide, 0);
    return makeTexture();
  }

  bool makeTexture() {
    if (_texture) _texture->release();
    _texture = new Texture2D();
    if (!_texture->initWithData(_pixels.data(), _pixels.size(), Texture2D::PixelFormat::A8, kSide, kSide,
                                Size(kSide, kSide))) {
      _texture->release();
      _texture = nullptr;
      return false;
    }
    _textureGeneration = GL::contextGeneration();
    return true;
  }

  // A new context has none of the old glyphs: start the atlas again.
  void checkContext() {
    if (_textureGeneration == GL::contextGeneration()) return;
    _glyphs.clear();
    std::fill(_pixels.begin(), _pixels.end(), 0);
    _shelfX = _shelfY = _shelfH = 0;
    ++_generation;
    makeTexture();
  }

  bool place(int w, int h, int* x, int* y) {
    if (w + 2 > kSide || h + 2 > kSide) return false;
    if (_shelfX + w + 1 > kSide) {
      _shelfY += _shelfH + 1;
      _shelfX = 0;
      _shelfH = 0;
    }
    if (_shelfY + h + 1 > kSide) {
      if (!_full) log("Label: the glyph atlas is full; further characters are not drawn");
      _full = true;
      return false;
    }
    *x = _shelfX + 1;
    *y = _shelfY + 1;
    _shelfX += w + 1;
    _shelfH = std::max(_shelfH, h + 1);
    return true;
  }

  void copy(const FT_Bitmap& bm, int x, int y) {
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
      std::copy_n(src, bm.width, _pixels.data() + static_cast<std::size_t>(y + static_cast<int>(row)) * kSide + x);
    }
    _dirty = true;
  }

  void renderOutline(char32_t code, Glyph* g) {
    if (FT_Load_Char(_face, code, FT_LOAD_NO_BITMAP) != 0 || _face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(_face->glyph, &glyph) != 0) return;
    if (FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1) == 0 &&
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
      auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
      const FT_Bitmap& bm = bitmapGlyph->bitmap;
      int x = 0, y = 0;
      if (bm.width > 0 && bm.rows > 0 && place(static_cast<int>(bm.width), static_cast<int>(bm.rows), &x, &y)) {
        copy(bm, x, y);
        g->oLeft = bitmapGlyph->left;
        g->oTop = bitmapGlyph->top;
        g->oWidth = static_cast<int>(bm.width);
        g->oHeight = static_cast<int>(bm.rows);
        g->ou0 = static_cast<float>(x) / kSide;
        g->ov0 = static_cast<float>(y) / kSide;
        g->ou1 = static_cast<float>(x + g->oWidth) / kSide;
        g->ov1 = static_cast<float>(y + g->oHeight) / kSide;
      }
    }
    FT_Done_Glyph(glyph);
  }

  std::shared_ptr<FontFace> _font;  // kept while this atlas's size object lives
  FT_Face _face = nullptr;
  FT_Size _size = nullptr;
  FT_Stroker _stroker = nullptr;
  int _outline = 0;
  float _ascender = 0.f, _lineHeight = 0.f;
  std::unordered_map<char32_t, Glyph> _glyphs;
  std::vector<unsigned char> _pixels;
  Texture2D* _texture = nullptr;
  unsigned int _textureGeneration = 0;
  unsigned int _generation = 0;
  int _shelfX = 0, _shelfY = 0, _shelfH = 0;
  bool _dirty = false;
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

  auto addQuad = [this](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, bool outline) {
    if (_verts.size() + 4 > 65535) return;
    const auto base = static_cast<unsigned short>(_verts.size());
    V3F_C4B_T2F v;
    v.vertices = Vec3(x0, y1, 0.f); v.texCoords = {u0, v0}; _verts.push_back(v);  // top-left
    v.vertices = Vec3(x0, y0, 0.f); v.texCoords = {u0, v1}; _verts.push_back(v);  // bottom-left
    v.vertices = Vec3(x1, y1, 0.f); v.texCoords = {u1, v0}; _verts.push_back(v);  // top-right
    v.vertices = Vec3(x1, y0, 0.f); v.texCoords = {u1, v1}; _verts.push_back(v);  // bottom-right
    for (int k = 0; k < 4; ++k) _isOutlineVertex.push_back(outline);
    for (unsigned short i : {0, 1, 2, 3, 2, 1}) _indices.push_back(static_cast<unsigned short>(base + i));
  };
  // Outlines go under every fill, so they are laid out first.
  for (int pass = atlas.hasOutline() ? 0 : 1; pass < 2; ++pass) {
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
            addQuad(x0, y1 - static_cast<float>(g.oHeight), x0 + static_cast<float>(g.oWidth), y1, g.ou0, g.ov0, g.ou1,
                    g.ov1, true);
          } else if (pass == 1) {
            const float x0 = x + static_cast<float>(g.left), y1 = baseline + static_cast<float>(g.top);
            addQuad(x0, y1 - static_cast<float>(g.height), x0 + static_cast<float>(g.width), y1, g.u0, g.v0, g.u1, g.v1,
                    false);
          }
        }
        x += g.advance;
      }
    }
  }
  _layoutGeneration = atlas.generation();
  Node::setContentSize(Size(width, height));
  updateColors();
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  if (!_atlas || !_glProgramState) return;
  if (_layoutGeneration != _atlas->generation()) updateContent();
  if (_verts.empty()) return;
  Texture2D* texture = _atlas->texture();
  if (!texture || !texture->getName()) return;
  TrianglesCommand::Triangles triangles;
  triangles.verts = _verts.data();
  triangles.vertCount = static_cast<unsigned int>(_verts.size());
  triangles.indices = _indices.data();
  triangles.indexCount = static_cast<unsigned int>(_indices.size());
  _command.init(_globalZOrder, texture->getName(), _glProgramState, BlendFunc::ALPHA_NON_PREMULTIPLIED, triangles,
                transform, flags);
  renderer->addCommand(&_command);
}

}  // namespace engine2d
