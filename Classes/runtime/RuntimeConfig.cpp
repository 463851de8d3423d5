#include "Classes/runtime/RuntimeConfig.h"

#include <rapidjson/error/en.h>  // rapidjson::GetParseError_En
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {
RuntimeConfig* g_instance = nullptr;

// What a file that cannot be used comes to: all of it is left out.
constexpr const char* kAllDefaults = "every setting keeps its default";

// A value as the file has it, for the messages: scalars as JSON text (long strings cut), arrays
// and objects by their kind.
std::string describe(const rapidjson::Value& value) {
  if (value.IsArray()) return "an array";
  if (value.IsObject()) return "an object";
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  value.Accept(writer);
  std::string shown(text.GetString(), text.GetSize());
  constexpr std::size_t kLongest = 40;
  if (shown.size() > kLongest) {
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    shown = shown.substr(0, cut) + "...";
  }
  return shown;
}

// Line and column (counted from 1, columns in characters) of a byte offset into UTF-8 text.
std::pair<unsigned, unsigned> lineAndColumn(const std::string& text, std::size_t offset) {
  unsigned line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key) {
  auto member = object.FindMember(key);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

// The keys the client reads, by the object that holds them.
const std::vector<std::string> kRootKeys = {"init_cfg", "simulator_screen_size"};
const std::vector<std::string> kInitKeys = {"width",       "height",    "name",       "isLandscape", "entry",
                                            "consolePort", "debugPort", "uploadPort", "isWindowTop"};
const std::vector<std::string> kPresetKeys = {"title", "width", "height"};

// Edits between two keys: insertions, deletions, substitutions and swaps of neighbours ("widht"
// is one edit from "width"), byte by byte. Only the first 64 bytes of a key count: the file may
// hold a key of megabytes.
std::size_t editDistance(const std::string& keyText, const std::string& b) {
  const std::string a = keyText.substr(0, 64);
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// A key as the messages show it: through the client's one escaper (a line break in a key must
// not start a line of its own), long keys cut at a whole character.
std::string shownKey(const std::string& key) {
  constexpr std::size_t kLongest = 40;
  std::size_t end = key.size();
  if (end > kLongest) {
    end = kLongest;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
  }
  std::string shown = engine2d::printableText(key.substr(0, end));
  if (end < key.size()) shown += "...";
  return shown;
}
}  // namespace

RuntimeConfig* RuntimeConfig::getInstance() {
  if (!g_instance) {
    g_instance = new RuntimeConfig();
    g_instance->loadFromFile("config.json");
  }
  return g_instance;
}

void RuntimeConfig::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

std::string RuntimeConfig::getEntryScriptOrigin() const {
  return _entryFromFile ? "init_cfg.entry in " + _path : "the default of init_cfg.entry";
}

ScreenSizePreset RuntimeConfig::getScreenSizePreset(unsigned int index) const {
  if (index >= _presets.size()) throw std::out_of_range("invalid vector<T> subscript");
  return _presets[index];
}

void RuntimeConfig::fileError(const std::string& where, const std::string& why) const {
  std::fprintf(stderr, "cardclient: config error: %s: %s (%s)\n", where.c_str(), why.c_str(), kAllDefaults);
}

void RuntimeConfig::ignored(const std::string& key, const std::string& why) const {
  std::fprintf(stderr, "cardclient: config warning: %s: %s ignored: %s\n", _path.c_str(), key.c_str(), why.c_str());
}

void RuntimeConfig::loadFromFile(const std::string& fileName) {
  auto files = engine2d::FileUtils::getInstance();
  std::string path = files->fullPathForFilename(fileName);
  if (path.empty()) {
    // The file utilities find regular files only: a folder or a device of that name on a search
    // path would otherwise pass for no file at all.
    for (const std::string& folder : files->getSearchPaths()) {
      const std::string candidate = folder + fileName;
      struct stat st;
      if (::stat(candidate.c_str(), &st) != 0) continue;
      fileError(candidate, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
      return;
    }
    return;  // no file: the defaults, as for a game that needs no settings
  }
  _path = path;
  std::string text = files->getStringFromFile(path);
  if (text.empty()) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size == 0) {
      fileError(path, "the file is empty");
    } else if (::access(path.c_str(), R_OK) != 0) {
      fileError(path, std::string("the file cannot be read: ") + std::strerror(errno));
    } else {
      fileError(path, "the file cannot be read (a regular file of at most " +
                          std::to_string(engine2d::FileUtils::kMaxFileSize >> 20) + " MiB)");
    }
    return;
  }

  // Iterative parsing: a deeply nested file cannot exhaust the stack.
  _document.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(text.data(),
                                                                                  text.size());
  if (_document.HasParseError()) {
    const auto [line, column] = lineAndColumn(text, _document.GetErrorOffset());
    // The engine log's line stays for what reads it; standard error gets the place.
    engine2d::log("read json file %s failed because of %s", path.c_str(),
                  rapidjson::GetParseError_En(_document.GetParseError()));
    fileError(path + ":" + std::to_string(line) + ":" + std::to_string(column),
              rapidjson::GetParseError_En(_document.GetParseError()));
    return;
  }
  if (!_document.IsObject()) {
    fileError(path, "an object was expected at the top, found " + describe(_document));
    return;
  }

  // The settings a section would hold when its own name is mistyped ("width" at the top) are
  // suggested with the section's name.
  std::vector<std::string> rootCandidates = kRootKeys;
  for (const std::string& key : kInitKeys) rootCandidates.push_back("init_cfg." + key);
  reportUnknownKeys(_document, "", rootCandidates);
  if (const rapidjson::Value* init = findMember(_document, "init_cfg")) {
    if (init->IsObject())
      readInitConfig(*init);
    else
      ignored("init_cfg", "an object was expected, found " + describe(*init) +
                              "; the window, the entry script and the ports keep their defaults");
  }
  if (const rapidjson::Value* presets = findMember(_document, "simulator_screen_size")) {
    if (presets->IsArray())
      readPresets(*presets);
    else
      ignored("simulator_screen_size", "an array was expected, found " + describe(*presets));
  }
}

void RuntimeConfig::reportUnknownKeys(const rapidjson::Value& object, const std::string& prefix,
                                      const std::vector<std::string>& candidates) const {
  // A file of thousands of unknown keys gets a few lines and a count, not a line each.
  constexpr unsigned kShown = 20;
  unsigned unknown = 0;
  for (const auto& member : object.GetObject()) {
    const std::string key(member.name.GetString(), member.name.GetStringLength());
    // Candidates with a section in front are suggestions only, never keys of this object.
    if (std::find(candidates.begin(), candidates.end(), key) != candidates.end() && key.find('.') == std::string::npos)
      continue;
    if (++unknown > kShown) continue;
    // The closest by the key's own name; on a tie the first listed (this object's own keys).
    const std::string* closest = nullptr;
    std::size_t best = 0;
    for (const std::string& candidate : candidates) {
      const std::size_t dot = candidate.rfind('.');
      const std::size_t distance = editDistance(key, dot == std::string::npos ? candidate : candidate.substr(dot + 1));
      if (!closest || distance < best) closest = &candidate, best = distance;
    }
    ignored(prefix + shownKey(key), "unknown key; the closest known key is " + prefix + *closest);
  }
  if (unknown > kShown)
    std::fprintf(stderr, "cardclient: config warning: %s: %u more unknown keys %s%s ignored\n", _path.c_str(),
                 unknown - kShown, prefix.empty() ? "at the top" : "in ",
                 prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1).c_str());
}

void RuntimeConfig::readInitConfig(const rapidjson::Value& init) {
  reportUnknownKeys(init, "init_cfg.", kInitKeys);
  const rapidjson::Value* width = findMember(init, "width");
  const rapidjson::Value* height = findMember(init, "height");
  // Both must be integers in 1..kMaxViewSide, or the default size stays: larger sizes overflow
  // the window library's conversions and the GL driver's buffers.
  const std::string keepsSize = "the window stays " + std::to_string(static_cast<unsigned>(_viewSize.width)) + "x" +
                                std::to_string(static_cast<unsigned>(_viewSize.height));
  auto sideProblem = [](const rapidjson::Value* side) -> std::string {
    if (!side->IsUint())
      return "a whole number from 1 to " + std::to_string(kMaxViewSide) + " was expected, found " + describe(*side);
    if (side->GetUint() < 1 || side->GetUint() > kMaxViewSide)
      return describe(*side) + " is outside 1.." + std::to_string(kMaxViewSide);
    return std::string();
  };
  if (width && height) {
    const std::string widthProblem = sideProblem(width), heightProblem = sideProblem(height);
    if (widthProblem.empty() && heightProblem.empty()) {
      float w = static_cast<float>(width->GetUint());
      float h = static_cast<float>(height->GetUint());
      if (h > w) std::swap(w, h);
      _viewSize = engine2d::Size(w, h);
    } else {
      // One bad side leaves the other unused: each is named.
      ignored("init_cfg.width", widthProblem.empty() ? "init_cfg.height was ignored; " + keepsSize
                                                     : widthProblem + "; " + keepsSize);
      ignored("init_cfg.height", heightProblem.empty() ? "init_cfg.width was ignored; " + keepsSize
                                                       : heightProblem + "; " + keepsSize);
    }
  } else if (width || height) {
    ignored(width ? "init_cfg.width" : "init_cfg.height",
            std::string("the size needs init_cfg.") + (width ? "height" : "width") + " as well; " + keepsSize);
  }

  auto readText = [&](const char* key, std::string* out, const char* what) {
    const rapidjson::Value* value = findMember(init, key);
    if (!value) return;
    if (value->IsString())
      out->assign(value->GetString(), value->GetStringLength());
    else
      ignored(std::string("init_cfg.") + key,
              "a string was expected, found " + describe(*value) + "; " + what + " stays \"" + *out + "\"");
  };
  auto readFlag = [&](const char* key, bool* out) {
    const rapidjson::Value* value = findMember(init, key);
    if (!value) return;
    if (value->IsBool())
      *out = value->GetBool();
    else
      ignored(std::string("init_cfg.") + key, "true or false was expected, found " + describe(*value) +
                                                  "; it stays " + (*out ? "true" : "false"));
  };
  // A port left out keeps its built-in default.
  auto readPort = [&](const char* key, int* port) {
    const rapidjson::Value* value = findMember(init, key);
    if (!value) return;
    const std::string keeps = "; the port stays " + std::to_string(*port);
    // A value that is no 32-bit integer (text, fraction, out of range) keeps the default.
    if (!value->IsInt()) {
      ignored(std::string("init_cfg.") + key, "a whole number was expected, found " + describe(*value) + keeps);
      return;
    }
    // A TCP port has 16 bits: a larger number would wrap to another port.
    if (value->GetInt() < 1 || value->GetInt() > kMaxPort) {
      ignored(std::string("init_cfg.") + key, describe(*value) + " is outside 1.." + std::to_string(kMaxPort) + keeps);
      return;
    }
    *port = value->GetInt();
  };

  readText("name", &_viewName, "the window name");
  readFlag("isLandscape", &_isLandscape);
  readText("entry", &_entryScript, "the entry script");
  const rapidjson::Value* entry = findMember(init, "entry");
  _entryFromFile = entry && entry->IsString();
  readPort("consolePort", &_consolePort);
  readPort("debugPort", &_debugPort);
  readPort("uploadPort", &_uploadPort);
  readFlag("isWindowTop", &_isWindowTop);
}

void RuntimeConfig::readPresets(const rapidjson::Value& presets) {
  unsigned index = 0;
  for (const rapidjson::Value& element : presets.GetArray()) {
    const std::string key = "simulator_screen_size[" + std::to_string(index++) + "]";
    if (!element.IsObject()) {
      ignored(key, "an object with title, width and height was expected, found " + describe(element));
      continue;
    }
    reportUnknownKeys(element, key + ".", kPresetKeys);
    const rapidjson::Value* title = findMember(element, "title");
    const rapidjson::Value* width = findMember(element, "width");
    const rapidjson::Value* height = findMember(element, "height");
    const char* missing = !title ? "title" : !width ? "width" : !height ? "height" : nullptr;
    if (missing) {
      ignored(key, std::string("it has no ") + missing);
      continue;
    }
    // A preset whose members have the wrong types is skipped like one that lacks them.
    if (!title->IsString()) {
      ignored(key, "its title must be a string, found " + describe(*title));
      continue;
    }
    if (!width->IsInt() || !height->IsInt()) {
      const rapidjson::Value& bad = width->IsInt() ? *height : *width;
      ignored(key, std::string("its ") + (width->IsInt() ? "height" : "width") + " must be a whole number, found " +
                       describe(bad));
      continue;
    }
    _presets.push_back({std::string(title->GetString(), title->GetStringLength()), width->GetInt(),
                        height->GetInt()});
  }
}
