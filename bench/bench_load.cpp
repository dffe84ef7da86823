// Time to load 1,000 one-hour X1 dives with 2-second samples (1,800 closed-
// circuit samples with oxygen cells each, packed dive files in a folder)
// next to the time to merely read and unpack the same files. The goal is
// that loading costs at most twice the unpacking; the "load/unpack" figure
// of BM_Load reports the ratio.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "bench_dives.h"

namespace {

using benchdives::DiveCount;
using benchdives::Folder;

// Reads a whole file the plain way (size, then one read).
TMemoryStream ReadWhole(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  TMemoryStream s(static_cast<std::size_t>(std::filesystem::file_size(Path)));
  in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size()));
  return s;
}

double UnpackSeconds = 0;

void BM_Unpack(benchmark::State& State) {
  const auto& files = Folder().Files;
  std::size_t bytes = 0;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) {
      TMemoryStream s = ReadWhole(f);
      SmallToLarge(s);
      bytes += s.size();
      benchmark::DoNotOptimize(s.data());
    }
    UnpackSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  State.counters["dives"] = DiveCount;
  State.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->Iterations(5);

// Loads every dive. Reuse: one stream for all loads, as a caller that goes
// through many dives keeps it (the summary index, exports, uploads);
// otherwise a new stream per dive, as a dive window has.
void LoadAll(benchmark::State& State, bool Reuse) {
  const auto& files = Folder().Files;
  double seconds = 0;
  TMemoryStream kept;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) {
      TMemoryStream fresh;
      TMemoryStream& s = Reuse ? kept : fresh;
      std::int32_t rate = 0;
      float perAtm = 0;
      bool device = false, tdc = false;
      TDiveData header;  // with the cell and circuit-change blocks
      if (!LoadToSWDiveFormat(s, f, rate, perAtm, device, tdc, &header) || s.empty())
        State.SkipWithError("a dive did not load");
      benchmark::DoNotOptimize(s.data());
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  State.counters["dives"] = DiveCount;
  if (UnpackSeconds > 0) State.counters["load/unpack"] = seconds / UnpackSeconds;
}

void BM_Load(benchmark::State& State) { LoadAll(State, true); }
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadNewStreamEach(benchmark::State& State) { LoadAll(State, false); }
BENCHMARK(BM_LoadNewStreamEach)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
