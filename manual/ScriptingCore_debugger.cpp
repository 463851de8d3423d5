// The script debugger: a second global object (with a Debugger object) runs
// "script/jsb_debugger.js"; a server thread relays the text of one local client to the script's
// processInput, and the script answers through _bufferWrite. The listener binds 127.0.0.1 only:
// the client can evaluate script in the game.
#include "manual/js_debugger.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <js/CallAndConstruct.h>
#include <js/Promise.h>
#include <js/Utility.h>
#include <js/String.h>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"

namespace {

constexpr const char* kDebuggerScript = "script/jsb_debugger.js";

// Shared by the engine thread and the detached server thread, which may outlive every static
// destructor: allocated once and never freed.
struct DebuggerState {
  std::mutex queueMutex;   // guards queue
  std::mutex bufferMutex;  // guards inbound, outbound and client; may be held while taking queueMutex
  std::deque<std::string> queue;
  std::string inbound;
  std::string outbound;
  int client = -1;  // the connected client; -1 once it is closed, so a reused number is never written
  int listenPort = 0;
  int listenerCount = 0;
  // Engine thread only.
  std::uint32_t nestLevel = 0;
  SimpleRunLoop* scheduledLoop = nullptr;
};

DebuggerState& state() {
  static auto* s = new DebuggerState();
  return *s;
}

void queueDebuggerInput(const std::string& text) {
  std::lock_guard<std::mutex> lock(state().queueMutex);
  state().queue.push_back(text);
}

// Under the buffer mutex. A send to no client (or a failed one) drops the text.
void sendToClientLocked(const std::string& text) {
  DebuggerState& s = state();
  std::size_t sent = 0;
  while (s.client >= 0 && sent < text.size()) {
    ssize_t n = ::send(s.client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

// Under the buffer mutex.
void flushDebuggerBuffersLocked() {
  DebuggerState& s = state();
  if (!s.inbound.empty()) {
    queueDebuggerInput(s.inbound);
    s.inbound.clear();
  }
  if (!s.outbound.empty()) {
    sendToClientLocked(s.outbound);
    s.outbound.clear();
  }
}

void debuggerServerThread(int listenFd) {
  DebuggerState& s = state();
  char chunk[1024];
  for (;;) {
    int client = ::accept(listenFd, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket stays open
    }
    {
      std::lock_guard<std::mutex> lock(s.bufferMutex);
      s.client = client;
      s.inbound = "connected";
      flushDebuggerBuffersLocked();
    }
    for (;;) {
      ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A chunk is raw bytes, not a C string: its text ends at the first zero byte, if any.
      const void* zero = std::memchr(chunk, 0, static_cast<std::size_t>(n));
      std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - chunk)
                                : static_cast<std::size_t>(n);
      std::lock_guard<std::mutex> lock(s.bufferMutex);
      s.inbound.append(chunk, length);
      flushDebuggerBuffersLocked();
    }
    std::lock_guard<std::mutex> lock(s.bufferMutex);
    ::close(client);
    s.client = -1;
  }
}

// Resolves, binds and listens on the engine thread, so failures reach the script log there
// (the log buffer is not safe to write from another thread). Returns the socket or -1.
int openDebuggerListener(int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo("127.0.0.1", service.c_str(), &hints, &addresses);
  if (rc != 0) {
    ScriptingCore::formatScriptLog("getaddrinfo error : %s\n", gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    int candidate = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (candidate < 0) continue;
    int one = 1;
    if (::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
      ::close(candidate);
      break;
    }
    if (::bind(candidate, a->ai_addr, a->ai_addrlen) == 0) {
      fd = candidate;
      break;
    }
    ::close(candidate);
  }
  ::freeaddrinfo(addresses);
  if (fd < 0) return -1;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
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

void drainDebuggerQueue() {
  DebuggerState& s = state();
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(s.queueMutex);
      if (s.queue.empty()) return;
      text = std::move(s.queue.front());
      s.queue.pop_front();
    }
    processDebuggerInput(text);  // script calls run with no mutex held
  }
}

bool pumpDebuggerQueue() {
  drainDebuggerQueue();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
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
  DebuggerState& s = state();
  std::lock_guard<std::mutex> lock(s.bufferMutex);
  s.outbound += text;
  sendToClientLocked(s.outbound);
  s.outbound.clear();
  return true;
}

bool enterNestedEventLoop(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  DebuggerState& s = state();
  const std::uint32_t level = ++s.nestLevel;
  // A closing context resets the level to 0, which also ends the loop.
  while (s.nestLevel >= level) pumpDebuggerQueue();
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
}

void onContextClosing(JSContext*) {
  // Any nested loop ends; the debug global itself goes with the context (closeContext).
  DebuggerState& s = state();
  s.nestLevel = 0;
}

void updateDebugger(float) {
  drainDebuggerQueue();
}

void install(scripthost::HostHooks& hooks) {
  hooks.runLoopUpdate = &updateDebugger;
  scripthost::addShutdownBeginsHook(&unscheduleRunLoop);
  scripthost::addContextClosingHook(&onContextClosing);
}
const scripthost::HostPartRegistrar registrar(&install);

}  // namespace

int debuggerListenPort() { return state().listenPort; }
int debuggerListenerCount() { return state().listenerCount; }

void writeToDebuggerClient(std::string& text) {
  std::lock_guard<std::mutex> lock(state().bufferMutex);
  sendToClientLocked(text);
  text.clear();
}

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
    if (fd >= 0) {
      ++s.listenerCount;
      std::thread(debuggerServerThread, fd).detach();
    }
  }

  if (_runLoop && s.scheduledLoop != _runLoop) {
    unscheduleRunLoop();
    if (engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler()) {
      scheduler->scheduleUpdate(_runLoop, 0, false);
      s.scheduledLoop = _runLoop;
    }
  }
}
