#pragma once
// Text split into its lines, for tests that compare what a program wrote line by line.
#include <string>
#include <vector>

namespace testtext {

// The lines of `text` without their line breaks; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace testtext
