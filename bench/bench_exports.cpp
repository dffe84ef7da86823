// Exporting 1,000 one-hour dives as the Export button does, each side of a
// ratio timed one after the other in every round (--rounds=N):
// - one UDDF document into a file (each dive loaded, the document made and
//   written by a second thread while the next dives load, through a
//   temporary file that is flushed to disk as it grows and renamed into
//   place), next to
//   merely loading the same dive files with the loader, in wall time and in
//   the processor time of the whole process (goal: at most twice). The
//   processor time counts every thread of either side, ended ones too, and
//   the kernel's work for them: the export's copying into the page cache,
//   its write-behind and its flush are its own cost;
// - the sample tables (".csv", 1,000 files) and the summaries (".txt",
//   1,000 files), each staged in temporary files (the file system flushed
//   in the background as they are written), made durable with one flush of
//   the file system and renamed into place, next to their floor:
//   writing the same bytes to the same files and one flush (goal: at most
//   1.5 times). A summary alone needs the dive's header only, but that
//   still means inflating the whole dive (its greatest depth comes from
//   every sample);
// - the whole Export button (ExportDives): the UDDF document and both text
//   files of every dive (2,001 files, one flush), next to its fastest
//   floor: the same bytes written to the same files while the disk is asked
//   to start writing them back every 4 MB (sync_file_range), then one flush
//   (goal: at most 1.5 times); and, for comparison, next to writing them
//   all (the document with one write) and then one flush.
// The sides of the text-file and whole-export ratios take turns in going
// first. The floors write the bytes the program makes (the text files'
// bytes from MakeTextFileContents, the button's kept from a first
// export): they time the writing alone and make no bytes of their own, so
// there is nothing to check against the program's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/export/diveexport.h"
#include "data/export/textexport.h"
#include "data/export/uddf.h"
#include "data/loader.h"
#include "bench_dives.h"
#include "bench_floor.h"
#include "bench_rounds.h"

namespace {

using benchdives::DiveCount;
using benchdives::Folder;

int Rounds = 5;
benchrounds::TRatio Ratio, CpuRatio, CsvRatio, TxtRatio, ButtonRatio, ButtonPlainRatio;
double DocumentMB = 0;

// Processor time of the whole process (every thread), in milliseconds.
double CpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Wall and processor time of one call.
template <class F>
std::pair<double, double> Time(F&& Fn) {
  const double c0 = CpuMs();
  const double ms = benchrounds::TimeMs(Fn);
  return {ms, CpuMs() - c0};
}

std::pair<double, double> LoadAll(bool& Ok) {
  TMemoryStream s;
  return Time([&] {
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
std::pair<double, double> ExportAll(bool& Ok) {
  const std::string path = Folder().Dir + "/export.uddf";
  std::filesystem::remove(path);
  std::vector<std::string> files = Folder().Files;
  TUDDFFile written;
  const auto ms = Time([&] {
    written = WriteUDDFFile(
        Folder().Dir, [&path](const std::vector<std::string>&) { return path; }, "Quorvanta Rodiriv manager",
        "3.13.0", UDDFOwnerId, files);
  });
  if (written.Path != path || files.size() != Folder().Files.size()) Ok = false;
  DocumentMB = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  return ms;
}

// The text files go to a folder of their own beside the dives, named as
// the export names them; the floor writes the same bytes to the same names.
struct TTextFiles {
  std::string Dir;
  std::vector<std::string> Bases;
  std::vector<std::string> Csv, Txt;  // the bytes of every file, for the floor
  TTextFiles() {
    Dir = Folder().Dir + "/text/";
    std::filesystem::create_directory(Dir);
    Bases = ExportFileNames(Folder().Files, Dir + "x", "").TextBases;
    for (const auto& f : Folder().Files) {
      Csv.emplace_back();
      Txt.emplace_back();
      if (!MakeTextFileContents(f, &Csv.back(), &Txt.back())) std::abort();
    }
  }
  void Clear() const {
    for (const auto& e : std::filesystem::directory_iterator(Dir)) std::filesystem::remove(e.path());
  }
};
const TTextFiles& TextFiles() {
  static TTextFiles t;
  return t;
}

// Which text files an export writes: the sample tables alone or the
// summaries alone.
struct TKinds {
  bool Csv, Txt;
};

double StageAll(TKinds K, bool& Ok) {
  const TTextFiles& t = TextFiles();
  t.Clear();
  const std::size_t files = Folder().Files.size() * ((K.Csv ? 1 : 0) + (K.Txt ? 1 : 0));
  const double ms = benchrounds::TimeMs([&] {
    TGroupCommit group;
    TTextStaging staged;
    StageTextFiles(Folder().Files, t.Bases, K.Csv, K.Txt, t.Dir, group, {}, staged);
    if (group.Commit() != files || !staged.Failures.empty()) Ok = false;
  });
  return ms;
}

// The floor: the same bytes written to the same files (new ones), then one
// flush of the file system.
double WriteFloor(TKinds K, bool& Ok) {
  const TTextFiles& t = TextFiles();
  t.Clear();
  auto write = [&](const std::string& Path, const std::string& Data) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, Data.data(), Data.size()) != static_cast<ssize_t>(Data.size())) Ok = false;
    if (fd >= 0) ::close(fd);
  };
  return benchrounds::TimeMs([&] {
    for (std::size_t i = 0; i < t.Bases.size(); ++i) {
      if (K.Csv) write(t.Bases[i] + ".csv", t.Csv[i]);
      if (K.Txt) write(t.Bases[i] + ".txt", t.Txt[i]);
    }
    const int dfd = ::open(t.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || ::syncfs(dfd) != 0) Ok = false;
    if (dfd >= 0) ::close(dfd);
  });
}

void BM_ExportAgainstLoad(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) {
    Folder();
    for (int r = 0; r < Rounds; ++r) {
      const auto load = LoadAll(ok);
      const auto work = ExportAll(ok);
      Ratio.Add(work.first, load.first);
      CpuRatio.Add(work.second, load.second);
    }
  }
  if (!ok) State.SkipWithError("a dive did not load or the document was not written");
  State.counters["dives"] = DiveCount;
  State.counters["MB"] = DocumentMB;
}
BENCHMARK(BM_ExportAgainstLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TextFilesAgainstWriting(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) {
    TextFiles();
    for (int r = 0; r < Rounds; ++r) {
      // The two sides take turns in going first.
      const std::pair<TKinds, benchrounds::TRatio*> kinds[] = {{{true, false}, &CsvRatio}, {{false, true}, &TxtRatio}};
      for (const auto& [k, ratio] : kinds) {
        if (r % 2 == 0) {
          const double floor = WriteFloor(k, ok);
          ratio->Add(StageAll(k, ok), floor);
        } else {
          const double work = StageAll(k, ok);
          ratio->Add(work, WriteFloor(k, ok));
        }
      }
    }
    TextFiles().Clear();
  }
  if (!ok) State.SkipWithError("a text file was not written");
  State.counters["dives"] = DiveCount;
}
BENCHMARK(BM_TextFilesAgainstWriting)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole Export button into a folder of its own beside the dives, and
// its floor: every file the button wrote, its bytes kept from a first
// export, written again to the same names and one flush.
struct TButton {
  std::string Dir;
  TExportRequest Request;
  std::vector<std::pair<std::string, std::string>> Files;  // path, bytes
  std::size_t Bytes = 0;
  TButton() {
    Dir = Folder().Dir + "/button/";
    std::filesystem::create_directory(Dir);
    Request.Files = Folder().Files;
    Request.ChosenFileName = Dir + "x";
    Request.GeneratorName = "Quorvanta Rodiriv manager";
    Request.Version = "3.13.0";
    const TExportOutcome out = ExportDives(Request);
    if (out.UDDFFile.empty() || out.Written.size() != 1 + 2 * Folder().Files.size()) std::abort();
    for (const std::string& path : out.Written) {
      Files.emplace_back(path, std::string());
      if (!ReadFileBytes(path, Files.back().second)) std::abort();
      Bytes += Files.back().second.size();
    }
  }
  void Clear() const {
    for (const auto& e : std::filesystem::directory_iterator(Dir)) std::filesystem::remove(e.path());
  }
};
const TButton& Button() {
  static TButton b;
  return b;
}

double ExportButton(bool& Ok) {
  const TButton& b = Button();
  b.Clear();
  ::sync();  // neither side pays for the other's clearing
  return benchrounds::TimeMs([&] {
    const TExportOutcome out = ExportDives(b.Request);
    if (out.Written.size() != b.Files.size() || !out.Failures.empty()) Ok = false;
  });
}

// Every file written with one write, then one flush.
double ButtonFloor(bool& Ok) {
  const TButton& b = Button();
  b.Clear();
  ::sync();
  return benchrounds::TimeMs([&] {
    for (const auto& [path, bytes] : b.Files)
      if (!benchfloor::WriteNew(path, bytes.data(), bytes.size())) Ok = false;
    if (!benchfloor::FlushFileSystem(b.Dir)) Ok = false;
  });
}

// The goal's floor: the disk takes the files while the rest are written,
// so the flush at the end waits for the last few megabytes only.
constexpr std::size_t WriteBehindEvery = 4u << 20;
double ButtonFloorWriteBehind(bool& Ok) {
  const TButton& b = Button();
  b.Clear();
  ::sync();
  return benchrounds::TimeMs([&] {
    benchfloor::TWriteBehind files(WriteBehindEvery);
    for (const auto& [path, bytes] : b.Files)
      if (!files.Write(path, bytes.data(), bytes.size())) Ok = false;
    if (!files.Finish() || !benchfloor::FlushFileSystem(b.Dir)) Ok = false;
  });
}

void BM_ExportButtonAgainstWriting(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) {
    Button();
    for (int r = 0; r < Rounds; ++r) {
      // The three sides in turn, each round starting with the next one.
      double work = 0, floor = 0, plain = 0;
      for (int k = 0; k < 3; ++k) {
        switch ((r + k) % 3) {
          case 0: work = ExportButton(ok); break;
          case 1: floor = ButtonFloorWriteBehind(ok); break;
          default: plain = ButtonFloor(ok); break;
        }
      }
      ButtonRatio.Add(work, floor);
      ButtonPlainRatio.Add(work, plain);
    }
    Button().Clear();
  }
  if (!ok) State.SkipWithError("a file was not written");
  State.counters["files"] = static_cast<double>(Button().Files.size());
  State.counters["MB"] = static_cast<double>(Button().Bytes) / 1e6;
}
BENCHMARK(BM_ExportButtonAgainstWriting)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    const std::string dives = std::to_string(DiveCount) + " one-hour dives";
    Ratio.Print("Exporting " + dives + " to UDDF, wall time", "export to a file", "load", 2.0);
    CpuRatio.Print("Exporting " + dives + " to UDDF, processor time", "export to a file", "load", 2.0);
    CsvRatio.Print("Exporting " + dives + " as sample tables (.csv)", "export", "write and one flush", 1.5);
    TxtRatio.Print("Exporting " + dives + " as summaries (.txt)", "export", "write and one flush", 1.5);
    ButtonRatio.Print("Exporting " + dives + " as the Export button does (.uddf, .csv and .txt)", "export",
                      "write, write-back started every " + std::to_string(WriteBehindEvery >> 20) +
                          " MB, one flush",
                      1.5);
    ButtonPlainRatio.Print("The same against writing everything first (for comparison)", "export",
                           "write and one flush", 1.5);
  });
}
