// How the program's costs grow with the size of the log: listing the data
// folder as the dive list reads it (and the first listing of an
// installation, which also enters every dive into the participation file)
// and rebuilding the summary index over it at 1,000 / 10,000 / 50,000 dives, loading one dive and painting its
// profile graph (every layer, 1200 x 800) at 1 / 4 / 10 hours. For each
// measure and size: the time (min / median of the rounds) and the time per
// dive or per hour; for each measure the growth exponent between the
// smallest and the largest size, log(t2 / t1) / log(n2 / n1), where 1 is
// linear. Up to 1.1 counts as linear or better (the machine is shared, so
// figures are noisy).
//
// BM_Start: the program's start at 50,000 dives: the built program started
// (offscreen, manual database uploads) on a data folder of 50,000 dives
// until its start's work is done, that is until none of its threads has
// run, waited for the disk or come or gone for QuietMs: wall time from the
// start to its last work, and its processor time over every thread (it is
// killed once quiet, so nothing after counts). Each side starts once
// unmeasured first (the first start stores what the next ones find). Given
// a second program (--other=PATH, a build of another version), both are
// started in every round, taking turns in going first, on the same folder,
// and the ratios of this one's figures to the other's are printed (of the
// minima, of the medians, and the median of each round's own ratio); the
// goal is at most 1.05.
//
// Options: --rounds=N (default 5); --quick: only small sizes (100 and 1,000
// dives, 1 and 2 hours; the start at 1,000 dives), for the smoke run;
// --program=PATH: the program to start (default: this build's);
// --other=PATH: the program to compare it with.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_dives.h"
#include "bench_rounds.h"
#include "core/folders.h"
#include "core/settingsstore.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "data/loader.h"
#include "data/summaryindex.h"
#include "online/dan/pdedata.h"
#include "views/divefigures.h"
#include "views/graphscales.h"
#include "views/profilegraph.h"

#ifndef QV_PROGRAM
#define QV_PROGRAM ""  // built without the program: --program= names one
#endif

namespace {

int Rounds = 5;
bool Quick = false;
std::string Program, Other;  // the program whose start is measured, and the one it is compared with
constexpr double LinearLimit = 1.1;  // growth exponent still counted as linear

// Milliseconds per call of Fn, every size measured alike: one call first to
// warm the caches (a small size repeated many times would otherwise be
// timed warm and a large one, called once, cold), then calls until at least
// MinMs have passed (at least one), so short calls are not lost in the
// clock's resolution.
double MsPerCall(const std::function<void()>& Fn, double MinMs = 30) {
  Fn();
  int calls = 0;
  const double t0 = benchrounds::NowMs();
  double t = t0;
  do {
    Fn();
    ++calls;
    t = benchrounds::NowMs();
  } while (t - t0 < MinMs);
  return (t - t0) / calls;
}

// One measure at a few sizes; Times[i] holds one figure per round.
struct TMeasure {
  std::string Name, Unit;  // "dives" or "h"
  std::vector<int> Sizes;
  std::vector<std::vector<double>> Times;
  std::function<double(std::size_t sizeIndex)> Run;  // one round at one size, ms
};

void Report(const TMeasure& m) {
  for (std::size_t i = 0; i < m.Sizes.size(); ++i) {
    const double lo = benchrounds::TRatio::Min(m.Times[i]);
    const double med = benchrounds::TRatio::Median(m.Times[i]);
    std::printf("  %-6s %6d %-5s %10.2f / %10.2f ms (min / median)  %9.4f ms per %s\n", m.Name.c_str(),
                m.Sizes[i], m.Unit.c_str(), lo, med, lo / m.Sizes[i], m.Unit == "h" ? "hour" : "dive");
  }
  if (m.Sizes.size() < 2) return;
  auto exponent = [&](double (*pick)(std::vector<double>)) {
    const double t1 = pick(m.Times.front()), t2 = pick(m.Times.back());
    return std::log(t2 / t1) / std::log(static_cast<double>(m.Sizes.back()) / m.Sizes.front());
  };
  const double eMin = exponent([](std::vector<double> v) { return benchrounds::TRatio::Min(v); });
  const double eMed = exponent(benchrounds::TRatio::Median);
  std::printf("  %-6s growth exponent %d -> %d %s: %.2f (min) / %.2f (median); linear or better "
              "(<= %.1f): %s\n",
              m.Name.c_str(), m.Sizes.front(), m.Sizes.back(), m.Unit.c_str(), eMin, eMed, LinearLimit,
              eMin <= LinearLimit ? "yes" : "no");
  std::fflush(stdout);
}

// A temporary folder that goes away with the program.
struct TTempDir {
  std::string Path;
  TTempDir() {
    char tmpl[] = "/tmp/qv_bench_growth_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    Path = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

// Data folders of Sizes dives each (named like downloaded dives of four
// devices, dates spread over 15 years and not in the order of the numbers).
// The largest is written once; the smaller ones are hard links to the first
// of its files (plain copies where links are not possible).
std::vector<std::string> MakeDiveFolders(const std::string& Root, const std::vector<int>& Sizes) {
  // A small dive (12 minutes at 2 seconds): the list and the index cost per
  // file, and 50,000 files must be quick to make.
  const fixtures::Bytes file = fixtures::PackSmall(fixtures::X1LargeForm(benchdives::DiveOf(0, 360)));
  constexpr double Jan1st2010 = 40179;
  std::vector<std::string> names;
  const int most = Sizes.back();
  names.reserve(static_cast<std::size_t>(most));
  for (int i = 1; i <= most; ++i)
    names.push_back(*DiveFileName(std::to_string(12345 + i % 4), i, Jan1st2010 + (i * 7919) % 5475));
  std::vector<std::string> dirs;
  for (int size : Sizes) dirs.push_back(Root + "/dives" + std::to_string(size) + "/");
  for (const std::string& d : dirs) std::filesystem::create_directories(d);
  for (const std::string& n : names) fixtures::WriteFile(dirs.back() + n, file);
  for (std::size_t s = 0; s + 1 < Sizes.size(); ++s)
    for (int i = 0; i < Sizes[s]; ++i) {
      const std::string from = dirs.back() + names[static_cast<std::size_t>(i)];
      const std::string to = dirs[s] + names[static_cast<std::size_t>(i)];
      if (::link(from.c_str(), to.c_str()) != 0) fixtures::WriteFile(to, file);
    }
  return dirs;
}

// A loaded dive as the dive window holds it.
struct TLoadedDive {
  TSWDive Dive;
  std::int32_t SampleRate = 0;
  float DepthPerAtm = 10;
  bool IsDeviceLog = false;
};

bool LoadDive(const std::string& Path, TLoadedDive& Out) {
  TMemoryStream s;
  TDiveData header;
  bool tdc = false;
  if (!LoadToSWDiveFormat(s, Path, Out.SampleRate, Out.DepthPerAtm, Out.IsDeviceLog, tdc, &header) ||
      s.size() <= DiveDataSize)
    return false;
  Out.Dive.Header = std::move(header);
  const std::size_t held = (s.size() - DiveDataSize) / DiveSegSize;
  Out.Dive.Samples.resize(held);
  for (std::size_t i = 0; i < held; ++i)
    DecodeDiveSeg(std::span<const std::uint8_t>(s.data() + DiveSegOffset(i), DiveSegSize), Out.Dive.Samples[i]);
  return true;
}

void BM_Growth(benchmark::State& state) {
  const std::vector<int> diveSizes = Quick ? std::vector<int>{100, 1000} : std::vector<int>{1000, 10000, 50000};
  const std::vector<int> hourSizes = Quick ? std::vector<int>{1, 2} : std::vector<int>{1, 4, 10};
  TTempDir tmp;
  const std::vector<std::string> folders = MakeDiveFolders(tmp.Path, diveSizes);

  // One dive file per length, 2-second samples.
  std::vector<std::string> diveFiles;
  std::vector<TLoadedDive> loaded(hourSizes.size());
  for (std::size_t i = 0; i < hourSizes.size(); ++i) {
    diveFiles.push_back(tmp.Path + "/long" + std::to_string(hourSizes[i]) + DiveFileExt);
    fixtures::WriteFile(diveFiles.back(), fixtures::PackSmall(fixtures::X1LargeForm(
                                              benchdives::DiveOf(0, benchdives::SamplesPerDive * hourSizes[i]))));
    if (!LoadDive(diveFiles.back(), loaded[i])) {
      state.SkipWithError("a long dive did not load");
      return;
    }
  }

  std::vector<TMeasure> measures;
  measures.push_back({"list", "dives", diveSizes, {}, [&](std::size_t i) {
                        return MsPerCall([&] {
                          std::vector<std::string> names = ListDiveFiles(folders[i]);
                          OrderDiveList(names, true, false);
                          benchmark::DoNotOptimize(DiveListDisplayNames(names));
                        });
                      }});
  // The first listing of an installation: the list, and every listed dive
  // entered into the participation file (which starts anew each time; kept
  // beside the dive folder, so that the folder the other measures read stays
  // as it is).
  const std::string pde = tmp.Path + "/pde/";
  std::filesystem::create_directories(pde);
  measures.push_back({"first", "dives", diveSizes, {}, [&](std::size_t i) {
                        return MsPerCall([&] {
                          std::error_code ec;
                          std::filesystem::remove(pde + PDEDataFileName, ec);
                          std::vector<std::string> names = ListDiveFiles(folders[i]);
                          OrderDiveList(names, true, false);
                          benchmark::DoNotOptimize(DiveListDisplayNames(names));
                          if (PDESearchOldDives(names, pde) != diveSizes[i])
                            state.SkipWithError("not every dive was entered");
                        });
                      }});
  measures.push_back({"index", "dives", diveSizes, {}, [&](std::size_t i) {
                        DiveData = folders[i];
                        return MsPerCall([&] {
                          std::vector<TDiveSmry> records;
                          BuildDiveSummary(nullptr, records);
                          if (records.size() != static_cast<std::size_t>(diveSizes[i]))
                            state.SkipWithError("the index misses dives");
                          PublishDiveSummary(std::move(records));
                        });
                      }});
  measures.push_back({"load", "h", hourSizes, {}, [&](std::size_t i) {
                        return MsPerCall([&] {
                          TLoadedDive d;
                          if (!LoadDive(diveFiles[i], d)) state.SkipWithError("load failed");
                          benchmark::DoNotOptimize(d.Dive.Samples.data());
                        });
                      }});
  // The graph as the dive window draws it, every layer on.
  std::vector<TGasMixList> mixes;
  for (const TLoadedDive& d : loaded)
    mixes.push_back(BuildGasMixes(d.Dive.Samples, GraphSampleCount(d.Dive), d.Dive.Header.SurfacePressure,
                                  d.DepthPerAtm, d.IsDeviceLog, d.SampleRate));
  const std::vector<TBookMark> noBookmarks;
  QImage image(1200, 800, QImage::Format_RGB32);
  measures.push_back({"graph", "h", hourSizes, {}, [&](std::size_t i) {
                        TProfileGraphState st;
                        st.SWDive = &loaded[i].Dive;
                        st.SampleRate = loaded[i].SampleRate;
                        st.DepthPerAtm = loaded[i].DepthPerAtm;
                        st.IsDeviceLog = loaded[i].IsDeviceLog;
                        st.MaxPP = MaxPartialPressure(loaded[i].Dive.Samples, GraphSampleCount(loaded[i].Dive));
                        st.MixChanges = &mixes[i].MixChanges;
                        st.Bookmarks = &noBookmarks;
                        for (auto& l : st.DrawLayers) l.Visible = true;
                        return MsPerCall([&] {
                          QPainter p(&image);
                          benchmark::DoNotOptimize(PaintProfileGraph(p, image.width(), image.height(), st));
                        });
                      }});

  for (TMeasure& m : measures) m.Times.resize(m.Sizes.size());
  for (auto _ : state) {
    // Every size of every measure in each round, so they share the
    // machine's load.
    for (int r = 0; r < Rounds; ++r)
      for (TMeasure& m : measures)
        for (std::size_t i = 0; i < m.Sizes.size(); ++i) m.Times[i].push_back(m.Run(i));
  }
  DeleteDiveSummary();
  std::printf("Growth (%d rounds):\n", Rounds);
  for (const TMeasure& m : measures) Report(m);
}
BENCHMARK(BM_Growth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The program's start ------------------------------------------------------------

// How long a started program must stay quiet to count as done with its
// start. Its threads sleep then (the offscreen window system wakes none);
// work still to come shows as a thread that runs, waits to run or waits for
// the disk.
constexpr double QuietMs = 300;

// What the threads of a process look like at one moment: their ids, the
// processor time each has had (ns) and whether any of them runs, waits to
// run or waits for the disk.
struct TThreads {
  std::vector<std::pair<long, unsigned long long>> Times;
  bool Busy = false;
  bool operator==(const TThreads& o) const { return Times == o.Times; }
};

std::string ReadSmall(const std::string& Path) {
  std::ifstream f(Path);
  std::string text;
  std::getline(f, text);
  return text;
}

TThreads LookAt(pid_t Pid) {
  TThreads t;
  const std::string tasks = "/proc/" + std::to_string(Pid) + "/task/";
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return t;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = tasks + e->d_name;
    const unsigned long long ran = std::strtoull(ReadSmall(task + "/schedstat").c_str(), nullptr, 10);
    const std::string stat = ReadSmall(task + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size())
      t.Busy = t.Busy || stat[close + 2] == 'R' || stat[close + 2] == 'D';
    t.Times.emplace_back(std::atol(e->d_name), ran);
  }
  ::closedir(d);
  std::sort(t.Times.begin(), t.Times.end());
  return t;
}

struct TStartCost {
  double WallMs = 0, CpuMs = 0;
  std::string Error;
};

// Starts Path in Home (offscreen) and waits until it is quiet; then ends it.
TStartCost TimeStart(const std::string& Path, const std::string& Home) {
  TStartCost c;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
        std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
      env.emplace_back(*e);
  env.push_back("HOME=" + Home);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = Path;
  char* argv[] = {program.data(), nullptr};
  const double t0 = benchrounds::NowMs();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (::chdir(Home.c_str()) == 0) ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  if (child < 0) {
    c.Error = "cannot start " + Path;
    return c;
  }
  TThreads last;
  double lastWork = t0;
  for (;;) {
    ::usleep(500);
    const double now = benchrounds::NowMs();
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      c.Error = Path + " ended during its start";
      return c;
    }
    const TThreads seen = LookAt(child);
    if (seen.Busy || !(seen == last)) {
      lastWork = now;
      last = seen;
    } else if (now - lastWork >= QuietMs) {
      break;
    } else if (now - t0 > 300000) {
      c.Error = Path + " did not come to rest within 5 minutes";
      break;
    }
  }
  c.WallMs = lastWork - t0;
  ::kill(child, SIGKILL);
  struct rusage ru {};
  int status = 0;
  ::wait4(child, &status, 0, &ru);
  c.CpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  return c;
}

// A home whose data folder holds Dives dives, with manual database uploads
// (nothing is sent at start). The process's own HOME and folders stay as
// they were.
std::string MakeStartHome(const std::string& Root, int Dives) {
  const std::string home = Root + "/home";
  const std::string root = home + "/.quorvanta";
  std::filesystem::create_directories(root);
  MakeDiveFolders(root, {Dives});
  std::filesystem::rename(root + "/dives" + std::to_string(Dives), root + "/divedata");
  const char* was = std::getenv("HOME");
  const std::string saved = was ? was : "";
  ::setenv("HOME", home.c_str(), 1);
  FoldersInit();
  ForceDirectories(FPAD);
  TRegistry reg;
  const bool written = reg.OpenKey(QVRegistryKey, true) && (reg.WriteInteger("WDBOnlineSubmit", 1), reg.CloseKey());
  if (was) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
  return written ? home : std::string();
}

void BM_Start(benchmark::State& state) {
  const int dives = Quick ? 1000 : 50000;
  if (Program.empty()) {
    state.SkipWithError("no program to start (--program=PATH)");
    return;
  }
  TTempDir tmp;
  const std::string home = MakeStartHome(tmp.Path, dives);
  if (home.empty()) {
    state.SkipWithError("the settings could not be written");
    return;
  }
  struct TSide {
    std::string Path;
    std::vector<double> Wall, Cpu;
  };
  std::vector<TSide> sides{{Program, {}, {}}};
  if (!Other.empty()) sides.push_back({Other, {}, {}});
  for (const TSide& s : sides)
    if (const TStartCost first = TimeStart(s.Path, home); !first.Error.empty()) {
      state.SkipWithError(first.Error.c_str());
      return;
    }
  for (auto _ : state) {
    for (int r = 0; r < Rounds; ++r)
      for (std::size_t i = 0; i < sides.size(); ++i) {
        TSide& s = sides[(i + static_cast<std::size_t>(r)) % sides.size()];
        const TStartCost c = TimeStart(s.Path, home);
        if (!c.Error.empty()) {
          state.SkipWithError(c.Error.c_str());
          return;
        }
        s.Wall.push_back(c.WallMs);
        s.Cpu.push_back(c.CpuMs);
      }
  }
  using benchrounds::TRatio;
  std::printf("Start at %d dives (%d rounds", dives, Rounds);
  if (sides.size() > 1) std::printf(", the two programs taking turns in going first");
  std::printf("):\n");
  for (const TSide& s : sides)
    std::printf("  %s: wall %.1f / %.1f ms, processor %.1f / %.1f ms (min / median)\n", s.Path.c_str(),
                TRatio::Min(s.Wall), TRatio::Median(s.Wall), TRatio::Min(s.Cpu), TRatio::Median(s.Cpu));
  if (sides.size() > 1) {
    TRatio wall, cpu;
    for (int r = 0; r < Rounds; ++r) {
      wall.Add(sides[0].Wall[static_cast<std::size_t>(r)], sides[1].Wall[static_cast<std::size_t>(r)]);
      cpu.Add(sides[0].Cpu[static_cast<std::size_t>(r)], sides[1].Cpu[static_cast<std::size_t>(r)]);
    }
    wall.Print("  start, wall time", "this", "other", 1.05);
    cpu.Print("  start, processor time", "this", "other", 1.05);
    // The two starts of a round share the machine's load of that moment:
    // the median of the rounds' own ratios moves least with a load that
    // changes from round to round.
    auto paired = [&](const std::vector<double> TSide::*Figures) {
      std::vector<double> ratios;
      for (std::size_t r = 0; r < sides[0].Wall.size(); ++r)
        ratios.push_back((sides[0].*Figures)[r] / (sides[1].*Figures)[r]);
      return TRatio::Median(ratios);
    };
    std::printf("  start, median of the rounds' ratios: wall %.2f, processor %.2f\n", paired(&TSide::Wall),
                paired(&TSide::Cpu));
  }
  std::fflush(stdout);
}
BENCHMARK(BM_Start)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The value of the last "<Prefix>VALUE" on the command line, else Default;
// every such argument is taken out of argv.
std::string TakeValue(int& argc, char** argv, const char* Prefix, std::string Default) {
  const std::size_t n = std::strlen(Prefix);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], Prefix, n) != 0) continue;
    Default = argv[i] + n;
    benchrounds::DropArg(argc, argv, i--);
  }
  return Default;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  Quick = benchrounds::TakeFlag(argc, argv, "--quick");
  Program = TakeValue(argc, argv, "--program=", QV_PROGRAM);
  Other = TakeValue(argc, argv, "--other=", "");
  QGuiApplication app(argc, argv);  // fonts for the graph's labels
  return benchrounds::RunBenchmarks(argc, argv);
}
