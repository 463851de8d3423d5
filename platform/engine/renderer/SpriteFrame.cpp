/*
 * Describes sprite frames: a texture rectangle with rotation, trim offset and original size. It
 * also keeps a cache of named frames read from XML property-list sprite sheets.
 * readPlistDictionary feeds the file through expat, whose start, end and character callbacks on
 * PlistParser build nested Values. addSpriteFramesWithFile resolves the sheet's full path and its
 * texture, then addFrames turns each entry into a frame according to the metadata format. The
 * cache retains every frame it stores and, in _frameSheet, records which sheet full path a name
 * came from so removeSpriteFramesFromFile can drop those names. A GL context listener empties the
 * cache. A frame made from a filename loads its texture only on its first getTexture.
 */
#include "engine/renderer/SpriteFrame.h"

#include <expat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {

// ---- SpriteFrame ----

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
  // Unrotated, with zero offset and the rectangle's own size as the original size.
  return create(filename, rect, false, Vec2::ZERO, rect.size);
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize) {
  // Returned autoreleased; the caller must retain it to keep it.
  auto* frame = new SpriteFrame();
  frame->_textureFilename = filename;
  frame->_rect = rect;
  frame->_rotated = rotated;
  frame->_offset = offset;
  frame->_originalSize = originalSize;
  frame->autorelease();
  return frame;
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  return createWithTexture(texture, rect, false, Vec2::ZERO, rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
  // The empty filename means getTexture never tries to load; the texture is retained through
  // setTexture.
  auto* frame = create(std::string(), rect, rotated, offset, originalSize);
  frame->setTexture(texture);
  return frame;
}

SpriteFrame::~SpriteFrame() {
  if (_texture) _texture->release();
}

Texture2D* SpriteFrame::getTexture() {
  // Loaded on first use. If loading fails, _texture stays null and the next call tries again.
  if (!_texture && !_textureFilename.empty()) setTexture(TextureCache::getInstance()->addImage(_textureFilename));
  return _texture;
}

// Retains the new texture before releasing the old one.
void SpriteFrame::setTexture(Texture2D* texture) {
  if (texture == _texture) return;
  if (texture) texture->retain();
  if (_texture) _texture->release();
  _texture = texture;
}

// ---- property lists ----

namespace {

// Builds a Value tree while expat streams the file: containers open on the stack, finished values
// go into the container below them or, at the outermost level, become root. text collects the
// character data of the element being read.
struct PlistParser {
  // Containers being filled, innermost last; the key waiting for its value in each dict.
  struct Level {
    Value value;
    std::string pendingKey;
  };
  std::vector<Level> stack;
  Value root;
  std::string text;
  bool failed = false;
  int depth = 0;

  // In a dict the value goes under the key read last, and the key is then cleared; in an array it
  // is appended.
  void put(Value v) {
    if (stack.empty()) {
      root = std::move(v);
      return;
    }
    Level& top = stack.back();
    if (top.value.getType() == Value::Type::MAP) {
      top.value.asValueMap()[top.pendingKey] = std::move(v);
      top.pendingKey.clear();
    } else {
      top.value.asValueVector().push_back(std::move(v));
    }
  }

  static void start(void* user, const XML_Char* name, const XML_Char**) {
    auto* p = static_cast<PlistParser*>(user);
    // Clearing on every start keeps only the text inside the innermost element, not the whitespace
    // between elements.
    p->text.clear();
    // Deep nesting is not a sprite sheet; refuse it rather than grow without bound.
    if (++p->depth > 64) {
      p->failed = true;
      return;
    }
    const std::string tag = name;
    if (tag == "dict") p->stack.push_back(Level{Value(ValueMap()), {}});
    else if (tag == "array") p->stack.push_back(Level{Value(ValueVector()), {}});
  }

  static void end(void* user, const XML_Char* name) {
    auto* p = static_cast<PlistParser*>(user);
    --p->depth;
    const std::string tag = name;
    // A finished container is popped and stored in its parent, or becomes root.
    if (tag == "dict" || tag == "array") {
      if (p->stack.empty()) return;
      Value v = std::move(p->stack.back().value);
      p->stack.pop_back();
      p->put(std::move(v));
    } else if (tag == "key") {
      if (!p->stack.empty()) p->stack.back().pendingKey = p->text;
    } else if (tag == "string" || tag == "date" || tag == "data") {
      p->put(Value(p->text));
    } else if (tag == "integer") {
      // atoi and atof give 0 for text that is not a number. Tags not listed here, such as the
      // plist wrapper, add nothing.
      p->put(Value(std::atoi(p->text.c_str())));
    } else if (tag == "real") {
      p->put(Value(std::atof(p->text.c_str())));
    } else if (tag == "true") {
      p->put(Value(true));
    } else if (tag == "false") {
      p->put(Value(false));
    }
    p->text.clear();
  }

  static void chars(void* user, const XML_Char* s, int len) {
    auto* p = static_cast<PlistParser*>(user);
    p->text.append(s, static_cast<std::size_t>(len));
  }
};

// "{{x,y},{w,h}}" and "{x,y}": the numbers in order.
std::vector<float> numbers(const std::string& text) {
  // Collects every number and skips any other characters. Example: "{{2,4},{30,-5}}" gives 2, 4,
  // 30, -5. A sign or dot that strtof cannot read is stepped over one character at a time.
  std::vector<float> out;
  const char* p = text.c_str();
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.' || *p == '+') {
      char* endp = nullptr;
      out.push_back(std::strtof(p, &endp));
      if (endp == p) ++p;
      else p = endp;
    } else {
      ++p;
    }
  }
  return out;
}

Rect rectFrom(const std::string& text) {
  const auto n = numbers(text);
  // Fewer than four numbers gives a zero rectangle; pointFrom and sizeFrom below fall back to zero
  // in the same way with fewer than two.
  return n.size() >= 4 ? Rect(n[0], n[1], n[2], n[3]) : Rect::ZERO;
}

Vec2 pointFrom(const std::string& text) {
  const auto n = numbers(text);
  return n.size() >= 2 ? Vec2(n[0], n[1]) : Vec2::ZERO;
}

Size sizeFrom(const std::string& text) {
  const auto n = numbers(text);
  return n.size() >= 2 ? Size(n[0], n[1]) : Size::ZERO;
}

const Value* find(const ValueMap& map, const char* key) {
  auto it = map.find(key);
  // Null when the key is absent.
  return it == map.end() ? nullptr : &it->second;
}

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Keeps the trailing slash, so "/res/ui/icons.plist" gives "/res/ui/". A path with no slash
  // gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

ValueMap readPlistDictionary(const std::string& fullPath) {
  const std::string text = FileUtils::getInstance()->getStringFromFile(fullPath);
  // An unreadable or empty file yields an empty map, which callers treat as an unreadable sheet.
  if (text.empty()) return ValueMap();
  PlistParser parser;
  // The unique_ptr frees the expat parser on every return path.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> xml(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!xml) return ValueMap();
  XML_SetUserData(xml.get(), &parser);
  XML_SetElementHandler(xml.get(), PlistParser::start, PlistParser::end);
  XML_SetCharacterDataHandler(xml.get(), PlistParser::chars);
  // The whole file is parsed in one final call. A syntax error or the depth limit discards
  // everything.
  if (XML_Parse(xml.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK || parser.failed) {
    log("plist: cannot parse %s: %s", fullPath.c_str(), XML_ErrorString(XML_GetErrorCode(xml.get())));
    return ValueMap();
  }
  // Only a dictionary at the top level is accepted.
  if (parser.root.getType() != Value::Type::MAP) return ValueMap();
  return parser.root.asValueMap();
}

// ---- SpriteFrameCache ----

SpriteFrameCache::SpriteFrameCache() {
  // Frames hold textures of the context that is going away.
  GL::addContextListener([this] { removeSpriteFrames(); });
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
  // Created on first use and never deleted, so the pointer captured by the context listener stays
  // valid.
  static SpriteFrameCache* cache = new SpriteFrameCache();
  return cache;
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
  const std::string full = FileUtils::getInstance()->fullPathForFilename(plist);
  const ValueMap dict = readPlistDictionary(full);
  if (dict.empty()) {
    log("SpriteFrameCache: cannot read sprite sheet %s", plist.c_str());
    return;
  }
  std::string textureFile;
  if (const Value* meta = find(dict, "metadata"); meta && meta->getType() == Value::Type::MAP)
    if (const Value* name = find(meta->asValueMap(), "textureFileName")) textureFile = dirOf(full) + name->asString();
  if (textureFile.empty()) {
    const std::size_t dot = full.rfind('.');
    // Otherwise the sheet's full path gets its extension replaced, e.g. "/res/ui/icons.plist"
    // becomes "/res/ui/icons.png".
    textureFile = (dot == std::string::npos ? full : full.substr(0, dot)) + ".png";
  }
  Texture2D* texture = TextureCache::getInstance()->addImage(textureFile);
  if (!texture) {
    log("SpriteFrameCache: cannot load the texture of sprite sheet %s", printableText(plist).c_str());
    return;
  }
  addFrames(dict, texture, textureFile, full);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName) {
  // A texture that fails to load reaches the overload below as null, which logs it.
  addSpriteFramesWithFile(plist, TextureCache::getInstance()->addImage(textureFileName));
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
  if (!texture) {
    log("SpriteFrameCache: no texture for sprite sheet %s", plist.c_str());
    return;
  }
  const std::string full = FileUtils::getInstance()->fullPathForFilename(plist);
  const ValueMap dict = readPlistDictionary(full);
  if (dict.empty()) {
    log("SpriteFrameCache: cannot read sprite sheet %s", plist.c_str());
    return;
  }
  // The given texture is used and any texture named in the metadata is ignored.
  addFrames(dict, texture, texture->getPath(), full);
}

void SpriteFrameCache::addFrames(const ValueMap& dict, Texture2D* texture, const std::string&, const std::string& plist) {
  const Value* frames = find(dict, "frames");
  if (!frames || frames->getType() != Value::Type::MAP) {
    log("SpriteFrameCache: sprite sheet %s has no frames", plist.c_str());
    return;
  }
  // Without metadata or a format key, format 0 is used.
  int format = 0;
  if (const Value* meta = find(dict, "metadata"); meta && meta->getType() == Value::Type::MAP)
    if (const Value* f = find(meta->asValueMap(), "format")) format = f->asInt();
  for (const auto& [name, value] : frames->asValueMap()) {
    // A name already in the cache keeps its existing frame, so the first sheet to load a name
    // wins.
    if (value.getType() != Value::Type::MAP || _frames.count(name)) continue;
    const ValueMap& f = value.asValueMap();
    auto text = [&f](const char* key) {
      const Value* v = find(f, key);
      return v ? v->asString() : std::string();
    };
    auto flag = [&f](const char* key) {
      const Value* v = find(f, key);
      return v && v->asBool();
    };
    SpriteFrame* frame = nullptr;
    if (format == 0) {
      // Format 0 reads separate numeric keys. Missing ones are 0, and a missing original size
      // falls back to the frame's own size.
      const float x = find(f, "x") ? find(f, "x")->asFloat() : 0.f, y = find(f, "y") ? find(f, "y")->asFloat() : 0.f;
      const float w = find(f, "width") ? find(f, "width")->asFloat() : 0.f;
      const float h = find(f, "height") ? find(f, "height")->asFloat() : 0.f;
      const float ox = find(f, "offsetX") ? find(f, "offsetX")->asFloat() : 0.f;
      const float oy = find(f, "offsetY") ? find(f, "offsetY")->asFloat() : 0.f;
      const float ow = find(f, "originalWidth") ? find(f, "originalWidth")->asFloat() : w;
      const float oh = find(f, "originalHeight") ? find(f, "originalHeight")->asFloat() : h;
      frame = SpriteFrame::createWithTexture(texture, Rect(x, y, w, h), false, Vec2(ox, oy), Size(ow, oh));
    } else if (format == 1 || format == 2) {
      const Rect rect = rectFrom(text("frame"));
      // Formats 1 and 2 read rectangles from strings. The rotation flag is honoured only in format
      // 2.
      const Size source = find(f, "sourceSize") ? sizeFrom(text("sourceSize")) : rect.size;
      frame = SpriteFrame::createWithTexture(texture, rect, format == 2 && flag("rotated"), pointFrom(text("offset")),
                                             source);
    } else if (format == 3) {
      const Size size = sizeFrom(text("spriteSize"));
      Rect rect = rectFrom(text("textureRect"));
      // Format 3: a positive spriteSize replaces the size read from textureRect. A missing
      // spriteSourceSize gives a zero original size.
      if (size.width > 0.f) rect.size = size;
      frame = SpriteFrame::createWithTexture(texture, rect, flag("textureRotated"), pointFrom(text("spriteOffset")),
                                             sizeFrom(text("spriteSourceSize")));
    } else {
      // The format is the same for every entry, so this returns at the first dictionary entry,
      // before any frame is added.
      log("SpriteFrameCache: sprite sheet %s has unknown format %d", plist.c_str(), format);
      return;
    }
    // The new frame is autoreleased, so the cache takes its own reference. The sheet's full path
    // is recorded so removeSpriteFramesFromFile, which resolves paths the same way, can find the
    // name.
    frame->retain();
    _frames.emplace(name, frame);
    _frameSheet.emplace(name, plist);
  }
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  // Retaining before releasing keeps a frame alive when it is re-added under its own name.
  // _frameSheet is left as it is, so a name first loaded from a sheet is still removed with that
  // sheet.
  frame->retain();
  auto it = _frames.find(name);
  if (it != _frames.end()) {
    it->second->release();
    it->second = frame;
  } else {
    _frames.emplace(name, frame);
  }
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = _frames.find(name);
  // The frame is not retained for the caller; it lives only as long as the cache holds it.
  return it == _frames.end() ? nullptr : it->second;
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto it = _frames.find(name);
  if (it == _frames.end()) return;
  // The name is dropped from both maps.
  it->second->release();
  _frames.erase(it);
  _frameSheet.erase(name);
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
  const std::string full = FileUtils::getInstance()->fullPathForFilename(plist);
  // erase returns the next iterator, so entries can be removed during the walk.
  for (auto it = _frameSheet.begin(); it != _frameSheet.end();) {
    if (it->second == full) {
      auto frame = _frames.find(it->first);
      if (frame != _frames.end()) {
        frame->second->release();
        _frames.erase(frame);
      }
      it = _frameSheet.erase(it);
    } else {
      ++it;
    }
  }
}

void SpriteFrameCache::removeSpriteFrames() {
  // Releases the cache's reference to every frame; this also runs when the GL context goes away.
  for (auto& [name, frame] : _frames) frame->release();
  _frames.clear();
  _frameSheet.clear();
}

}  // namespace engine2d
