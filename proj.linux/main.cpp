// Process entry: one client per user session, then the application's run loop. "--dev" starts
// the development runtime (upload server, console channel, debugger on loopback ports); without
// it nothing listens.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Classes/AppDelegate.h"
#include "engine/network/WebSocket.h"
#include "os/SingleInstance.h"
#include "proj.linux/DevAppDelegate.h"
#include "proj.linux/SimulatorWindow.h"

int main(int argc, char** argv) {
  // A second start leaves at once, before any window or engine object exists, saying where the
  // running one's lock is (a client of another game folder holds it just the same). When no lock
  // can be taken at all the client starts without the guard.
  if (os::acquireSingleInstanceLock() == os::InstanceLock::AlreadyRunning) {
    const std::string lock = os::singleInstanceLockPath("tarsepddz");
    const std::size_t slash = lock.rfind('/');
    std::fprintf(stderr,
                 "cardclient: a client is already running in this session (it holds the lock %s in %s); this "
                 "start ends\n",
                 lock.substr(slash + 1).c_str(), lock.substr(0, slash == 0 ? 1 : slash).c_str());
    return 0;
  }
  // Before anything else uses TLS: its state stays until the process is gone, so the exit
  // handlers never free it under a thread that is still in it.
  engine2d::network::WebSocket::initTlsLibrary();

  bool developmentMode = false;
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
    if (i > 0 && std::strcmp(argv[i], "--dev") == 0) developmentMode = true;
  }

  int exitCode;
  if (developmentMode) {
    simulator::Simulator::getInstance()->setCommandLine(arguments);
    DevAppDelegate app;
    exitCode = engine2d::Application::getInstance()->run();
  } else {
    AppDelegate app;
    exitCode = engine2d::Application::getInstance()->run();
  }
  // The window and the runtime have gone: a new start may take the lock while what follows waits
  // (each wait bounded) for background work.
  os::releaseSingleInstanceLock();
  // The runtime has gone and taken its sockets along; no connector thread is left running into
  // the exit handlers. The exit then closes the worker pool, and leaves work that cannot see its
  // cancellation (a read that never ends) behind after a short bound, the process ending past it.
  engine2d::network::WebSocket::endAllConnectors();
  return exitCode;
}
