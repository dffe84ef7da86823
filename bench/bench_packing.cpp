// Background packing of 1,000 one-hour large-form dives (read, pack, unpack
// and compare every byte, write through a temporary file renamed into place)
// against packing the same forms with zlib's raw deflate alone. Both sides
// run in each round, one after the other, on the same dives; the ratio of
// each round is kept and the minimum and median are reported. Goal: the
// pass costs at most 1.3 x zlib alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_dives.h"
#include "data/packing.h"

namespace {

constexpr int DiveCount = 1000;

const std::vector<fixtures::Bytes>& Forms() {
  static const std::vector<fixtures::Bytes> forms = [] {
    std::vector<fixtures::Bytes> v;
    for (int i = 0; i < DiveCount; ++i) v.push_back(fixtures::X1LargeForm(benchdives::HourDive(i)));
    return v;
  }();
  return forms;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// zlib alone: raw deflate (default level, as the packer uses) of every form.
double ZlibSeconds() {
  const auto t0 = std::chrono::steady_clock::now();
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
  return Seconds(t0);
}

void BM_PackingPassVsZlib(benchmark::State& State) {
  char tmpl[] = "/tmp/qv_bench_packing_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string dir = tmpl;
  std::vector<double> ratios;
  for (auto _ : State) {
    State.PauseTiming();
    for (int i = 0; i < DiveCount; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/00012345_%03d_01-Jan-2019.qxdive", i + 1);
      fixtures::WriteFile(dir + name, Forms()[static_cast<std::size_t>(i)]);
    }
    State.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    TPackingPassHooks hooks;
    const TPackingPassResult r = RunPackingPass(dir, 0, hooks);
    const double pass = Seconds(t0);
    if (r.Packed != DiveCount) State.SkipWithError("not every dive was packed");
    const double zlib = ZlibSeconds();
    ratios.push_back(pass / zlib);
  }
  std::filesystem::remove_all(dir);
  std::sort(ratios.begin(), ratios.end());
  State.counters["dives"] = DiveCount;
  State.counters["pass/zlib_min"] = ratios.front();
  State.counters["pass/zlib_median"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_PackingPassVsZlib)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
