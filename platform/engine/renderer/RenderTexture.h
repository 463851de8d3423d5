#pragma once
// An offscreen framebuffer with a texture. Between begin() and end(), nodes visited with
// visit() draw into the texture instead of the window, with the texture's bottom-left pixel
// at (0, 0) and one unit per pixel. The drawing happens when the frame's queue is rendered;
// saveToFile reads the texture after everything queued before it and writes a PNG file, and
// its callback runs on the engine thread once the file exists (after that frame's draw).
#include <functional>
#include <string>

#include "engine/Node.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace engine2d {

class Sprite;

class RenderTexture : public Node {
 public:
  // depthStencilFormat: 0 for none, or GL_DEPTH24_STENCIL8 (the only depth format kept).
  static RenderTexture* create(int w, int h, Texture2D::PixelFormat format = Texture2D::PixelFormat::RGBA8888,
                               uint32_t depthStencilFormat = 0);

  void begin();
  void beginWithClear(float r, float g, float b, float a);
  void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
  void end();
  // begin, clear to the colour, end.
  void clear(float r, float g, float b, float a);
  void clearDepth(float depthValue);
  void clearStencil(int stencilValue);

  // Names are taken inside the writable path; an absolute name, one with a ".." part, one whose
  // folder does not exist or cannot be written, one too long for the system and one that names
  // something other than a regular file are refused: false, one line on standard error naming
  // the path and why, no callback. A write that fails at the frame gives the same line and no
  // callback either. The image format comes from the name (".png"); PNG is the only format
  // written, so any other name or format is refused (false, log line, no callback).
  bool saveToFile(const std::string& filename, bool isRGBA = true,
                  std::function<void(RenderTexture*, const std::string&)> callback = nullptr);
  bool saveToFile(const std::string& filename, Image::Format format, bool isRGBA = true,
                  std::function<void(RenderTexture*, const std::string&)> callback = nullptr);
  // The texture's pixels now (what earlier frames drew), rows top-down; null without GL.
  Image* newImage(bool flipImage = true);

  Sprite* getSprite() const { return _sprite; }
  Texture2D* getTexture() const { return _texture; }
  void setClearColor(const Color4F& color) { _clearColor = color; }
  const Color4F& getClearColor() const { return _clearColor; }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  RenderTexture() = default;
  ~RenderTexture() override;
  bool initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format, uint32_t depthStencilFormat);
  void onBegin(bool clearColor, const Color4F& color, bool clearDepth, float depth, bool clearStencil, int stencil);
  void onEnd();
  bool readPixels(std::vector<unsigned char>* rgbaTopDown);
  void beginInternal(bool clearColor, const Color4F& color, bool clearDepth, float depth, bool clearStencil,
                     int stencil);

  Texture2D* _texture = nullptr;
  Sprite* _sprite = nullptr;
  uint32_t _fbo = 0, _depthStencil = 0;
  unsigned int _generation = 0;
  int _width = 0, _height = 0;
  Color4F _clearColor{0.f, 0.f, 0.f, 0.f};
  // Restored by end.
  int _oldFbo = 0;
  int _oldViewport[4] = {0, 0, 0, 0};
  CustomCommand _beginCommand, _endCommand, _saveCommand;
};

}  // namespace engine2d
