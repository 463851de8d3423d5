#pragma once
// File access through the engine's search paths. The default search root is the current working
// directory at first use, so a game folder runs from wherever the client is started in it.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Data.h"
#include "engine/Value.h"

namespace engine2d {

// Why a file that a script named could not be loaded.
enum class AssetFault { Missing, NotRegularFile, TooLarge, Unreadable, CannotDecode };

// Where a named file was looked for: the path it resolved to, or, when nothing by that name was
// found, every full path tried in search-path and resolution order.
struct FileLookup {
  std::string fullPath;            // the entry found; empty when there is none
  bool regular = false;            // fullPath is a regular file
  std::vector<std::string> tried;  // when fullPath is empty
  // Why no regular file was found: nothing by that name, or something that is no regular file.
  AssetFault unfound() const { return fullPath.empty() ? AssetFault::Missing : AssetFault::NotRegularFile; }
};

// The one shape of an asset failure, on standard error:
//   cardclient: cannot load KIND "ASKED" (at FULLPATH | looked for PATH, PATH, ...): WHY[: DETAIL]
// where WHY is "missing", "not a regular file", "too large (at most 16 MiB)", "cannot be read" or
// "cannot be decoded". Safe from any thread.
std::string assetFailureLine(const char* kind, const std::string& asked, const FileLookup& where, AssetFault fault,
                             const std::string& detail = std::string());
void reportAssetFailure(const char* kind, const std::string& asked, const FileLookup& where, AssetFault fault,
                        const std::string& detail = std::string());
// The last asset failure reported on this thread (its line without "cardclient: " and the line
// break), and forgets it; empty when there was none since the last take. A caller that turns a
// failed load into a script error names the file and the reason with it.
std::string takeLastAssetFailure();

// Text from outside (a name a script gave, a path, a decoder's words) made safe for one line of
// a terminal: control characters (C0, DEL and C1) become \n, \r, \t or \xNN / \u00NN escapes,
// and bytes that are no UTF-8 become \xNN, so a name can neither break the line nor send the
// terminal a command. Everything else stays as it is.
std::string printableText(const std::string& text);
// Whether the bytes are well-formed UTF-8 (what printableText leaves unescaped as text).
bool isUtf8(const std::string& text);

class FileUtils {
 public:
  static FileUtils* getInstance();
  static void destroyInstance();

  // Search paths: each ends in '/'; relative ones are taken under the default root. The default
  // root always stays in the list (appended when a new list lacks it).
  void setSearchPaths(const std::vector<std::string>& paths);
  void addSearchPath(const std::string& path, bool front = false);
  const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
  void setSearchResolutionsOrder(const std::vector<std::string>& order);
  const std::vector<std::string>& getSearchResolutionsOrder() const { return _resolutions; }
  const std::string& getDefaultResourceRootPath() const { return _defaultRoot; }
  void setDefaultResourceRootPath(const std::string& path);

  // First existing file in search-path x resolution order; an absolute path is returned as given.
  // Empty when nothing is found.
  std::string fullPathForFilename(const std::string& filename) const;
  bool isFileExist(const std::string& filename) const;
  bool isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }
  bool isDirectoryExist(const std::string& path) const;
  bool createDirectory(const std::string& path) const;

  // Reads a regular file of at most kMaxFileSize bytes; anything else (missing, a device, a FIFO,
  // a folder, a larger file) reads as nothing. Every reader of a file that a script names goes
  // through readRegularFile, directly or through the functions below.
  static constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;
  // The bounded read of a resolved path; false (out emptied) for anything but a regular file of
  // at most kMaxFileSize bytes. Touches no instance state, so worker threads may call it.
  static bool readRegularFile(const std::string& fullPath, std::vector<unsigned char>* out);
  // The same, saying why it failed (the detail is the system's reason for an unreadable file).
  static bool readRegularFile(const std::string& fullPath, std::vector<unsigned char>* out, AssetFault* fault,
                              std::string* detail);
  // Opens a resolved path for reading if it is a regular file: without blocking (a FIFO put in its
  // place neither blocks the open nor passes) and checked on the open file itself. The descriptor
  // (the caller closes it) and the file's size; -1, saying why, for anything else (the detail is
  // the system's reason for an unreadable file). Touches no instance state.
  static int openRegularFile(const std::string& fullPath, unsigned long long* size, AssetFault* fault,
                             std::string* detail);
  // Resolves a name as fullPathForFilename does, but also finds what is there and is no regular
  // file, and lists the places tried when nothing is.
  FileLookup lookUp(const std::string& filename) const;
  // The bounded read of a named asset; a failure is reported on standard error as a KIND asset
  // (reportAssetFailure). `where`, when given, gets the lookup (for a later decoding report).
  bool readAsset(const char* kind, const std::string& filename, std::vector<unsigned char>* out,
                 FileLookup* where = nullptr) const;
  Data getDataFromFile(const std::string& filename) const;   // empty Data when unreadable
  std::string getStringFromFile(const std::string& filename) const;
  // The root dictionary of an XML property list; empty when the file is missing, is not a
  // well-formed list of a dictionary, or nests more than 64 levels. Built with the SAX parser
  // (link platform_sax).
  ValueMap getValueMapFromFile(const std::string& filename) const;
  bool writeStringToFile(const std::string& text, const std::string& fullPath) const;
  bool writeDataToFile(const Data& data, const std::string& fullPath) const;

  // Per-user folder under the XDG data home ("cardclient/"), created on demand; ends in '/'.
  // Empty only when the user has no home and no private temporary folder can be made.
  std::string getWritablePath() const;
  void setWritablePath(const std::string& path);  // tests point it at a temporary folder

  void purgeCachedEntries() { _fullPathCache.clear(); }

 private:
  FileUtils();
  std::string normaliseDir(const std::string& path) const;

  std::string _defaultRoot;
  std::vector<std::string> _searchPaths;
  std::vector<std::string> _resolutions;
  std::string _writablePath;
  mutable std::unordered_map<std::string, std::string> _fullPathCache;
};

}  // namespace engine2d
