#include "engine/renderer/FontFace.h"

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/WorkerPool.h"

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

// What fontconfig knows of the system's fonts. Reading it takes about ten milliseconds, so it is
// read on the worker pool as soon as a font opens; the first fallback waits for that read, or reads
// it itself when the pool has not begun it (refused, cancelled by a join, or still queued).
struct SystemFonts {
  std::mutex lock;
  std::condition_variable loaded;
  bool claimed = false;  // the pool's task or the engine thread reads it
  bool done = false;
  FcConfig* config = nullptr;  // null when fontconfig cannot start (then nothing falls back)
};

SystemFonts& systemFontState() {
  static auto* state = new SystemFonts();  // the pool's task may end after the statics
  return *state;
}

FcConfig* loadSystemFonts() {
  FcConfig* loaded = FcInitLoadConfigAndFonts();
  if (!loaded) log("Label: fontconfig cannot start; characters a font lacks are drawn as it draws them");
  return loaded;
}

void prefetchSystemFonts() {
  static bool posted = false;
  if (posted) return;
  posted = true;
  // The process's: a restart does not cancel it (the list outlives every runtime).
  auto work = [](const WorkerPool::Token& token) {
    SystemFonts& fonts = systemFontState();
    {
      std::lock_guard<std::mutex> hold(fonts.lock);
      if (fonts.claimed || token.isCancelled()) return;
      fonts.claimed = true;
    }
    FcConfig* config = loadSystemFonts();
    {
      std::lock_guard<std::mutex> hold(fonts.lock);
      fonts.config = config;
      fonts.done = true;
    }
    fonts.loaded.notify_all();
  };
  Director::getInstance()->getWorkerPool()->post(work, nullptr, WorkerPool::Kind::kCancellable,
                                                 WorkerPool::Owner::kProcess);
}

FcConfig* systemFonts() {
  SystemFonts& fonts = systemFontState();
  std::unique_lock<std::mutex> hold(fonts.lock);
  if (!fonts.claimed) {
    fonts.claimed = true;
    hold.unlock();
    FcConfig* config = loadSystemFonts();
    hold.lock();
    fonts.config = config;
    fonts.done = true;
  }
  fonts.loaded.wait(hold, [&] { return fonts.done; });
  return fonts.config;
}

// Which link of a chain draws a character (-1: none), for the characters asked most recently.
class Answers {
 public:
  static Answers& get() {
    static auto* answers = new Answers();
    return *answers;
  }
  const int* find(std::uint64_t chain, char32_t code) {
    auto it = _index.find(key(chain, code));
    if (it == _index.end()) return nullptr;
    _order.splice(_order.begin(), _order, it->second);
    return &it->second->second;
  }
  void add(std::uint64_t chain, char32_t code, int link) {
    if (_index.size() >= FontFace::kMaxAnswers) {
      _index.erase(_order.back().first);
      _order.pop_back();
    }
    _order.emplace_front(key(chain, code), link);
    _index[_order.front().first] = _order.begin();
  }

 private:
  static std::uint64_t key(std::uint64_t chain, char32_t code) { return chain << 21 | (code & 0x1fffff); }
  std::list<std::pair<std::uint64_t, int>> _order;  // the most recently asked first
  std::unordered_map<std::uint64_t, std::list<std::pair<std::uint64_t, int>>::iterator> _index;
};

// The blocks of font files read lately, of every face together. FreeType reads a glyph in a few
// small pieces (its advance, where its outline lies, the outline), and the glyphs of neighbouring
// characters lie near one another: from kept blocks most of those reads take no system call. A
// face keeps its blocks while its descriptor stays open on a file that does not change.
class ReadBlocks {
 public:
  static constexpr unsigned long kSide = 16384;
  static constexpr std::size_t kCount = 64;  // 1 MiB in all
  // Blocks past this (of files over 4 TiB) are read straight from the file.
  static constexpr unsigned long kMaxIndex = (1ul << 28) - 1;
  struct Block {
    std::uint64_t key = 0;  // 0: holds nothing (faces' serials start at 1)
    unsigned long length = 0;  // what the file had there: short at its end
    std::unique_ptr<unsigned char[]> bytes;
  };

  static ReadBlocks& get() {
    static auto* blocks = new ReadBlocks();  // faces that live until the exit use it as they go
    return *blocks;
  }
  static std::uint64_t key(std::uint64_t face, unsigned long index) { return face << 28 | index; }

  Block* find(std::uint64_t key) {
    auto it = _index.find(key);
    if (it == _index.end()) return nullptr;
    _order.splice(_order.begin(), _order, it->second);
    return &*it->second;
  }
  // A block to fill: one let go, or the least recently read one when all are in use.
  Block& add(std::uint64_t key) {
    if (_order.size() >= kCount || (!_order.empty() && !_order.back().key)) {
      if (_order.back().key) _index.erase(_order.back().key);
      _order.splice(_order.begin(), _order, std::prev(_order.end()));
    } else {
      _order.emplace_front();
      _order.front().bytes.reset(new unsigned char[kSide]);
    }
    Block& block = _order.front();
    block.key = key;
    block.length = 0;
    _index[key] = _order.begin();
    return block;
  }
  // The block just added, which got nothing from the file.
  void forgetNewest() { release(_order.begin()); }
  void drop(std::uint64_t face) {
    for (auto it = _order.begin(); it != _order.end();) {
      auto next = std::next(it);
      if (it->key && it->key >> 28 == face) release(it);
      it = next;
    }
  }

 private:
  void release(std::list<Block>::iterator it) {
    _index.erase(it->key);
    it->key = 0;
    _order.splice(_order.end(), _order, it);  // the first to be used again
  }

  std::list<Block> _order;  // the most recently read first; blocks let go wait at the end
  std::unordered_map<std::uint64_t, std::list<Block>::iterator> _index;
};

}  // namespace

unsigned long FontFace::_loadRound = 0;

bool FontFace::Key::operator<(const Key& o) const {
  return std::tie(device, inode, index) < std::tie(o.device, o.inode, o.index);
}

// The system fonts that add coverage to a face, best first, as fontconfig sorts them for the
// face's family (then sans-serif).
struct FontFace::Chain {
  struct Link {
    std::string file;
    int index = 0;
    FcCharSet* coverage = nullptr;  // owned by the font set
    // Opened when it draws a character, kept by the atlases that draw from it (a chain holding
    // its faces could hold itself through them).
    std::weak_ptr<FontFace> face;
    bool unusable = false;  // could not be opened
  };
  std::uint64_t serial = 0;  // names the chain among the kept answers; never reused
  FcFontSet* fonts = nullptr;
  std::vector<Link> links;
  ~Chain() {
    if (fonts) FcFontSetDestroy(fonts);
  }
};

void FontFace::prepareSystemFonts() { prefetchSystemFonts(); }

namespace {
// The system's font list is read on the pool while a window opens: the first characters that a
// label's font lacks then find it read, and the engine thread does not read it in their frame.
const bool kFontsReadAsAWindowOpens = (GLView::addWindowOpeningTask(&FontFace::prepareSystemFonts), true);
}  // namespace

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
  prefetchSystemFonts();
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
  // A face found by another path also opens again through this one.
  auto alsoBy = [&](std::shared_ptr<FontFace> face) {
    auto& paths = face->_paths;
    auto it = std::find(paths.begin(), paths.end(), fullPath);
    if (it != paths.end()) paths.erase(it);
    if (paths.size() >= kMaxPaths) paths.pop_back();
    paths.insert(paths.begin(), fullPath);
    return face;
  };
  if (::stat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto existing = known(Key{st.st_dev, st.st_ino, index})) return alsoBy(std::move(existing));
  }
  auto fail = [&](AssetFault fault, const std::string& detail) -> std::shared_ptr<FontFace> {
    if (!quiet) reportAssetFailure("font", asked, *where, fault, detail);
    return nullptr;
  };
  FT_Library lib = library();
  if (!lib) return fail(AssetFault::CannotDecode, "FreeType cannot start");

  auto face = std::shared_ptr<FontFace>(new FontFace());
  face->_paths.push_back(fullPath);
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
  static std::uint64_t serials = 0;
  face->_serial = ++serials;
  face->sawFile(st);
  // Replaced between the two looks: the face of what was opened, if there is one already.
  if (auto existing = known(face->_key)) return alsoBy(std::move(existing));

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
  // What opens next by these paths may be another file, or this one changed.
  if (_serial) ReadBlocks::get().drop(_serial);
}

void FontFace::sawFile(const struct stat& st) {
  _seenSize = st.st_size;
  _seenTime = st.st_mtim;
  _checkedRound = _loadRound;
}

void FontFace::checkFile() {
  if (_checkedRound == _loadRound) return;
  struct stat st;
  const bool seen = ::fstat(_fd, &st) == 0;
  if (!seen || st.st_size != _seenSize || st.st_mtim.tv_sec != _seenTime.tv_sec ||
      st.st_mtim.tv_nsec != _seenTime.tv_nsec)
    ReadBlocks::get().drop(_serial);
  if (seen) sawFile(st);
  _checkedRound = _loadRound;
}

bool FontFace::ensureOpen() {
  std::list<FontFace*>& files = openFiles();
  if (_fd >= 0) {
    files.splice(files.begin(), files, _openEntry);
    return true;
  }
  while (static_cast<int>(files.size()) >= kMaxOpenFiles) files.back()->closeFile();
  int fd = -1;
  for (auto path = _paths.begin(); path != _paths.end() && fd < 0; ++path) {
    AssetFault fault;
    std::string detail;
    unsigned long long size = 0;
    fd = FileUtils::openRegularFile(*path, &size, &fault, &detail);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != _key.device || st.st_ino != _key.inode) {
      ::close(fd);
      fd = -1;
      continue;
    }
    sawFile(st);
    std::rotate(_paths.begin(), path, path + 1);  // the path that worked is tried first next time
  }
  if (fd < 0) return false;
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
  checkFile();
  if (count > ReadBlocks::kSide || offset / ReadBlocks::kSide + 1 > ReadBlocks::kMaxIndex)
    return readFile(offset, buffer, count);  // a whole table, read once
  ReadBlocks& blocks = ReadBlocks::get();
  unsigned long done = 0;
  while (done < count) {
    const unsigned long at = offset + done, index = at / ReadBlocks::kSide, within = at % ReadBlocks::kSide;
    const std::uint64_t key = ReadBlocks::key(_serial, index);
    ReadBlocks::Block* block = blocks.find(key);
    if (!block) {
      block = &blocks.add(key);
      block->length = readFile(index * ReadBlocks::kSide, block->bytes.get(), ReadBlocks::kSide);
      if (block->length == 0) {
        blocks.forgetNewest();
        break;
      }
    }
    if (within >= block->length) break;
    const unsigned long n = std::min(count - done, block->length - within);
    std::memcpy(buffer + done, block->bytes.get() + within, n);
    done += n;
    if (block->length < ReadBlocks::kSide) break;  // the file ends in this block
  }
  return done;
}

unsigned long FontFace::readFile(unsigned long offset, unsigned char* buffer, unsigned long count) {
  unsigned long done = 0;
  while (done < count) {
    const ssize_t got = ::pread(_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a file cut short meanwhile reads short
    done += static_cast<unsigned long>(got);
  }
  return done;
}

FontFace::Chain& FontFace::chain() {
  if (_chain) return *_chain;
  static std::uint64_t serials = 0;
  _chain.reset(new Chain());
  _chain->serial = ++serials;
  FcConfig* config = systemFonts();
  if (!config) return *_chain;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return *_chain;
  if (_face->family_name)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(_face->family_name));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Trimmed: a font that adds nothing to the coverage of the ones before it is left out.
  _chain->fonts = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!_chain->fonts) return *_chain;
  for (int i = 0; i < _chain->fonts->nfont; ++i) {
    FcPattern* font = _chain->fonts->fonts[i];
    Chain::Link link;
    FcChar8* file = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &link.coverage) != FcResultMatch ||
        FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
      continue;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &link.index) != FcResultMatch) link.index = 0;
    link.file = reinterpret_cast<const char*>(file);
    _chain->links.push_back(std::move(link));
  }
  return *_chain;
}

std::shared_ptr<FontFace> FontFace::fallbackFor(char32_t code) {
  Chain& links = chain();
  // What fontconfig lists but FreeType cannot open is passed over.
  auto faceOf = [](Chain::Link& link) -> std::shared_ptr<FontFace> {
    if (link.unusable) return nullptr;
    if (auto face = link.face.lock()) return face;
    auto face = open(link.file, link.index, true, std::string(), nullptr);
    if (!face) link.unusable = true;
    link.face = face;
    return face;
  };
  Answers& answers = Answers::get();
  if (const int* known = answers.find(links.serial, code))
    return *known >= 0 ? faceOf(links.links[static_cast<std::size_t>(*known)]) : nullptr;
  std::shared_ptr<FontFace> answer;
  int found = -1;
  for (std::size_t i = 0; i < links.links.size() && !answer; ++i) {
    Chain::Link& link = links.links[i];
    if (!FcCharSetHasChar(link.coverage, code)) continue;
    // A font whose coverage claims a character it has no glyph for is passed over too.
    auto face = faceOf(link);
    if (face && face->hasGlyph(code)) {
      answer = std::move(face);
      found = static_cast<int>(i);
    }
  }
  answers.add(links.serial, code, found);
  return answer;
}

}  // namespace engine2d
