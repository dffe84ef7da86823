// Time to paint the profile graph at 1200 x 800 of a closed-circuit dive
// with 1-second samples and every one of the 17 layers on: a 4-hour dive
// (14,400 samples; goal at most 8 ms) and a 10-hour dive (36,000 samples;
// goal at most 10 ms), so the cost follows the pixels rather than the
// samples. The goals are absolute times. Beside each, in the same rounds,
// the reference rendering (every sample's segment drawn as given, wide
// pens stroked with joins) that the pixel tests compare the picture with,
// and the default layers of the 4-hour dive.
//
// --rounds=N sets the number of rounds (each round paints every case once);
// --layers also prints each layer painted alone (where the time goes);
// --no-reference leaves the reference rendering out (for a profiler).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "views/graph_dives.h"  // the dives the pixel tests compare, from tests/
#include "views/profilegraph.h"

namespace {

int Rounds = 9;
bool EachLayer = false;
bool WithReference = true;

using TBenchDive = graphdives::TGraphDive;

TProfileGraphState StateOf(const TBenchDive& dive, bool everyLayer, bool reference) {
  TProfileGraphState st = graphdives::StateOf(dive);
  st.ReferenceRendering = reference;
  if (everyLayer) {
    for (auto& l : st.DrawLayers) l.Visible = true;  // all of them, none left off
  }
  return st;
}

double PaintMs(QImage& image, const TProfileGraphState& st) {
  return benchrounds::TimeMs([&] {
    QPainter p(&image);
    const TProfileGraphResult r = PaintProfileGraph(p, image.width(), image.height(), st);
    benchmark::DoNotOptimize(r);
  });
}

// The rounds of one case: the fast rendering and the reference one.
struct TCase {
  std::string What;
  const TBenchDive* Dive;
  bool EveryLayer;
  double GoalMs;  // 0: none
  std::vector<double> Fast, Reference;
};

void Print(const TCase& c) {
  using benchrounds::TRatio;
  if (c.Fast.empty()) return;
  std::printf("%s (%zu rounds): %.2f / %.2f ms (min / median)", c.What.c_str(), c.Fast.size(), TRatio::Min(c.Fast),
              TRatio::Median(c.Fast));
  if (c.GoalMs > 0)
    std::printf(" (goal: at most %.0f ms, %s)", c.GoalMs, TRatio::Median(c.Fast) <= c.GoalMs ? "met" : "not met");
  if (!c.Reference.empty())
    std::printf("; reference rendering %.2f / %.2f ms, %.1f / %.1f times as long", TRatio::Min(c.Reference),
                TRatio::Median(c.Reference), TRatio::Min(c.Reference) / TRatio::Min(c.Fast),
                TRatio::Median(c.Reference) / TRatio::Median(c.Fast));
  std::printf("\n");
  std::fflush(stdout);
}

// Each layer alone (diagnostic: where the time goes).
void PrintEachLayer(const std::string& What, const TBenchDive& dive, QImage& image) {
  std::printf("%s, each layer alone (medians of %d rounds):\n", What.c_str(), Rounds);
  for (std::size_t l = 0; l < DrawLayerCount; ++l) {
    std::vector<double> fast, reference;
    for (int r = 0; r < Rounds; ++r) {
      for (bool ref : {false, true}) {
        if (ref && !WithReference) continue;
        TProfileGraphState st = StateOf(dive, false, ref);
        for (auto& x : st.DrawLayers) x.Visible = false;
        st.DrawLayers[l].Visible = true;
        (ref ? reference : fast).push_back(PaintMs(image, st));
      }
    }
    std::printf("  %-12s %6.2f ms", std::string(TDRAWLAYERSTR[l]).c_str(), benchrounds::TRatio::Median(fast));
    if (!reference.empty()) std::printf(", reference %6.2f ms", benchrounds::TRatio::Median(reference));
    std::printf("\n");
  }
  std::fflush(stdout);
}

std::vector<TCase> Cases;

void BM_PaintGraph(benchmark::State& state) {
  static const TBenchDive four = graphdives::LongDive(4), ten = graphdives::LongDive(10);
  if (Cases.empty())
    Cases = {{"4-hour dive, 1-s samples, every layer, 1200 x 800", &four, true, 8, {}, {}},
             {"10-hour dive, 1-s samples, every layer, 1200 x 800", &ten, true, 10, {}, {}},
             {"4-hour dive, 1-s samples, default layers, 1200 x 800", &four, false, 0, {}, {}}};
  QImage image(1200, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    for (int r = 0; r < Rounds; ++r) {
      for (TCase& c : Cases) {
        c.Fast.push_back(PaintMs(image, StateOf(*c.Dive, c.EveryLayer, false)));
        if (WithReference) c.Reference.push_back(PaintMs(image, StateOf(*c.Dive, c.EveryLayer, true)));
      }
    }
    state.SetIterationTime(benchrounds::TRatio::Median(Cases[0].Fast) / 1000);
  }
  if (EachLayer) {
    PrintEachLayer("4-hour dive", four, image);
    PrintEachLayer("10-hour dive", ten, image);
  }
}
BENCHMARK(BM_PaintGraph)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  EachLayer = benchrounds::TakeFlag(argc, argv, "--layers");
  WithReference = !benchrounds::TakeFlag(argc, argv, "--no-reference");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts for the labels
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    for (const TCase& c : Cases) Print(c);
  });
}
