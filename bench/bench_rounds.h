// Two sides of one ratio timed in the same process, one after the other in
// each round, so both see the same machine load; the result is printed as
// the minimum and the median of the rounds of each side and their ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchrounds {

// Takes argv[i] out of argv (so Google Benchmark does not see it).
inline void DropArg(int& argc, char** argv, int i) {
  for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
  --argc;
}

// The number N of the last "<Prefix>N" on the command line (at least 1),
// else Default; every such argument is taken out of argv.
inline int TakeCount(int& argc, char** argv, const char* Prefix, int Default) {
  int value = Default;
  const std::size_t n = std::strlen(Prefix);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], Prefix, n) != 0) continue;
    value = std::max(1, std::atoi(argv[i] + n));
    DropArg(argc, argv, i--);
  }
  return value;
}

// Whether Flag is on the command line; taken out of argv.
inline bool TakeFlag(int& argc, char** argv, const char* Flag) {
  bool seen = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], Flag) == 0) {
      seen = true;
      DropArg(argc, argv, i--);
    }
  return seen;
}

// How many rounds to run: "--rounds=N" on the command line, else Default.
inline int TakeRounds(int& argc, char** argv, int Default) { return TakeCount(argc, argv, "--rounds=", Default); }

// Runs the Google Benchmark cases named on the command line (after the
// options above were taken out), then Summary, which prints the lines that
// compare the two sides. Returns the program's exit code.
template <class F>
int RunBenchmarks(int& argc, char** argv, F&& Summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Summary();
  benchmark::Shutdown();
  return 0;
}
inline int RunBenchmarks(int& argc, char** argv) {
  return RunBenchmarks(argc, argv, [] {});
}

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds one call of Fn takes.
template <class F>
double TimeMs(F&& Fn) {
  const double t0 = NowMs();
  Fn();
  return NowMs() - t0;
}

class TRatio {
 public:
  void Add(double WorkMs, double FloorMs) {
    work_.push_back(WorkMs);
    floor_.push_back(FloorMs);
  }
  bool Empty() const { return work_.empty(); }
  double MinRatio() const { return Min(work_) / Min(floor_); }
  double MedianRatio() const { return Median(work_) / Median(floor_); }

  // One line: "<what>: <work> min/median ms; <floor> min/median ms; ratio
  // min/median (goal: at most Goal, met|not met)".
  void Print(const std::string& What, const std::string& Work, const std::string& Floor, double Goal) const {
    if (Empty()) return;
    std::printf("%s (%zu rounds): %s %.2f / %.2f ms (min / median); %s %.2f / %.2f ms; "
                "ratio %.2f / %.2f (goal: at most %.2f, %s)\n",
                What.c_str(), work_.size(), Work.c_str(), Min(work_), Median(work_), Floor.c_str(), Min(floor_),
                Median(floor_), MinRatio(), MedianRatio(), Goal, MedianRatio() <= Goal ? "met" : "not met");
    std::fflush(stdout);
  }

  static double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::vector<double> work_, floor_;
};

}  // namespace benchrounds
