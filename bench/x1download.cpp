// Downloads ten one-hour dives from the X1 simulator paced at 3840 bytes per
// second (38400 baud, 8N1) through the real transfer thread and serial link,
// and sets the elapsed time beside two floors, both counted from what the
// protocol prescribes for this download (not from what the program did):
//   line:          the bytes on the line (start message, hello, every page
//                  request and its 532-byte reply, the close request) / 3840;
//   line + pauses: that plus the pauses the transfer prescribes (20 ms after
//                  the open, before the start message and before the hello,
//                  200 ms before the device record, 20 ms before the flash
//                  state, before each dive's index entry, before its two
//                  configuration pages and before each later log page, 20 ms
//                  before the bookmark, calibration and settings pages, 100 ms
//                  after the close request).
// The goal is at most 1.02 times the second floor. The bytes the simulator
// saw and the pauses the link took are printed beside the counted ones, and
// the time above the floor is split into the start (open to the first page
// request), the page exchanges and the end (close request to the end).
//
// Options: --rounds=N (default 3; a round is about 26 s), --dives=N (default
// 10; the smoke run takes 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "core/folders.h"
#include "data/devicelayouts.h"
#include "devices/x1link.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"

namespace {

constexpr int LineBytesPerSecond = 3840;
constexpr double Goal = 1.02;
int Rounds = 3;
int Dives = 10;
const std::string Identity = "QUORVANTA-X1 V4.20 DL0107";

// What the protocol prescribes for downloading every dive of a flash image
// into an empty data folder.
struct TPrescribed {
  int Pages = 0;            // page reads
  std::uint64_t LineBytes = 0;
  std::uint64_t PauseMs = 0;
  std::uint64_t PauseBeforeFirstPageMs = 0;  // open to the device record
  std::uint64_t PauseAfterCloseMs = 0;
};

// Log pages read for one dive: its two configuration pages and the pages
// after them up to the stop page (the sample start page + 2 + the sample
// bytes in whole pages), in the ring of log pages.
int LogPagesOfDive(const x1sim::X1SimFlash& flash, int diveIndex) {
  const std::vector<std::uint8_t> raw = flash.Entry(diveIndex);
  TDiveHeaderStruct e;
  DecodeDiveHeader(raw, e);
  const int s = (e.LogFlags & 3) == 0 ? 6 : e.SampleVersion == 1 ? 18 : (e.LogFlags & 4) ? 22 : 18;
  const x1sim::ChipLayout& rows = flash.layout();
  const int stop = e.SampleStartPage + 2 + static_cast<int>(static_cast<std::int64_t>(e.SampleCount) * s / 528);
  return ((stop - e.ConfigPage) % rows.logPages + rows.logPages) % rows.logPages;
}

TPrescribed Prescribe(const x1sim::X1SimFlash& flash) {
  TPrescribed p;
  p.PauseBeforeFirstPageMs = 20 + 20 + 20 + 200;
  p.PauseAfterCloseMs = 100;
  p.Pages = 2 + 1;  // device record, flash state, the newest dive's index entry
  p.PauseMs = p.PauseBeforeFirstPageMs + 20;
  for (int i = 0; i < flash.DiveCount(); ++i) {
    const int logPages = LogPagesOfDive(flash, i);
    p.Pages += 1 + logPages;  // index entry and log pages
    p.PauseMs += 20 * static_cast<std::uint64_t>(logPages);  // all but the second configuration page, and the entry
  }
  p.Pages += 4;  // bookmark, two calibration pages, settings
  p.PauseMs += 3 * 20 + p.PauseAfterCloseMs;
  p.LineBytes = (1 + Identity.size()) + 8 + static_cast<std::uint64_t>(p.Pages) * (8 + 532) + 8;
  return p;
}

double LineSeconds(std::uint64_t bytes) { return static_cast<double>(bytes) / LineBytesPerSecond; }
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One download: times in seconds.
struct TRun {
  double Elapsed = 0, Start = 0, Exchanges = 0, End = 0;
  std::uint64_t BytesSeen = 0, PausedMs = 0;
  std::size_t Dives = 0;
};

TRun RunOnce(const TPrescribed& want, bool& ok) {
  TRun run;
  char tmpl[] = "/tmp/x1bench.XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  std::filesystem::create_directories(root + "/divedata");
  DiveData = root + "/divedata/";
  RegistryXMLPath = root + "/";
  RegistryXMLFileName = "quorvanta_rodiriv.conf";
  x1sim::X1SimFlash flash;
  for (int i = 0; i < Dives; ++i) flash.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 60, i));
  x1sim::X1Simulator sim(flash);
  sim.SetIdentity(Identity);
  sim.SetPace(LineBytesPerSecond);
  if (!sim.Start()) {
    ok = false;
    return run;
  }
  const std::uint64_t paused0 = X1LinkPausedMs();
  TX1LiveThread thread;
  thread.PortPath = sim.SlavePath();
  thread.DataFolder = DiveData;

  const auto t0 = std::chrono::steady_clock::now();
  thread.start();
  thread.wait();
  const auto t1 = std::chrono::steady_clock::now();

  sim.Stop();
  run.Elapsed = Seconds(t1 - t0);
  run.BytesSeen = sim.BytesMoved();
  run.PausedMs = X1LinkPausedMs() - paused0;
  run.Dives = thread.Result().NewDives.size();
  // The simulator logs a request once its bytes have crossed the line.
  const auto req = sim.Requests();
  const auto at = sim.RequestTimes();
  std::size_t first = req.size(), close = req.size();
  for (std::size_t i = 0; i < req.size(); ++i) {
    if (req[i] == "PAGE8888" && first == req.size()) first = i;
    if (req[i] == "PAGE9999") close = i;
  }
  if (first < req.size() && close < req.size()) {
    const std::uint64_t bytesBefore = 1 + Identity.size() + 8 + 8;  // start, hello, first request
    run.Start = Seconds(at[first] - t0) - LineSeconds(bytesBefore) - want.PauseBeforeFirstPageMs / 1000.0;
    const std::uint64_t pausesBetween = want.PauseMs - want.PauseBeforeFirstPageMs - want.PauseAfterCloseMs;
    run.Exchanges = Seconds(at[close] - at[first]) - LineSeconds(static_cast<std::uint64_t>(want.Pages) * 540) -
                    pausesBetween / 1000.0;
    run.End = Seconds(t1 - at[close]) - want.PauseAfterCloseMs / 1000.0;
  } else {
    ok = false;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  ok = ok && run.Dives == static_cast<std::size_t>(Dives);
  return run;
}

void BM_X1DownloadOneHourDives(benchmark::State& state) {
  x1sim::X1SimFlash flash;
  for (int i = 0; i < Dives; ++i) flash.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 60, i));
  const TPrescribed want = Prescribe(flash);
  const double lineFloor = LineSeconds(want.LineBytes);
  const double floor = lineFloor + want.PauseMs / 1000.0;

  std::vector<TRun> runs;
  for (auto _ : state) {
    for (int r = 0; r < Rounds; ++r) {
      bool ok = true;
      runs.push_back(RunOnce(want, ok));
      if (!ok) {
        state.SkipWithError("no pseudo-terminal, or not every dive was downloaded");
        return;
      }
      const TRun& x = runs.back();
      std::printf("round %d: %.3f s; above the floor: start %+.3f s, %d page exchanges %+.3f s (%+.2f ms "
                  "each), end %+.3f s\n",
                  r + 1, x.Elapsed, x.Start, want.Pages, x.Exchanges, 1000 * x.Exchanges / want.Pages, x.End);
      std::fflush(stdout);
    }
  }
  std::vector<double> elapsed;
  for (const TRun& x : runs) elapsed.push_back(x.Elapsed);
  const double lo = benchrounds::TRatio::Min(elapsed), med = benchrounds::TRatio::Median(elapsed);
  const TRun& last = runs.back();
  std::printf("X1 download of %d one-hour dives (%zu rounds): %.3f / %.3f s (min / median)\n", Dives,
              runs.size(), lo, med);
  std::printf("  floor, line alone:   %.3f s (%llu bytes counted / %d; the simulator saw %llu); "
              "ratio %.3f / %.3f\n",
              lineFloor, static_cast<unsigned long long>(want.LineBytes), LineBytesPerSecond,
              static_cast<unsigned long long>(last.BytesSeen), lo / lineFloor, med / lineFloor);
  std::printf("  floor, line + pauses: %.3f s (+ %.3f s of pauses counted for %d pages; the link took "
              "%.3f s); ratio %.3f / %.3f (goal: at most %.2f, %s)\n",
              floor, want.PauseMs / 1000.0, want.Pages, last.PausedMs / 1000.0, lo / floor, med / floor, Goal,
              med / floor <= Goal ? "met" : "not met");
  std::fflush(stdout);
  state.counters["elapsed_s"] = med;
  state.counters["line_floor_s"] = lineFloor;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = med / floor;
}

BENCHMARK(BM_X1DownloadOneHourDives)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  Dives = benchrounds::TakeCount(argc, argv, "--dives=", Dives);
  return benchrounds::RunBenchmarks(argc, argv);
}
