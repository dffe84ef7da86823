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

// The demo device: N dives of 40 minutes, a day apart, the newest ending in
// 2020, with a device bookmark, a calibration page and a settings page.
x1sim::X1SimFlash DemoDevice(int dives) {
  x1sim::X1SimFlash f;
  f.SetDevice("00054321", "5.12");
  const std::uint32_t first = 630000000u - 86400u * static_cast<std::uint32_t>(dives);
  for (int i = 0; i < dives; ++i) f.AddDive(x1sim::MakeDive(first + 86400u * i, 40, i));
  f.SetBookmarks({{4 * 600, 1, "Turned back"}});
  f.SetCalibration(true, false);
  f.SetSettingsId(0x389A01F0);
  return f;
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

  x1sim::X1Simulator sim(DemoDevice(dives));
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
