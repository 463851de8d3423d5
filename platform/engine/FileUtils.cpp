/*
 * Resolves relative file names by trying every search directory combined with every resolution
 * subfolder, remembering each hit, and reads files through a size-bounded reader that accepts
 * regular files only. The single instance keeps every directory ending in '/', keeps the default
 * root and the plain resolution as last fallbacks, and clears the cache whenever the lists change.
 * `lookUp` extends resolution to entries that exist but are not regular files and records every
 * candidate tried. `readAsset` joins `lookUp` with `readRegularFile`; on failure it builds one
 * sanitised line, writes it to standard error and keeps it per thread for `takeLastAssetFailure`.
 * The writable folder is taken from `XDG_DATA_HOME`, then the home directory, then a private
 * folder under /tmp.
 */
#include "engine/FileUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine2d {
namespace {
// Created on the first `getInstance` call. `destroyInstance` resets it to null, so a later call
// builds a fresh instance rooted at the working directory of that moment.
FileUtils* g_instance = nullptr;

// `stat` follows symbolic links, so a link to a regular file counts as regular and a dangling link
// does not.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Regular files only, and none larger than FileUtils::kMaxFileSize: a device or a FIFO would be
// read until memory runs out (or block the open). Read up to the bound even if the file grows
// meanwhile.
bool readWhole(const std::string& path, std::vector<unsigned char>& out, AssetFault* fault, std::string* detail) {
  // `err` 0 leaves `detail` as it is, which is how the `TooLarge` case keeps the byte count it
  // wrote first. Any other value becomes the system's message.
  auto fail = [&](AssetFault f, int err) {
    *fault = f;
    if (err) *detail = std::strerror(err);
    return false;
  };
  unsigned long long size = 0;
  int fd = FileUtils::openRegularFile(path, &size, fault, detail);
  if (fd < 0) return false;
  // The deleter closes the descriptor on every return path, including those inside the read loop.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  // The size from `fstat` refuses a big file before any read. For example, 17 MiB gives the detail
  // "17825792 bytes" and `TooLarge`.
  if (size > FileUtils::kMaxFileSize) {
    *detail = std::to_string(size) + " bytes";
    return fail(AssetFault::TooLarge, 0);
  }
  // The stat size is only a reservation hint; the loop reads until end of file whatever the size
  // turns out to be.
  out.reserve(static_cast<std::size_t>(size));
  unsigned char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return fail(AssetFault::Unreadable, errno);
    }
    if (got == 0) return true;
    // Checked before appending, so a file that grew past the bound after `fstat` is caught too.
    // The bytes read so far stay in `out` here; `readRegularFile` discards them.
    if (out.size() + static_cast<std::size_t>(got) > FileUtils::kMaxFileSize) return fail(AssetFault::TooLarge, 0);
    out.insert(out.end(), chunk, chunk + got);
  }
}

bool readWhole(const std::string& path, std::vector<unsigned char>& out) {
  AssetFault fault;
  std::string detail;
  return readWhole(path, out, &fault, &detail);
}

// `HOME` is used only when it is absolute. Otherwise the password database entry for the real user
// ID is tried, and an empty string means neither gave an absolute directory.
std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return "";
}

// Last resort when the user has no home: a folder in /tmp that only this user may use. One that
// someone else made (or a link planted under that name) is refused: "" comes back.
std::string privateTempDirectory() {
  std::string path = "/tmp/cardclient-" + std::to_string(::getuid());
  ::mkdir(path.c_str(), 0700);
  struct stat st;
  // Mode 0700 passes. Mode 0755 gives 0755 & 0077 = 055, which is non-zero, so that folder is
  // refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0)
    return "";
  return path + "/";
}

std::string currentDirectory() {
  std::string dir;
  // `getcwd` with a null buffer allocates the string, freed here. On failure `dir` stays empty and
  // becomes "/".
  if (char* cwd = ::getcwd(nullptr, 0)) {
    dir = cwd;
    std::free(cwd);
  }
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}
}  // namespace

FileUtils* FileUtils::getInstance() {
  if (!g_instance) g_instance = new FileUtils();
  return g_instance;
}

void FileUtils::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

// `_searchPaths` can copy `_defaultRoot` only because the header declares `_defaultRoot` first, so
// it is initialised first.
FileUtils::FileUtils() : _defaultRoot(currentDirectory()), _searchPaths{_defaultRoot}, _resolutions{""} {}

std::string FileUtils::normaliseDir(const std::string& path) const {
  // With root "/game/", "res" becomes "/game/res/", and an empty path becomes the root itself.
  std::string dir = isAbsolutePath(path) ? path : _defaultRoot + path;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
  std::string root = path;
  if (root.empty() || root.back() != '/') root += '/';
  // The old root entry is replaced in place and keeps its position. For example, a root "/data"
  // turns a "/game/" entry into "/data/".
  for (auto& p : _searchPaths)
    if (p == _defaultRoot) p = root;
  _defaultRoot = root;
  _fullPathCache.clear();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  _searchPaths.clear();
  bool hasRoot = false;
  for (const auto& p : paths) {
    std::string dir = normaliseDir(p);
    // Duplicates in `paths` are kept here, unlike in `addSearchPath`.
    hasRoot = hasRoot || dir == _defaultRoot;
    _searchPaths.push_back(dir);
  }
  if (!hasRoot) _searchPaths.push_back(_defaultRoot);
  _fullPathCache.clear();
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::string dir = normaliseDir(path);
  // A directory already in the list keeps its position even when `front` is true, and the cache is
  // left as it is.
  for (const auto& p : _searchPaths)
    if (p == dir) return;
  if (front)
    _searchPaths.insert(_searchPaths.begin(), dir);
  else
    _searchPaths.push_back(dir);
  _fullPathCache.clear();
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& order) {
  _resolutions.clear();
  for (auto r : order) {
    // "hd" becomes "hd/". An empty entry stays empty and means the search folder itself.
    if (!r.empty() && r.back() != '/') r += '/';
    _resolutions.push_back(r);
  }
  // The folder itself stays the last resort, as the default root does among the search paths.
  bool hasPlain = false;
  for (const auto& r : _resolutions) hasPlain = hasPlain || r.empty();
  if (!hasPlain) _resolutions.push_back("");
  _fullPathCache.clear();
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
  if (filename.empty()) return "";
  // An absolute name comes back without any check that the file exists.
  if (isAbsolutePath(filename)) return filename;
  // The cache is mutable so const lookups can fill it. A hit is checked again because the file may
  // have gone since; a stale entry is erased and the search runs again.
  auto cached = _fullPathCache.find(filename);
  if (cached != _fullPathCache.end()) {
    if (isRegularFile(cached->second)) return cached->second;
    _fullPathCache.erase(cached);
  }
  for (const auto& dir : _searchPaths) {
    for (const auto& res : _resolutions) {
      // Every resolution in one directory is tried before the next directory. For example, paths
      // {"/a/", "/root/"} with resolutions {"hd/", ""} try /a/hd/x, /a/x, /root/hd/x, /root/x.
      std::string candidate = dir + res + filename;
      if (isRegularFile(candidate)) {
        _fullPathCache.emplace(filename, candidate);
        return candidate;
      }
    }
  }
  return "";
}

bool FileUtils::isFileExist(const std::string& filename) const {
  // Absolute names are tested here directly because `fullPathForFilename` returns them unchecked.
  if (isAbsolutePath(filename)) return isRegularFile(filename);
  return !fullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
  struct stat st;
  std::string full = isAbsolutePath(path) ? path : _defaultRoot + path;
  return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::createDirectory(const std::string& path) const {
  std::string full = isAbsolutePath(path) ? path : _defaultRoot + path;
  // Each prefix that ends before a '/' is created, and so is the whole path. Starting at 1 skips
  // the bare "/". For example, "/a/b" creates "/a", then "/a/b". The final check catches an
  // `EEXIST` caused by something that is not a directory.
  for (size_t pos = 1; pos <= full.size(); ++pos) {
    if (pos == full.size() || full[pos] == '/') {
      std::string part = full.substr(0, pos);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return isDirectoryExist(full);
}

bool FileUtils::readRegularFile(const std::string& fullPath, std::vector<unsigned char>* out) {
  AssetFault fault;
  std::string detail;
  return readRegularFile(fullPath, out, &fault, &detail);
}

bool FileUtils::readRegularFile(const std::string& fullPath, std::vector<unsigned char>* out, AssetFault* fault,
                                std::string* detail) {
  // Both outputs start empty, so nothing from a previous call is left behind.
  out->clear();
  detail->clear();
  if (fullPath.empty()) {
    *fault = AssetFault::Missing;
  } else if (readWhole(fullPath, *out, fault, detail)) {
    return true;
  }
  // Swapping with an empty vector also releases the capacity that `clear` would keep.
  std::vector<unsigned char>().swap(*out);  // nothing of a refused file is kept
  return false;
}

int FileUtils::openRegularFile(const std::string& fullPath, unsigned long long* size, AssetFault* fault,
                               std::string* detail) {
  // `O_NONBLOCK` stops a FIFO from holding the open while it waits for a writer. `O_CLOEXEC` keeps
  // the descriptor out of child processes.
  const int fd = ::open(fullPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing folder on the way is as missing as the file.
    const int err = errno;
    *fault = err == ENOENT || err == ENOTDIR ? AssetFault::Missing : AssetFault::Unreadable;
    if (*fault == AssetFault::Unreadable) *detail = std::strerror(err);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    *fault = AssetFault::Unreadable;
    *detail = std::strerror(err);
    return -1;
  }
  // A directory, device or FIFO gives `NotRegularFile` and no detail.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    *fault = AssetFault::NotRegularFile;
    return -1;
  }
  *size = static_cast<unsigned long long>(st.st_size);
  return fd;
}

FileLookup FileUtils::lookUp(const std::string& filename) const {
  FileLookup found;
  if (filename.empty()) return found;
  // `exists` accepts any entry type, so it finds directories and devices that `isRegularFile`
  // rejects.
  auto exists = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  };
  // Relative names resolve to regular files only; an absolute one comes back as given when it is
  // a regular file, else it is looked at as any candidate is.
  const std::string regular = fullPathForFilename(filename);
  // For an absolute name `fullPathForFilename` returns it unchecked, so regularity is tested here
  // instead.
  if (!regular.empty() && (!isAbsolutePath(filename) || isRegularFile(regular))) {
    found.fullPath = regular;
    found.regular = true;
    return found;
  }
  std::vector<std::string> candidates;
  if (isAbsolutePath(filename)) {
    candidates.push_back(filename);
  } else {
    for (const auto& dir : _searchPaths)
      for (const auto& res : _resolutions) candidates.push_back(dir + res + filename);
  }
  // The first existing entry wins even though it is not regular, with `regular` left false.
  // `tried` is filled only when no candidate exists.
  for (const auto& candidate : candidates)
    if (exists(candidate)) {
      found.fullPath = candidate;
      return found;
    }
  found.tried = std::move(candidates);
  return found;
}

bool FileUtils::readAsset(const char* kind, const std::string& filename, std::vector<unsigned char>* out,
                          FileLookup* where) const {
  FileLookup lookup = lookUp(filename);
  // `Missing` stands when `lookUp` found nothing. Otherwise `readRegularFile` sets the fault; a
  // directory found, for example, yields `NotRegularFile`.
  AssetFault fault = AssetFault::Missing;
  std::string detail;
  const bool ok = !lookup.fullPath.empty() && readRegularFile(lookup.fullPath, out, &fault, &detail);
  if (!ok) {
    out->clear();
    reportAssetFailure(kind, filename, lookup, fault, detail);
  }
  if (where) *where = std::move(lookup);
  return ok;
}

std::string assetFailureLine(const char* kind, const std::string& asked, const FileLookup& where, AssetFault fault,
                             const std::string& detail) {
  std::string line = std::string("cardclient: cannot load ") + kind + " \"" + asked + "\" (";
  if (!where.fullPath.empty()) {
    line += "at " + where.fullPath;
  } else if (where.tried.empty()) {
    line += "no file name";
  } else {
    // Every place, up to a few: a long search list would bury the reason.
    constexpr std::size_t kShown = 6;
    line += "looked for ";
    // With 8 candidates tried, the first 6 are listed, then " and 2 more".
    for (std::size_t i = 0; i < where.tried.size() && i < kShown; ++i) line += (i ? ", " : "") + where.tried[i];
    if (where.tried.size() > kShown) line += " and " + std::to_string(where.tried.size() - kShown) + " more";
  }
  line += "): ";
  switch (fault) {
    case AssetFault::Missing: line += "missing"; break;
    case AssetFault::NotRegularFile: line += "not a regular file"; break;
    case AssetFault::TooLarge:
      // (16 << 20) >> 20 gives 16.
      line += "too large (at most " + std::to_string(FileUtils::kMaxFileSize >> 20) + " MiB)";
      break;
    case AssetFault::Unreadable: line += "cannot be read"; break;
    case AssetFault::CannotDecode: line += "cannot be decoded"; break;
  }
  if (!detail.empty()) line += ": " + detail;
  // The name, the paths and the decoder's words come from outside: one line, nothing for the
  // terminal to act on.
  return printableText(line);
}

namespace {
thread_local std::string t_lastAssetFailure;
}  // namespace

void reportAssetFailure(const char* kind, const std::string& asked, const FileLookup& where, AssetFault fault,
                        const std::string& detail) {
  // One write for the whole line, so lines from several threads do not interleave.
  const std::string text = assetFailureLine(kind, asked, where, fault, detail);
  static const std::string kPrefix = "cardclient: ";
  // Each thread keeps only its own last line. It is stored without the prefix and without the line
  // break.
  t_lastAssetFailure = text.compare(0, kPrefix.size(), kPrefix) == 0 ? text.substr(kPrefix.size()) : text;
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string takeLastAssetFailure() {
  std::string text;
  // The swap empties the slot, so a second call without a new failure returns an empty string.
  text.swap(t_lastAssetFailure);
  return text;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 for a byte that starts
// none: overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
std::size_t utf8SequenceAt(const std::string& text, std::size_t i) {
  const std::size_t n = text.size();
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  // Lead bytes 0xC0, 0xC1 (always overlong) and 0xF5 and above get length 0. So does a stray
  // continuation byte such as 0x80.
  std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  bool valid = length > 0 && i + length <= n;
  for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  if (valid && length == 3) {
    const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
    // After 0xE0 a second byte below 0xA0 would encode fewer than three bytes' worth. After 0xED,
    // 0xA0 and above would encode U+D800..U+DFFF.
    valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogate
  } else if (valid && length == 4) {
    const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
    valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);  // overlong, past U+10FFFF
  }
  return valid ? length : 0;
}

}  // namespace

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string printableText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto hexByte = [&out](const char* lead, unsigned value) {
    out += lead;
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
  };
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Tab, CR and LF get their named escapes. Any other C0 byte or DEL becomes `\xNN`; for
    // example, ESC becomes "\x1b".
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: hexByte("\\x", c); break;
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence stays; a C1 control (U+0080..U+009F) is escaped as its code point,
    // and a byte that starts no valid sequence as itself.
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) {
      hexByte("\\x", c);
      ++i;
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      hexByte("\\u00", static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

Data FileUtils::getDataFromFile(const std::string& filename) const {
  Data data;
  std::string path = fullPathForFilename(filename);
  std::vector<unsigned char> bytes;
  // Any failure (an unresolved name, a refused or unreadable file) leaves `data` empty, with no
  // report.
  if (!path.empty() && readWhole(path, bytes)) data.fastSet(std::move(bytes));
  return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
  std::string path = fullPathForFilename(filename);
  std::vector<unsigned char> bytes;
  // An empty file and a failed read both come back as an empty string.
  if (path.empty() || !readWhole(path, bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

namespace {
// A full disk may only show when the buffered bytes are flushed, so the close counts too.
bool writeWhole(const std::string& path, const void* bytes, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Zero bytes skip `fwrite`, so the file is just created or truncated.
  bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
  // `fclose` runs even when `fwrite` fell short, so the handle is always released.
  return (std::fclose(file) == 0) && written;
}
}  // namespace

bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) const {
  return writeWhole(fullPath, text.data(), text.size());
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const {
  return writeWhole(fullPath, data.getBytes(), data.getSize());
}

std::string FileUtils::getWritablePath() const {
  std::string path = _writablePath;
  if (path.empty()) {
    // Only absolute settings count (a relative XDG_DATA_HOME is to be ignored).
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string home = homeDirectory();
    // `XDG_DATA_HOME` comes first, then the home directory. For example, HOME=/home/u gives
    // /home/u/.local/share/ plus the client's folder.
    if (xdg && xdg[0] == '/')
      path = std::string(xdg) + "/cardclient/";
    else if (!home.empty())
      path = home + "/.local/share/cardclient/";
    else
      return privateTempDirectory();
  }
  // A path set as "/x" comes back as "/x/", and the folder is created on each call.
  if (path.back() != '/') path += '/';
  createDirectory(path);
  return path;
}

// Stored as given; the trailing '/' and the folder itself are added by `getWritablePath`.
void FileUtils::setWritablePath(const std::string& path) { _writablePath = path; }

}  // namespace engine2d
