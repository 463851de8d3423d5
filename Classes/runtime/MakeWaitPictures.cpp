// Build-time generator of the wait screen's pictures: draws them, encodes each as a palette PNG
// and writes a C++ source that embeds the bytes (plus the PNG files beside it, to look at).
//
//   make_wait_pictures OUTPUT_FOLDER
#include <png.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
  unsigned char r, g, b, a;
};

// An 8-bit palette image: each pixel is an index into `palette`, so a palette holds at most 256
// entries.
struct Indexed {
  int width = 0, height = 0;
  std::vector<Rgba> palette;
  std::vector<unsigned char> pixels;  // one palette index a pixel, rows top-down
  // (x, y) is element y * width + x: in a 10-wide image, (3, 2) is pixel 23.
  unsigned char& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Every pixel starts at index 0, and the palette is left empty for the drawing function to fill.
Indexed blank(int width, int height) {
  Indexed image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  return image;
}

// A dark blue table that lightens towards the bottom, with a brighter band across the middle.
Indexed background(int width, int height) {
  Indexed image = blank(width, height);
  constexpr int kShades = 96;
  for (int i = 0; i < kShades; ++i) {
    // 96 shades run from (18, 32, 64) to (40, 80, 134). Shade i has red 18 + 22 * i / 95, and
    // green and blue follow the same pattern, each truncated.
    const double t = static_cast<double>(i) / (kShades - 1);
    image.palette.push_back(Rgba{static_cast<unsigned char>(18 + 22 * t), static_cast<unsigned char>(32 + 48 * t),
                                 static_cast<unsigned char>(64 + 70 * t), 255});
  }
  image.palette.push_back(Rgba{70, 110, 170, 255});  // the band
  // The band colour is entry 96, just after the shades.
  const int band = static_cast<int>(image.palette.size()) - 1;
  for (int y = 0; y < height; ++y) {
    // Integer scaling gives the first row shade 0 and the last row shade 95. In an 800-tall image,
    // row 400 gets 400 * 95 / 799 = 47.
    const int shade = y * (kShades - 1) / (height - 1);
    // The band is the five rows less than 3 away from height / 2: rows 398 to 402 when the height
    // is 800.
    const bool inBand = std::abs(y - height / 2) < 3;
    for (int x = 0; x < width; ++x) image.at(x, y) = static_cast<unsigned char>(inBand ? band : shade);
  }
  return image;
}

// A green disc with a light rim and a white "play" triangle; transparent around it, where the
// shine beneath it glows.
Indexed playButton(int width, int height) {
  Indexed image = blank(width, height);
  // Index 0 is fully transparent, 1 is the rim, 2 is the disc and 3 is the triangle.
  image.palette = {Rgba{0, 0, 0, 0}, Rgba{130, 225, 160, 255}, Rgba{36, 160, 84, 255}, Rgba{255, 255, 255, 255}};
  const double cx = width / 2.0, cy = height / 2.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distances are measured from pixel centres, hence the 0.5.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double d = std::sqrt(dx * dx + dy * dy);
      unsigned char index = 0;
      // The disc has radius 150 and the rim runs out to 162. Beyond that the pixel stays
      // transparent.
      if (d < 150) index = 2;
      else if (d < 162) index = 1;
      // Triangle pointing right: left edge at x = cx - 45, tip at cx + 75, 150 tall.
      const double left = cx - 45, tip = cx + 75;
      if (x + 0.5 >= left && x + 0.5 <= tip) {
        // The half-height shrinks linearly from 75 at the left edge to 0 at the tip. The triangle
        // test runs after the disc test, so it draws over the disc.
        const double half = 75.0 * (tip - (x + 0.5)) / (tip - left);
        if (std::abs(dy) <= half) index = 3;
      }
      image.at(x, y) = index;
    }
  }
  return image;
}

// A warm glow, strongest at the centre and fading out to nothing.
Indexed shine(int width, int height) {
  Indexed image = blank(width, height);
  constexpr int kLevels = 64;
  for (int i = 0; i < kLevels; ++i)
    image.palette.push_back(Rgba{255, 240, 180, static_cast<unsigned char>(255 * i / (kLevels - 1))});
  const double cx = width / 2.0, cy = height / 2.0, radius = 226.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
      // Strength is 1 - d², where d is the distance over radius 226. At d = 0.5 the strength is
      // 0.75, which gives index round(0.75 * 63) = 47.
      const double strength = d >= 1.0 ? 0.0 : 1.0 - d * d;
      image.at(x, y) = static_cast<unsigned char>(std::lround(strength * (kLevels - 1)));
    }
  }
  return image;
}

// libpng's write callback: appends each block to the vector given as the io pointer.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Writing goes to memory, so there is nothing to flush.
void noFlush(png_structp) {}

bool encode(Indexed& image, std::vector<unsigned char>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports an error by a longjmp back to this setjmp, which then returns non-zero, and ok
  // stays false.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, out, &appendBytes, &noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    std::vector<png_byte> alpha;
    bool translucent = false;
    for (const Rgba& c : image.palette) {
      colours.push_back(png_color{c.r, c.g, c.b});
      alpha.push_back(c.a);
      translucent = translucent || c.a != 255;
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // A tRNS chunk, one alpha per palette entry, is written only when some entry is not opaque.
    if (translucent) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, &image.at(0, y));
    png_write_end(png, nullptr);
    ok = true;
  }
  // Null is passed for a struct that was never made, so every path frees exactly what was created.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return ok;
}

bool writeFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose runs even when fwrite fell short, and a failed close counts as a failed write.
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage; 1 means a picture could not be encoded or a file could not be
  // written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  struct Entry {
    const char* function;
    const char* file;
    Indexed image;
  } entries[] = {
      {"landscapeBackground", "wait_background_landscape.png", background(1280, 800)},
      {"portraitBackground", "wait_background_portrait.png", background(800, 1280)},
      {"playButton", "wait_play.png", playButton(452, 544)},
      {"shine", "wait_shine.png", shine(452, 544)},
  };
  // The generated source puts the byte arrays in an unnamed namespace and the Picture functions
  // after it.
  std::string source =
      "// Generated at build time by make_wait_pictures; not kept in the repository.\n"
      "#include \"Classes/runtime/WaitPictures.h\"\n\nnamespace waitpictures {\nnamespace {\n";
  std::string functions;
  for (Entry& entry : entries) {
    std::vector<unsigned char> png;
    if (!encode(entry.image, &png)) {
      std::fprintf(stderr, "make_wait_pictures: cannot encode %s\n", entry.file);
      return 1;
    }
    if (!writeFile(folder + "/" + entry.file, std::string(png.begin(), png.end()))) {
      std::fprintf(stderr, "make_wait_pictures: cannot write %s\n", entry.file);
      return 1;
    }
    // Each array is named k_ plus its function's name and holds one decimal byte per element,
    // twenty to a line.
    source += "const unsigned char k_" + std::string(entry.function) + "[] = {";
    for (std::size_t i = 0; i < png.size(); ++i) {
      if (i % 20 == 0) source += "\n   ";
      source += " " + std::to_string(png[i]) + ",";
    }
    source += "\n};\n";
    // For "shine" this adds: Picture shine() { return Picture{k_shine, sizeof k_shine}; }
    functions += "Picture " + std::string(entry.function) + "() { return Picture{k_" + entry.function + ", sizeof k_" +
                 entry.function + "}; }\n";
  }
  source += "}  // namespace\n\n" + functions + "\n}  // namespace waitpictures\n";
  if (!writeFile(folder + "/WaitPictures.cpp", source)) {
    std::fprintf(stderr, "make_wait_pictures: cannot write WaitPictures.cpp\n");
    return 1;
  }
  return 0;
}
