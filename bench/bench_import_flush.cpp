// The import of the program's own backup of 2,000 one-hour dives (small
// form, a description for every tenth) into a data folder that holds half
// of them already, made durable (the unpacked files flushed to disk with
// one flush of their file system before the first is placed, the data
// folder flushed after the last) next to the same import without any flush.
// Both sides run in every round (--rounds=N, --dives=N), in turns; before
// each side the data folder is put back and the disk flushed, untimed, so
// that neither side flushes the other's leftovers. Goal: the flushes cost
// at most half again the import (ratio at most 1.5).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_dives.h"
#include "bench_rounds.h"
#include "data/backup.h"
#include "data/importjournal.h"

namespace {

int Rounds = 5;
int DiveCount = 2000;
constexpr int DistinctDives = 50;  // contents repeat; names do not
benchrounds::TRatio Ratio;
double ArchiveMB = 0;

// Every flush left out.
struct TNoFlush : TImportHooks {
  int SyncFileSystem(int) override { return 0; }
  int SyncFile(int) override { return 0; }
};

std::string DiveName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "%08d_%03d_01-Jan-2019", 10000000 + i / 1000, i % 1000 + 1);
  return name;
}

// The dives 0..Count-1 (Step apart) with their descriptions.
void WriteDives(const std::string& dir, int Count, int Step, const std::vector<fixtures::Bytes>& forms) {
  for (int i = 0; i < Count; i += Step) {
    fixtures::WriteFile(dir + DiveName(i) + ".qxdive", forms[static_cast<std::size_t>(i % DistinctDives)]);
    if (i % 10 == 0) {
      const std::string text = "Dive " + std::to_string(i) + ": reef, 18 m, good visibility";
      fixtures::WriteFile(dir + DiveName(i) + ".txt", fixtures::Bytes(text.begin(), text.end()));
    }
  }
}

void FlushDisk(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void BM_ImportWithAndWithoutFlushes(benchmark::State& State) {
  char tmpl[] = "/tmp/qv_bench_import_XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  const std::string root = std::string(tmpl) + "/";
  const std::string source = root + "source/", data = root + "divedata/", archive = root + "backup.zip";
  std::filesystem::create_directories(source);
  std::vector<fixtures::Bytes> forms;
  for (int i = 0; i < DistinctDives; ++i)
    forms.push_back(fixtures::PackSmall(fixtures::X1LargeForm(benchdives::HourDive(i))));
  WriteDives(source, DiveCount, 1, forms);
  const auto backup = WriteBackupArchive(archive, BackupFileList(source, {}));
  if (!backup.Ok) {
    State.SkipWithError(backup.Error.c_str());
    return;
  }
  ArchiveMB = static_cast<double>(std::filesystem::file_size(archive)) / 1e6;
  std::filesystem::remove_all(source);
  // The data folder as each side finds it: every other dive already there.
  auto reset = [&] {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    WriteDives(data, DiveCount, 2, forms);
    FlushDisk(root);
  };
  TNoFlush noFlush;
  bool ok = true;
  std::size_t placed = 0;
  auto import = [&](bool flushes) {
    reset();
    SetImportHooks(flushes ? nullptr : &noFlush);
    const double ms = benchrounds::TimeMs([&] {
      const auto r = ImportBackupArchive(archive, data);
      ok = ok && r.Ok;
      placed = r.FilesWritten;
    });
    SetImportHooks(nullptr);
    return ms;
  };
  for (auto _ : State) {
    for (int r = 0; r < Rounds; ++r) {
      // In turns, so that neither side always runs first.
      double with = 0, without = 0;
      if (r % 2 == 0) {
        with = import(true);
        without = import(false);
      } else {
        without = import(false);
        with = import(true);
      }
      Ratio.Add(with, without);
    }
  }
  std::filesystem::remove_all(root);
  if (!ok) State.SkipWithError("an import failed");
  State.counters["dives"] = DiveCount;
  State.counters["files"] = static_cast<double>(placed);
  State.counters["archive MB"] = ArchiveMB;
}
BENCHMARK(BM_ImportWithAndWithoutFlushes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  DiveCount = benchrounds::TakeCount(argc, argv, "--dives=", DiveCount);
  return benchrounds::RunBenchmarks(argc, argv, [] {
    Ratio.Print("Import of a backup of " + std::to_string(DiveCount) + " dives", "with its flushes",
                "without any flush", 1.5);
  });
}
