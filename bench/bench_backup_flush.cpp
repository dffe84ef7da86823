// A backup of a data folder of 10,000 one-hour dive files (small form, as
// the packing thread leaves them) with a note for every tenth dive and the
// serial map, as the Export / backup button makes it: the archive flushed to
// disk before it is renamed into place and its folder after. Next to it the
// same backup without the two flushes (the archive's pages left for the
// kernel to write back whenever it likes). Both sides run in each round
// (--rounds=N), taking turns in going first, each starting from a disk with
// nothing left to write; --dives=N sets the collection's size. Goal: the
// flushes cost at most 1.5 times the backup without them.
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

namespace {

int Rounds = 5;
int Dives = 10000;
constexpr int DistinctDives = 50;  // contents repeat; names do not
benchrounds::TRatio Ratio;
double ArchiveMB = 0;

// The backup without its flushes.
class TNoFlush : public TBackupFlush {
 public:
  int FlushFile(int, const std::string&) override { return 0; }
  int FlushFolder(const std::string&) override { return 0; }
};

// The data folder: each name a link to one of a few files, so that the
// folder is made and removed quickly; the backup reads every name.
void MakeFolder(const std::string& root, const std::string& data) {
  const std::string pool = root + "/pool/";
  std::filesystem::create_directories(pool);
  for (int i = 0; i < DistinctDives; ++i)
    fixtures::WriteFile(pool + std::to_string(i), fixtures::PackSmall(fixtures::X1LargeForm(benchdives::HourDive(i))));
  for (int i = 0; i < Dives; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/%08d_%03d_01-Jan-2019", 10000000 + i / 1000, i % 1000 + 1);
    if (::link((pool + std::to_string(i % DistinctDives)).c_str(), (data + name + ".qxdive").c_str()) != 0)
      std::abort();
    if (i % 10 == 0) {
      const std::string text = "Dive " + std::to_string(i) + ": reef, 18 m, good visibility";
      fixtures::WriteFile(data + name + ".txt", fixtures::Bytes(text.begin(), text.end()));
    }
  }
  const std::string ini = "[DEVICE_SN_MAP]\na=10000000\n";
  fixtures::WriteFile(data + "/sn_map.ini", fixtures::Bytes(ini.begin(), ini.end()));
}

// Writes back whatever the previous side left, outside the timing.
void Settle(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

void BM_BackupFlushedAgainstUnflushed(benchmark::State& State) {
  char tmpl[] = "/tmp/qv_bench_backup_flush_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string root = tmpl;
  const std::string data = root + "/divedata", backups = root + "/Viruvodo/";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(backups);
  MakeFolder(root, data);
  const auto files = BackupFileList(data + "/", {});
  const std::string archive = backups + "qxdlm_dives.zip";
  bool ok = true;
  auto backup = [&](TBackupFlush* Flush) {
    std::filesystem::remove(archive);
    Settle(root);
    return benchrounds::TimeMs([&] {
      if (!WriteBackupArchive(archive, files, nullptr, backups, Flush).Ok) ok = false;
    });
  };
  TNoFlush none;
  for (auto _ : State) {
    for (int r = 0; r < Rounds; ++r) {
      if (r % 2 == 0) {
        const double flushed = backup(nullptr);
        Ratio.Add(flushed, backup(&none));
      } else {
        const double unflushed = backup(&none);
        Ratio.Add(backup(nullptr), unflushed);
      }
    }
  }
  ArchiveMB = static_cast<double>(std::filesystem::file_size(archive)) / (1 << 20);
  std::filesystem::remove_all(root);
  if (!ok) State.SkipWithError("a backup failed");
  State.counters["dives"] = Dives;
  State.counters["files"] = static_cast<double>(files.size());
  State.counters["archive_MB"] = ArchiveMB;
}
BENCHMARK(BM_BackupFlushedAgainstUnflushed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  Dives = benchrounds::TakeCount(argc, argv, "--dives=", Dives);
  return benchrounds::RunBenchmarks(argc, argv, [] {
    char what[160];
    std::snprintf(what, sizeof what, "Backup of %d dives (%.1f MB archive)", Dives, ArchiveMB);
    Ratio.Print(what, "flushed before and after its rename", "unflushed", 1.5);
  });
}
