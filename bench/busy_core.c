// One core's worth of background load for the benchmarks' "loaded" rows: spins at normal
// priority until its parent (the pid given as the argument) is gone.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before the line above is not there to signal us.
  if (getppid() != (pid_t)atol(argv[1])) return 0;
  volatile unsigned long spin = 0;
  for (;;) spin = spin + 1;
}
