#pragma once
// Open font files, as the labels' glyph atlases read them. A face is shared by the file it reads
// (device, inode and face number), however a path names that file (a link, another spelling).
// Faces read their file where its tables are, never whole, keeping the blocks read lately (a
// glyph is read in small pieces, and neighbouring characters lie near one another); across all
// faces at most kMaxOpenFiles descriptors stay open: the least recently read is closed and opened
// again when FreeType next reads through it, through any of the paths that named the file and
// still do (a file replaced meanwhile reads as cut short).
// Characters a label's font lacks come from a system font that has them: each font's fallback
// fonts are sorted by fontconfig once, the first time the font lacks a character, and a character
// then takes the first of them whose coverage has it. What fontconfig knows of the system's fonts
// is read on the worker pool when the window opens (or the first font, if that comes first), so
// the first fallback mostly finds it read (it waits for a read under way, or reads it itself when
// the pool has not begun).
// Engine thread only.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace engine2d {

struct FileLookup;

class FontFace {
 public:
  static constexpr int kMaxOpenFiles = 8;

  // The face of the file a script's font name resolves to, opened on first use; null (and the
  // asset-failure line on standard error) when it cannot be opened. `where` gets the lookup, for
  // a later report.
  static std::shared_ptr<FontFace> forName(const std::string& asked, FileLookup* where);
  // A system font that draws the character this face lacks; null when none does. Answers are
  // kept for the most recently asked characters of all faces (kMaxAnswers), the least recently
  // asked going first.
  std::shared_ptr<FontFace> fallbackFor(char32_t code);
  static constexpr std::size_t kMaxAnswers = 8192;
  // Starts reading what fontconfig knows of the system's fonts on the worker pool, once a
  // process (the first font opened starts it otherwise).
  static void prepareSystemFonts();
  // Null when FreeType cannot start.
  static FT_Library library();

  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Glyphs about to be loaded: each face checks once, at its next read, that its file is as it was
  // (size and modification time) before it reads from the blocks it keeps.
  static void beginLoads() { ++_loadRound; }

  FT_Face face() const { return _face; }
  bool hasGlyph(char32_t code) const { return FT_Get_Char_Index(_face, code) != 0; }

 private:
  struct Key {
    dev_t device;
    ino_t inode;
    long index;
    bool operator<(const Key& o) const;
  };
  static constexpr std::size_t kMaxPaths = 8;
  FontFace() = default;
  static std::shared_ptr<FontFace> open(const std::string& fullPath, long index, bool quiet, const std::string& asked,
                                        const FileLookup* where);
  static unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count);
  unsigned long read(unsigned long offset, unsigned char* buffer, unsigned long count);
  unsigned long readFile(unsigned long offset, unsigned char* buffer, unsigned long count);
  // Keeps the descriptor open (opening it again if it was closed): false when the file can no
  // longer be opened or is another file now.
  bool ensureOpen();
  void closeFile();
  // Once a round of loads: a file that changed size or modification time since the face last
  // looked lets its kept blocks go.
  void checkFile();
  void sawFile(const struct stat& st);

  struct Chain;
  Chain& chain();

  // The full paths it was opened or found by, the latest first, to open it again.
  std::vector<std::string> _paths;
  std::unique_ptr<Chain> _chain;  // sorted the first time the face lacks a character
  Key _key{};
  int _fd = -1;
  std::list<FontFace*>::iterator _openEntry;  // its place among the open files, while _fd >= 0
  FT_StreamRec _stream{};  // lives as long as the face that reads through it
  FT_Face _face = nullptr;
  std::uint64_t _serial = 0;  // names the face's kept blocks; never reused
  unsigned long _checkedRound = 0;
  off_t _seenSize = -1;
  struct timespec _seenTime {};
  static unsigned long _loadRound;
};

}  // namespace engine2d
