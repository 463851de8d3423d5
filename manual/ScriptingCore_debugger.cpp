// The script debugger: a second global object (with a Debugger object) runs
// "script/jsb_debugger.js"; a server thread relays the text of one local client to the script's
// processInput, and the script answers through _bufferWrite, whose text the server thread sends
// as the client reads it. The listener binds 127.0.0.1 only: the client can evaluate script in
// the game.
#include "manual/js_debugger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <js/CallAndConstruct.h>
#include <js/Promise.h>
#include <js/Utility.h>
#include <js/String.h>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "os/PendingSend.h"

namespace {

constexpr const char* kDebuggerScript = "script/jsb_debugger.js";

// Shared by the engine thread and the server thread. Allocated once and never freed: the server
// thread is stopped and joined at exit, but a late caller must still find the mutexes.
struct DebuggerState {
  std::mutex queueMutex;   // guards queue and queuedInputBytes
  std::mutex bufferMutex;  // guards outbound, client and dropClient; may be held while
                           // taking queueMutex
  std::deque<std::string> queue;
  std::size_t queuedInputBytes = 0;  // the cost (debuggerInputCost) of every entry in queue
  std::condition_variable inputArrived;  // with queueMutex: new input wakes the nested loop
  // Bytes written for the client and not sent yet. Only the server thread sends, so no write of
  // the engine thread waits for the client.
  os::PendingSend outbound;
  int client = -1;  // the connected client; -1 once it is closed, so a reused number is never written
  bool dropClient = false;  // its output passed the bound: the server thread closes it
  std::atomic<int> listenPort{0};
  int listenerCount = 0;
  // The server thread and what wakes it; started and stopped on the engine thread.
  std::thread server;
  int listenFd = -1;
  int wakePipe[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  // Engine thread only.
  std::uint32_t nestLevel = 0;
  SimpleRunLoop* scheduledLoop = nullptr;
  bool runPosted = false;  // a run of the queue is on its way to the engine thread
};

DebuggerState& state() {
  static auto* s = new DebuggerState();
  return *s;
}

void wakeServer() {
  DebuggerState& s = state();
  char byte = 0;
  // The pipe never blocks: when it is full, a wake-up is already on its way.
  while (s.wakePipe[1] >= 0 && ::write(s.wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

// Server thread. Empty text is not queued: there is nothing to pass on.
void queueDebuggerInput(std::string text) {
  if (text.empty()) return;
  DebuggerState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.queueMutex);
    s.queuedInputBytes += debuggerInputCost(text.size());
    s.queue.push_back(std::move(text));
  }
  s.inputArrived.notify_one();  // the state is never freed: safe after the unlock
}

// Under the queue mutex.
std::size_t g_maxQueuedInput = kDebuggerMaxQueuedInput;

// Past the bound the server reads no more from the client (its bytes wait in the socket) until
// frames have taken some.
bool inputQueueFull() {
  std::lock_guard<std::mutex> lock(state().queueMutex);
  return state().queuedInputBytes >= g_maxQueuedInput;
}

// Under the buffer mutex, engine thread: queues the text for the server thread to send. With no
// client the text is dropped; past the bound the client is dropped, with a log line.
void queueOutputLocked(const std::string& text) {
  DebuggerState& s = state();
  if (s.client < 0 || s.dropClient || text.empty()) return;
  const std::size_t unread = s.outbound.unsent();
  const std::size_t bound = kDebuggerMaxUnreadOutput;
  if (unread + text.size() > bound) {
    s.dropClient = true;
    s.outbound.clear();
    engine2d::log("Debugger: client dropped: the output it has not read would pass %zu bytes (%zu waited)", bound,
                  unread);
  } else {
    s.outbound.append(text.data(), text.size());
  }
  wakeServer();
}

// Server thread, under the buffer mutex.
void closeClientLocked() {
  DebuggerState& s = state();
  if (s.client >= 0) ::close(s.client);
  s.client = -1;
  s.dropClient = false;
  s.outbound.clear();  // what was written for a client that is gone
}

// What accept reports for a connection that went away before it was taken, or for no connection
// at all: the next one is waited for. Linux passes a pending network error of the new
// connection on as accept's own.
bool acceptFailureIsTransient(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// One client at a time: the next waits in the listen backlog. Ends when told to stop (or when an
// accept fails; the listening socket stays open until the stop).
void debuggerServerThread(int listenFd, int wakeFd) {
  DebuggerState& s = state();
  char chunk[1024];
  for (;;) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};
    {
      std::lock_guard<std::mutex> lock(s.bufferMutex);
      if (s.dropClient) closeClientLocked();
      if (s.client < 0) {
        fds[1] = {listenFd, POLLIN, 0};
      } else {
        short events = inputQueueFull() ? 0 : POLLIN;
        if (!s.outbound.empty()) events |= POLLOUT;
        fds[1] = {s.client, events, 0};
      }
    }
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      char drain[256];
      while (::read(wakeFd, drain, sizeof drain) > 0) {
      }
    }
    if (s.stopping) return;
    if (!fds[1].revents) continue;
    if (fds[1].fd == listenFd) {
      // The listening socket does not block: a connection that was reset (or taken) between the
      // poll and here leaves nothing to accept, and the thread goes back to its poll, where a
      // stop still reaches it.
      int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (acceptFailureIsTransient(errno)) continue;
        return;  // the listening socket stays open
      }
      std::lock_guard<std::mutex> lock(s.bufferMutex);
      s.client = client;
      s.outbound.clear();
      queueDebuggerInput("connected");
      continue;
    }
    std::lock_guard<std::mutex> lock(s.bufferMutex);
    if (fds[1].fd != s.client || s.dropClient) continue;
    if ((fds[1].revents & POLLOUT) && !s.outbound.flush(s.client)) {
      closeClientLocked();
      continue;
    }
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (fds[1].revents & (POLLHUP | POLLERR) && !(fds[1].events & POLLIN)) {
      closeClientLocked();
      continue;
    }
    ssize_t n = ::recv(s.client, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      closeClientLocked();
      continue;
    }
    // A chunk is raw bytes, not a C string: its text ends at the first zero byte, if any.
    const void* zero = std::memchr(chunk, 0, static_cast<std::size_t>(n));
    std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - chunk)
                              : static_cast<std::size_t>(n);
    queueDebuggerInput(std::string(chunk, length));
  }
}

void stopServer();

// Stops and joins the server thread when the process exits: made when the first server starts,
// so it is destroyed before the statics that existed by then.
struct ServerOwner {
  ~ServerOwner() { stopServer(); }
};

void startServer(int listenFd) {
  DebuggerState& s = state();
  if (::pipe2(s.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(listenFd);
    s.listenPort = 0;
    return;
  }
  static ServerOwner owner;
  s.stopping = false;
  s.listenFd = listenFd;
  try {
    s.server = std::thread(debuggerServerThread, listenFd, s.wakePipe[0]);
  } catch (const std::system_error& e) {
    engine2d::log("Debugger: the server thread could not start: %s", e.what());
    ::close(s.wakePipe[0]);
    ::close(s.wakePipe[1]);
    s.wakePipe[0] = s.wakePipe[1] = -1;
    ::close(listenFd);
    s.listenFd = -1;
    s.listenPort = 0;
    return;
  }
  ++s.listenerCount;
}

void stopServer() {
  DebuggerState& s = state();
  if (!s.server.joinable()) return;
  s.stopping = true;
  wakeServer();
  s.server.join();
  {
    std::lock_guard<std::mutex> lock(s.bufferMutex);
    closeClientLocked();
    ::close(s.wakePipe[0]);
    ::close(s.wakePipe[1]);
    s.wakePipe[0] = s.wakePipe[1] = -1;
  }
  ::close(s.listenFd);
  s.listenFd = -1;
  s.listenPort = 0;
}

// Why the last listener could not be opened, in the system's words (engine thread).
std::string g_debuggerListenFailure;

// Resolves, binds and listens on the engine thread, so failures reach the script log there
// (the log buffer is not safe to write from another thread). Returns the socket or -1.
int openDebuggerListener(int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  std::string& failure = g_debuggerListenFailure;
  failure.clear();
  int rc = ::getaddrinfo("127.0.0.1", service.c_str(), &hints, &addresses);
  if (rc != 0) {
    ScriptingCore::formatScriptLog("getaddrinfo error : %s\n", gai_strerror(rc));
    failure = gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  int error = EADDRNOTAVAIL;  // the reason of the last step that failed
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    // Non-blocking: the server thread accepts only what its poll saw, which may be gone by then.
    int candidate = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (candidate < 0) {
      error = errno;
      continue;
    }
    int one = 1;
    if (::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
      error = errno;
      ::close(candidate);
      break;
    }
    if (::bind(candidate, a->ai_addr, a->ai_addrlen) == 0) {
      fd = candidate;
      break;
    }
    error = errno;
    ::close(candidate);
  }
  ::freeaddrinfo(addresses);
  if (fd < 0) {
    failure = std::strerror(error);
    return -1;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    failure = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  state().listenPort = ntohs(bound.sin_port);
  return fd;
}

void processDebuggerInput(const std::string& text) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getDebugGlobal()) return;  // the debugger went with its runtime
  JS::RootedObject debugGlobal(cx, core->getDebugGlobal());
  JSAutoRealm realm(cx, debugGlobal);
  JS::RootedString str(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size())));
  if (!str) {
    // Not UTF-8: pass the bytes on one character each rather than lose the message.
    JS_ClearPendingException(cx);
    str = JS_NewStringCopyN(cx, text.data(), text.size());
  }
  if (!str) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  JS::RootedValue owner(cx, JS::ObjectValue(*debugGlobal));
  JS::RootedValue arg(cx, JS::StringValue(str));
  core->callOwnerFunction(owner, "processInput", JS::HandleValueArray(arg));
}

// Takes the first piece of input; false when there is none.
bool takeQueuedInput(std::string* text) {
  DebuggerState& s = state();
  std::lock_guard<std::mutex> lock(s.queueMutex);
  if (s.queue.empty()) return false;
  *text = std::move(s.queue.front());
  s.queue.pop_front();
  const bool wasFull = s.queuedInputBytes >= g_maxQueuedInput;
  s.queuedInputBytes -= debuggerInputCost(text->size());
  // The server stopped reading at the bound: it reads again now there is room.
  if (wasFull && s.queuedInputBytes < g_maxQueuedInput) wakeServer();
  return true;
}

bool inputQueued() {
  std::lock_guard<std::mutex> lock(state().queueMutex);
  return !state().queue.empty();
}

// The nested loop's pass: all of it, as the paused game draws no frames meanwhile.
void drainDebuggerQueue() {
  std::string text;
  while (takeQueuedInput(&text)) processDebuggerInput(text);  // script calls run with no mutex held
}

void runQueuedInput();

void postQueuedRun() {
  state().runPosted = true;
  engine2d::Director::getInstance()->getScheduler()->performFunctionInEngineThread(&runQueuedInput);
}

// Engine thread, handed over by a frame: the queued input in order while the frame's budget
// lasts (at least one piece), then hands itself over again for the rest, so a long queue does
// not hold one frame for its whole length.
void runQueuedInput() {
  state().runPosted = false;
  // The debugger went with its runtime since the hand-over: the input waits for the next one.
  if (!ScriptingCore::getInstance()->getDebugGlobal()) return;
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  std::string text;
  for (bool first = true; first || scheduler->frameBudgetLeft(); first = false) {
    if (!takeQueuedInput(&text)) return;
    processDebuggerInput(text);
  }
  // Looked at after the last piece ran: input that came meanwhile is handed over now, so the
  // wait before the next frame does not sleep while it waits.
  if (inputQueued()) postQueuedRun();
}

// One pass of the nested loop at `level`: the queue, then a wait that input ends at once (the
// timeout keeps the loop turning). Input queued since the drain is seen before the wait.
void pumpDebuggerQueue(std::uint32_t level) {
  drainDebuggerQueue();
  DebuggerState& s = state();
  if (s.nestLevel < level) return;  // the input just run ended this loop
  std::unique_lock<std::mutex> lock(s.queueMutex);
  s.inputArrived.wait_for(lock, std::chrono::milliseconds(10), [&s] { return !s.queue.empty(); });
}

bool bufferWrite(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() != 1) return true;
  std::string text;
  if (args[0].isString()) {
    JS::RootedString str(cx, args[0].toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    if (!chars) return false;
    text = chars.get();
  }
  std::lock_guard<std::mutex> lock(state().bufferMutex);
  queueOutputLocked(text);
  return true;
}

bool enterNestedEventLoop(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  DebuggerState& s = state();
  const std::uint32_t level = ++s.nestLevel;
  // A closing context resets the level to 0, which also ends the loop.
  while (s.nestLevel >= level) pumpDebuggerQueue(level);
  args.rval().setNumber(s.nestLevel);
  return true;
}

bool exitNestedEventLoop(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  DebuggerState& s = state();
  if (s.nestLevel == 0) {
    args.rval().setInt32(0);
    return true;
  }
  --s.nestLevel;
  args.rval().setUndefined();
  return true;
}

bool getEventLoopNestLevel(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNumber(state().nestLevel);
  return true;
}

// Defines the debug global's own functions; "log" is the main global's own function, wrapped.
bool defineDebuggerFunctions(JSContext* cx, JS::HandleObject mainGlobal, JS::HandleObject debugGlobal) {
  constexpr unsigned kHidden = JSPROP_READONLY | JSPROP_PERMANENT;
  JS::RootedValue log(cx);
  {
    JSAutoRealm realm(cx, mainGlobal);
    if (!JS_GetProperty(cx, mainGlobal, "log", &log)) return false;
  }
  JSAutoRealm realm(cx, debugGlobal);
  if (log.isObject()) {
    if (!JS_WrapValue(cx, &log) ||
        !JS_DefineProperty(cx, debugGlobal, "log", log, kHidden | JSPROP_ENUMERATE))
      return false;
  }
  static const JSFunctionSpec functions[] = {
      SCRIPTHOST_FN("_bufferWrite", bufferWrite, 1, kHidden),
      SCRIPTHOST_FN("_enterNestedEventLoop", enterNestedEventLoop, 0, kHidden),
      SCRIPTHOST_FN("_exitNestedEventLoop", exitNestedEventLoop, 0, kHidden),
      SCRIPTHOST_FN("_getEventLoopNestLevel", getEventLoopNestLevel, 0, kHidden),
      JS_FS_END,
  };
  return JS_DefineFunctions(cx, debugGlobal, functions);
}

// The run loop goes with its runtime (initRegister replaces it): the scheduler must not keep it.
void unscheduleRunLoop() {
  DebuggerState& s = state();
  if (!s.scheduledLoop) return;
  if (engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler())
    scheduler->unscheduleUpdate(s.scheduledLoop);
  s.scheduledLoop = nullptr;
  // runPosted stays: a run on its way still comes (the scheduler keeps handed work). Without a
  // debugger it takes nothing and clears the flag; otherwise it serves the new one. Clearing it
  // here would let the next frames start a second chain beside it.
}

void onContextClosing(JSContext*) {
  // Any nested loop ends; the debug global itself goes with the context (closeContext).
  DebuggerState& s = state();
  s.nestLevel = 0;
}

void updateDebugger(float) {
  if (!state().runPosted && inputQueued()) postQueuedRun();
}

void install(scripthost::HostHooks& hooks) {
  hooks.runLoopUpdate = &updateDebugger;
  scripthost::addShutdownBeginsHook(&unscheduleRunLoop);
  scripthost::addContextClosingHook(&onContextClosing);
}
const scripthost::HostPartRegistrar registrar(&install);

}  // namespace

int debuggerListenPort() { return state().listenPort; }
const std::string& debuggerListenFailure() { return g_debuggerListenFailure; }
int debuggerListenerCount() { return state().listenerCount; }

std::size_t debuggerQueuedInputBytes() {
  std::lock_guard<std::mutex> lock(state().queueMutex);
  return state().queuedInputBytes;
}

std::size_t debuggerMaxQueuedInput() {
  std::lock_guard<std::mutex> lock(state().queueMutex);
  return g_maxQueuedInput;
}

void setDebuggerMaxQueuedInput(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(state().queueMutex);
  g_maxQueuedInput = bytes;
}

std::size_t debuggerUnreadOutputBytes() {
  std::lock_guard<std::mutex> lock(state().bufferMutex);
  return state().outbound.unsent();
}

bool debuggerServerRunning() { return state().server.joinable(); }

void stopDebuggerServer() { stopServer(); }

void ScriptingCore::startDebugger(int port) {
  if (getDebugGlobal()) return;
  JSContext* cx = _cx;
  if (!cx || !getGlobalObject()) return;
  // Without its script the debugger has nothing to answer a client with: it stays off. Said once
  // a process, not at every start of the runtime.
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  if (!files->isFileExist(kDebuggerScript) && !files->isFileExist(stripExtension(kDebuggerScript) + ".jsc")) {
    static bool told = false;
    if (!told)
      std::fprintf(stderr, "cardclient: script debugger off: the game folder has no %s\n", kDebuggerScript);
    told = true;
    return;
  }
  JS::RootedObject mainGlobal(cx, getGlobalObject());
  JSAutoRealm mainRealm(cx, mainGlobal);
  DebuggerState& s = state();
  // mozjs-102: there is no context-wide debug mode; a Debugger object turns on what it needs
  // for the globals it adds as debuggees.
  JS::RootedObject debugGlobal(cx, makeGlobalObject(cx, true));
  if (!debugGlobal) {
    if (JS_IsExceptionPending(cx)) reportPendingException(cx);
    return;
  }
  setDebugGlobal(debugGlobal);
  if (!defineDebuggerFunctions(cx, mainGlobal, debugGlobal) && JS_IsExceptionPending(cx))
    reportPendingException(cx);

  runScriptFile(kDebuggerScript, debugGlobal, cx);

  {
    JSAutoRealm debugRealm(cx, debugGlobal);
    JS::RootedObject wrapped(cx, mainGlobal);
    if (!JS_WrapObject(cx, &wrapped)) {
      JS_ClearPendingException(cx);
      wrapped = nullptr;
    }
    JS::RootedValue owner(cx, JS::ObjectValue(*debugGlobal));
    JS::RootedValue arg(cx, wrapped ? JS::ObjectValue(*wrapped) : JS::NullValue());
    callOwnerFunction(owner, "_prepareDebugger", JS::HandleValueArray(arg));
  }

  // One listener per process: a start after a runtime restart reuses the running server.
  if (s.listenPort == 0) {
    int fd = openDebuggerListener(port);
    if (fd >= 0) startServer(fd);
  }

  if (_runLoop && s.scheduledLoop != _runLoop) {
    unscheduleRunLoop();
    if (engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler()) {
      scheduler->scheduleUpdate(_runLoop, 0, false);
      s.scheduledLoop = _runLoop;
    }
  }
}
