// A backup of a data folder of 10,000 dive files (small form, as the
// packing thread leaves them) with descriptions and companions, against
// Info-ZIP's "zip -r -q" of the same folder. Both sides run in each round,
// one after the other; the ratio of each round is kept and the minimum and
// median are reported. Goal: the backup costs at most 1.5 x zip. Without
// the zip tool only the backup is timed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_dives.h"
#include "data/backup.h"

extern char** environ;

namespace {

constexpr int DiveCount = 10000;
constexpr int DistinctDives = 50;  // contents repeat; names do not

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void MakeFolder(const std::string& dir) {
  std::vector<fixtures::Bytes> forms;
  for (int i = 0; i < DistinctDives; ++i)
    forms.push_back(fixtures::PackSmall(fixtures::X1LargeForm(benchdives::HourDive(i))));
  for (int i = 0; i < DiveCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/%08d_%03d_01-Jan-2019", 10000000 + i / 1000, i % 1000 + 1);
    fixtures::WriteFile(dir + name + ".qxdive", forms[static_cast<std::size_t>(i % DistinctDives)]);
    if (i % 10 == 0) {
      const std::string text = "Dive " + std::to_string(i) + ": reef, 18 m, good visibility";
      fixtures::WriteFile(dir + name + ".txt", fixtures::Bytes(text.begin(), text.end()));
    }
  }
  const std::string ini = "[DEVICE_SN_MAP]\na=10000000\n";
  fixtures::WriteFile(dir + "/sn_map.ini", fixtures::Bytes(ini.begin(), ini.end()));
}

// Runs zip with an argument vector (no shell). -1 when zip cannot be run.
int RunZip(const std::string& archive, const std::string& folder) {
  std::vector<std::string> args = {"zip", "-r", "-q", archive, folder};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "zip", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void BM_BackupVsZip(benchmark::State& State) {
  char tmpl[] = "/tmp/qv_bench_backup_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string root = tmpl;
  const std::string data = root + "/divedata";
  std::filesystem::create_directories(data);
  MakeFolder(data);
  const bool haveZip = RunZip(root + "/probe.zip", data + "/sn_map.ini") == 0;
  std::vector<double> ratios, ours, theirs;
  for (auto _ : State) {
    State.PauseTiming();
    std::filesystem::remove(root + "/ours.zip");
    std::filesystem::remove(root + "/theirs.zip");
    State.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    const auto r = WriteBackupArchive(root + "/ours.zip", BackupFileList(data + "/", {}));
    ours.push_back(Seconds(t0));
    if (!r.Ok) State.SkipWithError(r.Error.c_str());
    if (haveZip) {
      t0 = std::chrono::steady_clock::now();
      if (RunZip(root + "/theirs.zip", data) != 0) State.SkipWithError("zip failed");
      theirs.push_back(Seconds(t0));
      ratios.push_back(ours.back() / theirs.back());
    }
  }
  std::filesystem::remove_all(root);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  auto minimum = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
  State.counters["dives"] = DiveCount;
  State.counters["backup_s_min"] = minimum(ours);
  State.counters["backup_s_median"] = median(ours);
  if (haveZip) {
    State.counters["zip_s_min"] = minimum(theirs);
    State.counters["backup/zip_min"] = minimum(ratios);
    State.counters["backup/zip_median"] = median(ratios);
  } else {
    State.SetLabel("zip not installed: backup side only");
  }
}
BENCHMARK(BM_BackupVsZip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
