// Pixel tests of the profile graph: known dives painted onto an image of a
// fixed size, probed inside lines and areas at places worked out by hand
// (the picture is described in graph_paint_fixture.h).
#include <gtest/gtest.h>

#include "views/graph_paint_fixture.h"

namespace {

using namespace graphtest;

// The drawing layer: text by its top-left corner on the brush colour,
// shapes without their right and bottom edge, no antialiasing.
TEST(Canvas, SemanticsTheGraphIsWrittenFor) {
  App();
  QImage img(100, 60, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    TCanvas c(p, ProfileGraphFont());
    c.SetFontColor(0x000000);
    c.SetBrush(0x00FFFF, TBrushStyle::Solid);  // yellow
    c.TextOut(10, 5, "X");
    c.SetBrush(0x00FFFF, TBrushStyle::Clear);
    c.TextOut(50, 5, "X");
    c.SetBrush(0xFF0000, TBrushStyle::Solid);  // blue
    c.FillRect(10, 30, 20, 40);
    c.SetPen(0x0000FF, 1);                     // red outline
    c.Ellipse(40, 30, 60, 50);
    c.MoveTo(70, 30);
    c.LineTo(90, 50);  // a diagonal: only exact colours, no blending
    // Label widths measured outside a paint are the canvas's own.
    EXPECT_EQ(CanvasTextWidth(ProfileGraphFont(), &img, "000"), c.TextWidth("000"));
  }
  EXPECT_EQ(img.pixelColor(10, 5), QColor(255, 255, 0));  // the text box starts at (10, 5)
  EXPECT_EQ(img.pixelColor(9, 5), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(10, 4), QColor(Qt::white));
  EXPECT_EQ(Count(img, QRect(45, 0, 55, 30), 0x00FFFF), 0);  // a clear brush leaves the background
  EXPECT_GT(Count(img, QRect(45, 0, 55, 30), 0x000000), 0);
  // Text pixels are the font colour or the background, nothing between.
  EXPECT_EQ(Count(img, QRect(0, 0, 100, 30), 0x000000) + Count(img, QRect(0, 0, 100, 30), 0x00FFFF) +
                Count(img, QRect(0, 0, 100, 30), 0xFFFFFF),
            100 * 30);
  EXPECT_EQ(Count(img, QRect(10, 30, 10, 10), 0xFF0000), 100);  // 10 x 10, right and bottom left out
  EXPECT_EQ(img.pixelColor(20, 35), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(15, 40), QColor(Qt::white));
  EXPECT_TRUE(Near(img, 40, 40, 0x0000FF));                // the ellipse's left edge
  EXPECT_EQ(Count(img, QRect(60, 30, 1, 21), 0x0000FF), 0); // its right edge stops at 59
  for (int y = 0; y < img.height(); ++y)
    for (int x = 60; x < img.width(); ++x) {
      const QColor q = img.pixelColor(x, y);
      EXPECT_TRUE(q == QColor(Qt::white) || q == QColor(255, 0, 0)) << x << "," << y;
    }
}

TEST_F(GraphPaint, WritesSamplesPerMinuteAndRightSpace) {
  const Painted p = Paint();
  // Kept beside the test for a look at the hand-worked picture.
  p.Image.save("graph_known_dive.png");
  EXPECT_TRUE(p.Result.SamplesPerMinSet);
  EXPECT_EQ(p.Result.SamplesPerMin, 6);
  ASSERT_TRUE(p.Result.GraphRightSpaceSet);
  EXPECT_EQ(p.Result.GraphRightSpace, 630 - 7 * 61);
}

TEST_F(GraphPaint, BackgroundFillsTheOuterFrameWithoutItsRightAndBottomEdge) {
  state_.DrawLayers[dlBackGround].Color = 0xD0F0E0;
  const Painted p = Paint();
  EXPECT_EQ(At(p.Image, 300, 200), ToQColor(0xD0F0E0));  // open water, away from every line
  EXPECT_EQ(At(p.Image, 5, 5), ToQColor(0xD0F0E0));
  EXPECT_EQ(At(p.Image, kW - 6, kH - 6), ToQColor(0xD0F0E0));
  EXPECT_EQ(At(p.Image, 4, 100), ToQColor(kPrefill));
  EXPECT_EQ(At(p.Image, kW - 5, 100), ToQColor(kPrefill));
  EXPECT_EQ(At(p.Image, 100, kH - 5), ToQColor(kPrefill));
}

// One probe per case: a layer's line or area where the hand-worked
// coordinates put it, and its absence where a layer setting removes it.
TEST_F(GraphPaint, LayersAtTheirPlaces) {
  struct Case {
    const char* Name;
    std::function<void(TProfileGraphState&, TSWDive&)> Setup;
    int X, Y;
    std::uint32_t Color;
    bool Present;
  };
  const Case cases[] = {
      {"profile line on the 30 m stretch", {}, 250, 325, 0x000000, true},
      {"profile line while descending (sample 5, 15 m)", {}, 70, 175, 0x000000, true},
      {"hidden profile layer is absent", [](auto& s, auto&) { s.DrawLayers[dlDive].Visible = false; },
       250, 325, 0x000000, false},
      {"a changed profile colour is present",
       [](auto& s, auto&) { s.DrawLayers[dlDive].Color = 0x00FF00; }, 250, 325, 0x00FF00, true},
      {"gas change line at sample 20 down to the profile", {}, 175, 200, 0xFFAAFF, true},
      {"gas change line stops at the top without the profile",
       [](auto& s, auto&) { s.DrawLayers[dlDive].Visible = false; }, 175, 200, 0xFFAAFF, false},
      {"no gas change line on a gauge dive", [](auto&, auto& d) { d.Header.Model = 0; }, 175, 200,
       0xFFAAFF, false},
      {"hidden gas layer draws no line", [](auto& s, auto&) { s.DrawLayers[dlGasMix].Visible = false; },
       175, 200, 0xFFAAFF, false},
      {"ceiling outline at 6 m", {}, 300, 85, 0x4080FF, true},
      {"ceiling outline rises back to the top by sample 46", {}, 353, 60, 0x4080FF, true},
      {"hidden deco layer draws no ceiling", [](auto& s, auto&) { s.DrawLayers[dlDeco].Visible = false; },
       300, 85, 0x4080FF, false},
      {"depth grid row at 15 m (dotted: some pixel of the row)", {}, 0, 175, 0xC0C0C0, true},
      {"time grid column at 245 (dotted)", {}, 245, 0, 0xC0C0C0, true},
      {"inspired O2 is off by default", {}, 0, 0, 0x00FF00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    if (c.Setup) c.Setup(state_, dive_);
    const Painted p = Paint();
    if (c.X == 0 && c.Y == 0) {
      // Anywhere in the plot.
      EXPECT_EQ(Count(p.Image, QRect(36, 30, 628, 294), c.Color) > 0, c.Present);
    } else if (c.X == 0) {
      // Along a row between the time grid columns.
      EXPECT_EQ(Count(p.Image, QRect(250, c.Y, 190, 1), c.Color) > 0, c.Present);
    } else if (c.Y == 0) {
      // Down a column in open water.
      EXPECT_EQ(Count(p.Image, QRect(c.X, 100, 1, 60), c.Color) > 0, c.Present);
    } else {
      EXPECT_EQ(Near(p.Image, c.X, c.Y, c.Color), c.Present);
    }
  }
}

TEST_F(GraphPaint, CeilingHatchUnlessTimeToSurfaceIsShown) {
  // Inside the ceiling: x 252..343, rows 30..80 (below the surface line,
  // above the outline at row 85).
  const QRect inside(252, 32, 90, 48);
  const QRect outside(400, 100, 90, 48);  // open water below the ceiling's end
  Painted p = Paint();
  const int hatch = Count(p.Image, inside, 0x4080FF);
  EXPECT_GT(hatch, inside.width() * inside.height() / 16);  // a diagonal cross pattern
  EXPECT_LT(hatch, inside.width() * inside.height() / 2);   // not a solid fill
  EXPECT_EQ(Count(p.Image, outside, 0x4080FF), 0);

  state_.DrawLayers[dlTTS].Visible = true;
  p = Paint();
  EXPECT_EQ(Count(p.Image, inside, 0x4080FF), 0);
  EXPECT_TRUE(Near(p.Image, 300, 85, 0x4080FF));  // the outline stays

  // Time to surface without the deco layer draws nothing.
  state_.DrawLayers[dlDeco].Visible = false;
  p = Paint();
  EXPECT_EQ(Count(p.Image, QRect(36, 30, 628, 294), TDRAWLAYERCOLOR[dlTTS]), 0);
}

TEST_F(GraphPaint, InspiredOxygenFollowsItsPartialPressure) {
  // 2.0 ata scaled to 1.25 x 2.0 over 300 rows: 120 rows an ata from B.
  // On EAN50 at 30 m the PO2 is 2.0: row 325 - 240 = 85, x 250.
  state_.DrawLayers[dlInspiredO2].Visible = true;
  const Painted p = Paint();
  EXPECT_TRUE(Near(p.Image, 250, 85, 0x00FF00));
  // Water temperature gives way to the partial-pressure scale.
  state_.DrawLayers[dlWaterT].Visible = true;
  const Painted q = Paint();
  EXPECT_EQ(Count(q.Image, QRect(36, 30, 628, 294), 0xFF00FF), 0);
}

TEST_F(GraphPaint, WaterTemperatureSpansItsOwnScale) {
  // 18.0 degrees everywhere: Tmax 20, Tmin 16, the curve at row
  // 25 + (18 - 20) x 300 / (16 - 20) = 175.
  state_.DrawLayers[dlWaterT].Visible = true;
  const Painted p = Paint();
  EXPECT_TRUE(Near(p.Image, 300, 175, 0xFF00FF));
}

TEST_F(GraphPaint, InfoCursorAndBookmarkTarget) {
  state_.InfoVisible = true;
  state_.InfoCursorLine = TRect{350, 40, 250, 320};
  state_.InfoCursorRect = TRect{245, 315, 255, 325};
  Painted p = Paint();
  EXPECT_TRUE(Near(p.Image, 300, 180, 0x0000FF));  // midway along the line
  EXPECT_TRUE(Near(p.Image, 245, 320, 0x0000FF));  // the circle's left side

  // The bookmark target at 300 seconds: sample 30, (245, 325); its circle
  // reaches 12 pixels to the left.
  SetUp();
  state_.ShowBookmarkMarker = true;
  state_.BookmarkTime = 300;
  p = Paint();
  EXPECT_TRUE(Near(p.Image, 233, 325, 0x0000FF));
  state_.BookmarkTime = 0;  // the first sample: not drawn
  p = Paint();
  EXPECT_EQ(Count(p.Image, QRect(0, 0, kW, kH), 0x0000FF), 0);
}

TEST_F(GraphPaint, BookmarksAtTheirSampleOnly) {
  state_.DrawLayers[dlBookmark].Visible = true;
  state_.DrawLayers[dlBookmark].Color = 0x00FFFF;
  // 300 s: sample 30 at (245, 325), box to the upper right from x 255.
  bookmarks_ = {TBookMark{1, 300, "Deco", "x"}};
  Painted p = Paint();
  EXPECT_GT(Count(p.Image, QRect(256, 296, 10, 6), 0x00FFFF), 0);
  // The last logged sample (600 s, sample 60) still gets its label.
  bookmarks_ = {TBookMark{3, 600, "End", "x"}};
  p = Paint();
  EXPECT_GT(Count(p.Image, QRect(0, 0, kW, kH), 0x00FFFF), 0);
  // At the first sample, at the closing marker and beyond the dive nothing
  // is drawn.
  for (std::int32_t t : {0, 10, 610, 5000}) {
    SCOPED_TRACE(t);
    bookmarks_ = {TBookMark{1, t, "Deco", "x"}};
    p = Paint();
    EXPECT_EQ(Count(p.Image, QRect(0, 0, kW, kH), 0x00FFFF), 0);
  }
}

TEST_F(GraphPaint, BailOutMarkerCrossOnTheProfile) {
  dive_.Header.BailSwaps = std::make_shared<TBailSwap>();
  dive_.Header.BailSwaps->Add(1, 40);  // sample 40 at (315, 325)
  const Painted p = Paint();
  EXPECT_TRUE(Near(p.Image, 311, 321, 0x0000FF));
  EXPECT_TRUE(Near(p.Image, 319, 321, 0x0000FF));
}

TEST_F(GraphPaint, ShortDivesGetTheFineTimeGrid) {
  // 20 samples (3 min 20 s): one tick of 30 samples makes 30 columns of 21
  // pixels; fine lines every 30 x 21 / 20 = 31.5 pixels, solid every fourth
  // (each minute): x = 35 + 126 = 161. The column is probed in open water
  // between the depth grid rows 115 and 145.
  dive_.Samples.resize(21);
  dive_.Samples.push_back(DiveSegStartEndMarker);
  dive_.Header.SampleCount = 22;
  const QRect column(161, 116, 1, 29);
  Painted p = Paint();
  EXPECT_EQ(Count(p.Image, column, 0xC0C0C0), 29);
  // A dive longer than five minutes has none there.
  SetUp();
  p = Paint();
  EXPECT_EQ(Count(p.Image, column, 0xC0C0C0), 0);
}

TEST_F(GraphPaint, NoDiveWritesTheFileNameAndNoBackground) {
  state_.SWDive = nullptr;
  const Painted p = Paint();
  EXPECT_FALSE(p.Result.SamplesPerMinSet);
  EXPECT_EQ(At(p.Image, 300, 200), ToQColor(kPrefill));
  // Text in the text colour near the top left.
  EXPECT_GT(Count(p.Image, QRect(10, 10, 200, 30), 0x808080), 0);
}

TEST_F(GraphPaint, ADiveWithoutDepthDrawsOnlyTheBackground) {
  dive_.Header.MaxDepth = 0;
  state_.DrawLayers[dlBackGround].Color = 0xEEEEEE;
  const Painted p = Paint();
  // Kept beside the test for a look at the hand-worked picture.
  p.Image.save("graph_known_dive.png");
  EXPECT_TRUE(p.Result.SamplesPerMinSet);
  EXPECT_FALSE(p.Result.GraphRightSpaceSet);
  const QImage& img = p.Image;
  EXPECT_EQ(Count(img, QRect(5, 5, kW - 10, kH - 10), 0xEEEEEE), (kW - 10) * (kH - 10));
}

TEST_F(GraphPaint, OddIntervalsAndTinyPlotsFinish) {
  struct Case {
    std::int32_t Rate;
    int W, H;
  };
  const Case cases[] = {{0, kW, kH}, {480, kW, kH}, {-1, kW, kH}, {40, 60, 60}, {40, 90, 40}, {40, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " " << c.W << "x" << c.H);
    SetUp();
    state_.SampleRate = c.Rate;
    for (auto& l : state_.DrawLayers) l.Visible = true;  // every loop of every layer
    const Painted p = Paint(c.W, c.H);
    EXPECT_GE(p.Result.SamplesPerMin, 1);
  }
}

}  // namespace
