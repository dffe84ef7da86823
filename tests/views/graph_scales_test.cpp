// The graph's scales, label spacing, info-box lines and layer settings:
// everything of the profile graph that needs no picture.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "core/settingsstore.h"
#include "core/folders.h"
#include "views/canvas.h"
#include "views/drawlayers.h"
#include "views/graphscales.h"
#include "views/infobox.h"

namespace {

// ---- scales ---------------------------------------------------------------------

TGraphScaleInput Input(int width, std::int32_t samples, std::int32_t rate, float maxDepth, int units) {
  // Every input shares a 400-row plot height, a visible text layer and a text width of 20, so only
  // width, sample count, rate, maximum depth and units vary between tests.
  TGraphScaleInput in;
  in.Width = width;
  in.Height = 400;
  in.TextVisible = true;
  in.TextWidth000 = 20;  // a tick label 28 pixels wide
  in.SampleCount = samples;
  in.SampleRate = rate;
  in.MaxDepth = maxDepth;
  in.DepthUnits = units;
  return in;
}

// The cases show the full scale rising to the next whole number of grid steps (3 m or 10 ft), with
// a floor of 21 m or 70 ft. For example, 22.5 m is 7.5 steps of 3 and is raised to 8 steps, which
// is 24 m.
TEST(GraphScales, FullScaleDepthIsAWholeNumberOfGridSteps) {
  struct Case {
    const char* Name;
    float MaxDepth;
    int Units;
    double Full, Step;
  };
  const Case cases[] = {
      {"19 m rises to 21 m", 19, 0, 21, 3},
      {"22.5 m rises to 24 m", 22.5f, 0, 24, 3},
      {"21 m stays", 21, 0, 21, 3},
      {"a shallow dive keeps 21 m", 5, 0, 21, 3},
      {"30.2 m rises to 33 m", 30.2f, 0, 33, 3},
      {"75 ft rises to 80 ft", 75, 1, 80, 10},
      {"a shallow dive keeps 70 ft", 12, 1, 70, 10},
      {"100 ft stays", 100, 1, 100, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGraphScales s = ComputeGraphScales(Input(830, 361, 40, c.MaxDepth, c.Units));
    EXPECT_EQ(s.FullDepth, c.Full);
    EXPECT_EQ(s.DepthStep, c.Step);
    // The plot here runs from T 25 to B 375, so 350 rows over 21 m gives about 16.67 pixels per
    // metre.
    EXPECT_DOUBLE_EQ(s.PxPerDepth, (s.B - s.T) / c.Full);
  }
}

TEST(GraphScales, TickSpacingGrowsInFiveMinuteStepsUntilTheTicksFit) {
  // Width 830 with the text layer: plot 760 pixels, 27 ticks of 28 pixels.
  struct Case {
    const char* Name;
    std::int32_t Samples, Rate;
    int MinutesPerTick, SamplesPerMin;
  };
  // Going by these pairs, samples per minute is 240 divided by the rate: 40 gives 6 (10-second
  // samples), 4 gives 60 and 8 gives 30.
  const Case cases[] = {
      {"60 minutes, 10 s samples", 360, 40, 5, 6},
      {"200 minutes, 10 s samples", 1200, 40, 10, 6},
      {"270 minutes fit 27 ticks of 10", 1620, 40, 10, 6},
      {"275 minutes need 15", 1650, 40, 15, 6},
      {"4 hours of 1 s samples", 14402, 4, 10, 60},
      {"2 s samples", 600, 8, 5, 30},
      {"30 s samples", 120, 120, 5, 2},
  };
  // Minutes per tick grows by 5 until the minutes divided by it fit 27 ticks. 270 minutes at 10
  // per tick is exactly 27, while 275 minutes needs 28 and so goes to 15. Four hours (14402
  // samples at 60 a minute) need 48 ticks at 5 but only 24 at 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGraphScales s = ComputeGraphScales(Input(830, c.Samples, c.Rate, 20, 0));
    EXPECT_EQ(s.TickWidth, 28);
    EXPECT_EQ(s.TicksFit, 27);
    EXPECT_EQ(s.SamplesPerMin, c.SamplesPerMin);
    EXPECT_EQ(s.MinutesPerTick, c.MinutesPerTick);
    // Samples per tick is samples per minute times minutes per tick, for example 6 times 10 is 60.
    EXPECT_EQ(s.SamplesPerTick, std::int64_t{c.SamplesPerMin} * c.MinutesPerTick);
  }
}

TEST(GraphScales, PlotRectangleColumnsAndRightSpace) {
  // 61 samples at 6 a minute, ticks of 30 samples: 90 columns over 760
  // pixels; the last sample (60) lies at 506.67, leaving 253 pixels.
  TGraphScales s = ComputeGraphScales(Input(830, 61, 40, 20, 0));
  // With text the margins are 35 left and right and 25 top and bottom, so 830 by 400 gives a plot
  // of 760 by 350.
  EXPECT_EQ(s.L, 35);
  EXPECT_EQ(s.T, 25);
  EXPECT_EQ(s.R, 795);
  EXPECT_EQ(s.B, 375);
  // 61 samples need three ticks of 30, and the column count is rounded up to a whole tick, so 90
  // rather than 61.
  EXPECT_EQ(s.Columns, 90);
  EXPECT_EQ(s.RightSpace, 253);
  // Sample 60 lies at 60 times 760 over 90, which is 506.67 and rounds to 507. Depth 21 is the
  // full scale, so it lands on B.
  EXPECT_EQ(s.X(60), 35 + 507);
  EXPECT_EQ(s.YD(21), 375);

  // Without the text layer the plot gains 10 pixels on each side.
  TGraphScaleInput in = Input(830, 60, 40, 20, 0);
  in.TextVisible = false;
  s = ComputeGraphScales(in);
  EXPECT_EQ(s.L, 25);
  EXPECT_EQ(s.R, 805);
  // 60 samples are exactly two ticks of 30, so no rounding up happens.
  EXPECT_EQ(s.Columns, 60);  // already a whole number of ticks
}

TEST(GraphScales, SamplesPerMinuteAndOddIntervalsNeverDivideByZero) {
  struct Case {
    bool DeviceLog;
    std::int32_t Rate;
    std::int32_t Expected;
  };
  // From 240 upward the result stays at 1, so 480 gives 1 and not 0. A zero or negative rate, or a
  // dive that is not a device log, falls back to 6, so PxPerSample stays positive.
  const Case cases[] = {{true, 40, 6},  {true, 4, 60}, {true, 8, 30},  {true, 120, 2}, {true, 240, 1},
                        {true, 480, 1}, {true, 0, 6},  {true, -1, 6},  {false, -1, 6}, {false, 40, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.DeviceLog << " " << c.Rate);
    EXPECT_EQ(GraphSamplesPerMin(c.DeviceLog, c.Rate), c.Expected);
    TGraphScaleInput in = Input(830, 100, c.Rate, 20, 0);
    in.IsDeviceLog = c.DeviceLog;
    const TGraphScales s = ComputeGraphScales(in);
    EXPECT_EQ(s.SamplesPerMin, c.Expected);
    EXPECT_GT(s.PxPerSample, 0);
  }
}

// The 70 pixels are the two 35-pixel side margins. From width 80 only 10 pixels remain, and 10
// divided by 28 is 0, so TicksFit is held at 1.
TEST(GraphScales, PlotsTooSmallForTheirLabelsStillEnd) {
  // No room for a single tick label, or no plot at all: one tick fits, the
  // spacing search ends and the plot reports that it has no room.
  for (int width : {0, 40, 70, 71, 80}) {
    SCOPED_TRACE(width);
    TGraphScaleInput in = Input(width, 14402, 4, 20, 0);
    in.Height = 30;
    const TGraphScales s = ComputeGraphScales(in);
    EXPECT_EQ(s.TicksFit, std::max(1, (width - 70) / 28));
    // Whatever the width, the chosen spacing still covers the whole four-hour dive, which shows
    // the search stops instead of looping.
    EXPECT_GE(s.MinutesPerTick * s.TicksFit, 240);
    EXPECT_FALSE(s.HasRoom);
  }
  TGraphScaleInput in = Input(830, 100, 40, 20, 0);
  // A text width of 20 yields tick width 28, but a text width of 0 yields 1, never 0.
  in.TextWidth000 = 0;  // a font without width
  EXPECT_EQ(ComputeGraphScales(in).TickWidth, 1);
}

TEST(GraphScales, NoDepthOrNoSamplesMeansNoData) {
  // HasData needs both a positive maximum depth and at least one sample. A single sample is
  // enough.
  EXPECT_FALSE(ComputeGraphScales(Input(830, 100, 40, 0, 0)).HasData);
  EXPECT_FALSE(ComputeGraphScales(Input(830, 0, 40, 20, 0)).HasData);
  EXPECT_TRUE(ComputeGraphScales(Input(830, 1, 40, 20, 0)).HasData);
}

TEST(GraphScales, SampleUnderAClickRoundsHalvesToTheEvenSample) {
  // 61 samples, 90 columns over 900 pixels: 10 pixels a sample from x = 35.
  const TGraphScales s = ComputeGraphScales(Input(970, 61, 40, 20, 0));
  ASSERT_DOUBLE_EQ(s.PxPerSample, 10.0);
  struct Case {
    int X;
    std::int32_t Sample;
  };
  // The pixel offset over 10 gives a fractional sample, and halves go to the even one. The result
  // is kept between 1 and SampleCount minus 2: x 36 (0.1) gives 1, and x 900 (86.5) gives 59.
  const Case cases[] = {
      {35 + 24, 2}, {35 + 25, 2},  // 2.5 goes to 2
      {35 + 35, 4},                // 3.5 goes to 4
      {35 + 36, 4}, {35 + 100, 10},
      {36, 1},      {35 + 4, 1},   // near the left edge: sample 1
      {35 + 595, 59}, {900, 59},   // beyond the last sample: SampleCount - 2
  };
  for (const Case& c : cases) EXPECT_EQ(GraphSampleAt(s, c.X, 61), c.Sample) << c.X;
}

TEST(GraphScales, LabelSkipLeavesRoomForEachLabel) {
  struct Case {
    std::int64_t Available, Count, Need, Skip;
  };
  // The skip is the smallest s for which Available divided by (Count div s) reaches Need. For Need
  // 16, s 5 gives 100 div 6, which is 16, while s 4 gives 100 div 7, which is 14. For Need 17, s 5
  // falls short and 6 gives 20.
  const Case cases[] = {
      {400, 7, 16, 1},   // every label fits
      {100, 30, 16, 5},  // 100 div (30 div 5) = 16
      {100, 30, 17, 6},
      {100, 0, 16, 1},
      {10, 5, 16, 6},    // not even one label fits: a skip beyond every label
      {350, -252, 16, 1},
  };
  // Minimality is checked only when at least one label can fit. Otherwise the skip is Count plus
  // 1, and a zero or negative Count gives 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Available << " " << c.Count << " " << c.Need);
    const std::int64_t s = GraphLabelSkip(c.Available, c.Count, c.Need);
    EXPECT_EQ(s, c.Skip);
    if (c.Available >= c.Need) {
      EXPECT_GE(c.Available / std::max<std::int64_t>(1, c.Count / s), c.Need);
      if (s > 1) {
        EXPECT_LT(c.Available / std::max<std::int64_t>(1, c.Count / (s - 1)), c.Need);
      }
    }
  }
}

// ---- info box -------------------------------------------------------------------

// A dive of Depths (samples 1..), metric, 1013.25 mbar, 21.5 degrees.
TSWDive MakeDive(const std::vector<float>& depths, int units = 0) {
  // Real samples sit between two start/end markers, so depths are indexed from 1 and SampleCount
  // counts the markers too, which is N plus 2. Temperature is stored in tenths, so 215 reads 21.5.
  TSWDive d;
  d.Header.DepthUnits = units;
  d.Header.SurfacePressure = 1013.25f;
  d.Header.Model = 4;
  d.Samples.push_back(DiveSegStartEndMarker);
  for (float depth : depths) {
    TDiveSeg s;
    s.Depth = depth;
    s.FO2 = 0.21f;
    s.FN2 = 0.79f;
    s.SetPoint = -1;
    s.Temperature = 215;
    s.NDL = 40;
    d.Samples.push_back(s);
    d.Header.MaxDepth = std::max(d.Header.MaxDepth, depth);
  }
  d.Samples.push_back(DiveSegStartEndMarker);
  d.Header.SampleCount = static_cast<std::int32_t>(d.Samples.size());
  return d;
}

// Values start one step in (start plus perSample times (i plus 1)), so a ramp never repeats its
// start value.
std::vector<float> Ramp(int count, float perSample, float start = 0) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i) v.push_back(start + perSample * static_cast<float>(i + 1));
  return v;
}

TEST(InfoBox, LinesOfAnOpenCircuitSample) {
  TSWDive d = MakeDive(std::vector<float>(30, 12.5f));
  // At sample 3 with 10-second samples the time is 30 s. 1013.25 mbar is one atmosphere, and 12.5
  // m adds 1.25, giving 2.25 ATA.
  const auto lines = BuildInfoLines(d, 3, 6, true, 40, 10);
  const std::vector<std::string> expected = {
      "Time: 00:00:30", "Depth: 12.50 m  ", "Pressure: 2.25 ATA", "Asc / Dec:",
      "Water temp: 21.5", "Mix: Air", "NDL: 40 min"};
  EXPECT_EQ(lines, expected);
}

TEST(InfoBox, LineByLineCases) {
  struct Case {
    const char* Name;
    TSWDive Dive;
    // D is the sample index, Spm is samples per minute and Rate is the value passed as the sample
    // rate.
    std::int32_t D, Spm, Rate;
    bool DeviceLog;
    std::size_t Line;  // index of the line looked at
    std::string Text;
  };
  // 2 m/min at 10-second samples is 1/3 m a sample.
  TSWDive descent2 = MakeDive(Ramp(30, 1.0f / 3));
  // One sixth of a metre every 10 s is 1 m/min, which the second case shows is read as no rate. 2
  // m/min is shown.
  TSWDive descent1 = MakeDive(Ramp(30, 1.0f / 6));
  TSWDive ascent2 = MakeDive(Ramp(30, -1.0f / 3, 20));
  // At 2-second samples, one metre per sample is 30 m/min.
  TSWDive fast2s = MakeDive(Ramp(40, 1.0f));  // 2-second samples, steep
  TSWDive feet = MakeDive(std::vector<float>(10, 40), 1);
  // In feet the stop depth is shown whole. The metric cases show 4.5 with its half but 6 without a
  // decimal.
  feet.Samples[5].Ceiling = 20;
  feet.Samples[5].TTS = 12;
  TSWDive stop = MakeDive(std::vector<float>(10, 9));
  stop.Samples[5].Ceiling = 4.5f;
  stop.Samples[5].TTS = 12;
  TSWDive wholeStop = stop;
  wholeStop.Samples[5].Ceiling = 6;
  TSWDive fahrenheit = MakeDive(std::vector<float>(10, 9));
  fahrenheit.Header.TempUnits = 1;
  // The displayed 68.0 matches 200 tenths read as 20.0 degrees Celsius and shown in Fahrenheit.
  // Without a device log the stored 200 is shown as it is.
  fahrenheit.Samples[5].Temperature = 200;
  TSWDive altitude = MakeDive(std::vector<float>(10, 10));
  // 800 mbar is about 0.79 atmospheres, and 10 m adds 1.0, which gives 1.79.
  altitude.Header.SurfacePressure = 800;

  const Case cases[] = {
      {"descent at 2 m/min", descent2, 10, 6, 40, true, 3, "Dec rate: 2.0 m/min"},
      {"descent at 1 m/min reads still", descent1, 10, 6, 40, true, 3, "Asc / Dec:"},
      {"ascent at 2 m/min", ascent2, 10, 6, 40, true, 3, "Asc rate: 2.0 m/min"},
      {"no rate within the first 40 seconds", descent2, 4, 6, 40, true, 3, "Asc / Dec:"},
      {"2 s samples: still for the first 20", fast2s, 20, 30, 8, true, 3, "Asc / Dec:"},
      {"2 s samples: 5-sample steps after", fast2s, 21, 30, 8, true, 3, "Dec rate: 30.0 m/min"},
      {"2 s samples: time", fast2s, 21, 30, 8, true, 0, "Time: 00:00:42"},
      {"feet depth", feet, 5, 6, 40, true, 1, "Depth: 40.0 ft  "},
      {"feet stop", feet, 5, 6, 40, true, 6, "StopDepth: 20 ft  TTS: 12 min"},
      {"metric stop with a half", stop, 5, 6, 40, true, 6, "StopDepth: 4.5 m  TTS: 12 min"},
      {"metric stop, whole", wholeStop, 5, 6, 40, true, 6, "StopDepth: 6 m  TTS: 12 min"},
      {"Fahrenheit shown", fahrenheit, 5, 6, 40, true, 4, "Water temp: 68.0"},
      {"internal form keeps the stored value", fahrenheit, 5, 6, -1, false, 4, "Water temp: 200.0"},
      {"altitude pressure", altitude, 5, 6, 40, true, 2, "Pressure: 1.79 ATA"},
      {"an hour in", MakeDive(std::vector<float>(400, 5)), 360, 6, 40, true, 0, "Time: 01:00:00"},
  };
  // Sample 360 of 10-second samples is 3600 s, which shows as 01:00:00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto lines = BuildInfoLines(c.Dive, c.D, c.Spm, c.DeviceLog, c.Rate, 10);
    ASSERT_GT(lines.size(), c.Line);
    EXPECT_EQ(lines[c.Line], c.Text);
  }
}

TEST(InfoBox, ClosedCircuitCellsSetPointAndInspiredGases) {
  struct Case {
    const char* Name;
    bool Cells;
    std::uint8_t Flags;
    float SetPoint, FN2, FHe;
    std::vector<std::string> Tail;  // the lines between "Mix: ..." and the deco line
  };
  // Going by the cases, the flag bits 0x01 to 0x04 select cells 1 to 3, and 0x70 sets none, so the
  // set-point is shown instead. Cell values are hundredths, so 120 reads 1.20. An FHe of 0 drops
  // the helium line, and an FN2 of 0 drops the nitrogen line too.
  const Case cases[] = {
      {"three cells, trimix diluent", true, 0x77, 1.3f, 0.44f, 0.35f,
       {"PO2_1: 1.20  PO2_2: 1.19  PO2_3: 1.21", "Inspired FO2: 0.50", "Inspired FN2: 0.30",
        "Inspired FHe: 0.20"}},
      {"cells 1 and 2 only", true, 0x03, 1.3f, 0.79f, 0,
       {"PO2_1: 1.20  PO2_2: 1.19  ", "Inspired FO2: 0.50", "Inspired FN2: 0.30"}},
      {"no cell data: the set-point", false, 0, 1.3f, 0.79f, 0,
       {"SetPoint: 1.30", "Inspired FO2: 0.50", "Inspired FN2: 0.30"}},
      {"cells without flags: the set-point", true, 0x70, 1.3f, 0.79f, 0,
       {"SetPoint: 1.30", "Inspired FO2: 0.50", "Inspired FN2: 0.30"}},
      {"no cells and set-point 0", false, 0, 0, 0.79f, 0,
       {"Using OC mix", "Inspired FO2: 0.50", "Inspired FN2: 0.30"}},
      {"pure oxygen", false, 0, 1.3f, 0, 0, {"SetPoint: 1.30", "Inspired FO2: 1.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSWDive d = MakeDive(std::vector<float>(10, 20));
    TDiveSeg& s = d.Samples[5];
    s.Circuit = ctClosed;
    s.SetPoint = c.SetPoint;
    s.FO2 = 1 - c.FN2 - c.FHe;
    s.FN2 = c.FN2;
    s.FHe = c.FHe;
    s.InspFO2 = 0.5f;
    s.InspFN2 = 0.3f;
    s.InspFHe = 0.2f;
    if (c.Cells) {
      // The cell array is as long as the sample vector, markers included, so it is indexed by the
      // same sample number.
      d.Header.PO2CellArray = std::make_shared<TPO2Array>(d.Samples.size());
      (*d.Header.PO2CellArray)[5] = PO2Cells{c.Flags, {120, 119, 121}};
    }
    const auto lines = BuildInfoLines(d, 5, 6, true, 40, 10);
    // Six lines come before the tail (time through mix) and one comes after it, so the slice from
    // 6 up to the last line is exactly the tail.
    ASSERT_EQ(lines.size(), 7 + c.Tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end() - 1), c.Tail);
  }
}

TEST(InfoBox, LookupFindsTheSampleDrawnUnderTheClick) {
  // 61 samples over 900 pixels: 10 pixels a sample; 20 m dive on 21 m full
  // scale over 350 rows.
  TSWDive d = MakeDive(std::vector<float>(59, 14));
  d.Header.MaxDepth = 21;
  const int width = 970, height = 400;
  struct Case {
    const char* Name;
    int X, Y;
    bool Inside;
    std::int32_t Sample;
  };
  // The plot edges are excluded: x 35 and y 25 lie outside. A click at 930 gives 89.5 samples,
  // which is clamped to 59, SampleCount minus 2.
  const Case cases[] = {
      {"inside", 35 + 125, 100, true, 12},  // 12.5 goes to 12
      {"on the left edge", 35, 100, false, 0},
      {"just inside the left edge", 36, 100, true, 1},
      {"in the left margin", 20, 100, false, 0},
      {"on the top edge", 100, 25, false, 0},
      {"below the plot", 100, 380, false, 0},
      {"right of the last sample", 930, 100, true, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TInfoLookup r = LookupInfoSample(d, width, height, true, 20, true, 40, c.X, c.Y);
    EXPECT_EQ(r.Inside, c.Inside);
    EXPECT_EQ(r.HasLines, c.Inside);
    if (!c.Inside) continue;
    EXPECT_EQ(r.Sample, c.Sample);
    EXPECT_EQ(r.PointX, 35 + 10 * c.Sample);
    EXPECT_EQ(r.PointY, 25 + 14 * 350 / 21);  // 258.33 rounds to 258
    EXPECT_FLOAT_EQ(r.SampleWidth, 10);
    EXPECT_EQ(r.SamplesPerMin, 6);
  }
  // A dive without depth finds no sample, though the click is inside.
  TSWDive flat = MakeDive(std::vector<float>(59, 0));
  const TInfoLookup r = LookupInfoSample(flat, width, height, true, 20, true, 40, 100, 100);
  EXPECT_TRUE(r.Inside);
  EXPECT_FALSE(r.HasLines);
}

// ---- layers ---------------------------------------------------------------------

TEST(DrawLayers, FixedOrderCaptionsDefaultColoursAndDefaultLayers) {
  struct Row {
    TDrawLayer Layer;
    const char* Caption;
    std::uint32_t Color;
    bool On;
  };
  // Row order must match the enum values, the caption table and the default array index by index,
  // which the loop checks.
  const Row rows[] = {
      {dlDive, "DiveLine", 0x000000, true},       {dlDeco, "Deco", 0x4080FF, true},
      {dlInspiredO2, "InspiredO2", 0x00FF00, false}, {dlInspiredN2, "InspiredN2", 0x008080, false},
      {dlInspiredHe, "InspiredHe", 0xFF0000, false}, {dlppGrid, "ppGrid", 0xC0C0C0, false},
      {dlGrid, "DepthGrid", 0xC0C0C0, true},      {dlText, "Text", 0x808080, true},
      {dlScenery, "Scenery", 0xFF0000, true},     {dlATA, "ATAGrid", 0xC0C0C0, false},
      {dlWaterT, "WaterTemp", 0xFF00FF, false},   {dlGasMix, "GasMix", 0xFFAAFF, true},
      {dlBackGround, "BackGround", 0xFFFFFF, false}, {dlVSI, "Asc/dec rate", 0x008000, false},
      {dlTTS, "TimeToSurf", 0xA0BEFF, false},     {dlBookmark, "Bookmark", 0x00FFFF, false},
      {dlPO2Cells, "PO2 cells", 0x808080, false},
  };
  // One row for each layer, so adding a layer without a row fails here.
  ASSERT_EQ(std::size(rows), DrawLayerCount);
  const TDrawLayerDetailsArray d = DefaultDrawLayers();
  for (std::size_t i = 0; i < DrawLayerCount; ++i) {
    SCOPED_TRACE(rows[i].Caption);
    EXPECT_EQ(static_cast<std::size_t>(rows[i].Layer), i);
    EXPECT_EQ(TDRAWLAYERSTR[i], rows[i].Caption);
    EXPECT_EQ(d[i].Color, rows[i].Color);
    EXPECT_EQ(d[i].Visible, rows[i].On);
  }
  // Colours are $00BBGGRR: the default orange is red 255, green 128, blue 64.
  EXPECT_EQ(ToQColor(TDRAWLAYERCOLOR[dlDeco]), QColor(255, 128, 64));
  EXPECT_EQ(ToQColor(TDRAWLAYERCOLOR[dlInspiredHe]), QColor(0, 0, 255));
}

// Gives a byte block of n copies of fill to stand in for a stored setting.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }

TEST(DrawLayers, StoredValuesApplyOnlyWithTheirSizes) {
  using Opt = std::optional<std::vector<std::uint8_t>>;
  struct Case {
    const char* Name;
    Opt Colors, Active;
    std::size_t ColoursTaken, FlagsTaken;
  };
  // Colours take 4 bytes a layer, so 68 bytes cover all 17 and 12 bytes cover three. A length that
  // is not a multiple of 4, one longer than 68, or an empty block is ignored. Flags take one byte
  // a layer up to 17 and apply only when a colour value exists.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, 0, 0},
      {"all 17 of each", Bytes(68, 0x11), Bytes(17, 1), 17, 17},
      {"12 bytes of colour set three layers", Bytes(12, 0x11), std::nullopt, 3, 0},
      {"a colour block of 13 bytes is ignored", Bytes(13, 0x11), Bytes(17, 1), 0, 17},
      {"a colour block of 72 bytes is ignored", Bytes(72, 0x11), Bytes(17, 1), 0, 17},
      {"an empty colour block is ignored", Bytes(0, 0x11), Bytes(5, 1), 0, 5},
      {"five flags set five layers", Bytes(68, 0x11), Bytes(5, 1), 17, 5},
      {"18 flags are ignored", Bytes(68, 0x11), Bytes(18, 1), 17, 0},
      {"flags without colours are ignored", std::nullopt, Bytes(17, 1), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDrawLayerDetailsArray l = DefaultDrawLayers();
    ApplyDrawLayerSettings(l, c.Colors, c.Active);
    for (std::size_t i = 0; i < DrawLayerCount; ++i) {
      // A fill of 0x11 read as four bytes is 0x11111111.
      EXPECT_EQ(l[i].Color, i < c.ColoursTaken ? 0x11111111u : TDRAWLAYERCOLOR[i]) << i;
      EXPECT_EQ(l[i].Visible, i < c.FlagsTaken ? true : TDRAWLAYERDEFAULTON[i]) << i;
    }
  }
  // A zero byte hides a layer.
  TDrawLayerDetailsArray l = DefaultDrawLayers();
  ApplyDrawLayerSettings(l, Bytes(4, 0), Bytes(1, 0));
  EXPECT_FALSE(l[dlDive].Visible);
}

// Points the settings store's global path and file name at a temporary folder for each test, and
// restores them afterwards so later tests see the original location.
class SettingsFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedPath_ = RegistryXMLPath;
    savedName_ = RegistryXMLFileName;
    RegistryXMLPath = dir_.path().toStdString() + "/";
    RegistryXMLFileName = "test.conf";
  }
  void TearDown() override {
    RegistryXMLPath = savedPath_;
    RegistryXMLFileName = savedName_;
  }
  QTemporaryDir dir_;
  std::string savedPath_, savedName_;
};

TEST_F(SettingsFolder, LayersRoundTripThroughTheSettingsStore) {
  TDrawLayerDetailsArray first = DefaultDrawLayers();
  // With no settings file present, reading leaves the array unchanged.
  ReadDrawLayerSettings(first);  // no file yet: the defaults stay
  EXPECT_EQ(first, DefaultDrawLayers());

  TDrawLayerDetailsArray chosen = DefaultDrawLayers();
  chosen[dlDive] = {0x00FF00, true};
  chosen[dlGrid].Visible = false;
  chosen[dlATA].Visible = true;
  chosen[dlBackGround].Color = 0xE0E0E0;
  ASSERT_TRUE(WriteDrawLayerSettings(chosen));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.GetDataType("ColorSelections"), rdBinary);
  // 68 bytes of colour (17 layers by 4) and 17 flag bytes are written.
  EXPECT_EQ(reg.GetDataSize("ColorSelections"), 68);
  EXPECT_EQ(reg.GetDataSize("ActiveElements"), 17);
  const auto colours = reg.ReadBinaryData("ColorSelections");
  ASSERT_EQ(colours.size(), 68u);
  // Bytes 4 to 7 hold layer 1's colour, lowest byte first.
  EXPECT_EQ(colours[4], 0xFF);  // dlDeco: $4080FF little-endian
  EXPECT_EQ(colours[5], 0x80);
  EXPECT_EQ(colours[6], 0x40);
  EXPECT_EQ(colours[7], 0x00);
  reg.CloseKey();

  TDrawLayerDetailsArray read = DefaultDrawLayers();
  ReadDrawLayerSettings(read);
  EXPECT_EQ(read, chosen);
}

TEST_F(SettingsFolder, UnexpectedStoredValuesLeaveTheDefaults) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    // ColorSelections is stored as a string, not a byte block, and there are only three flag
    // bytes.
    reg.WriteString("ColorSelections", "not a block");
    const std::uint8_t flags[3] = {0, 0, 1};
    reg.WriteBinaryData("ActiveElements", flags, 3);
    ASSERT_TRUE(reg.CloseKey());
  }
  TDrawLayerDetailsArray l = DefaultDrawLayers();
  ReadDrawLayerSettings(l);
  // The colour value exists (so the flags are read) but is no byte block.
  EXPECT_EQ(l[dlDive].Color, 0u);
  // The three flags 0, 0, 1 apply to layers 0 to 2. Later layers such as dlGrid keep their
  // defaults.
  EXPECT_FALSE(l[dlDive].Visible);
  EXPECT_FALSE(l[dlDeco].Visible);
  EXPECT_TRUE(l[dlInspiredO2].Visible);
  EXPECT_TRUE(l[dlGrid].Visible);
}

}  // namespace
