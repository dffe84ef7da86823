// Time to load 1,000 one-hour X1 dives with 2-second samples (1,800 closed-
// circuit samples with oxygen cells each, packed dive files in a folder)
// next to the time to merely read and unpack the same files with zlib alone
// (one read per file, the mask taken off, raw inflate with one stream kept
// from file to file: bench_floor.h), the two one after the other in each
// round, the floor first in every other round. The goal is that loading
// costs at most 1.4 times the unpacking.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "bench_dives.h"
#include "bench_floor.h"
#include "bench_rounds.h"

namespace {

using benchdives::DiveCount;
using benchdives::Folder;

int Rounds = 5;
// Set when the floor does not give the program's bytes: the run fails.
bool FloorDiffers = false;
benchrounds::TRatio Ratio, RatioNewStream;

// The floor: every file read and unpacked with zlib alone.
double UnpackAll(bool& Ok) {
  static benchfloor::TUnpack unpack;  // its stream and buffers kept, as the program keeps its own
  return benchrounds::TimeMs([&] {
    for (const auto& f : Folder().Files) {
      std::size_t size = 0;
      const std::uint8_t* large = unpack.ReadAndUnpack(f.c_str(), size);
      if (!large) Ok = false;
      benchmark::DoNotOptimize(large);
    }
  });
}

// The floor does the program's unpacking: the same large form of every dive.
bool FloorMatchesProgram() {
  benchfloor::TUnpack unpack;
  for (const auto& f : Folder().Files) {
    std::size_t size = 0;
    const std::uint8_t* large = unpack.ReadAndUnpack(f.c_str(), size);
    std::string bytes;
    if (!large || !ReadFileBytes(f, bytes)) return false;
    TMemoryStream s(bytes.begin(), bytes.end());
    SmallToLarge(s);
    if (s.size() != size || std::memcmp(s.data(), large, size) != 0) return false;
  }
  return true;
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
    if (!FloorMatchesProgram()) {
      FloorDiffers = true;
      State.SkipWithError("the floor does not unpack as the program does");
      break;
    }
    for (int r = 0; r < Rounds; ++r) {
      double unpack = 0, kept = 0, fresh = 0;
      if (r % 2 == 0) unpack = UnpackAll(ok);
      kept = LoadAll(true, ok);
      fresh = LoadAll(false, ok);
      if (r % 2 == 1) unpack = UnpackAll(ok);
      Ratio.Add(kept, unpack);
      RatioNewStream.Add(fresh, unpack);
    }
  }
  if (!ok) State.SkipWithError("a dive did not load");
  State.counters["dives"] = DiveCount;
}
BENCHMARK(BM_LoadAgainstUnpack)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  const int rc = benchrounds::RunBenchmarks(argc, argv, [&] {
    const std::string what = "Loading " + std::to_string(DiveCount) + " one-hour dives";
    Ratio.Print(what, "load (one stream kept)", "read + zlib unpack", 1.4);
    RatioNewStream.Print(what, "load (a new stream each)", "read + zlib unpack", 1.4);
  });
  return rc != 0 ? rc : FloorDiffers ? 1 : 0;
}
