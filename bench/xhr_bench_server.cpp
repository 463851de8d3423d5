// The tests' keep-alive HTTP server ("/kib" answers 1 KiB, "/mib" 1 MiB, one thread per
// connection) as a program of its own for the XMLHttpRequest benchmark: prints "PORT <n>" and
// serves until its input ends.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "manual/xhr_test_server.h"

int main() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  xhrtest::ThreadedServer server;
  const std::string url = server.url("");
  std::printf("PORT %s\n", url.substr(url.rfind(':') + 1).c_str());
  std::fflush(stdout);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  // Its connection threads need no orderly end.
  _exit(0);
}
