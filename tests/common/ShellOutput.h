#pragma once
// What a shell command prints, for tests that drive X tools (xdotool, xwd) from outside.
#include <cstdio>
#include <string>

namespace testshell {

// What `command` prints, without trailing line breaks and spaces.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace testshell
