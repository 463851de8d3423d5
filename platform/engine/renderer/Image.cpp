/*
 * Decodes PNG bytes, from a file or from memory, into tightly packed 8-bit pixels and can write
 * them back out as PNG. A file read sends the decoder's failure reason through a thread-local slot
 * into one asset report; direct data logs it instead. Decoding runs inside libpng's setjmp block.
 * The error callback jumps back there, and the header is checked against size limits before pixels
 * are allocated. Members change only after a full successful decode. RGBA results are
 * premultiplied, and saving divides the alpha back out.
 */
#include "engine/renderer/Image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/capture/CaptureScreen.h"

namespace engine2d {
namespace {

// A read cursor over an in-memory PNG; offset never exceeds length.
struct PngSource {
  const unsigned char* data;
  std::size_t length;
  std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compares against what is left, which cannot overflow because offset stays within length.
  // png_error does not return, so a short buffer ends the decode here.
  if (count > src->length - src->offset) png_error(png, "truncated PNG data");
  std::memcpy(out, src->data + src->offset, count);
  src->offset += count;
}

// While a file is decoded, why it cannot be goes into its one failure report; data handed in
// directly is reported in the log.
thread_local std::string* t_decodeReason = nullptr;

// Sends the reason to the file being loaded when there is one, otherwise to the log, so a file
// failure is reported once.
void decodeFault(const std::string& reason) {
  if (t_decodeReason)
    *t_decodeReason = reason;
  else
    log("Image: %s", reason.c_str());
}

void pngError(png_structp png, png_const_charp message) {
  decodeFault(std::string("PNG error: ") + message);
  // libpng requires its error handler not to return, so this jumps back to the setjmp in
  // initWithPngData.
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

Image::Image() = default;
Image::~Image() = default;

bool Image::hasAlpha() const {
  return _renderFormat == Texture2D::PixelFormat::RGBA8888 || _renderFormat == Texture2D::PixelFormat::AI88;
}

int Image::getBitPerPixel() const { return Texture2D::getBitsPerPixelForFormat(_renderFormat); }

bool Image::initWithImageFile(const std::string& path) {
  FileUtils* files = FileUtils::getInstance();
  std::vector<unsigned char> bytes;
  FileLookup where;
  const bool read = files->readAsset("image", path, &bytes, &where);
  // The path found is kept even when the read or decode fails.
  _filePath = where.fullPath;
  if (!read) return false;
  std::string reason;
  // The local receives the decoder's message for the asset report. The slot is cleared afterwards
  // so later direct decodes log again.
  t_decodeReason = &reason;
  const bool decoded = initWithImageData(bytes.data(), bytes.size());
  t_decodeReason = nullptr;
  if (!decoded) {
    reportAssetFailure("image", path, where, AssetFault::CannotDecode, reason);
    return false;
  }
  return true;
}

bool Image::initWithImageData(const unsigned char* data, std::size_t length) {
  // Only data starting with the 8-byte PNG signature is accepted; null or shorter data fails with
  // the same message.
  if (data && length >= 8 && png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0) return initWithPngData(data, length);
  decodeFault("not a PNG file (the only image format read)");
  return false;
}

bool Image::initWithPngData(const unsigned char* data, std::size_t length) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Keeps libpng from taking large chunk buffers for a hostile file.
  png_set_chunk_malloc_max(png, 8u << 20);
  PngSource source{data, length, 0};
  // Declared before setjmp: a libpng error jumps out of the block below, past any destructor
  // declared inside it.
  std::vector<unsigned char> pixels;
  std::vector<png_bytep> rows;
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > static_cast<png_uint_32>(kMaxSide) ||
        height > static_cast<png_uint_32>(kMaxSide)) {
      decodeFault("PNG of " + std::to_string(width) + "x" + std::to_string(height) + " pixels refused (at most " +
                  std::to_string(kMaxSide) + " a side)");
      png_longjmp(png, 1);
    }
    const int bitDepth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    // These transforms turn every input into 8-bit grey, grey-alpha, RGB or RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // After the transforms a row must be exactly width × channels bytes.
    if (channels < 1 || channels > 4 || rowBytes != static_cast<std::size_t>(width) * channels) {
      decodeFault("unexpected PNG layout");
      png_longjmp(png, 1);
    }
    // Deflate shrinks at most about 1032 to 1: a file too short for its claimed size is
    // refused before its pixels are allocated.
    const std::size_t total = rowBytes * height;
    // A 1000-byte file may claim at most 1032000 bytes of pixels, so a 1024x1024 RGBA header
    // (4194304 bytes) is refused.
    if (static_cast<std::size_t>(width) * height > static_cast<std::size_t>(kMaxPixels) || length * 1032 < total) {
      decodeFault("PNG of " + std::to_string(width) + "x" + std::to_string(height) + " pixels refused (" +
                  std::to_string(length) + " bytes of data)");
      png_longjmp(png, 1);
    }
    pixels.resize(total);
    rows.resize(height);
    // Rows point into one contiguous buffer, top row first, with no padding between them.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    // Members are written only after png_read_end succeeds, so a failed decode leaves the image as
    // it was.
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    switch (channels) {
      case 1: _renderFormat = Texture2D::PixelFormat::I8; break;
      case 2: _renderFormat = Texture2D::PixelFormat::AI88; break;
      case 3: _renderFormat = Texture2D::PixelFormat::RGB888; break;
      default: _renderFormat = Texture2D::PixelFormat::RGBA8888; break;
    }
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return false;
  _data.swap(pixels);
  _fileType = Format::PNG;
  _premultiplied = false;
  if (_renderFormat == Texture2D::PixelFormat::RGBA8888) {
    // Premultiplies with rounding: colour 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
    for (std::size_t i = 0; i + 3 < _data.size(); i += 4) {
      const unsigned a = _data[i + 3];
      for (int c = 0; c < 3; ++c) _data[i + c] = static_cast<unsigned char>((_data[i + c] * a + 127) / 255);
    }
    _premultiplied = true;
  }
  return true;
}

bool Image::initWithRawData(const unsigned char* data, std::size_t length, int width, int height, int bitsPerComponent,
                            bool preMulti) {
  // Accepts only 8 bits per component. Exactly width × height × 4 bytes are copied, and any extra
  // input is ignored.
  if (!data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || bitsPerComponent != 8) return false;
  const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (length < need) return false;
  _data.assign(data, data + need);
  _width = width;
  _height = height;
  _renderFormat = Texture2D::PixelFormat::RGBA8888;
  _fileType = Format::RAW_DATA;
  _premultiplied = preMulti;
  return true;
}

bool Image::saveToFile(const std::string& filename, bool isToRGB) {
  const std::size_t dot = filename.rfind('.');
  std::string ext = dot == std::string::npos ? "" : filename.substr(dot);
  // The extension is compared without regard to case, so .PNG is accepted.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".png") {
    log("Image: only PNG files can be saved, not %s", filename.c_str());
    return false;
  }
  if (_data.empty()) return false;
  // Everything goes out as straight 8-bit RGB or RGBA.
  const std::size_t count = static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height);
  // With isToRGB set, alpha is dropped without compositing.
  const bool alpha = !isToRGB;
  std::vector<unsigned char> out(count * (alpha ? 4 : 3));
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char r = 0, g = 0, b = 0, a = 255;
    switch (_renderFormat) {
      case Texture2D::PixelFormat::I8: r = g = b = _data[i]; break;
      case Texture2D::PixelFormat::AI88: r = g = b = _data[i * 2]; a = _data[i * 2 + 1]; break;
      case Texture2D::PixelFormat::RGB888: r = _data[i * 3]; g = _data[i * 3 + 1]; b = _data[i * 3 + 2]; break;
      default: r = _data[i * 4]; g = _data[i * 4 + 1]; b = _data[i * 4 + 2]; a = _data[i * 4 + 3]; break;
    }
    // Divides premultiplied colour back with rounding and clamping: 100 at alpha 128 gives (25500
    // + 64) / 128 = 199. Alpha 0 and 255 leave the colour as is.
    if (_premultiplied && a > 0 && a < 255) {
      r = static_cast<unsigned char>(std::min(255u, (r * 255u + a / 2) / a));
      g = static_cast<unsigned char>(std::min(255u, (g * 255u + a / 2) / a));
      b = static_cast<unsigned char>(std::min(255u, (b * 255u + a / 2) / a));
    }
    unsigned char* p = out.data() + i * (alpha ? 4 : 3);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    if (alpha) p[3] = a;
  }
  return utils::writePng(filename, _width, _height, out.data(), alpha);
}

}  // namespace engine2d
