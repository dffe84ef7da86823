// The dive summary index over 10,000 one-hour dives: rebuilding the index
// next to merely loading the same dive files (goal: the rebuild costs at
// most 1.5 times the loading, counter "rebuild/load"), and filling the
// details window with the 10,000 records (goal: under 200 ms, counter
// "fill_ms"). Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "data/summaryindex.h"
#include "views/ui/details.h"

namespace {

constexpr int DiveCount = 10000;
std::unique_ptr<QTemporaryDir> gData;
std::vector<std::string> gNames;
double gLoadSeconds = 0;

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void SetUp() {
  gData = std::make_unique<QTemporaryDir>();
  DiveData = gData->path().toStdString() + "/";
  // One hour at 10-second samples: down to 30 m, a stop, up again.
  fixtures::X1Dive d;
  d.Header.StartTime = 668250000u;
  d.Header.EndTime = d.Header.StartTime + 3600;
  d.Header.DurationSeconds = 3600;
  d.Config.Model = 4;
  d.Config.Length = 42;
  d.Config.GFLow = 30;
  d.Config.GFHigh = 85;
  d.Gases = {fixtures::Gas(79, 0, 0, 0), fixtures::Gas(50, 0, 0, 1)};
  for (int i = 0; i < 360; ++i) {
    const int cm = i < 60 ? i * 50 : (i < 300 ? 3000 - (i - 60) * 10 : 600);
    d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(cm), 180, i > 300 ? 1 : 0,
                                         i > 200 ? 600 : 0, static_cast<std::uint16_t>(i / 10)));
  }
  const fixtures::Bytes file = fixtures::PackSmall(fixtures::X1LargeForm(d));
  for (int i = 1; i <= DiveCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%08d_%03d_05-Mar-2021", 12345 + i % 3, i);
    gNames.emplace_back(name);
    fixtures::WriteFile(DiveData + name + ".qxdive", file);
  }
}

void BM_LoadAllDives(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& n : gNames) {
      TMemoryStream s;
      std::int32_t rate = 0;
      float dpa = 0;
      bool dev = false, tdc = false;
      if (!LoadToSWDiveFormat(s, DiveData + n + ".qxdive", rate, dpa, dev, tdc)) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(s.data());
    }
    gLoadSeconds = Since(t0);
  }
  state.counters["dives"] = DiveCount;
}
BENCHMARK(BM_LoadAllDives)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RebuildIndex(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<TDiveSmry> records;
    BuildDiveSummary([] { return false; }, records);
    if (!PublishDiveSummary(std::move(records))) state.SkipWithError("save failed");
    seconds = Since(t0);
  }
  state.counters["records"] = GetSummaryCount();
  if (gLoadSeconds > 0) state.counters["rebuild/load"] = seconds / gLoadSeconds;
}
BENCHMARK(BM_RebuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FillDetails(benchmark::State& state) {
  if (GetSummaryCount() != DiveCount) {
    std::vector<TDiveSmry> records;
    BuildDiveSummary(nullptr, records);
    PublishDiveSummary(std::move(records));
  }
  TFDetails details;
  details.show();
  QCoreApplication::processEvents();
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    details.FillListView();
    QCoreApplication::processEvents();  // the first screen of rows is drawn
    seconds = Since(t0);
  }
  state.counters["rows"] = details.RowCount();
  state.counters["fill_ms"] = seconds * 1000;
}
BENCHMARK(BM_FillDetails)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DeleteDiveSummary();
  gData.reset();
  return 0;
}
