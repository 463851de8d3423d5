#pragma once
// The engine's log function: one line per call to standard output, thread-safe. Tests can capture.
#include <cstddef>
#include <functional>
#include <string>

namespace engine2d {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While a sink is set, lines go to it instead of standard output (without the trailing newline).
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

// Scoped capture for tests: collects every line logged while it lives, then puts back the sink
// that was set before (captures nest).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string text() const;  // lines joined with '\n', each ending in '\n'
  std::size_t count() const;
  bool contains(const std::string& needle) const;

 private:
  struct State;
  State* _state;
};

}  // namespace engine2d
