/*
 * Formats each call's printf-style arguments into one string and hands it, under a global mutex,
 * to the current sink or to standard output. LogCapture swaps its own sink in on construction and
 * restores the saved one on destruction. Nested captures therefore unwind like a stack.
 */
#include "engine/Log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace engine2d {
namespace {
std::mutex g_logMutex;
LogSink g_sink;
}  // namespace

void log(const char* format, ...) {
  // Most lines fit this buffer, so the heap is used only for longer ones.
  char stackBuffer[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes args, so a copy is kept for the second pass on long lines.
  va_copy(copy, args);
  int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
  va_end(args);
  std::string line;
  if (needed < 0) {
    // If formatting fails, the raw format string is logged instead.
    line = format;
  } else if (static_cast<size_t>(needed) < sizeof stackBuffer) {
    line.assign(stackBuffer, static_cast<size_t>(needed));
  } else {
    // One extra byte leaves room for vsnprintf's terminator, and the second resize then drops it.
    line.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(&line[0], line.size(), format, copy);
    line.resize(static_cast<size_t>(needed));
  }
  va_end(copy);

  // The mutex stays held while the sink runs, so a sink must not call log itself.
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_sink) {
    g_sink(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_sink = std::move(sink);
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  LogSink previous;
};

LogCapture::LogCapture() : _state(new State) {
  State* state = _state;
  std::lock_guard<std::mutex> lock(g_logMutex);
  // The sink that was active before is saved in the state so the destructor can put it back.
  state->previous = std::move(g_sink);
  // The lambda captures the raw State pointer, so it is valid only until the destructor deletes
  // the state.
  g_sink = [state](const std::string& line) {
    std::lock_guard<std::mutex> stateLock(state->mutex);
    state->lines.push_back(line);
  };
}

LogCapture::~LogCapture() {
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The previous sink is restored before the state is deleted, so no log call can reach the
    // freed lines.
    g_sink = std::move(_state->previous);
  }
  delete _state;
}

std::string LogCapture::text() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  std::string all;
  for (const auto& line : _state->lines) all += line + "\n";
  return all;
}

std::size_t LogCapture::count() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->lines.size();
}

bool LogCapture::contains(const std::string& needle) const {
  return text().find(needle) != std::string::npos;
}

}  // namespace engine2d
