#pragma once
// The property-list parser of scripts (cc.PlistParser): XML property lists to script values.
#include <string>

#include <jsapi.h>

#include "engine/sax/SAXParser.h"

// Writes JSON text as the SAX parser walks a property list. One instance per process.
class __JSPlistDelegator : public engine2d::SAXDelegator {
 public:
  static __JSPlistDelegator* getInstance();
  ~__JSPlistDelegator() override = default;

  engine2d::SAXParser* getParser() { return &_parser; }
  // The JSON text of the property list; empty when the parser does not initialise. failed() then
  // tells whether the list was refused: XML that is not well-formed, a number that is not one,
  // or dictionaries and arrays nested deeper than the host's containers.
  std::string convertText(const std::string& xml);
  bool failed() const { return _failed; }

  void startElement(void* ctx, const char* name, const char** atts) override;
  void endElement(void* ctx, const char* name) override;
  void textHandler(void* ctx, const char* s, int len) override;

 private:
  __JSPlistDelegator() = default;
  engine2d::SAXParser _parser;
  std::string _result;
  bool _isStoringCharacters = false;
  std::string _currentValue;
  int _depth = 0;
  bool _failed = false;
};

bool js_PlistParser_getInstance(JSContext* cx, unsigned argc, JS::Value* vp);  // cc.PlistParser.getInstance
bool js_PlistParser_parse(JSContext* cx, unsigned argc, JS::Value* vp);
