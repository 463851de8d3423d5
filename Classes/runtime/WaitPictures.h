#pragma once
// The wait screen's pictures, embedded in the executable as PNG files (palette colour). They are
// drawn by a small generator at build time (MakeWaitPictures.cpp), so no image file is kept in
// the repository.
#include <cstddef>

namespace waitpictures {

struct Picture {
  const unsigned char* data;
  std::size_t size;
};

Picture landscapeBackground();  // 1280 x 800
Picture portraitBackground();   // 800 x 1280
Picture playButton();           // 452 x 544
Picture shine();                // 452 x 544, a glow laid over the play button

}  // namespace waitpictures
