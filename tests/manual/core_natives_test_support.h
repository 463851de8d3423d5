#pragma once
// Fixture of the core native tests: the events fixture (core classes, hand-written natives, a
// running scene) and a helper that answers the message a script statement raises.
#include <string>

#include "manual/events_test_support.h"

class CoreNativesTest : public EventsTest {
 protected:
  // The message the statements raise, or "no error".
  std::string errorOf(const std::string& statements) {
    const std::string source = "(function () { try { " + statements +
                               "; return 'no error'; } catch (e) { return String(e && e.message !== undefined ? "
                               "e.message : e); } })()";
    return evalString(source.c_str());
  }
};
