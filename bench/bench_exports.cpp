// Exporting 1,000 one-hour dives as one UDDF document into a file, as the
// Export button does (each dive loaded, the document made and written by
// two more threads while the next dives load, through a temporary file that
// is flushed to disk and renamed into place), next to merely loading the
// same dive files with the loader, the two one after the other in each
// round. The goal is that the export takes at most twice the loading.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/export/uddf.h"
#include "data/loader.h"
#include "bench_dives.h"
#include "bench_rounds.h"

namespace {

using benchdives::DiveCount;
using benchdives::Folder;

int Rounds = 5;
benchrounds::TRatio Ratio;
double DocumentMB = 0;

double LoadAll(bool& Ok) {
  TMemoryStream s;
  return benchrounds::TimeMs([&] {
    for (const auto& f : Folder().Files) {
      std::int32_t rate = 0;
      float perAtm = 0;
      bool device = false, tdc = false;
      TDiveData header;
      if (!LoadToSWDiveFormat(s, f, rate, perAtm, device, tdc, &header) || s.empty()) Ok = false;
      benchmark::DoNotOptimize(s.data());
    }
  });
}

// The document goes beside the dives; the previous round's is removed
// before the clock starts, so each round writes a new file.
double ExportAll(bool& Ok) {
  const std::string path = Folder().Dir + "/export.uddf";
  std::filesystem::remove(path);
  std::vector<std::string> files = Folder().Files;
  TUDDFFile written;
  const double ms = benchrounds::TimeMs([&] {
    written = WriteUDDFFile(
        Folder().Dir, [&path](const std::vector<std::string>&) { return path; }, "Quorvanta Rodiriv manager",
        "3.13.0", UDDFOwnerId, files);
  });
  if (written.Path != path || files.size() != Folder().Files.size()) Ok = false;
  DocumentMB = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  return ms;
}

void BM_ExportAgainstLoad(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) {
    Folder();
    for (int r = 0; r < Rounds; ++r) {
      const double load = LoadAll(ok);
      Ratio.Add(ExportAll(ok), load);
    }
  }
  if (!ok) State.SkipWithError("a dive did not load or the document was not written");
  State.counters["dives"] = DiveCount;
  State.counters["MB"] = DocumentMB;
}
BENCHMARK(BM_ExportAgainstLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    Ratio.Print("Exporting " + std::to_string(DiveCount) + " one-hour dives to UDDF", "export to a file", "load", 2.0);
  });
}
