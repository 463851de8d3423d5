#pragma once
// Screenshots of the game window.
#include <cstdio>
#include <functional>
#include <string>

namespace engine2d {
namespace utils {

// Queues a capture for the engine thread: at the end of the next scheduler update the last
// drawn frame is read, its rows turned top-down and written as a
// PNG image. A relative filename lands under the writable path. afterCaptured receives whether
// the file was written and its full path; without a window it reports failure.
void captureScreen(const std::function<void(bool succeed, const std::string& outputFile)>& afterCaptured,
                   const std::string& filename);

// The capture itself, for callers already on the engine thread after a frame was drawn.
bool captureScreenNow(const std::string& outputFile);

// Writes `pixels` (rows top-down, 3 bytes a pixel, or 4 with alpha) as a PNG file. A file that
// cannot be finished is removed; false then.
bool writePng(const std::string& path, int width, int height, const unsigned char* pixels, bool withAlpha);
// The same into an open file, which the caller closes (and removes when this fails).
bool writePng(std::FILE* file, int width, int height, const unsigned char* pixels, bool withAlpha);

}  // namespace utils
}  // namespace engine2d
