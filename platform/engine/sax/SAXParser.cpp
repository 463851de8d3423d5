/*
 * Checks the requested encoding against the ones expat reads. Each parse call then runs its own
 * expat parser, which forwards element starts, element ends and character data to the delegator
 * through a stack-held context pairing the delegator with this parser. The expat parser is created
 * and freed inside parse, so no expat state outlives a call.
 */
#include "engine/sax/SAXParser.h"

#include <strings.h>  // strcasecmp

#include <expat.h>

namespace engine2d {

bool SAXParser::init(const char* encoding) {
  // expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII.
  static const char* const supported[] = {"UTF-8", "UTF-16", "ISO-8859-1", "US-ASCII"};
  if (!encoding) return false;
  for (const char* name : supported) {
    // Case is ignored in the match, and the spelling from the table is what gets stored, so
    // "utf-8" is kept as "UTF-8".
    if (strcasecmp(name, encoding) == 0) {
      _encoding = name;
      return true;
    }
  }
  return false;
}

namespace {
struct Context {
  SAXDelegator* delegator;
  SAXParser* parser;
};
void XMLCALL startHandler(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* c = static_cast<Context*>(data);
  c->delegator->startElement(c->parser, name, atts);
}
void XMLCALL endHandler(void* data, const XML_Char* name) {
  auto* c = static_cast<Context*>(data);
  c->delegator->endElement(c->parser, name);
}
void XMLCALL textHandler(void* data, const XML_Char* s, int len) {
  auto* c = static_cast<Context*>(data);
  c->delegator->textHandler(c->parser, s, len);
}
}  // namespace

bool SAXParser::parse(const char* xmlData, std::size_t dataLength) {
  _lastError.clear();
  // A null pointer is accepted only with zero length; it is then fed as an empty text.
  if (!_delegator || (!xmlData && dataLength)) {
    _lastError = "no delegator or no text";
    return false;
  }
  XML_Parser parser = XML_ParserCreate(_encoding.c_str());
  if (!parser) {
    _lastError = "out of memory";
    return false;
  }
  Context context{_delegator, this};
  XML_SetUserData(parser, &context);
  XML_SetElementHandler(parser, startHandler, endHandler);
  XML_SetCharacterDataHandler(parser, textHandler);
  // Fed in pieces below INT_MAX, the largest length expat takes at once.
  bool ok = true;
  std::size_t offset = 0;
  // A do-while, so even zero-length input makes one final call and expat judges the empty text.
  // Each round feeds at most 2^30 bytes, and only the piece that reaches the end is marked last.
  do {
    const std::size_t piece = dataLength - offset > (1u << 30) ? (1u << 30) : dataLength - offset;
    const bool last = offset + piece == dataLength;
    if (XML_Parse(parser, xmlData ? xmlData + offset : "", static_cast<int>(piece), last) == XML_STATUS_ERROR) {
      _lastError = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                   std::to_string(XML_GetCurrentLineNumber(parser));
      ok = false;
      break;
    }
    offset += piece;
  } while (offset < dataLength);
  XML_ParserFree(parser);
  return ok;
}

}  // namespace engine2d
