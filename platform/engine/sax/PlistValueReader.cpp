// FileUtils::getValueMapFromFile: an XML property list read into engine values through the SAX
// parser. Lives with the parser (platform_sax) so the core engine library needs no expat.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Value.h"
#include "engine/sax/SAXParser.h"

namespace engine2d {

namespace {

// Deeper lists than this are refused, so hostile files cannot exhaust the stack of the
// value conversions that walk the result.
constexpr std::size_t kMaxDepth = 64;

class PlistValueBuilder : public SAXDelegator {
 public:
  // The root dictionary; false (and why in `reason`) when the list is malformed or nests too deeply.
  bool build(const std::vector<unsigned char>& data, ValueMap* out, std::string* reason) {
    SAXParser parser;
    if (!parser.init("UTF-8")) return false;
    parser.setDelegator(this);
    const bool parsed = parser.parse(reinterpret_cast<const char*>(data.data()), data.size());
    if (!parsed || _failed || !_haveRoot) {
      *reason = !parsed ? "not well-formed XML: " + parser.lastError()
                        : "not a property list of a dictionary (nested at most " + std::to_string(kMaxDepth) +
                              " levels)";
      return false;
    }
    *out = std::move(_root);
    return true;
  }

  void startElement(void*, const char* name, const char**) override {
    _text.clear();
    _storing = false;
    if (_failed) return;
    const bool dict = std::strcmp(name, "dict") == 0;
    if (dict || std::strcmp(name, "array") == 0) {
      if (_stack.size() >= kMaxDepth) {
        _failed = true;
        return;
      }
      if (_stack.empty() && !dict) {
        _failed = true;  // the root must be a dictionary
        return;
      }
      Frame frame;
      frame.isDict = dict;
      frame.key = _pendingKey;
      _pendingKey.clear();
      _stack.push_back(std::move(frame));
      return;
    }
    _storing = std::strcmp(name, "plist") != 0;
  }

  void endElement(void*, const char* name) override {
    _storing = false;
    if (_failed) return;
    if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0) {
      if (_stack.empty()) return;
      Frame frame = std::move(_stack.back());
      _stack.pop_back();
      Value value = frame.isDict ? Value(std::move(frame.map)) : Value(std::move(frame.vector));
      if (_stack.empty()) {
        if (!_haveRoot && frame.isDict) {
          _root = value.asValueMap();
          _haveRoot = true;
        }
        return;
      }
      _pendingKey = frame.key;
      add(std::move(value));
      return;
    }
    if (_stack.empty()) return;
    if (std::strcmp(name, "key") == 0) {
      _pendingKey = _text;
    } else if (std::strcmp(name, "string") == 0 || std::strcmp(name, "date") == 0 ||
               std::strcmp(name, "data") == 0) {
      add(Value(_text));
    } else if (std::strcmp(name, "integer") == 0) {
      add(Value(static_cast<int>(std::strtol(_text.c_str(), nullptr, 10))));
    } else if (std::strcmp(name, "real") == 0) {
      add(Value(std::strtod(_text.c_str(), nullptr)));
    } else if (std::strcmp(name, "true") == 0) {
      add(Value(true));
    } else if (std::strcmp(name, "false") == 0) {
      add(Value(false));
    }
  }

  void textHandler(void*, const char* s, int len) override {
    if (_storing && len > 0) _text.append(s, static_cast<std::size_t>(len));
  }

 private:
  struct Frame {
    bool isDict = true;
    std::string key;  // the key this container goes under in its parent dictionary
    ValueMap map;
    ValueVector vector;
  };
  void add(Value value) {
    Frame& top = _stack.back();
    if (top.isDict)
      top.map[_pendingKey] = std::move(value);
    else
      top.vector.push_back(std::move(value));
    _pendingKey.clear();
  }

  std::vector<Frame> _stack;
  std::string _pendingKey;
  std::string _text;
  bool _storing = false;
  bool _failed = false;
  bool _haveRoot = false;
  ValueMap _root;
};

}  // namespace

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const {
  ValueMap map;
  std::vector<unsigned char> data;
  FileLookup where;
  if (!readAsset("property list", filename, &data, &where)) return map;
  PlistValueBuilder builder;
  std::string reason;
  if (!builder.build(data, &map, &reason)) {
    reportAssetFailure("property list", filename, where, AssetFault::CannotDecode, reason);
    map.clear();
  }
  return map;
}

}  // namespace engine2d
