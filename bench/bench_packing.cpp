// Background packing of 1,000 one-hour large-form dives (read, pack, unpack
// and compare every byte, write through temporary files flushed as a group
// and renamed into place) next to its floor: zlib's raw deflate of the same
// large forms at the same settings, from memory. Both sides run in each
// round, their order alternating from round to round, on the same dives;
// the minimum and median of each side and their ratios are printed. Goal:
// the pass costs at most 1.3 x zlib alone.
//
// Before each round the folder is filled with the large forms again and
// flushed to disk with the clock stopped, so the pass's own flushes do not
// pay for writing the fixtures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_dives.h"
#include "bench_rounds.h"
#include "data/packing.h"

namespace {

constexpr int DiveCount = 1000;
int Rounds = 5;
benchrounds::TRatio Ratio;

const std::vector<fixtures::Bytes>& Forms() {
  static const std::vector<fixtures::Bytes> forms = [] {
    std::vector<fixtures::Bytes> v;
    for (int i = 0; i < DiveCount; ++i) v.push_back(fixtures::X1LargeForm(benchdives::HourDive(i)));
    return v;
  }();
  return forms;
}

// zlib alone: raw deflate (default level, as the packer uses) of every form.
void ZlibAlone() {
  std::vector<std::uint8_t> out;
  for (const auto& f : Forms()) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&zs, static_cast<uLong>(f.size())));
    zs.next_in = const_cast<Bytef*>(f.data());
    zs.avail_in = static_cast<uInt>(f.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
}

// The folder holding the large forms again, on disk.
void FillFolder(const std::string& Dir) {
  for (int i = 0; i < DiveCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/00012345_%03d_01-Jan-2019.qxdive", i + 1);
    fixtures::WriteFile(Dir + name, Forms()[static_cast<std::size_t>(i)]);
  }
  const int fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

void BM_PackingPassVsZlib(benchmark::State& State) {
  char tmpl[] = "/tmp/qv_bench_packing_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string dir = tmpl;
  Forms();
  for (auto _ : State) {
    for (int r = 0; r < Rounds; ++r) {
      FillFolder(dir);
      int packed = 0;
      auto pass = [&] {
        TPackingPassHooks hooks;
        packed = RunPackingPass(dir, 0, hooks).Packed;
      };
      double passMs = 0, zlibMs = 0;
      if (r % 2 == 0) {
        passMs = benchrounds::TimeMs(pass);
        zlibMs = benchrounds::TimeMs(ZlibAlone);
      } else {
        zlibMs = benchrounds::TimeMs(ZlibAlone);
        passMs = benchrounds::TimeMs(pass);
      }
      if (packed != DiveCount) State.SkipWithError("not every dive was packed");
      Ratio.Add(passMs, zlibMs);
      State.SetIterationTime(passMs / 1000);
    }
  }
  std::filesystem::remove_all(dir);
  State.counters["dives"] = DiveCount;
}
BENCHMARK(BM_PackingPassVsZlib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    Ratio.Print("Packing pass over " + std::to_string(DiveCount) + " one-hour large forms", "pass",
                "zlib raw deflate", 1.3);
  });
}
