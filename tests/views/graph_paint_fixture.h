#pragma once
// The known dive of the profile graph tests, painted onto an image of a
// fixed size, and the probes of the painted pixels.
//
// The picture: 700 x 350 with the text layer, so the plot runs from x 35 to
// 665 and from y 25 to 325. The dive has 60 samples of 10 seconds plus the
// two markers (62); ticks of 5 minutes (30 samples) make 90 columns, 7
// pixels a sample: sample i stands at x = 35 + 7 i. It reaches 30 m, so
// the full scale is 30 m over 300 rows, 10 rows a metre: depth d stands at
// y = 25 + 10 d. Depth grid rows every 30 (25, 55, ... 325), time grid
// columns every 210 (35, 245, 455, 665).
//
//   samples 1..10   3 m a sample down to 30 m (x 42..105)
//   samples 11..50  30 m (x 112..385, row 325)
//   samples 51..60  3 m a sample up to 0 m
//   air until sample 19, EAN50 from sample 20 (gas line at x 175)
//   ceiling 6 m on samples 30..45 (row 85, x 245..350), 0 from sample 46
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <vector>

#include "views/canvas.h"
#include "views/graphscales.h"
#include "views/profilegraph.h"
#include "support/testapp.h"

namespace graphtest {

inline QGuiApplication& App() { return TestApp<QGuiApplication>("graph_paint_test"); }

constexpr int kW = 700, kH = 350;
constexpr std::uint32_t kPrefill = 0x563412;  // what the image held before painting

inline TSWDive KnownDive() {
  TSWDive d;
  d.Header.DepthUnits = 0;
  d.Header.Model = 4;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.MaxDepth = 30;
  d.Samples.push_back(DiveSegStartEndMarker);
  for (int i = 1; i <= 60; ++i) {
    TDiveSeg s;
    s.Depth = static_cast<float>(i <= 10 ? 3 * i : i <= 50 ? 30 : 30 - 3 * (i - 50));
    const bool nitrox = i >= 20;
    s.FO2 = nitrox ? 0.5f : 0.21f;
    s.FN2 = nitrox ? 0.5f : 0.79f;
    s.SetPoint = -1;
    s.PO2 = s.FO2 * (1 + s.Depth / 10);
    s.PN2 = s.FN2 * (1 + s.Depth / 10);
    s.Temperature = 180;
    s.Ceiling = (i >= 30 && i <= 45) ? 6 : 0;
    s.TTS = s.Ceiling > 0 ? 8 : 0;
    d.Samples.push_back(s);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  return d;
}

struct Painted {
  QImage Image;
  TProfileGraphResult Result;
};

class GraphPaint : public testing::Test {
 protected:
  void SetUp() override {
    App();
    state_ = TProfileGraphState{};
    bookmarks_.clear();
    dive_ = KnownDive();
    mixChanges_ = {1, 20};
    state_.SWDive = &dive_;
    state_.DiveFileName = "/data/00012345_007_5-Mar-2021.qxdive";
    state_.SampleRate = 40;
    state_.DepthPerAtm = 10;
    state_.MaxPP = 2.0f;
    state_.MixChanges = &mixChanges_;
    state_.Bookmarks = &bookmarks_;
    state_.ScenerySeed = 7;
  }

  // Paints the current state; Record, when given, keeps the texts and
  // rounded boxes drawn.
  Painted Paint(int w = kW, int h = kH, TCanvasRecord* Record = nullptr) {
    Painted p;
    p.Image = QImage(w, h, QImage::Format_RGB32);
    p.Image.fill(ToQColor(kPrefill));
    QPainter painter(&p.Image);
    p.Result = PaintProfileGraph(painter, w, h, state_, ProfileGraphFont(), Record);
    return p;
  }

  TSWDive dive_;
  std::vector<std::int32_t> mixChanges_;
  std::vector<TBookMark> bookmarks_;
  TProfileGraphState state_;
};

inline QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Lines of width 2 may fall on either side of their ideal row or column.
inline bool Near(const QImage& img, int x, int y, std::uint32_t color) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (img.valid(x + dx, y + dy) && img.pixelColor(x + dx, y + dy) == ToQColor(color)) return true;
  return false;
}

inline int Count(const QImage& img, const QRect& r, std::uint32_t color) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == ToQColor(color)) ++n;
  return n;
}

}  // namespace graphtest
