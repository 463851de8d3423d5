#pragma once
// Reading JSON text from files, scripts and peers with a bound on nesting. The document's
// copy and writer recurse once per level, and so do readers that walk node trees: deeper text
// is refused before it is parsed, and the parse itself keeps its stack on the heap.
#include <cstddef>

#include <rapidjson/document.h>

namespace engine2d {

// Arrays and objects nest at most this many levels in any JSON the engine reads.
constexpr int kMaxJsonDepth = 64;

// True when no array or object of the text nests deeper than `limit`. Brackets inside strings
// do not count; text that is no JSON may pass, and its parse then fails.
inline bool jsonNestingWithin(const char* text, std::size_t size, int limit = kMaxJsonDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Parses the text into `doc` without recursion. False when the text nests deeper than
// kMaxJsonDepth (the document is then left empty) or is no JSON.
inline bool parseJsonBounded(rapidjson::Document& doc, const char* text, std::size_t size) {
  if (!jsonNestingWithin(text, size)) {
    doc.SetNull();
    return false;
  }
  doc.Parse<rapidjson::kParseIterativeFlag>(text, size);
  return !doc.HasParseError();
}

}  // namespace engine2d
