// cc.PlistParser: property lists through the SAX parser into JSON text, then into script values.
#include "manual/core/jsb_plist_manual.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <js/JSON.h>                // JS_ParseJSON
#include <js/PropertyAndElement.h>  // JS_DefineFunction

#include "bindings/jsb_binder.h"
#include "manual/js_container_conversions.h"  // scripthost::kMaxContainerDepth
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

namespace {

// Text inside a JSON string: quotes, backslashes and control characters escaped. Line feeds
// become spaces, as they do in every property-list string.
void appendEscaped(std::string* out, const std::string& text) {
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out->push_back(' ');
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out->append(escape);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

// A number of a real or integer element as JSON, or false when the text is no number (which
// would otherwise be copied into the JSON text as it stands).
bool appendNumber(std::string* out, const std::string& text, bool integer) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
  if (!*begin) return false;
  char* end = nullptr;
  char buffer[40];
  if (integer) {
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    std::snprintf(buffer, sizeof buffer, "%lld", value);
  } else {
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value)) return false;
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
  }
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end) return false;
  out->append(buffer);
  return true;
}

}  // namespace

__JSPlistDelegator* __JSPlistDelegator::getInstance() {
  // Lives for the process: cc.PlistParser.getInstance answers its parser's script object.
  static __JSPlistDelegator* instance = new __JSPlistDelegator();
  return instance;
}

std::string __JSPlistDelegator::convertText(const std::string& xml) {
  _result.clear();
  _currentValue.clear();
  _isStoringCharacters = false;
  _depth = 0;
  _failed = false;
  engine2d::SAXParser parser;
  if (!parser.init("UTF-8")) return std::string();
  parser.setDelegator(this);
  if (!parser.parse(xml.data(), xml.size())) _failed = true;
  return _result;
}

void __JSPlistDelegator::startElement(void*, const char* name, const char**) {
  _isStoringCharacters = true;
  _currentValue.clear();
  if (_failed) return;
  if (!_result.empty()) {
    const char last = _result.back();
    if (last != '{' && last != '[' && last != ':') _result += ",";
  }
  const bool dict = std::strcmp(name, "dict") == 0;
  if (dict || std::strcmp(name, "array") == 0) {
    // Bounded like the host's containers: deeper text would only exhaust the JSON parser.
    if (++_depth > scripthost::kMaxContainerDepth) {
      _failed = true;
      return;
    }
    _result += dict ? "{" : "[";
  }
}

void __JSPlistDelegator::endElement(void*, const char* name) {
  _isStoringCharacters = false;
  if (_failed) return;
  if (std::strcmp(name, "dict") == 0) {
    _result += "}";
    --_depth;
  } else if (std::strcmp(name, "array") == 0) {
    _result += "]";
    --_depth;
  } else if (std::strcmp(name, "key") == 0) {
    _result += "\"";
    appendEscaped(&_result, _currentValue);
    _result += "\":";
  } else if (std::strcmp(name, "string") == 0) {
    _result += "\"";
    appendEscaped(&_result, _currentValue);
    _result += "\"";
  } else if (std::strcmp(name, "false") == 0) {
    _result += "false";
  } else if (std::strcmp(name, "true") == 0) {
    _result += "true";
  } else if (std::strcmp(name, "real") == 0 || std::strcmp(name, "integer") == 0) {
    if (!appendNumber(&_result, _currentValue, name[0] == 'i')) _failed = true;
  }
}

void __JSPlistDelegator::textHandler(void*, const char* s, int len) {
  if (_isStoringCharacters && len > 0) _currentValue.append(s, static_cast<std::size_t>(len));
}


bool js_PlistParser_getInstance(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::SAXParser* parser = __JSPlistDelegator::getInstance()->getParser();
  args.rval().set(jsb_jsval_for_native<engine2d::SAXParser>(cx, parser));
  return true;
}


bool js_PlistParser_parse(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1)
    return scripthost::throwError(cx, "js_PlistParser_parse : wrong number of arguments: %d, was expecting %d", argc, 1);
  std::string xml;
  if (!jsval_to_std_string(cx, args[0], &xml)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  __JSPlistDelegator* delegator = __JSPlistDelegator::getInstance();
  std::string json = delegator->convertText(xml);
  for (char& c : json)
    if (c == '\n') c = ' ';
  JS::RootedValue text(cx, std_string_to_jsval(cx, json));
  JS::RootedString string(cx, text.isString() ? text.toString() : nullptr);
  JS::RootedValue parsed(cx);
  if (delegator->failed() || !string || !JS_ParseJSON(cx, string, &parsed)) {
    // The JSON parser's own SyntaxError gives way to the parser's message.
    JS_ClearPendingException(cx);
    args.rval().setUndefined();
    return scripthost::throwError(cx, "js_PlistParser_parse : parse error");
  }
  args.rval().set(parsed);
  return true;
}
