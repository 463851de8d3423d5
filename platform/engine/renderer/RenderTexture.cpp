#include "engine/renderer/RenderTexture.h"

#include <GL/glew.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/capture/CaptureScreen.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {

namespace {

// A name as the messages show it: control characters escaped, so that no name can start a line
// of its own or reach the terminal as a control sequence.
std::string shownName(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

// "cardclient: cannot save render texture "NAME" (at PATH): WHY", in one write; the reason names
// paths too, so the whole line is escaped.
void reportNotSaved(const std::string& name, const std::string& path, const std::string& why) {
  std::string line = "cardclient: cannot save render texture \"" + name + "\"";
  if (!path.empty()) line += " (at " + path + ")";
  line = shownName(line + ": " + why) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file a render texture saved as `name` goes to, inside the writable folder; empty, with the
// reason in `why`, when the name is refused or no file can be made there. An absolute name or one
// with a ".." part could put a PNG over any file the user may write, so neither is taken.
std::string savePath(const std::string& name, std::string* why) {
  const std::string writable = FileUtils::getInstance()->getWritablePath();
  if (name.empty()) {
    *why = "no file name";
    return std::string();
  }
  // The system would take the name only up to the character.
  if (name.find('\0') != std::string::npos) {
    *why = "a name with a NUL character";
    return std::string();
  }
  if (name[0] == '/') {
    *why = "an absolute name; a render texture is saved inside the writable folder " + writable;
    return std::string();
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      *why = "a name with a \"..\" part; a render texture is saved inside the writable folder " + writable;
      return std::string();
    }
    if (part.size() > NAME_MAX) {
      *why = "a part of the name is longer than " + std::to_string(NAME_MAX) + " bytes";
      return std::string();
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const std::string path = writable + name;
  if (path.size() >= PATH_MAX) {
    *why = "the path is longer than " + std::to_string(PATH_MAX - 1) + " bytes";
    return std::string();
  }
  if (path.back() == '/') {
    *why = "the name ends in \"/\"";
    return std::string();
  }
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    *why = errno == ENOENT ? "the folder " + folder + " does not exist"
                           : "the folder " + folder + " cannot be used: " + std::strerror(errno);
    return std::string();
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = folder + " is not a folder";
    return std::string();
  }
  if (::access(folder.c_str(), W_OK) != 0) {
    *why = "the folder " + folder + " cannot be written: " + std::strerror(errno);
    return std::string();
  }
  // Only a regular file is written over: a FIFO would hold the frame until someone read it.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *why = std::string("something that is not a regular file has that name (") + kindOf(st.st_mode) + ")";
    return std::string();
  }
  return path;
}

}  // namespace

RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format, uint32_t depthStencilFormat) {
  auto* rt = new RenderTexture();
  if (!rt->initWithWidthAndHeight(w, h, format, depthStencilFormat)) {
    rt->release();
    return nullptr;
  }
  rt->autorelease();
  return rt;
}

bool RenderTexture::initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format, uint32_t depthStencilFormat) {
  if (!GL::ensureReady()) {
    log("RenderTexture: no GL context");
    return false;
  }
  // Colour targets GL renders to; others fall back to RGBA.
  if (format != Texture2D::PixelFormat::RGB888 && format != Texture2D::PixelFormat::RGB565)
    format = Texture2D::PixelFormat::RGBA8888;
  if (w <= 0 || h <= 0 || w > GL::maxTextureSize() || h > GL::maxTextureSize()) {
    log("RenderTexture: %dx%d pixels refused (GL takes at most %d a side)", w, h, GL::maxTextureSize());
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(w) * h * static_cast<std::size_t>(Texture2D::getBitsPerPixelForFormat(format)) / 8;
  std::vector<unsigned char> zeros(bytes, 0);
  _texture = new Texture2D();
  if (!_texture->initWithData(zeros.data(), zeros.size(), format, w, h, Size(static_cast<float>(w), static_cast<float>(h))))
    return false;
  GLint oldFbo = 0, oldRbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRbo);
  glGenFramebuffers(1, &_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
  if (depthStencilFormat != 0) {
    glGenRenderbuffers(1, &_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
  }
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFbo));
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRbo));
  _generation = GL::contextGeneration();
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("RenderTexture: framebuffer incomplete (0x%04x)", status);
    return false;
  }
  _width = w;
  _height = h;
  _texture->setAliasTexParameters();
  _sprite = Sprite::createWithTexture(_texture);
  if (!_sprite) return false;
  _sprite->retain();
  // GL's rows run bottom-up; the sprite shows them the right way round.
  _sprite->setFlippedY(true);
  _sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
  _contentSize = Size(static_cast<float>(w), static_cast<float>(h));
  _anchorPoint = Vec2(0.5f, 0.5f);
  return true;
}

RenderTexture::~RenderTexture() {
  if (_sprite) _sprite->release();
  if (_generation == GL::contextGeneration() && GL::isReady()) {
    if (_fbo) glDeleteFramebuffers(1, &_fbo);
    if (_depthStencil) glDeleteRenderbuffers(1, &_depthStencil);
  }
  if (_texture) _texture->release();
}

void RenderTexture::beginInternal(bool clearColor, const Color4F& color, bool clearDepth, float depth,
                                  bool clearStencil, int stencil) {
  Director* director = Director::getInstance();
  // Nodes visited from here on are placed in the texture's own space.
  director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  retain();
  _beginCommand.init(_globalZOrder);
  _beginCommand.func = [this, clearColor, color, clearDepth, depth, clearStencil, stencil] {
    onBegin(clearColor, color, clearDepth, depth, clearStencil, stencil);
  };
  director->getRenderer()->addCommand(&_beginCommand);
  _beginCommand.func = nullptr;
  release();
}

void RenderTexture::begin() { beginInternal(false, _clearColor, false, 0.f, false, 0); }

void RenderTexture::beginWithClear(float r, float g, float b, float a) {
  beginInternal(true, Color4F(r, g, b, a), false, 0.f, false, 0);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue) {
  beginInternal(true, Color4F(r, g, b, a), true, depthValue, true, stencilValue);
}

void RenderTexture::end() {
  Director* director = Director::getInstance();
  _endCommand.init(_globalZOrder);
  _endCommand.func = [this] { onEnd(); };
  director->getRenderer()->addCommand(&_endCommand);
  _endCommand.func = nullptr;
  director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::clear(float r, float g, float b, float a) {
  beginWithClear(r, g, b, a);
  end();
}

void RenderTexture::clearDepth(float depthValue) {
  beginInternal(false, _clearColor, true, depthValue, false, 0);
  end();
}

void RenderTexture::clearStencil(int stencilValue) {
  beginInternal(false, _clearColor, false, 0.f, true, stencilValue);
  end();
}

void RenderTexture::onBegin(bool clearColor, const Color4F& color, bool clearDepth, float depth, bool clearStencil,
                            int stencil) {
  if (_generation != GL::contextGeneration()) return;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFbo);
  glGetIntegerv(GL_VIEWPORT, _oldViewport);
  glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
  glViewport(0, 0, _width, _height);
  Director* director = Director::getInstance();
  director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
  Mat4 ortho;
  ortho.m[0] = 2.f / static_cast<float>(_width);
  ortho.m[5] = 2.f / static_cast<float>(_height);
  ortho.m[10] = -1.f / 1024.f;
  ortho.m[12] = -1.f;
  ortho.m[13] = -1.f;
  director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
  GLbitfield mask = 0;
  if (clearColor) {
    glClearColor(color.r, color.g, color.b, color.a);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (clearDepth) {
    glClearDepth(depth);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (clearStencil) {
    glClearStencil(stencil);
    glStencilMask(0xff);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (mask) glClear(mask);
}

void RenderTexture::onEnd() {
  if (_generation != GL::contextGeneration()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFbo));
  glViewport(_oldViewport[0], _oldViewport[1], _oldViewport[2], _oldViewport[3]);
  Director::getInstance()->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
}

bool RenderTexture::readPixels(std::vector<unsigned char>* out) {
  if (_generation != GL::contextGeneration() || !GL::isReady()) return false;
  GLint oldFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
  const std::size_t row = static_cast<std::size_t>(_width) * 4;
  std::vector<unsigned char> pixels(row * static_cast<std::size_t>(_height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFbo));
  if (glGetError() != GL_NO_ERROR) return false;
  out->resize(pixels.size());
  for (int y = 0; y < _height; ++y)
    std::copy_n(pixels.data() + static_cast<std::size_t>(_height - 1 - y) * row, row,
                out->data() + static_cast<std::size_t>(y) * row);
  return true;
}

Image* RenderTexture::newImage(bool flipImage) {
  std::vector<unsigned char> rgba;
  if (!readPixels(&rgba)) return nullptr;
  if (!flipImage) {
    const std::size_t row = static_cast<std::size_t>(_width) * 4;
    std::vector<unsigned char> flipped(rgba.size());
    for (int y = 0; y < _height; ++y)
      std::copy_n(rgba.data() + static_cast<std::size_t>(_height - 1 - y) * row, row,
                  flipped.data() + static_cast<std::size_t>(y) * row);
    rgba.swap(flipped);
  }
  auto* image = new Image();
  // What was drawn with premultiplied blending is premultiplied.
  if (!image->initWithRawData(rgba.data(), rgba.size(), _width, _height, 8, true)) {
    image->release();
    return nullptr;
  }
  return image;
}

bool RenderTexture::saveToFile(const std::string& filename, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
  std::string ext;
  const std::size_t dot = filename.rfind('.');
  if (dot != std::string::npos) ext = filename.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".png") {
    log("RenderTexture::saveToFile: only PNG files are written, not %s", shownName(filename).c_str());
    return false;
  }
  return saveToFile(filename, Image::Format::PNG, isRGBA, std::move(callback));
}

bool RenderTexture::saveToFile(const std::string& filename, Image::Format format, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
  if (format != Image::Format::PNG) {
    log("RenderTexture::saveToFile: image format %d is not written; only PNG", static_cast<int>(format));
    return false;
  }
  std::string why;
  const std::string path = savePath(filename, &why);
  if (path.empty()) {
    // Where a relative name would have gone; an absolute one is named once, as given.
    const bool relative = !filename.empty() && filename[0] != '/';
    reportNotSaved(filename, relative ? FileUtils::getInstance()->getWritablePath() + filename : std::string(), why);
    return false;
  }
  // Alive until the callback has run, or until the queue drops the command unrun.
  retain();
  std::shared_ptr<RenderTexture> hold(this, [](RenderTexture* rt) { rt->release(); });
  _saveCommand.init(_globalZOrder);
  _saveCommand.func = [this, filename, path, isRGBA, callback, hold] {
    std::vector<unsigned char> rgba;
    bool ok = readPixels(&rgba);
    std::string why = "the texture could not be read back";
    if (ok) {
      const std::size_t count = static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height);
      std::vector<unsigned char> out;
      if (isRGBA) {
        out.swap(rgba);
      } else {
        out.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) std::copy_n(rgba.data() + i * 4, 3, out.data() + i * 3);
      }
      errno = 0;
      ok = utils::writePng(path, _width, _height, out.data(), isRGBA);
      const int error = errno;
      why = error ? std::string("cannot be written: ") + std::strerror(error) : "cannot be written";
    }
    // The callback is for a saved file only: a failure is this line, and no call.
    if (!ok) reportNotSaved(filename, path, why);
    // The file is complete here; the callback runs once this frame is drawn.
    Director::getInstance()->runAfterNextDraw([this, path, ok, callback, hold] {
      if (ok && callback) callback(this, path);
    });
  };
  Director::getInstance()->getRenderer()->addCommand(&_saveCommand);
  _saveCommand.func = nullptr;
  return true;
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  if (!_sprite) return;
  // The texture shows with its bottom-left corner at the node's origin.
  Mat4 placed = transform;
  const Mat4 offset = Mat4::createTranslation(Vec3(static_cast<float>(_width) / 2.f, static_cast<float>(_height) / 2.f, 0.f));
  _sprite->visit(renderer, placed * offset, flags);
}

}  // namespace engine2d
