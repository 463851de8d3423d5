#pragma once
// Streams XML text to a delegator: element starts with their attributes, character data (in
// as many pieces as the parser finds), element ends.
#include <cstddef>
#include <string>

#include "engine/Ref.h"

namespace engine2d {

class SAXDelegator {
 public:
  virtual ~SAXDelegator() = default;
  // atts: name, value, name, value, ..., null.
  virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
  virtual void endElement(void* ctx, const char* name) = 0;
  // The first len bytes of s (not zero-terminated).
  virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

// A Ref so that scripts can hold one (cc.PlistParser); it is usually held by value.
class SAXParser : public Ref {
 public:
  SAXParser() = default;
  // The encoding of the texts to come ("UTF-8"); false when it is not supported.
  bool init(const char* encoding);
  void setDelegator(SAXDelegator* delegator) { _delegator = delegator; }
  // False when the text is not well-formed XML (the delegator has seen what came before the
  // error); lastError() then says why and where.
  bool parse(const char* xmlData, std::size_t dataLength);
  const std::string& lastError() const { return _lastError; }

 private:
  SAXDelegator* _delegator = nullptr;
  std::string _encoding = "UTF-8";
  std::string _lastError;
};

}  // namespace engine2d
