// Time to paint the profile graph of a 4-hour dive with 1-second samples
// (14,400 samples) at 1200 x 800, the goal being one display frame (16 ms).
// Default layers, and every layer of a closed-circuit dive.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "views/profilegraph.h"

namespace {

struct TBenchDive {
  TSWDive Dive;
  std::vector<std::int32_t> MixChanges{1};
  std::vector<TBookMark> Bookmarks;
};

TBenchDive FourHourDive() {
  TBenchDive b;
  TSWDive& d = b.Dive;
  const int samples = 4 * 3600;
  d.Header.DepthUnits = 0;
  d.Header.Model = 4;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.PO2CellArray = std::make_shared<TPO2Array>(samples + 2);
  d.Header.BailSwaps = std::make_shared<TBailSwap>();
  d.Header.BailSwaps->Add(1, 9000);
  d.Header.BailSwaps->Add(0, 9300);
  d.Samples.reserve(samples + 2);
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= samples; ++i) {
    TDiveSeg s;
    const double t = i / 60.0;  // minutes
    double depth = t < 5 ? t * 18 : t < 60 ? 90 : std::max(0.0, 90 - (t - 60) * 0.5);
    depth += 0.4 * std::sin(i / 7.0);  // a diver never keeps still
    s.Depth = static_cast<float>(std::max(0.0, depth));
    s.FO2 = i < 7200 ? 0.10f : 0.5f;
    s.FHe = i < 7200 ? 0.70f : 0.0f;
    s.FN2 = 1 - s.FO2 - s.FHe;
    s.Circuit = ctClosed;
    s.SetPoint = 1.3f;
    s.PO2 = 1.3f;
    s.PN2 = s.FN2 * (1 + s.Depth / 10);
    s.PHe = s.FHe * (1 + s.Depth / 10);
    s.Ceiling = t > 60 ? static_cast<float>(std::max(0.0, std::floor((90 - (t - 60) * 0.5) / 3) * 3 - 9)) : 0;
    s.TTS = static_cast<std::int32_t>(s.Ceiling * 2);
    s.Temperature = static_cast<float>(120 + 30 * std::cos(t / 30));
    (*d.Header.PO2CellArray)[static_cast<std::size_t>(i)] = PO2Cells{0x77, {130, 129, 131}};
    d.Samples.push_back(s);
    d.Header.MaxDepth = std::max(d.Header.MaxDepth, s.Depth);
    if (i == 7200) b.MixChanges.push_back(i);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  b.Bookmarks = {TBookMark{1, 3600, "Bottom", "x"}, TBookMark{2, 12000, "Deco", "x"}};
  return b;
}

void Paint(benchmark::State& state, bool everyLayer) {
  static const TBenchDive dive = FourHourDive();
  TProfileGraphState st;
  st.SWDive = &dive.Dive;
  st.SampleRate = 1 * 4;  // quarter seconds
  st.DepthPerAtm = 10;
  st.MaxPP = 3.5f;
  st.MixChanges = &dive.MixChanges;
  st.Bookmarks = &dive.Bookmarks;
  if (everyLayer) {
    for (auto& l : st.DrawLayers) l.Visible = true;  // all of them, none left off
  }
  QImage image(1200, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    const TProfileGraphResult r = PaintProfileGraph(p, image.width(), image.height(), st);
    benchmark::DoNotOptimize(r);
  }
}

void BM_PaintFourHourDive_DefaultLayers(benchmark::State& state) { Paint(state, false); }
void BM_PaintFourHourDive_EveryLayer(benchmark::State& state) { Paint(state, true); }

BENCHMARK(BM_PaintFourHourDive_DefaultLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFourHourDive_EveryLayer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts for the labels
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
