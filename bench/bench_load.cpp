// Time to load 1,000 one-hour X1 dives with 2-second samples (1,800 closed-
// circuit samples with oxygen cells each, packed dive files in a folder)
// next to the time to merely read and unpack the same files, the two one
// after the other in each round. The goal is that loading costs at most 1.4
// times the unpacking.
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
#include "bench_rounds.h"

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

int Rounds = 5;
benchrounds::TRatio Ratio, RatioNewStream;

double UnpackAll() {
  return benchrounds::TimeMs([] {
    for (const auto& f : Folder().Files) {
      TMemoryStream s = ReadWhole(f);
      SmallToLarge(s);
      benchmark::DoNotOptimize(s.data());
    }
  });
}

// Loads every dive. Reuse: one stream for all loads, as a caller that goes
// through many dives keeps it (the summary index, exports, uploads);
// otherwise a new stream per dive, as a dive window has.
double LoadAll(bool Reuse, bool& Ok) {
  TMemoryStream kept;
  return benchrounds::TimeMs([&] {
    for (const auto& f : Folder().Files) {
      TMemoryStream fresh;
      TMemoryStream& s = Reuse ? kept : fresh;
      std::int32_t rate = 0;
      float perAtm = 0;
      bool device = false, tdc = false;
      TDiveData header;  // with the cell and circuit-change blocks
      if (!LoadToSWDiveFormat(s, f, rate, perAtm, device, tdc, &header) || s.empty()) Ok = false;
      benchmark::DoNotOptimize(s.data());
    }
  });
}

void BM_LoadAgainstUnpack(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) {
    Folder();
    for (int r = 0; r < Rounds; ++r) {
      const double unpack = UnpackAll();
      Ratio.Add(LoadAll(true, ok), unpack);
      RatioNewStream.Add(LoadAll(false, ok), unpack);
    }
  }
  if (!ok) State.SkipWithError("a dive did not load");
  State.counters["dives"] = DiveCount;
}
BENCHMARK(BM_LoadAgainstUnpack)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    const std::string what = "Loading " + std::to_string(DiveCount) + " one-hour dives";
    Ratio.Print(what, "load (one stream kept)", "read + unpack", 1.4);
    RatioNewStream.Print(what, "load (a new stream each)", "read + unpack", 1.4);
  });
}
