#pragma once
// A GL texture made from an image or raw pixels. Its side lengths are bounded by what the GL
// context reports (GL_MAX_TEXTURE_SIZE); bigger pictures are refused with a log line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace engine2d {

class Image;

class Texture2D : public Ref {
 public:
  enum class PixelFormat { AUTO, BGRA8888, RGBA8888, RGB888, RGB565, A8, I8, AI88, RGBA4444, RGB5A1, DEFAULT = AUTO };

  // The four GL sampler parameters, in this order.
  struct TexParams {
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t wrapS;
    uint32_t wrapT;
  };

  // Format that images with alpha are turned into when AUTO is asked for (RGBA8888 at start).
  static void setDefaultAlphaPixelFormat(PixelFormat format);
  static PixelFormat getDefaultAlphaPixelFormat();
  static int getBitsPerPixelForFormat(PixelFormat format);

  Texture2D();
  ~Texture2D() override;

  // Converts the image's pixels to `format` (AUTO: the image's own format, or the default
  // alpha format for images with alpha) and uploads them.
  bool initWithImage(Image* image, PixelFormat format = PixelFormat::AUTO);
  // Pixels in `format`, bottom row... as GL takes them (first row first).
  bool initWithData(const void* data, std::size_t length, PixelFormat format, int pixelsWide, int pixelsHigh,
                    const Size& contentSize);
  // Storage for pixels that updateWithData writes later; until then they are undefined.
  bool initEmpty(PixelFormat format, int pixelsWide, int pixelsHigh, const Size& contentSize);
  // Replaces a rectangle of pixels (same format as the texture).
  bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

  void setTexParameters(const TexParams& params);
  void setAntiAliasTexParameters();
  void setAliasTexParameters();
  void generateMipmap();
  bool hasMipmaps() const { return _hasMipmaps; }

  // The GL name, 0 when the texture has none or belongs to a context that is gone.
  uint32_t getName() const;
  int getPixelsWide() const { return _pixelsWide; }
  int getPixelsHigh() const { return _pixelsHigh; }
  const Size& getContentSize() const { return _contentSize; }
  Size getContentSizeInPixels() const { return _contentSize; }
  PixelFormat getPixelFormat() const { return _pixelFormat; }
  bool hasPremultipliedAlpha() const { return _premultiplied; }
  float getMaxS() const { return 1.f; }
  float getMaxT() const { return 1.f; }
  const char* getStringForFormat() const;
  const std::string& getPath() const { return _path; }
  void setPath(const std::string& path) { _path = path; }

 private:
  void releaseGL();
  bool makeStorage(const void* data, PixelFormat format, int wide, int high, const Size& contentSize);

  uint32_t _name = 0;
  unsigned int _generation = 0;
  int _pixelsWide = 0, _pixelsHigh = 0;
  Size _contentSize;
  PixelFormat _pixelFormat = PixelFormat::AUTO;
  bool _premultiplied = false;
  bool _hasMipmaps = false;
  std::string _path;
};

}  // namespace engine2d
