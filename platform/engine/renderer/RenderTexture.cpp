#include "engine/renderer/RenderTexture.h"

#include <GL/glew.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/capture/CaptureScreen.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {

namespace {

// "cardclient: cannot save render texture "NAME" (at PATH): WHY", in one write; the reason names
// paths too, so the whole line goes through the client's one escaper.
void reportNotSaved(const std::string& name, const std::string& path, const std::string& why) {
  std::string line = "cardclient: cannot save render texture \"" + name + "\"";
  if (!path.empty()) line += " (at " + path + ")";
  line = printableText(line + ": " + why) + "\n";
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

// A descriptor closed with its holder.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(-1); }
  void reset(int next) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
};

// Where a render texture saved as `name` goes: the folder of the file, opened inside the writable
// folder one part at a time without following a link, and the file's own name in it. An
// absolute name, a ".." part or a link on the way could put a PNG over any file the user may
// write; the check is made on what the parts are, not on the text of the name, and the write
// opens the same way, so a link put in place between the two is not followed either. False,
// with the reason in `why`, when the name is refused or no file can be made there.
struct SaveTarget {
  Descriptor folder;
  std::string leaf;
  std::string path;  // as the messages show it
};

bool openSaveTarget(const std::string& name, SaveTarget* target, std::string* why) {
  const std::string writable = FileUtils::getInstance()->getWritablePath();
  if (name.empty()) {
    *why = "no file name";
    return false;
  }
  // The system would take the name only up to the character.
  if (name.find('\0') != std::string::npos) {
    *why = "a name with a NUL character";
    return false;
  }
  // A script string with a lone surrogate arrives as bytes that are not UTF-8; writing it under a
  // replacement character would let different names overwrite one file.
  if (!isUtf8(name)) {
    *why = "a name that is not valid Unicode";
    return false;
  }
  if (name[0] == '/') {
    *why = "an absolute name; a render texture is saved inside the writable folder " + writable;
    return false;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      *why = "a name with a \"..\" part; a render texture is saved inside the writable folder " + writable;
      return false;
    }
    if (part.size() > NAME_MAX) {
      *why = "a part of the name is longer than " + std::to_string(NAME_MAX) + " bytes";
      return false;
    }
    parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const std::string path = writable + name;
  if (path.size() >= PATH_MAX) {
    *why = "the path is longer than " + std::to_string(PATH_MAX - 1) + " bytes";
    return false;
  }
  if (path.back() == '/') {
    *why = "the name ends in \"/\"";
    return false;
  }
  target->path = path;
  target->leaf = parts.back();
  parts.pop_back();
  std::string folder = writable.size() > 1 && writable.back() == '/' ? writable.substr(0, writable.size() - 1) : writable;
  target->folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (target->folder.fd < 0) {
    *why = errno == ENOENT ? "the folder " + folder + " does not exist"
                           : "the folder " + folder + " cannot be used: " + std::strerror(errno);
    return false;
  }
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    folder += "/" + part;
    const int next = ::openat(target->folder.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      struct stat st;
      if (::fstatat(target->folder.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        *why = folder + " is a symbolic link; a render texture is saved only inside the writable folder " + writable +
               ", where no link is followed";
      } else if (error == ENOENT) {
        *why = "the folder " + folder + " does not exist";
      } else if (error == ENOTDIR) {
        *why = folder + " is not a folder";
      } else {
        *why = "the folder " + folder + " cannot be used: " + std::strerror(error);
      }
      return false;
    }
    target->folder.reset(next);
  }
  if (::faccessat(target->folder.fd, ".", W_OK, AT_EACCESS) != 0) {
    *why = "the folder " + folder + " cannot be written: " + std::strerror(errno);
    return false;
  }
  // Only a regular file is written over: a FIFO would hold the frame until someone read it.
  struct stat st;
  if (::fstatat(target->folder.fd, target->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    *why = std::string("something that is not a regular file has that name (") + kindOf(st.st_mode) + ")";
    return false;
  }
  return true;
}

// Writes the PNG into the target's folder; false with the reason in `why`. A file that cannot be
// finished is removed.
bool writeSaved(SaveTarget& target, int width, int height, const unsigned char* pixels, bool withAlpha,
                std::string* why) {
  const int fd = ::openat(target.folder.fd, target.leaf.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = std::string("cannot be written: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *why = "cannot be written: something that is not a regular file has that name";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    *why = std::string("cannot be written: ") + std::strerror(errno);
    return false;
  }
  errno = 0;
  bool ok = utils::writePng(file, width, height, pixels, withAlpha);
  int error = errno;
  if (std::fclose(file) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlinkat(target.folder.fd, target.leaf.c_str(), 0);
    *why = error ? std::string("cannot be written: ") + std::strerror(error) : "cannot be written";
  }
  return ok;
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
  if (filename.empty()) {
    reportNotSaved(filename, std::string(), "no file name");
    return false;
  }
  if (ext != ".png") {
    reportNotSaved(filename, std::string(), "only PNG files are written; the name must end in \".png\"");
    return false;
  }
  return saveToFile(filename, Image::Format::PNG, isRGBA, std::move(callback));
}

bool RenderTexture::saveToFile(const std::string& filename, Image::Format format, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
  if (format != Image::Format::PNG) {
    reportNotSaved(filename, std::string(),
                   "image format " + std::to_string(static_cast<int>(format)) + " is not written; only PNG (1)");
    return false;
  }
  std::string why;
  // Checked now, so a refused name answers false; the folder is opened again at the write (and
  // this descriptor closed here), since a descriptor held until the frame would outlive a
  // restart that never draws it.
  SaveTarget checked;
  if (!openSaveTarget(filename, &checked, &why)) {
    // Where a relative name would have gone; an absolute one is named once, as given.
    const bool relative = !filename.empty() && filename[0] != '/';
    reportNotSaved(filename, relative ? FileUtils::getInstance()->getWritablePath() + filename : std::string(), why);
    return false;
  }
  // Alive until the callback has run, or until the queue drops the command unrun.
  retain();
  std::shared_ptr<RenderTexture> hold(this, [](RenderTexture* rt) { rt->release(); });
  _saveCommand.init(_globalZOrder);
  _saveCommand.func = [this, filename, isRGBA, callback, hold] {
    std::vector<unsigned char> rgba;
    SaveTarget target;
    std::string why = "the texture could not be read back";
    bool ok = readPixels(&rgba) && openSaveTarget(filename, &target, &why);
    if (ok) {
      const std::size_t count = static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height);
      std::vector<unsigned char> out;
      if (isRGBA) {
        out.swap(rgba);
      } else {
        out.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) std::copy_n(rgba.data() + i * 4, 3, out.data() + i * 3);
      }
      ok = writeSaved(target, _width, _height, out.data(), isRGBA, &why);
    }
    const std::string path = target.path.empty() ? FileUtils::getInstance()->getWritablePath() + filename : target.path;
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
