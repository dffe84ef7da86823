// Downloads ten one-hour dives from the X1 simulator paced at 3840 bytes per
// second (38400 baud) through the real transfer thread and serial link, and
// sets the elapsed time beside the floor: the bytes moved on the line divided
// by 3840, plus the pauses the protocol prescribes. The goal is at most 1.05
// times the floor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/folders.h"
#include "devices/x1link.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"

namespace {

constexpr int LineBytesPerSecond = 3840;

void BM_X1DownloadTenOneHourDives(benchmark::State& state) {
  double elapsed = 0, floor = 0;
  std::uint64_t bytes = 0, pausedMs = 0;
  std::size_t dives = 0;
  for (auto _ : state) {
    state.PauseTiming();
    char tmpl[] = "/tmp/x1bench.XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/divedata");
    DiveData = root + "/divedata/";
    RegistryXMLPath = root + "/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
    x1sim::X1SimFlash flash;
    for (int i = 0; i < 10; ++i) flash.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 60, i));
    x1sim::X1Simulator sim(flash);
    sim.SetPace(LineBytesPerSecond);
    if (!sim.Start()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    const std::uint64_t paused0 = X1LinkPausedMs();
    TX1LiveThread thread;
    thread.PortPath = sim.SlavePath();
    thread.DataFolder = DiveData;
    state.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    thread.start();
    thread.wait();
    const auto t1 = std::chrono::steady_clock::now();

    state.PauseTiming();
    sim.Stop();
    bytes = sim.BytesMoved();
    pausedMs = X1LinkPausedMs() - paused0;
    dives = thread.Result().NewDives.size();
    elapsed = std::chrono::duration<double>(t1 - t0).count();
    floor = static_cast<double>(bytes) / LineBytesPerSecond + pausedMs / 1000.0;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    state.ResumeTiming();
  }
  if (dives != 10) state.SkipWithError("not all ten dives were downloaded");
  state.counters["elapsed_s"] = elapsed;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = floor > 0 ? elapsed / floor : 0;
  state.counters["line_bytes"] = static_cast<double>(bytes);
  state.counters["pauses_s"] = pausedMs / 1000.0;
  std::printf("X1 download of %zu one-hour dives: %.2f s elapsed, floor %.2f s "
              "(%llu bytes / 3840 + %.2f s pauses), ratio %.3f (goal <= 1.05)\n",
              dives, elapsed, floor, static_cast<unsigned long long>(bytes), pausedMs / 1000.0,
              floor > 0 ? elapsed / floor : 0.0);
}

BENCHMARK(BM_X1DownloadTenOneHourDives)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
