// Listing a data folder of 10,000 dive files on the "Dive logs" tab (goal:
// under 0.5 s) and opening one dive window (goal: under 50 ms), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "views/ui/divewindow.h"

namespace {

std::unique_ptr<QTemporaryDir> gHome;
std::unique_ptr<TFDLManager> gMain;
std::string gDivePath;

// A dive file name with a date somewhere in 2010 to 2024, the dates not in
// the order of the numbers.
std::string Name(int serial, int number) {
  constexpr double Jan1st2010 = 40179;
  return *DiveFileName(std::to_string(serial), number, Jan1st2010 + (number * 7919) % 5475);
}

void SetUp() {
  gHome = std::make_unique<QTemporaryDir>();
  qputenv("HOME", gHome->path().toUtf8());
  ModulesInit();
  // The list never opens a dive file: 10,000 small files stand for the folder.
  for (int i = 0; i < 10000; ++i) fixtures::WriteFile(DiveData + Name(12345 + i % 4, i), {0});
  // One real dive of 100 minutes at 10-second samples for the window.
  fixtures::X1Dive d;
  d.Header.StartTime = 668250000u;
  d.Header.EndTime = d.Header.StartTime + 6000;
  d.Config.Model = 1;
  d.Gases = {fixtures::Gas(79, 0, 0, 0), fixtures::Gas(68, 0, 0, 1)};
  for (int i = 0; i < 600; ++i)
    d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(i < 300 ? i * 10 : (600 - i) * 10), 200,
                                         i > 400 ? 1 : 0));
  gDivePath = DiveData + Name(99999, 1);
  fixtures::WriteFile(gDivePath, fixtures::PackSmall(fixtures::X1LargeForm(d)));
  gMain = std::make_unique<TFDLManager>();
  QCoreApplication::removePostedEvents(gMain.get());
}

void BM_ListDataFolder10000(benchmark::State& state) {
  for (auto _ : state) {
    gMain->TabSheetViewShow();
    benchmark::DoNotOptimize(gMain->DiveFileList.size());
  }
  state.counters["dives"] = static_cast<double>(gMain->DiveFileList.size());
}
BENCHMARK(BM_ListDataFolder10000)->Unit(benchmark::kMillisecond);

void BM_OpenDiveWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto* w = new TFDive(nullptr);
    w->Tag = 1;
    w->DiveFileName = gDivePath;
    if (!w->LoadDiveFile()) state.SkipWithError("load failed");
    w->show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    delete w;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDiveWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gMain.reset();
  gHome.reset();
  return 0;
}
