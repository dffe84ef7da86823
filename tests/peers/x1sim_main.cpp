// x1sim: an X1 with demo dives on a pseudo-terminal, for trying the program
// without a dive computer.
//   x1sim [--dives N] LINK
// LINK becomes a symbolic link to the pseudo-terminal, so the port can be
// named once (settings value "X1SerialPort") and stays the same for every
// run. The X1 answers transfers until Ctrl+C (or SIGTERM); the link is
// removed then.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/peer_args.h"
#include "peers/x1sim.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: x1sim [--dives N] LINK\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int dives = 3;
  std::string link;
  if (!peers::ParseDivesAndPath(argc, argv, dives, link)) return Usage();

  // Wait for the stop signal in this thread only.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  x1sim::X1Simulator sim(x1sim::DemoDevice(dives));
  sim.SetPace(3840);  // like the attachment's 38400 baud
  if (!sim.Start()) {
    std::fprintf(stderr, "x1sim: no pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  ::unlink(link.c_str());  // a link left by an earlier run
  if (::symlink(sim.SlavePath().c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "x1sim: cannot make %s: %s\n", link.c_str(), std::strerror(errno));
    sim.Stop();
    return 1;
  }
  std::printf("X1 simulator with %d dives on %s, linked as %s; Ctrl+C stops it.\n", dives,
              sim.SlavePath().c_str(), link.c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  ::unlink(link.c_str());
  sim.Stop();
  return 0;
}
