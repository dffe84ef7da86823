// Exporting 1,000 one-hour dives as one UDDF document next to merely loading
// the same dive files. The goal is that the export costs at most twice the
// loading; the "export/load" figure of BM_ExportUDDF reports the ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "data/export/uddf.h"
#include "data/loader.h"
#include "bench_dives.h"

namespace {

using namespace benchdives;

double LoadSeconds = 0;

void BM_LoadDives(benchmark::State& State) {
  const auto& files = Folder().Files;
  TMemoryStream s;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) {
      std::int32_t rate = 0;
      float perAtm = 0;
      bool device = false, tdc = false;
      TDiveData header;
      if (!LoadToSWDiveFormat(s, f, rate, perAtm, device, tdc, &header) || s.empty())
        State.SkipWithError("a dive did not load");
      benchmark::DoNotOptimize(s.data());
    }
    LoadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  State.counters["dives"] = DiveCount;
}
BENCHMARK(BM_LoadDives)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportUDDF(benchmark::State& State) {
  const auto& all = Folder().Files;
  double seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : State) {
    std::vector<std::string> files = all;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string doc = Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", UDDFOwnerId, files);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (files.size() != all.size()) State.SkipWithError("a dive did not load");
    bytes = doc.size();
    benchmark::DoNotOptimize(doc.data());
  }
  State.counters["dives"] = DiveCount;
  State.counters["MB"] = static_cast<double>(bytes) / 1e6;
  if (LoadSeconds > 0) State.counters["export/load"] = seconds / LoadSeconds;
}
BENCHMARK(BM_ExportUDDF)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
