/*
 * Screenshots travel in one path. captureScreen resolves the output path and queues
 * captureScreenNow to run after the next draw, then hands the result to the callback.
 * captureScreenNow reads the window's back buffer as tightly packed RGB and flips its rows to
 * top-down order. The path overload of writePng opens the file, passes it to the FILE* overload,
 * which encodes the image with libpng, and deletes the file if that fails.
 */
#include "engine/capture/CaptureScreen.h"

#include <GLFW/glfw3.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Scheduler.h"

namespace engine2d {
namespace utils {

namespace {

// A filename that starts with '/' is used as given; any other, even an empty one, is added to the
// end of the writable path, so "shot.png" becomes the writable path followed by "shot.png".
std::string outputPath(const std::string& filename) {
  if (!filename.empty() && filename[0] == '/') return filename;
  return FileUtils::getInstance()->getWritablePath() + filename;
}

}  // namespace

bool writePng(std::FILE* file, int width, int height, const unsigned char* pixels, bool withAlpha) {
  if (!file || !pixels || width <= 0 || height <= 0) return false;
  const std::size_t channels = withAlpha ? 4 : 3;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports errors by jumping back to this setjmp, which then returns nonzero: ok stays
  // false and the structs are still destroyed below.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width * channels));
    png_write_end(png, nullptr);
    ok = true;
  }
  // A null argument stands for a struct that was never created, so this one call cleans up after a
  // partial setup too.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return ok;
}

bool writePng(const std::string& path, int width, int height, const unsigned char* pixels, bool withAlpha) {
  if (!pixels || width <= 0 || height <= 0) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = writePng(file, width, height, pixels, withAlpha);
  if (std::fclose(file) != 0) ok = false;
  // Deleting the file on any failure means no truncated image is left behind.
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool captureScreenNow(const std::string& outputFile) {
  auto* view = dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
  GLFWwindow* window = view ? view->getWindow() : nullptr;
  if (!window || outputFile.empty()) return false;
  glfwMakeContextCurrent(window);
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  if (width <= 0 || height <= 0) return false;

  // Pack alignment 1 keeps rows unpadded at exactly width*3 bytes: a width of 101 gives 303, which
  // the default alignment of 4 would pad to 304 and which would then no longer match this buffer.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> pixels(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Called after the frame is drawn and before the swap: the back buffer holds the finished frame.
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  if (glGetError() != GL_NO_ERROR) return false;
  // GL rows run bottom-up; images top-down.
  std::vector<unsigned char> flipped(pixels.size());
  // Output row y takes GL row height-1-y, so with a height of 480, output row 0 comes from GL row
  // 479.
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                flipped.data() + static_cast<std::size_t>(y) * row);
  return writePng(outputFile, width, height, flipped.data(), false);
}

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename) {
  const std::string path = outputPath(filename);
  // The callback and path are captured by copy. The callback receives the path even when the
  // capture failed.
  Director::getInstance()->runAfterNextDraw([afterCaptured, path] {
    const bool ok = captureScreenNow(path);
    if (afterCaptured) afterCaptured(ok, path);
  });
}

}  // namespace utils
}  // namespace engine2d
