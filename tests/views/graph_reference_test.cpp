// The profile graph as usually drawn against its reference rendering, which
// draws every sample's segment as given and strokes wide lines with their
// joins. The usual rendering hands a long series to the painter a pixel
// column at a time (first, top, bottom and last point), leaves out bars that
// later ones hide, and draws wide lines as segments and rectangles with what
// their joins add. Checked on the pieces (rounding, the column runs, drawings
// that must come out pixel for pixel the same) and on whole pictures: every
// layer alone, the default layers and all of them, for a short, a long and a
// rough dive.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "views/canvas.h"
#include "views/graph_dives.h"
#include "views/graphscales.h"
#include "views/profilegraph.h"
#include "support/testapp.h"

namespace {

using graphdives::TGraphDive;

QGuiApplication& App() { return TestApp<QGuiApplication>("graph_reference_test"); }

TEST(GraphNearest, HalvesGoToTheEvenNeighbour) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    double want;
  } cases[] = {
      {0.5, 0},     {1.5, 2},     {2.5, 2},      {-0.5, 0},          {-1.5, -2},
      {-2.5, -2},   {2.4999, 2},  {-2.5001, -3}, {1e14 + 0.5, 1e14}, {3e15 + 0.5, 3e15},
      {1e20, 9e15}, {-1e20, -9e15}, {inf, 0},    {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphNearest(c.v), static_cast<std::int64_t>(c.want)) << c.v;
}

// Points added to a pixel polyline and the points it keeps.
TEST(PixelPolyline, KeepsWhatEachColumnShows) {
  const struct {
    const char* what;
    std::vector<QPoint> in, out;
  } cases[] = {
      {"one point a column: all stay", {{0, 0}, {1, 5}, {2, 3}}, {{0, 0}, {1, 5}, {2, 3}}},
      {"a run: first, extremes in their order, last",
       {{0, 0}, {1, 5}, {1, 2}, {1, 9}, {1, 1}, {1, 4}, {2, 4}},
       {{0, 0}, {1, 5}, {1, 9}, {1, 1}, {1, 4}, {2, 4}}},
      {"the first point is the top", {{3, 1}, {3, 5}, {3, 2}}, {{3, 1}, {3, 5}, {3, 2}}},
      {"the last point is the bottom", {{0, 5}, {0, 3}, {0, 8}}, {{0, 5}, {0, 3}, {0, 8}}},
      {"a repeated point once", {{0, 2}, {0, 2}, {0, 2}, {1, 2}}, {{0, 2}, {1, 2}}},
      {"straight along a row", {{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {{0, 2}, {3, 2}}},
      {"back along a row", {{0, 2}, {2, 2}, {1, 2}}, {{0, 2}, {2, 2}, {1, 2}}},
      {"the top and bottom on their first visit",
       {{4, 5}, {4, 1}, {4, 9}, {4, 1}, {4, 9}, {4, 6}},
       {{4, 5}, {4, 1}, {4, 9}, {4, 6}}},
  };
  for (const auto& c : cases) {
    TPixelPolyline p;
    for (QPoint q : c.in) p.Add(q);
    EXPECT_EQ(p.Points(), c.out) << c.what;
    TPixelPolyline all;
    all.SetKeepAll(true);
    for (QPoint q : c.in) all.Add(q);
    EXPECT_EQ(all.Points(), c.in) << c.what << " (every point kept)";
  }
}

// Drawings whose usual rendering must come out pixel for pixel as the
// reference: bars hiding one another, axis-aligned wide segments (also
// enough of them to be filled as the rows they cover), a polygon whose
// outline runs up and down its columns.
TEST(CanvasReduction, PixelForPixelWhereNothingJoins) {
  App();
  const struct {
    const char* what;
    void (*draw)(TCanvas&);
  } cases[] = {
      {"bars from one row, in three colours, on few columns",
       [](TCanvas& c) {
         c.SetPen(0x008000, 2);
         const std::uint32_t colors[] = {0xC8E0C8, 0x80C080, 0x008000};
         for (int i = 0; i < 300; ++i) {
           const int x = 10 + i / 7, len = (i * 37) % 41 - 20;
           c.SetPenColor(colors[(i / 3) % 3]);
           c.Segment(x, len > 0 ? 51 : 50, x, 50 + len);
         }
       }},
      {"bars inside one another, and of no length",
       [](TCanvas& c) {
         c.SetPen(0x0000FF, 2);
         for (int i = 0; i < 60; ++i) {
           c.SetPenColor(i % 2 ? 0x0000FF : 0xFF0000);
           c.Segment(30, 50 - i % 13, 30, 50 + i % 11);
           c.Segment(31, 40, 31, 40);
         }
       }},
      {"wide segments along rows and columns",
       [](TCanvas& c) {
         c.SetPen(0x000000, 2);
         for (int i = 0; i < 20; ++i) c.Segment(5 + 3 * i, 80 - i, 5 + 3 * i, 60 + 2 * i);
         for (int i = 0; i < 20; ++i) c.Segment(70 - i, 5 + 4 * i, 90 + i, 5 + 4 * i);
         c.SetPen(0x000000, 4);
         c.Segment(20, 20, 20, 35);
         c.Segment(50, 90, 30, 90);
       }},
      {"many wide segments of one colour along columns and rows, overlapping",
       [](TCanvas& c) {
         c.SetPen(0x804000, 2);
         for (int i = 0; i < 90; ++i) c.Segment(5 + i, 50 - (i * 7) % 23, 5 + i, 50 + (i * 5) % 19);
         for (int i = 0; i < 40; ++i) c.Segment(90 - 2 * i, 10 + (i * 3) % 30, 60 - i, 10 + (i * 3) % 30);
         c.SetPen(0x804000, 3);
         for (int i = 0; i < 80; ++i) c.Segment(10 + i, 95 - i % 9, 10 + i, 80 + i % 5);
       }},
      {"a hatched polygon whose outline runs up and down its columns",
       [](TCanvas& c) {
         std::vector<QPoint> pts{{5, 5}};
         for (int x = 5; x < 95; ++x)
           for (int k = 0; k < 9; ++k) pts.push_back({x, 20 + (x * 7 + k * 13) % 60});
         pts.push_back({95, 5});
         c.SetBrush(0x4080FF, TBrushStyle::DiagCross);
         c.FillPolygon(pts);
       }},
  };
  for (const auto& c : cases) {
    QImage images[2];
    for (int reference = 0; reference < 2; ++reference) {
      QImage& img = images[reference];
      img = QImage(100, 100, QImage::Format_RGB32);
      img.fill(Qt::white);
      QPainter p(&img);
      TCanvas canvas(p, ProfileGraphFont());
      canvas.SetReference(reference == 1);
      c.draw(canvas);
    }
    EXPECT_TRUE(images[0] == images[1]) << c.what;
  }
}

// Whole pictures.

// Where wide lines turn, the reference strokes a miter join; the picture
// adds a square of the pen's width at each turn, and carries a line that
// turns back on its column on by the miter's clipped length, but the tips
// of other sharp miters are left out, and a steep segment between two
// columns is rasterised with its ends a little apart. Those pixels make up
// at most 3.4 % of a layer's ink in these dives (mostly 0 to 1 %): allow 5 %.
constexpr double kMaxDiffering = 0.05;
// A colour of the reference missing from a whole column of the picture is
// a fault, except a pixel or two of a lower line that shows where lines join.
constexpr int kStrayPixels = 2;
// A layer's top and bottom row in each column may move by the length of a
// miter tip or the end of a steep segment (at most 9 rows seen), not by a
// sample's excursion.
constexpr int kMaxReach = 10;

QImage Paint(const TProfileGraphState& st, QSize size, bool reference) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(ToQColor(st.DrawLayers[dlBackGround].Color));
  TProfileGraphState s = st;
  s.ReferenceRendering = reference;
  QPainter p(&img);
  PaintProfileGraph(p, size.width(), size.height(), s);
  return img;
}

// A colour's pixels in one column: how many, the top and the bottom row.
struct TSpan {
  int Count = 0, Top = 0, Bottom = 0;
};
using TColumnSpans = std::map<QRgb, TSpan>;

std::vector<TColumnSpans> Spans(const QImage& img, QRgb background) {
  std::vector<TColumnSpans> cols(static_cast<std::size_t>(img.width()));
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x] | 0xFF000000u;
      if (c == background) continue;
      TSpan& s = cols[static_cast<std::size_t>(x)][c];
      if (s.Count++ == 0) s.Top = y;
      s.Bottom = y;
    }
  }
  return cols;
}

struct TComparison {
  long Ink = 0;        // pixels of the reference other than the background
  long Differing = 0;  // pixels whose colours differ
  long Missing = 0;    // (column, colour) pairs of the reference absent from that column
  int Reach = 0;       // greatest move of a colour's top or bottom row in a column
  std::string Where;   // the first missing colour, else the greatest move
};

TComparison Compare(const QImage& reference, const QImage& picture, QRgb background) {
  TComparison c;
  for (int y = 0; y < reference.height(); ++y) {
    const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
    const auto* p = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < reference.width(); ++x) {
      if ((r[x] | 0xFF000000u) != background) ++c.Ink;
      if ((r[x] | 0xFF000000u) != (p[x] | 0xFF000000u)) ++c.Differing;
    }
  }
  const std::vector<TColumnSpans> ref = Spans(reference, background), pic = Spans(picture, background);
  auto where = [](std::size_t x, QRgb color) {
    return "column " + std::to_string(x) + ", #" + QColor(color).name().mid(1).toStdString();
  };
  for (std::size_t x = 0; x < ref.size(); ++x) {
    for (const auto& [color, r] : ref[x]) {
      const auto p = pic[x].find(color);
      if (p == pic[x].end()) {
        if (r.Count > kStrayPixels && c.Missing++ == 0) c.Where = where(x, color) + " missing";
        continue;
      }
      const int reach = std::max(std::abs(r.Top - p->second.Top), std::abs(r.Bottom - p->second.Bottom));
      if (reach > c.Reach && c.Missing == 0) c.Where = where(x, color) + " moved";
      c.Reach = std::max(c.Reach, reach);
    }
  }
  return c;
}

struct TDiveCase {
  const char* Name;
  TGraphDive (*Make)();
  QSize Size;
};

TGraphDive FourHours() { return graphdives::LongDive(4); }

const TDiveCase kDives[] = {
    {"short 10-s dive", graphdives::ShortDive, {1200, 800}},
    {"4-hour 1-s dive", FourHours, {1200, 800}},
    {"rough 1-s dive", graphdives::RoughDive, {1200, 800}},
    {"rough 1-s dive, small", graphdives::RoughDive, {500, 300}},
};

struct TLayerSet {
  std::string What;
  TDrawLayerDetailsArray Layers;
  bool Alone = false;     // one layer: its colour is its own in every column
  bool Markers = false;   // with the bookmark target and the info cursor
};

// Each layer alone, then the default layers, then every layer (once more
// with the marks the dialogs and the info box add).
std::vector<TLayerSet> LayerSets() {
  std::vector<TLayerSet> sets;
  for (std::size_t l = 0; l < DrawLayerCount; ++l) {
    TDrawLayerDetailsArray a = DefaultDrawLayers();
    for (auto& x : a) x.Visible = false;
    a[l].Visible = true;
    sets.push_back({std::string(TDRAWLAYERSTR[l]) + " alone", a, true, false});
  }
  sets.push_back({"default layers", DefaultDrawLayers(), false, false});
  TDrawLayerDetailsArray all = DefaultDrawLayers();
  for (auto& x : all) x.Visible = true;
  sets.push_back({"every layer", all, false, false});
  sets.push_back({"every layer with target and cursor", all, false, true});
  return sets;
}

TEST(GraphReference, EveryLayerLooksAsTheReferenceDrawsIt) {
  App();
  for (const TDiveCase& d : kDives) {
    const TGraphDive dive = d.Make();
    for (const TLayerSet& set : LayerSets()) {
      SCOPED_TRACE(std::string(d.Name) + ", " + set.What);
      TProfileGraphState st = graphdives::StateOf(dive);
      st.DrawLayers = set.Layers;
      if (set.Markers) {
        st.ShowBookmarkMarker = true;
        st.BookmarkTime = static_cast<std::int32_t>(dive.Dive.Samples.size() / 3 * dive.SampleRate / 4);
        st.InfoVisible = true;
        st.InfoCursorLine = TRect{d.Size.width() / 2, 30, d.Size.width() / 2, d.Size.height() - 30};
        st.InfoCursorRect = TRect{d.Size.width() / 2 - 5, 200, d.Size.width() / 2 + 5, 210};
      }
      const QImage ref = Paint(st, d.Size, true);
      const QImage pic = Paint(st, d.Size, false);
      const TComparison c = Compare(ref, pic, ToQColor(set.Layers[dlBackGround].Color).rgb());
      EXPECT_LE(c.Differing, kMaxDiffering * static_cast<double>(c.Ink))
          << c.Differing << " of " << c.Ink << " pixels differ";
      EXPECT_EQ(c.Missing, 0) << c.Where;
      if (set.Alone) {
        EXPECT_LE(c.Reach, kMaxReach) << c.Where;
      }
      // Bars only hide one another: nothing of them may change.
      if (set.Alone && set.Layers[dlVSI].Visible) {
        EXPECT_EQ(c.Differing, 0);
      }
    }
  }
}

}  // namespace
