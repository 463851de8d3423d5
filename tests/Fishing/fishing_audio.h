#pragma once
// Audio for tests: SDL's disk driver writes what the mixer plays into a file of the test's
// temporary folder, and a generated WAV gives a known non-silent sound.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "Fishing/fishing_writer.h"
#include "engine/AudioEngine.h"
#include "platform/base_tempdir.h"

// 16-bit mono PCM sine at 44100 Hz.
inline std::string sineWav(double seconds, double hz = 440.0) {
  const uint32_t rate = 44100, n = static_cast<uint32_t>(seconds * rate);
  LeWriter w;
  w.u32(0x46464952).u32(36 + n * 2).u32(0x45564157);  // "RIFF" size "WAVE"
  w.u32(0x20746d66).u32(16).u16(1).u16(1).u32(rate).u32(rate * 2).u16(2).u16(16);
  w.u32(0x61746164).u32(n * 2);  // "data"
  for (uint32_t i = 0; i < n; ++i) w.i16(static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate)));
  return w.bytes();
}

// Points the audio engine at the disk driver for one test and closes the device afterwards.
class DiskAudio {
 public:
  explicit DiskAudio(const TempDir& dir) : _out(dir / "audio.raw") {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", _out.c_str(), 1);
  }
  ~DiskAudio() { engine2d::experimental::AudioEngine::end(); }

  long size() const {
    struct stat st;
    return ::stat(_out.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  }
  // Waits (bounded) until the output holds `bytes`; false on timeout.
  bool waitForSize(long bytes) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (size() < bytes) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Peak absolute sample in [from, from + length) of the output.
  int peak(long from, long length) const {
    std::ifstream in(_out, std::ios::binary);
    in.seekg(from);
    std::string b(static_cast<std::size_t>(length), '\0');
    in.read(&b[0], length);
    int top = 0;
    for (long i = 0; i + 1 < static_cast<long>(in.gcount()); i += 2) {
      int v = static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
      top = std::max(top, std::abs(v));
    }
    return top;
  }
  // Peak of a window that starts once everything mixed before now has surely been written.
  int peakOfNextWindow() const {
    const long skip = 16384, window = 16384;
    long start = size() + skip;
    if (!waitForSize(start + window)) return -1;
    return peak(start, window);
  }

 private:
  std::string _out;
};
