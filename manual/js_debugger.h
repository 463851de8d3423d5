#pragma once
// The script debugger's relay (ScriptingCore::startDebugger starts it): queries for tools and
// checks, and the relay's own send helper.
#include <string>

// The loopback port the debugger listens on, or 0 while no listener is open.
int debuggerListenPort();
// Listeners opened in this process: a second start reuses the first one.
int debuggerListenerCount();
// Sends the text to the connected client (dropped when none is connected) and clears it.
void writeToDebuggerClient(std::string& text);
