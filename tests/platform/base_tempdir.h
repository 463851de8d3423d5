#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it
// when the test ends.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cardclient-test-XXXXXX";
    if (!::mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    char* resolved = ::realpath(pattern.c_str(), nullptr);
    _path = resolved ? resolved : pattern;
    std::free(resolved);
  }
  ~TempDir() {
    ::nftw(_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path, without a trailing '/'.
  const std::string& path() const { return _path; }
  std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

  // Writes `bytes` to the relative path, making the folders on the way.
  std::string write(const std::string& relative, const std::string& bytes) const {
    std::string full = *this / relative;
    for (std::size_t slash = full.find('/', _path.size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1))
      ::mkdir(full.substr(0, slash).c_str(), 0755);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }

 private:
  std::string _path;
};
