// What the profile graph writes and where: the texts and rounded boxes of a
// painting kept by a recording canvas (axis headings and labels, the
// temperature scale, gas labels, bookmark boxes), the scales of a dive on
// feet at altitude, and the columns and right-hand gap of the time scale.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <algorithm>
#include <string>

#include "views/graph_paint_fixture.h"

namespace {

using namespace graphtest;

struct Placed {
  int X, Y;
  QString Text;
  friend bool operator==(const Placed&, const Placed&) = default;
};

void PrintTo(const Placed& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ") \"" << p.Text.toStdString() << "\""; }

std::vector<Placed> Texts(const TCanvasRecord& r) {
  std::vector<Placed> out;
  for (const auto& t : r.Texts) out.push_back({t.X, t.Y, t.Text});
  return out;
}

bool Has(const TCanvasRecord& r, const Placed& p) {
  const auto t = Texts(r);
  return std::find(t.begin(), t.end(), p) != t.end();
}

class GraphText : public GraphPaint {
 protected:
  // Height and half height of a text line in the graph's font, and a text's
  // width, as the canvas measures them on the picture.
  int Th() {
    QImage img(1, 1, QImage::Format_RGB32);
    return QFontMetrics(ProfileGraphFont(), &img).height();
  }
  int Half() { return Th() / 2; }
  int Width(const QString& s) {
    QImage img(1, 1, QImage::Format_RGB32);
    return CanvasTextWidth(ProfileGraphFont(), &img, s);
  }
};

// The default layers on the known dive: the depth scale with its unit, the
// time labels under the plot and the two gas labels above it, and nothing
// else.
TEST_F(GraphText, DefaultLayersWriteScalesAndGasLabels) {
  TCanvasRecord rec;
  Paint(kW, kH, &rec);
  const int half = Half(), h = Th() + 2;
  std::vector<Placed> want{{10, 25 - half, "  m."}};
  for (int k = 1; k <= 10; ++k) want.push_back({10, 25 + 30 * k - half, QString::number(3 * k)});
  // Ticks every 5 minutes, 210 pixels apart; the last label is the first at
  // or beyond the right edge (665).
  for (int k = 0; k <= 3; ++k) {
    const QString t = QString::number(5 * k);
    want.push_back({35 + 210 * k - Width(t) / 2, 325 + 2, t});
  }
  want.push_back({35 + 5, 25 - h, "Air"});
  want.push_back({35 + 7 * 20 + 5, 25 - h, "50 Nitrox"});
  EXPECT_EQ(Texts(rec), want);
}

// The temperature scale's heading starts with the left scale's unit text.
TEST_F(GraphText, TemperatureScaleHeadingAndLabels) {
  struct Case {
    const char* Name;
    bool Grid, Ata;
    std::int32_t TempUnits;
    QString Heading;
  };
  const Case cases[] = {
      {"metres, Celsius", true, false, 0, QString("  m.  C") + QChar(0xB0)},
      {"metres, Fahrenheit", true, false, 1, QString("  m.  F") + QChar(0xB0)},
      {"pressure scale", false, true, 0, QString("ATA  C") + QChar(0xB0)},
      {"no left scale", false, false, 0, QString("ATA  C") + QChar(0xB0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    dive_.Header.TempUnits = c.TempUnits;
    state_.DrawLayers[dlGrid].Visible = c.Grid;
    state_.DrawLayers[dlATA].Visible = c.Ata;
    state_.DrawLayers[dlWaterT].Visible = true;
    TCanvasRecord rec;
    Paint(kW, kH, &rec);
    // At the right scale's place, or moved left to end inside the picture.
    EXPECT_TRUE(Has(rec, {std::min(665 + 5, kW - 1 - Width(c.Heading)), 25 - Half(), c.Heading}));
  }
  // 18.0 degrees Celsius everywhere: the scale runs from 20 down to 16, 75
  // rows a degree, labels 19, 18 and 17 between the ends.
  SetUp();
  state_.DrawLayers[dlWaterT].Visible = true;
  TCanvasRecord rec;
  Paint(kW, kH, &rec);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(Has(rec, {670, 25 + 75 * i - Half(), QString::number(20 - i)})) << i;
}

// Bookmark boxes: leader, box with corners of radius 10 and text, on the
// side their Location names.
TEST_F(GraphText, BookmarkBoxesHaveCornersOfRadiusTen) {
  state_.DrawLayers[dlBookmark].Visible = true;
  const QString text = "Deco";
  const int w = Width(text), h = Th();
  // 300 s: sample 30 at (245, 325).
  const int x = 245, y = 325;
  struct Case {
    std::int32_t Location;
    TCanvasRecord::TRoundRect Box;
    Placed Text;
  };
  const Case cases[] = {
      {0, {x - 20 - w, y - 30, x - 10, y - 20 + h, 10, 10}, {x - 16 - w, y - 26, text}},
      {1, {x + 10, y - 30, x + 20 + w, y - 20 + h, 10, 10}, {x + 15, y - 26, text}},
      {2, {x - 20 - w, y + 10, x - 10, y + 20 + h, 10, 10}, {x - 16 - w, y + 14, text}},
      {3, {x + 10, y + 10, x + 20 + w, y + 20 + h, 10, 10}, {x + 15, y + 14, text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Location);
    bookmarks_ = {TBookMark{c.Location, 300, text.toStdString(), "x"}};
    TCanvasRecord rec;
    Paint(kW, kH, &rec);
    ASSERT_EQ(rec.RoundRects.size(), 1u);
    const auto& b = rec.RoundRects[0];
    EXPECT_EQ(b.Left, c.Box.Left);
    EXPECT_EQ(b.Top, c.Box.Top);
    EXPECT_EQ(b.Right, c.Box.Right);
    EXPECT_EQ(b.Bottom, c.Box.Bottom);
    EXPECT_EQ(b.RadiusX, 10);
    EXPECT_EQ(b.RadiusY, 10);
    EXPECT_TRUE(Has(rec, c.Text));
  }
}

// Feet at altitude with every layer but the depth grid: the left scale is
// the absolute-pressure scale. At 800 mbar one atmosphere of water (33 ft,
// 99 rows on a 100 ft scale) lies 21 rows below the surface line, so the
// rows of 1, 2 and 3 ata are 46, 145 and 244, labelled "1", "2" and "3",
// and the surface line itself is drawn along the top edge.
TEST_F(GraphText, EveryLayerOnFeetAtAltitude) {
  dive_.Header.DepthUnits = 1;
  dive_.Header.SurfacePressure = 800;
  for (auto& s : dive_.Samples) s.Depth *= 3.28f;
  dive_.Header.MaxDepth = 98.4f;
  dive_.Header.PO2CellArray = std::make_shared<TPO2Array>(dive_.Samples.size(), PO2Cells{0x77, {100, 101, 99}});
  state_.DepthPerAtm = 33;
  state_.ZoomPosition = 6;
  for (auto& l : state_.DrawLayers) l.Visible = true;
  state_.DrawLayers[dlGrid].Visible = false;
  TCanvasRecord rec;
  const Painted p = Paint(kW, kH, &rec);
  EXPECT_EQ(p.Result.SamplesPerMin, 6);
  const int half = Half();
  for (const Placed& t : {Placed{10, 25 - half, "ATA"}, Placed{10, 46 - half, "1"}, Placed{10, 145 - half, "2"},
                          Placed{10, 244 - half, "3"}, Placed{670, 25 - half, "  pp"}, Placed{675, 325 - half, "0.0"}})
    EXPECT_TRUE(Has(rec, t)) << t.Text.toStdString() << " at " << t.Y;
  for (const Placed& t : Texts(rec)) {
    EXPECT_NE(t.Text, "  ft.") << "no depth scale without the depth grid";
    EXPECT_NE(t.Text, "4");
  }
  // The pressure rows in the grid colour (dotted: somewhere along the row),
  // none at the row of 3 ata plus a full atmosphere (343, below the plot).
  for (int row : {25, 46, 145, 244}) EXPECT_GT(Count(p.Image, QRect(40, row, 200, 1), 0xC0C0C0), 0) << row;
  // Time labels and the gas labels are there too, and the rate bars.
  EXPECT_TRUE(Has(rec, {35 - Width("0") / 2, 327, "0"}));
  EXPECT_TRUE(Has(rec, {40, 25 - Th() - 2, "Air"}));
  EXPECT_GT(Count(p.Image, QRect(36, 30, 628, 294), TDRAWLAYERCOLOR[dlVSI]) +
                Count(p.Image, QRect(36, 30, 628, 294), 0xB2D8B2),
            0);
}

// Columns: the samples raised to a whole number of ticks; the gap: plot
// pixels right of the last sample. 760 plot pixels, 27 ticks of 28 pixels.
TEST(GraphColumns, RaisedToWholeTicksWithTheGapOnTheRight) {
  struct Case {
    const char* Name;
    std::int32_t Samples, Rate;
    std::int32_t SamplesPerMin;
    std::int64_t Columns;
    int Gap;
  };
  const Case cases[] = {
      {"10 s samples, 61 raised to 90", 61, 40, 6, 90, 253},
      {"10 s samples, 60 already whole", 60, 40, 6, 60, 13},
      // 48 s: 240 div 192 is 1 sample a minute (1.25 truncated); ticks of 5.
      {"48 s samples", 52, 192, 1, 55, 55},
      {"30 s samples", 41, 120, 2, 50, 152},
      {"1 s samples, 4 hours, ticks of 10 minutes", 14402, 4, 60, 15000, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGraphScaleInput in;
    in.Width = 830;
    in.Height = 400;
    in.TextWidth000 = 20;
    in.SampleCount = c.Samples;
    in.SampleRate = c.Rate;
    in.MaxDepth = 20;
    const TGraphScales s = ComputeGraphScales(in);
    EXPECT_EQ(s.SamplesPerMin, c.SamplesPerMin);
    EXPECT_EQ(s.Columns, c.Columns);
    EXPECT_EQ(s.RightSpace, c.Gap);
  }
}

}  // namespace
