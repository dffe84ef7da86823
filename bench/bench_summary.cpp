// The dive summary index over 10,000 one-hour dives: rebuilding the index
// next to merely loading the same dive files, interleaved round by round
// (--rounds=N; goal: the rebuild costs at most 1.5 times the loading), and
// filling the details window with the 10,000 records (goal: under 200 ms).
// Offscreen. The summary lines come after the Google Benchmark table.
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
#include "bench_rounds.h"

namespace {

constexpr int DiveCount = 10000;
std::unique_ptr<QTemporaryDir> gData;
std::vector<std::string> gNames;
int Rounds = 5;
benchrounds::TRatio Ratio;
double FillMs = -1;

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

double LoadAll(bool& Ok) {
  TMemoryStream s;
  return benchrounds::TimeMs([&] {
    for (const std::string& n : gNames) {
      std::int32_t rate = 0;
      float dpa = 0;
      bool dev = false, tdc = false;
      if (!LoadToSWDiveFormat(s, DiveData + n + ".qxdive", rate, dpa, dev, tdc)) Ok = false;
      benchmark::DoNotOptimize(s.data());
    }
  });
}

double Rebuild(bool& Ok) {
  return benchrounds::TimeMs([&] {
    std::vector<TDiveSmry> records;
    BuildDiveSummary([] { return false; }, records);
    if (!PublishDiveSummary(std::move(records))) Ok = false;
  });
}

// The rebuild and the loading of the same dives, one after the other in
// each round (so both see the same machine), their order swapped from one
// round to the next.
void BM_RebuildAgainstLoad(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) {
    for (int r = 0; r < Rounds; ++r) {
      if (r % 2 == 0) {
        const double load = LoadAll(ok);
        Ratio.Add(Rebuild(ok), load);
      } else {
        const double rebuild = Rebuild(ok);
        Ratio.Add(rebuild, LoadAll(ok));
      }
    }
  }
  if (!ok) State.SkipWithError("a dive did not load or the index was not saved");
  State.counters["records"] = GetSummaryCount();
  State.counters["dives"] = DiveCount;
}
BENCHMARK(BM_RebuildAgainstLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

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
  FillMs = seconds * 1000;
}
BENCHMARK(BM_FillDetails)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  QApplication app(argc, argv);
  SetUp();
  const int rc = benchrounds::RunBenchmarks(argc, argv, [] {
    Ratio.Print("Rebuilding the summary index of " + std::to_string(DiveCount) + " one-hour dives", "rebuild",
                "load", 1.5);
    if (FillMs >= 0)
      std::printf("Filling the details window with %d records: %.1f ms (goal: under 200 ms, %s)\n", DiveCount,
                  FillMs, FillMs < 200 ? "met" : "not met");
  });
  DeleteDiveSummary();
  gData.reset();
  return rc;
}
