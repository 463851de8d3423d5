#pragma once
// The script debugger's relay (ScriptingCore::startDebugger starts it): queries for tools and
// checks.
#include <cstddef>
#include <string>

// The most output the client may leave unread (beyond what the socket holds): a client whose
// unread output would pass it is dropped, with a log line, and the next one can connect.
constexpr std::size_t kDebuggerMaxUnreadOutput = 16u << 20;

// The loopback port the debugger listens on, or 0 while no listener is open.
int debuggerListenPort();
// Engine thread: why the last listener could not be opened, in the system's words; empty after
// one that opened.
const std::string& debuggerListenFailure();
// Listeners opened in this process: a second start reuses the first one.
int debuggerListenerCount();
// Input waiting for the engine thread: past the bound (kDebuggerMaxQueuedInput unless a test set
// another) the server reads no more from the client until frames have taken some. Each queued
// piece counts its text and its own entry, so many short pieces are bounded as well as a few long
// ones.
constexpr std::size_t kDebuggerMaxQueuedInput = 16u << 20;
std::size_t debuggerMaxQueuedInput();
// For tests: a smaller bound fills in fewer reads.
void setDebuggerMaxQueuedInput(std::size_t bytes);
constexpr std::size_t debuggerInputCost(std::size_t textBytes) { return textBytes + sizeof(std::string); }
std::size_t debuggerQueuedInputBytes();
// Output queued for the client and not sent yet.
std::size_t debuggerUnreadOutputBytes();
// Engine thread: whether the server thread runs.
bool debuggerServerRunning();
// Engine thread: tells the server thread to stop, joins it and closes the listener and the
// client. Process exit does it too; a later start opens a new listener.
void stopDebuggerServer();
