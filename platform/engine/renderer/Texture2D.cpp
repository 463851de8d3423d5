/*
 * Uploads pixels into GL textures. An image in another format is converted by widening every pixel
 * to four bytes and then packing it again. Raw data and empty storage both pass through the same
 * GL context and side checks and share one storage routine. Each texture records the context
 * generation it was made in. After that context is replaced, getName gives 0, the methods that
 * need a live name do nothing, and the old name is not deleted. The format that AUTO picks for
 * images with alpha is one setting shared by the whole process.
 */
#include "engine/renderer/Texture2D.h"

#include <GL/glew.h>

#include <vector>

#include "engine/Log.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {
namespace {
// This setting is shared by every texture, and the setter turns AUTO into RGBA8888.
Texture2D::PixelFormat g_defaultAlphaFormat = Texture2D::PixelFormat::RGBA8888;

using PF = Texture2D::PixelFormat;

// Every format to RGBA8888 and back; the texture's bytes are made from that form.
std::vector<unsigned char> toRGBA(const unsigned char* in, std::size_t count, PF format) {
  // count is in pixels, not bytes. An AI88 source of 2 pixels reads in[0..3] and gives 8 bytes.
  std::vector<unsigned char> out(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* p = out.data() + i * 4;
    switch (format) {
      case PF::I8: p[0] = p[1] = p[2] = in[i]; p[3] = 255; break;
      case PF::A8: p[0] = p[1] = p[2] = 255; p[3] = in[i]; break;
      case PF::AI88: p[0] = p[1] = p[2] = in[i * 2]; p[3] = in[i * 2 + 1]; break;
      case PF::RGB888: p[0] = in[i * 3]; p[1] = in[i * 3 + 1]; p[2] = in[i * 3 + 2]; p[3] = 255; break;
      default: p[0] = in[i * 4]; p[1] = in[i * 4 + 1]; p[2] = in[i * 4 + 2]; p[3] = in[i * 4 + 3]; break;
    }
  }
  return out;
}

std::vector<unsigned char> fromRGBA(const std::vector<unsigned char>& rgba, PF format) {
  const std::size_t count = rgba.size() / 4;
  std::vector<unsigned char> out;
  // Writes the low byte first, so the value 0xFC00 is stored as 0x00, 0xFC.
  auto put16 = [&out](unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
    switch (format) {
      case PF::RGB888: out.insert(out.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)}); break;
      case PF::BGRA8888: out.insert(out.end(), {static_cast<unsigned char>(b), static_cast<unsigned char>(g), static_cast<unsigned char>(r), static_cast<unsigned char>(a)}); break;
      case PF::A8: out.push_back(static_cast<unsigned char>(a)); break;
      // The weights sum to 1000, so the result stays within a byte: white gives 255 * 1000 / 1000
      // = 255.
      case PF::I8: out.push_back(static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000)); break;
      case PF::AI88:
        out.push_back(static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000));
        out.push_back(static_cast<unsigned char>(a));
        break;
      // With r=255, g=128, b=0 this gives (31<<11)|(32<<5)|0 = 0xFC00.
      case PF::RGB565: put16(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
      case PF::RGBA4444: put16(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4)); break;
      // Alpha keeps a single bit, which is opaque from 128 up.
      case PF::RGB5A1: put16(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >= 128 ? 1 : 0)); break;
      default: out.insert(out.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b), static_cast<unsigned char>(a)}); break;
    }
  }
  return out;
}

struct GLFormat {
  GLenum internal, format, type;
};

// Gives GL's internal format, pixel format and type. The 16-bit formats use the packed types that
// match the bit layouts written by fromRGBA, and RGBA8888 and AUTO fall to the default.
GLFormat glFormatFor(PF format) {
  switch (format) {
    case PF::BGRA8888: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
    case PF::RGB888: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
    case PF::RGB565: return {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case PF::RGBA4444: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
    case PF::RGB5A1: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
    case PF::A8: return {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE};
    case PF::I8: return {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case PF::AI88: return {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    default: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
  }
}
}  // namespace

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format) {
  g_defaultAlphaFormat = format == PixelFormat::AUTO ? PixelFormat::RGBA8888 : format;
}
Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat() { return g_defaultAlphaFormat; }

// initWithData uses this to work out the byte length it needs, so AUTO counts as 0 bits.
int Texture2D::getBitsPerPixelForFormat(PixelFormat format) {
  switch (format) {
    case PF::RGB888: return 24;
    case PF::RGB565: case PF::RGBA4444: case PF::RGB5A1: case PF::AI88: return 16;
    case PF::A8: case PF::I8: return 8;
    case PF::AUTO: return 0;
    default: return 32;
  }
}

const char* Texture2D::getStringForFormat() const {
  switch (_pixelFormat) {
    case PF::BGRA8888: return "BGRA8888";
    case PF::RGBA8888: return "RGBA8888";
    case PF::RGB888: return "RGB888";
    case PF::RGB565: return "RGB565";
    case PF::A8: return "A8";
    case PF::I8: return "I8";
    case PF::AI88: return "AI88";
    case PF::RGBA4444: return "RGBA4444";
    case PF::RGB5A1: return "RGB5A1";
    default: return "AUTO";
  }
}

Texture2D::Texture2D() = default;
Texture2D::~Texture2D() { releaseGL(); }

void Texture2D::releaseGL() {
  // The name is deleted only if it belongs to the current context. A name from an earlier context
  // is forgotten without any GL call.
  if (_name && _generation == GL::contextGeneration()) GL::deleteTexture(_name);
  _name = 0;
}

uint32_t Texture2D::getName() const { return _generation == GL::contextGeneration() ? _name : 0; }

bool Texture2D::initWithImage(Image* image, PixelFormat format) {
  // Refused before any GL work is done.
  if (!image || image->getDataLen() == 0) {
    log("Texture2D: no image to make a texture from");
    return false;
  }
  const PF source = image->getRenderFormat();
  PF target = format;
  // An explicit format wins. Under AUTO, images with alpha take the default alpha format and other
  // images keep their own, and the next line covers an image whose own format is AUTO.
  if (target == PF::AUTO) target = image->hasAlpha() ? g_defaultAlphaFormat : source;
  if (target == PF::AUTO) target = PF::RGBA8888;
  // The product is taken in size_t so that width times height is not computed in int.
  const std::size_t count = static_cast<std::size_t>(image->getWidth()) * static_cast<std::size_t>(image->getHeight());
  const Size size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
  bool ok;
  // Bytes already in the target format are uploaded unchanged. Any other format goes through
  // RGBA8888 first.
  if (target == source) {
    ok = initWithData(image->getData(), image->getDataLen(), target, image->getWidth(), image->getHeight(), size);
  } else {
    const std::vector<unsigned char> converted = fromRGBA(toRGBA(image->getData(), count, source), target);
    ok = initWithData(converted.data(), converted.size(), target, image->getWidth(), image->getHeight(), size);
  }
  // This must come after the init call, because makeStorage sets _premultiplied back to false.
  _premultiplied = image->hasPremultipliedAlpha();
  return ok;
}

// A GL context is there and takes a texture of this size (logged when not).
static bool glTakes(int wide, int high) {
  // The context is checked first, because the size limit is asked of it.
  if (!GL::ensureReady()) {
    log("Texture2D: no GL context");
    return false;
  }
  const int maxSide = GL::maxTextureSize();
  // Zero or negative sides are refused along with oversized ones.
  if (wide <= 0 || high <= 0 || wide > maxSide || high > maxSide) {
    log("Texture2D: %dx%d pixels refused (GL takes at most %d a side)", wide, high, maxSide);
    return false;
  }
  return true;
}

bool Texture2D::initWithData(const void* data, std::size_t length, PixelFormat format, int wide, int high,
                             const Size& contentSize) {
  if (format == PF::AUTO) format = PF::RGBA8888;
  if (!glTakes(wide, high)) return false;
  // The bits are multiplied before dividing by 8, so 3x2 RGB888 needs 3*2*24/8 = 18 bytes. Any
  // bytes beyond that are ignored.
  const std::size_t need = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high) *
                           static_cast<std::size_t>(getBitsPerPixelForFormat(format)) / 8;
  if (!data || length < need) {
    log("Texture2D: %zu bytes of pixels for a %dx%d texture that needs %zu", length, wide, high, need);
    return false;
  }
  return makeStorage(data, format, wide, high, contentSize);
}

bool Texture2D::initEmpty(PixelFormat format, int wide, int high, const Size& contentSize) {
  if (format == PF::AUTO) format = PF::RGBA8888;
  if (!glTakes(wide, high)) return false;
  return makeStorage(nullptr, format, wide, high, contentSize);
}

bool Texture2D::makeStorage(const void* data, PixelFormat format, int wide, int high, const Size& contentSize) {
  // The old name is released first, so a failed re-initialisation leaves the texture with no name
  // at all.
  releaseGL();
  GLuint name = 0;
  glGenTextures(1, &name);
  GL::bindTexture2D(name);
  // Rows are tightly packed: a 3-pixel RGB888 row is 9 bytes, which is not a multiple of the
  // default alignment of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLFormat f = glFormatFor(format);
  // Null data, as initEmpty passes, only allocates the storage.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), wide, high, 0, f.format, f.type, data);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The error is checked once, after all the calls. On error the new name is deleted and the
  // fields keep their earlier values, apart from _name, which is now 0.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    log("Texture2D: GL refused the texture (error 0x%04x)", error);
    GL::deleteTexture(name);
    return false;
  }
  _name = name;
  // The generation is recorded so that getName and releaseGL can later tell whether the name is
  // still valid.
  _generation = GL::contextGeneration();
  _pixelsWide = wide;
  _pixelsHigh = high;
  _contentSize = contentSize;
  _pixelFormat = format;
  _premultiplied = false;
  _hasMipmaps = false;
  return true;
}

bool Texture2D::updateWithData(const void* data, int x, int y, int width, int height) {
  // The rectangle must lie wholly inside the texture, and a texture with no live name is refused.
  if (!getName() || !data || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > _pixelsWide ||
      y + height > _pixelsHigh)
    return false;
  GL::bindTexture2D(_name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // No conversion happens here: data must already be in the texture's own format.
  const GLFormat f = glFormatFor(_pixelFormat);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, f.format, f.type, data);
  return true;
}

void Texture2D::setTexParameters(const TexParams& p) {
  if (!getName()) return;
  GL::bindTexture2D(_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(p.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(p.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(p.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(p.wrapT));
  // A bad value is GL's error, not ours to keep.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) log("Texture2D::setTexParameters: GL error 0x%04x", error);
}

void Texture2D::setAntiAliasTexParameters() {
  if (!getName()) return;
  GL::bindTexture2D(_name);
  // The mipmap filter is used only after generateMipmap, since a mipmap filter with no mip levels
  // leaves the texture incomplete in GL.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void Texture2D::setAliasTexParameters() {
  if (!getName()) return;
  GL::bindTexture2D(_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::generateMipmap() {
  if (!getName()) return;
  GL::bindTexture2D(_name);
  glGenerateMipmap(GL_TEXTURE_2D);
  // makeStorage clears this flag again when the texture is re-initialised.
  _hasMipmaps = true;
}

}  // namespace engine2d
