#include "engine/renderer/FontFace.h"

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine2d {
namespace {

// FreeType's own words for an error (this build of the library keeps none of its own).
std::string freetypeReason(FT_Error error) {
  struct Entry {
    int code;
    const char* text;
  };
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
  static const Entry entries[] =
#include FT_ERRORS_H
  for (const Entry* e = entries; e->text; ++e)
    if (e->code == FT_ERROR_BASE(error)) return std::string(e->text) + " (FreeType error " + std::to_string(error) + ")";
  return "FreeType error " + std::to_string(error);
}

// The faces with an open descriptor, most recently read first.
// Never destroyed: faces that live until the exit leave it as they go.
std::list<FontFace*>& openFiles() {
  static auto* files = new std::list<FontFace*>();
  return *files;
}

// What fontconfig knows of the system's fonts, loaded at the first character a label's font
// lacks; null when fontconfig cannot start (then nothing falls back).
FcConfig* systemFonts() {
  static FcConfig* config = [] {
    FcConfig* loaded = FcInitLoadConfigAndFonts();
    if (!loaded) log("Label: fontconfig cannot start; characters a font lacks are drawn as it draws them");
    return loaded;
  }();
  return config;
}

}  // namespace

bool FontFace::Key::operator<(const Key& o) const {
  return std::tie(device, inode, index) < std::tie(o.device, o.inode, o.index);
}

FT_Library FontFace::library() {
  static FT_Library lib = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) {
      log("Label: FreeType cannot start");
      made = nullptr;
    }
    return made;
  }();
  return lib;
}

std::shared_ptr<FontFace> FontFace::forName(const std::string& asked, FileLookup* whereOut) {
  *whereOut = FileUtils::getInstance()->lookUp(asked);
  const FileLookup& where = *whereOut;
  if (where.fullPath.empty() || !where.regular) {
    reportAssetFailure("font", asked, where, where.unfound());
    return nullptr;
  }
  return open(where.fullPath, 0, false, asked, &where);
}

std::shared_ptr<FontFace> FontFace::open(const std::string& fullPath, long index, bool quiet, const std::string& asked,
                                         const FileLookup* where) {
  static std::map<Key, std::weak_ptr<FontFace>> faces;
  static std::size_t pruneAt = 64;
  auto known = [](const Key& key) -> std::shared_ptr<FontFace> {
    auto it = faces.find(key);
    return it == faces.end() ? nullptr : it->second.lock();
  };
  struct stat st;
  if (::stat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto existing = known(Key{st.st_dev, st.st_ino, index})) return existing;
  }
  auto fail = [&](AssetFault fault, const std::string& detail) -> std::shared_ptr<FontFace> {
    if (!quiet) reportAssetFailure("font", asked, *where, fault, detail);
    return nullptr;
  };
  FT_Library lib = library();
  if (!lib) return fail(AssetFault::CannotDecode, "FreeType cannot start");

  auto face = std::shared_ptr<FontFace>(new FontFace());
  face->_path = fullPath;
  // A FIFO put in the font's place after the lookup neither blocks the open nor passes as a font.
  AssetFault fault = AssetFault::CannotDecode;
  std::string detail;
  unsigned long long size = 0;
  while (static_cast<int>(openFiles().size()) >= kMaxOpenFiles) openFiles().back()->closeFile();
  face->_fd = FileUtils::openRegularFile(fullPath, &size, &fault, &detail);
  if (face->_fd < 0) return fail(fault, detail);
  openFiles().push_front(face.get());
  face->_openEntry = openFiles().begin();
  if (::fstat(face->_fd, &st) != 0) return fail(AssetFault::Unreadable, std::strerror(errno));
  face->_key = Key{st.st_dev, st.st_ino, index};
  // Replaced between the two looks: the face of what was opened, if there is one already.
  if (auto existing = known(face->_key)) return existing;

  face->_stream.descriptor.pointer = face.get();
  face->_stream.size = static_cast<unsigned long>(size);
  face->_stream.read = readStream;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &face->_stream;
  if (const FT_Error error = FT_Open_Face(lib, &args, index, &face->_face)) {
    face->_face = nullptr;
    return fail(AssetFault::CannotDecode, freetypeReason(error));
  }
  if (FT_Select_Charmap(face->_face, FT_ENCODING_UNICODE) != 0)
    return fail(AssetFault::CannotDecode, "no Unicode character map");

  if (faces.size() >= pruneAt) {
    for (auto it = faces.begin(); it != faces.end();) it = it->second.expired() ? faces.erase(it) : std::next(it);
    pruneAt = 2 * faces.size() + 64;
  }
  faces[face->_key] = face;
  return face;
}

FontFace::~FontFace() {
  if (_face) FT_Done_Face(_face);
  closeFile();
}

void FontFace::closeFile() {
  if (_fd < 0) return;
  ::close(_fd);
  _fd = -1;
  openFiles().erase(_openEntry);
}

bool FontFace::ensureOpen() {
  std::list<FontFace*>& files = openFiles();
  if (_fd >= 0) {
    files.splice(files.begin(), files, _openEntry);
    return true;
  }
  while (static_cast<int>(files.size()) >= kMaxOpenFiles) files.back()->closeFile();
  AssetFault fault;
  std::string detail;
  unsigned long long size = 0;
  const int fd = FileUtils::openRegularFile(_path, &size, &fault, &detail);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != _key.device || st.st_ino != _key.inode) {
    ::close(fd);
    return false;
  }
  _fd = fd;
  files.push_front(this);
  _openEntry = files.begin();
  return true;
}

unsigned long FontFace::readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                   unsigned long count) {
  return static_cast<FontFace*>(stream->descriptor.pointer)->read(offset, buffer, count);
}

unsigned long FontFace::read(unsigned long offset, unsigned char* buffer, unsigned long count) {
  if (count == 0) return offset <= _stream.size ? 0 : 1;  // a seek: nonzero refuses it
  // A file that cannot be opened again reads as cut short: FreeType then refuses the glyph.
  if (!ensureOpen()) return 0;
  unsigned long done = 0;
  while (done < count) {
    const ssize_t got = ::pread(_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a file cut short meanwhile reads short
    done += static_cast<unsigned long>(got);
  }
  return done;
}

std::shared_ptr<FontFace> FontFace::fallbackFor(char32_t code) {
  // Answers per character, "none" among them; emptied when a script has drawn very many
  // distinct characters, so it stays small.
  static std::unordered_map<char32_t, std::shared_ptr<FontFace>> answers;
  // The fallback fonts found so far, in the order found: a character one of them has takes it,
  // so a text's characters come from as few fonts as can draw them.
  static std::vector<std::shared_ptr<FontFace>> found;
  constexpr std::size_t kMaxAnswers = 1 << 16, kMaxFound = 16;

  auto it = answers.find(code);
  if (it != answers.end()) return it->second;
  if (answers.size() >= kMaxAnswers) answers.clear();
  std::shared_ptr<FontFace>& answer = answers[code];
  for (const auto& face : found)
    if (face->hasGlyph(code)) return answer = face;

  FcConfig* config = systemFonts();
  if (!config) return nullptr;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcCharSet* wanted = FcCharSetCreate();
  if (!pattern || !wanted) {
    if (pattern) FcPatternDestroy(pattern);
    if (wanted) FcCharSetDestroy(wanted);
    return nullptr;
  }
  FcCharSetAddChar(wanted, code);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  if (fonts) {
    for (int i = 0; i < fonts->nfont && !answer; ++i) {
      FcPattern* font = fonts->fonts[i];
      FcCharSet* has = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, code) ||
          FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
        continue;
      if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      // What fontconfig lists but FreeType cannot open or finds no glyph in is passed over.
      auto face = open(reinterpret_cast<const char*>(file), index, true, std::string(), nullptr);
      if (face && face->hasGlyph(code)) {
        answer = face;
        if (found.size() < kMaxFound) found.push_back(face);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcPatternDestroy(pattern);
  FcCharSetDestroy(wanted);
  return answer;
}

}  // namespace engine2d
