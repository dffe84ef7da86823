// A DR5 download of 500 dives from a folder laid out as a DR5 volume (files
// scrambled with the test scheme), from the copy of the two files to the last
// saved dive, next to copying the two files alone. The goal: the download
// within three times the copy.
//
// The transfer's three fixed pauses (20 + 200 + 20 ms, once per transfer) are
// left out of the measured download; they are printed beside the result.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "devices/downloadengine.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"

namespace fs = std::filesystem;

namespace {

constexpr int Dives = 500;

class SilentReporter : public TDownloadReporter {
 public:
  void StatusMsg(const std::string&) override {}
  void StateMsg(std::intptr_t) override {}
  void SetState(int s) override { state_ = s; }
  int State() const override { return state_; }
  void Bytes(std::int32_t, std::int32_t) override {}

 private:
  int state_ = 0;
};

struct Volume {
  dr5vol::TestDirs dirs;
  std::string path;
  Volume() {
    dr5vol::DR5Image img;
    for (int i = 0; i < Dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 3600u * i, 30, i));
    img.SetBookmarks({{40, 2, "Mark"}});
    img.SetCalibration(true, true);
    img.SetSettings();
    path = img.WriteVolume(dirs.volumes(), "DR5");
  }
  void ClearDataFolder() const {
    for (auto& e : fs::directory_iterator(dirs.data())) fs::remove_all(e.path());
  }
};

Volume& TheVolume() {
  static Volume v;
  return v;
}

void BM_DR5Download500(benchmark::State& state) {
  Volume& v = TheVolume();
  TDR5TransferInput in;
  in.VolumePath = v.path;
  in.DataFolder = v.dirs.data();
  in.Format.SchemeName = dr5vol::TestSchemeName;
  in.Format.Scheme = dr5vol::TestScheme();
  in.Format.RecordCheck = dr5vol::TestRecordCheck;
  in.Sleep = [](int) {};
  std::size_t saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    v.ClearDataFolder();
    state.ResumeTiming();
    SilentReporter rep;
    TTransferResult result;
    ExecuteDR5Transfer(in, rep, result, {});
    saved = result.NewDives.size();
    benchmark::DoNotOptimize(saved);
  }
  if (saved != static_cast<std::size_t>(Dives)) state.SkipWithError("not every dive was saved");
  state.counters["dives"] = static_cast<double>(saved);
}
BENCHMARK(BM_DR5Download500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DR5CopyFilesOnly(benchmark::State& state) {
  Volume& v = TheVolume();
  for (auto _ : state) {
    state.PauseTiming();
    v.ClearDataFolder();
    state.ResumeTiming();
    if (!CopyDR5LogFiles(v.path, v.dirs.data())) state.SkipWithError("copy failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(v.path + "/.system/data/flash.data") + 52);
}
BENCHMARK(BM_DR5CopyFilesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> realMs;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) realMs[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto d = reporter.realMs.find("BM_DR5Download500/real_time");
  const auto c = reporter.realMs.find("BM_DR5CopyFilesOnly/real_time");
  if (d != reporter.realMs.end() && c != reporter.realMs.end() && c->second > 0) {
    std::printf("\nDR5 download of %d dives: %.1f ms; copying the two files alone: %.1f ms; "
                "ratio %.1f (goal: at most 3). The transfer adds 240 ms of fixed pauses.\n",
                Dives, d->second, c->second, d->second / c->second);
  }
  benchmark::Shutdown();
  return 0;
}
