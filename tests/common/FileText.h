#pragma once
// A file's bytes, for tests that check what a program wrote to disk.
#include <fstream>
#include <sstream>
#include <string>

namespace testfile {

// The whole file, or "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testfile
