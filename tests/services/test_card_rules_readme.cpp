// The README's "The card rules": its blocks run as one game by the real client, which prints
// every line a block's comment says it prints; and its reference names every card function of
// both classes with as many arguments as the function's `length`.
#include "cc_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileText.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

using testfile::readFile;

// The section's text up to the next heading of its level, or empty.
std::string section(const std::string& readme, const std::string& heading) {
  const std::size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = readme.find("\n## ", start + heading.size() + 1);
  return readme.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

struct Examples {
  std::string main;                 // the js blocks, in order
  std::vector<std::string> prints;  // what their comments say they print, line by line
};

Examples examples(const std::string& text) {
  Examples found;
  std::istringstream lines(text);
  bool inBlock = false;
  static const std::regex printsComment(R"(// prints: (.*)$)");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```js";
      continue;
    }
    if (!inBlock) continue;
    found.main += line + "\n";
    std::smatch said;
    if (std::regex_search(line, said, printsComment)) found.prints.push_back(said[1].str());
  }
  return found;
}

// What the client printed after the game: each card function with its `length`.
const char kListFunctions[] = R"JS(
console.log("card functions " + [KWutil, JSBUtil4GuanDan].map(function (c) {
  return Object.getOwnPropertyNames(c.prototype).filter(function (k) { return /^(ddz_|lzddz_|[A-Z])/.test(k); })
      .map(function (k) { return k + "/" + c.prototype[k].length; }).join(" ");
}).join(" "));
cc.director.end();
)JS";

TEST(CardRulesReadme, TheSectionsExamplesPrintWhatTheySayAndItsReferenceNamesEveryFunction) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const std::string text = section(readFile(std::string(CC_SOURCE_DIR) + "/README.md"), "## The card rules");
  ASSERT_FALSE(text.empty()) << "README.md has no section headed \"The card rules\"";
  const Examples found = examples(text);
  // A deal, typing, comparing, searching, a robot's play, a controlled deal and a wrong call.
  for (const char* call : {"ddz_RandCardList(", "ddz_GetCardType(", "lzddz_GetCardType(", "ddz_CompareCard(",
                           "ddz_SearchOutCard(", "ddz_SearchOutCardEx(", "ddz_RandCardListEx(", "GetCardList(",
                           "PlayCardActive(", "PlayCardInActive("})
    EXPECT_NE(found.main.find(call), std::string::npos) << "no example calls " << call;
  ASSERT_GE(found.prints.size(), 20u);

  TempDir dir;
  // The README's first game gives the folder its configuration; its boot script defines nothing.
  const std::string first = section(readFile(std::string(CC_SOURCE_DIR) + "/README.md"), "## A first game");
  std::smatch config;
  ASSERT_TRUE(std::regex_search(first, config, std::regex("`config.json`:\n\n```json\n([^`]*)```")))
      << "README.md's first game gives no config.json";
  dir.write("game/config.json", config[1].str());
  dir.write("game/script/jsb_boot.js", "");
  dir.write("game/main.js", found.main + kListFunctions);
  ClientProcess client(dir, dir / "game", {}, true);
  ASSERT_GT(client.pid(), 0);
  ASSERT_EQ(client.waitExit(120), 0) << client.output();
  const std::string output = "\n" + client.output();
  for (const std::string& line : found.prints)
    EXPECT_NE(output.find("\n" + line + "\n"), std::string::npos) << "not printed: " << line << "\n" << output;
  for (const char* complaint : {"script error", "script file missing", "did not run"})
    EXPECT_EQ(output.find(complaint), std::string::npos) << output;

  // Every card function is in the reference as `NAME(ARGUMENTS)`, with `length` arguments.
  std::smatch listed;
  ASSERT_TRUE(std::regex_search(output, listed, std::regex("\ncard functions ([^\n]*)\n"))) << output;
  std::istringstream names(listed[1].str());
  int functions = 0;
  for (std::string entry; names >> entry; ++functions) {
    const std::string name = entry.substr(0, entry.find('/'));
    const int length = std::stoi(entry.substr(entry.find('/') + 1));
    std::smatch signature;
    ASSERT_TRUE(std::regex_search(text, signature, std::regex("`" + name + "\\(([^)]*)\\)`")))
        << "the reference has no `" << name << "(...)`";
    const std::string arguments = signature[1].str();
    const int count = arguments.empty() ? 0 : 1 + static_cast<int>(std::count(arguments.begin(), arguments.end(), ','));
    EXPECT_EQ(count, length) << name << "(" << arguments << ")";
  }
  EXPECT_EQ(functions, 31);  // 27 of KWutil's, the 4 of JSBUtil4GuanDan
}

}  // namespace
