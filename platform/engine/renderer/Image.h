#pragma once
// Decoded pictures. PNG files are read through libpng into 8-bit RGBA, RGB, grey (I8) or
// grey with alpha (AI88); RGBA pixels get their colour multiplied by alpha. A file that is
// missing, not a PNG, truncated, or whose header claims more than kMaxSide pixels a side
// or more than kMaxPixels in all, or more than its data could hold (checked before any pixel
// memory is taken) gives false and a log line.
#include <cstddef>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/renderer/Texture2D.h"

namespace engine2d {

class Image : public Ref {
 public:
  enum class Format { JPG, PNG, TIFF, WEBP, PVR, ETC, S3TC, ATITC, TGA, RAW_DATA, UNKNOWN };
  static constexpr int kMaxSide = 16384;
  static constexpr int kMaxPixels = 1 << 26;

  Image();
  ~Image() override;

  bool initWithImageFile(const std::string& path);
  bool initWithImageData(const unsigned char* data, std::size_t length);
  // Raw 8-bit RGBA rows, bottom row last.
  bool initWithRawData(const unsigned char* data, std::size_t length, int width, int height, int bitsPerComponent,
                       bool preMulti = false);

  const unsigned char* getData() const { return _data.data(); }
  std::size_t getDataLen() const { return _data.size(); }
  Format getFileType() const { return _fileType; }
  Texture2D::PixelFormat getRenderFormat() const { return _renderFormat; }
  int getWidth() const { return _width; }
  int getHeight() const { return _height; }
  bool hasPremultipliedAlpha() const { return _premultiplied; }
  bool hasAlpha() const;
  int getBitPerPixel() const;

  // PNG only (the name must end in ".png"); isToRGB drops alpha.
  bool saveToFile(const std::string& filename, bool isToRGB = true);

 private:
  bool initWithPngData(const unsigned char* data, std::size_t length);

  std::vector<unsigned char> _data;
  int _width = 0, _height = 0;
  Format _fileType = Format::UNKNOWN;
  Texture2D::PixelFormat _renderFormat = Texture2D::PixelFormat::AUTO;
  bool _premultiplied = false;
  std::string _filePath;
};

}  // namespace engine2d
