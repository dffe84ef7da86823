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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "views/profilegraph.h"

namespace {

int Rounds = 9;
bool EachLayer = false;
bool WithReference = true;

struct TBenchDive {
  TSWDive Dive;
  std::vector<std::int32_t> MixChanges{1};
  std::vector<TBookMark> Bookmarks;
};

// Down to 90 m in 5 minutes, an hour there, then up at an even rate to the
// surface at the end, with a little wobble on every sample; the ceiling and
// its time to surface in steps of 3 m on the way up, a switch from trimix
// to EAN50 half-way, three fitted cells and two bail-out switches.
TBenchDive MakeDive(int hours) {
  TBenchDive b;
  TSWDive& d = b.Dive;
  const int samples = hours * 3600;
  const double total = hours * 60.0;          // minutes
  const double ascent = 90 / (total - 60);    // metres a minute
  d.Header.DepthUnits = 0;
  d.Header.Model = 4;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.PO2CellArray = std::make_shared<TPO2Array>(samples + 2);
  d.Header.BailSwaps = std::make_shared<TBailSwap>();
  d.Header.BailSwaps->Add(1, samples * 5 / 8);
  d.Header.BailSwaps->Add(0, samples * 5 / 8 + 300);
  d.Samples.reserve(samples + 2);
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= samples; ++i) {
    TDiveSeg s;
    const double t = i / 60.0;  // minutes
    const double up = std::max(0.0, 90 - (t - 60) * ascent);
    double depth = t < 5 ? t * 18 : t < 60 ? 90 : up;
    depth += 0.4 * std::sin(i / 7.0);  // a diver never keeps still
    s.Depth = static_cast<float>(std::max(0.0, depth));
    s.FO2 = i < samples / 2 ? 0.10f : 0.5f;
    s.FHe = i < samples / 2 ? 0.70f : 0.0f;
    s.FN2 = 1 - s.FO2 - s.FHe;
    s.Circuit = ctClosed;
    s.SetPoint = 1.3f;
    s.PO2 = 1.3f;
    s.PN2 = s.FN2 * (1 + s.Depth / 10);
    s.PHe = s.FHe * (1 + s.Depth / 10);
    s.Ceiling = t > 60 ? static_cast<float>(std::max(0.0, std::floor(up / 3) * 3 - 9)) : 0;
    s.TTS = static_cast<std::int32_t>(s.Ceiling * 2);
    s.Temperature = static_cast<float>(120 + 30 * std::cos(t / 30));
    (*d.Header.PO2CellArray)[static_cast<std::size_t>(i)] = PO2Cells{0x77, {130, 129, 131}};
    d.Samples.push_back(s);
    d.Header.MaxDepth = std::max(d.Header.MaxDepth, s.Depth);
    if (i == samples / 2) b.MixChanges.push_back(i);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  b.Bookmarks = {TBookMark{1, 3600, "Bottom", "x"}, TBookMark{2, samples * 5 / 6, "Deco", "x"}};
  return b;
}

TProfileGraphState StateOf(const TBenchDive& dive, bool everyLayer, bool reference) {
  TProfileGraphState st;
  st.SWDive = &dive.Dive;
  st.SampleRate = 1 * 4;  // quarter seconds
  st.DepthPerAtm = 10;
  st.MaxPP = 3.5f;
  st.MixChanges = &dive.MixChanges;
  st.Bookmarks = &dive.Bookmarks;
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
  static const TBenchDive four = MakeDive(4), ten = MakeDive(10);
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--layers") == 0)
      EachLayer = true;
    else if (std::strcmp(argv[i], "--no-reference") == 0)
      WithReference = false;
    else
      continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts for the labels
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const TCase& c : Cases) Print(c);
  benchmark::Shutdown();
  return 0;
}
