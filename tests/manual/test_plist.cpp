// Property lists from scripts through the SAX parser: value types, nesting, escapes, text that
// arrives in several pieces, and refused input.
#include <string>

#include "manual/events_test_support.h"
#include "manual/js_manual_conversions.h"

namespace {

class PlistTest : public EventsTest {
 protected:
  // JSON.stringify of the parse, or "threw: " and the message.
  std::string parse(const std::string& xml) {
    JS::RootedValue text(cx, std_string_to_jsval(cx, xml));
    setGlobal("xml", text);
    return evalString(
        "try { JSON.stringify(cc.PlistParser.getInstance().parse(xml)) } catch (e) { 'threw: ' + e.message }");
  }
};

std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml;
}

TEST_F(PlistTest, SnippetsBecomeScriptValues) {
  struct Row {
    std::string xml;
    std::string result;
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  const Row rows[] = {
      {head + "<dict><key>a</key><integer>1</integer><key>b</key><array><string>x</string><true/></array></dict>"
              "</plist>",
       "{\"a\":1,\"b\":[\"x\",true]}"},
      {"<dict><key>r</key><real>-2.5e1</real><key>f</key><false/><key>d</key><dict/><key>l</key><array/></dict>",
       "{\"r\":-25,\"f\":false,\"d\":{},\"l\":[]}"},
      {"<array><dict><key>k</key><array><integer> 7 </integer><string></string></array></dict></array>",
       "[{\"k\":[7,\"\"]}]"},
      // Text that JSON must escape stays text.
      {"<array><string>say \"hi\" \\ now</string></array>", "[\"say \\\"hi\\\" \\\\ now\"]"},
      {"<dict><key>a\",\"b\":\"c</key><string>v</string></dict>", "{\"a\\\",\\\"b\\\":\\\"c\":\"v\"}"},
      {"<array><string>one\ntwo\tthree</string></array>", "[\"one two\\tthree\"]"},
      // Entities and character references reach the delegator as separate pieces of text.
      {"<dict><key>k&quot;</key><string>a&amp;b&lt;c&#65;</string></dict>", "{\"k\\\"\":\"a&b<cA\"}"},
      {nested(64), std::string(64, '[') + std::string(64, ']')},
  };
  for (const Row& row : rows) EXPECT_EQ(parse(row.xml), row.result) << row.xml;
}

TEST_F(PlistTest, MalformedListsAreRefused) {
  const std::string refused = "threw: js_PlistParser_parse : parse error";
  const std::string rows[] = {
      "<array><integer>1,\"x\":2</integer></array>",  // a number that would add a key
      "<array><real>NaN</real></array>",
      "<array><integer>99999999999999999999</integer></array>",
      "<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict>",  // a key without a value
      "<dict><key>a</key>",
      "<dict><key>a</key><integer>1</integer></dict><oops",
      "",
      "not xml at all",
      nested(65),
  };
  for (const std::string& xml : rows) EXPECT_EQ(parse(xml), refused) << xml;
  // The parser is usable again after a refusal.
  EXPECT_EQ(parse("<array><true/></array>"), "[true]");
}

TEST_F(PlistTest, OneParserForEveryCall) {
  EXPECT_TRUE(evalBool("cc.PlistParser.getInstance() === cc.PlistParser.getInstance()"));
  EXPECT_TRUE(evalBool("cc.PlistParser.getInstance() instanceof cc.PlistParser"));
  EXPECT_EQ(evalString("JSON.stringify(cc.PlistParser.prototype.parse.call({}, '<array><false/></array>'))"),
            "[false]");
  EXPECT_EQ(evalString("try { cc.PlistParser.getInstance().parse() } catch (e) { e.message }"),
            "js_PlistParser_parse : wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(evalString("try { cc.PlistParser.getInstance().parse({}) } catch (e) { e.message }"),
            "Error processing arguments");
  EXPECT_EQ(evalString("try { new cc.PlistParser() } catch (e) { e.message }"), "Illegal constructor: cc.PlistParser objects come only from the engine");
}

}  // namespace
