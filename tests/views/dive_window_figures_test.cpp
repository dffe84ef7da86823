// The dive window's figures as pure functions: summary grid texts, the list
// of gas mixes, the description field and the "Save details" lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "views/divefigures.h"

namespace {

// 2021-03-05 as a date-time day number.
constexpr double kDay = 44260.0;
// Turns a clock time on that day into a date-time day number by adding the seconds over 86400. For
// example, At(9, 5, 7) adds 32707 / 86400, about 0.3786.
double At(int h, int m, int s) { return kDay + (h * 3600 + m * 60 + s) / 86400.0; }

// Gives a one-hour dive from 09:05:07 to 10:05:07 with a 1013 mb surface pressure and a 30 m
// maximum. Only the model comes from the caller; each test then sets the fields it checks.
TDiveData Header(int model = 1) {
  TDiveData h;
  h.Model = model;
  h.StartTime = At(9, 5, 7);
  h.EndTime = At(10, 5, 7);
  h.Serial = "12345";
  h.SurfacePressure = 1013.0f;
  h.MaxDepth = 30.0f;
  return h;
}

// X1 and Vaz3 differ only in their second field, and the battery and CNS cases show that it
// switches to the Vaz3 battery form. Internal clears the first field, which gives the "Volts"
// battery text and an empty surface pressure cell.
TSummaryContext X1() { return {true, false, false, "1.23-X1", "", ""}; }
TSummaryContext Vaz3() { return {true, true, false, "3.05", "", ""}; }
TSummaryContext Internal() { return {false, false, false, "", "", ""}; }

}  // namespace

// ---- formatting and times -----------------------------------------------------

TEST(DiveFigures, FormatFixedRoundsHalfAwayOnTheDecimalForm) {
  // Literals with an f suffix carry single-precision error once widened. So 2.35f is 2.3499999 and
  // rounds down, while the exact 2.25 rounds up. A tiny negative value prints as "0.0", not
  // "-0.0".
  struct Case { double v; int d; const char* text; } cases[] = {
      {2.25, 1, "2.3"},          {0.15, 1, "0.2"},   {2.35f, 1, "2.3"},   // single 2.3499999
      {18.95f, 1, "19.0"},       {10.25f, 1, "10.3"}, {-1.25, 1, "-1.3"},
      {9.96, 1, "10.0"},         {0.04, 1, "0.0"},    {-0.04, 1, "0.0"},
      {1234.5678, 2, "1234.57"}, {3.0, 0, "3"},       {0.0, 2, "0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.v, c.d), c.text) << c.v;
}

// Ties go to the even neighbour: 1013.5 becomes 1014 but 1012.5 becomes 1012. The summary grid
// below relies on this for its "1012 mb" cell.
TEST(DiveFigures, RoundHalfEven) {
  EXPECT_EQ(RoundHalfEven(1013.5), 1014);
  EXPECT_EQ(RoundHalfEven(1012.5), 1012);
  EXPECT_EQ(RoundHalfEven(44.5), 44);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

// The short date is day-month-two-digit-year without padding. kDay is 5 March 2021, and 36526.5 is
// noon on 1 January 2000.
TEST(DiveFigures, DatesAndClockTimesUseTheBuiltInFormats) {
  EXPECT_EQ(FormatShortDate(At(9, 5, 7)), "5-3-21");
  EXPECT_EQ(FormatShortDate(36526.5), "1-1-00");  // 2000-01-01 noon
  EXPECT_EQ(FormatClockTime(At(9, 5, 7), false), "09:05");
  EXPECT_EQ(FormatClockTime(At(9, 5, 7), true), "09:05:07");
  // 23:59:59.9996 is the next day's midnight once rounded to milliseconds.
  EXPECT_EQ(FormatClockTime(kDay + 86399.9996 / 86400.0, true), "00:00:00");
  EXPECT_EQ(FormatShortDate(kDay + 86399.9996 / 86400.0), "6-3-21");
}

TEST(DiveFigures, RunTime) {
  // Device clocks give times as seconds / 86400 + a base: the difference of
  // a one-hour dive is a hair below 1/24 in binary.
  const double start = 44000.0;
  // The ASSERT proves this product falls just under 3600. Truncating it would print 59 minutes
  // instead of the expected 60.
  const double end = 44000.0 + 3600.0 / 86400.0;
  ASSERT_LT((end - start) * 86400.0, 3600.0);  // what truncation would get wrong
  // Minutes round half to even: 44.5 gives 44 and 45.5 gives 46. The seconds form lets hours pass
  // 24, so 2.5 days prints as 60:00:00.
  struct Case { double s, e; bool sec; const char* text; } cases[] = {
      {start, end, true, "Runtime: 01:00:00"},
      {start, end, false, "Runtime: 60 min"},
      {At(9, 0, 0), At(9, 44, 30), false, "Runtime: 44 min"},   // 44.5 to even
      {At(9, 0, 0), At(9, 45, 30), false, "Runtime: 46 min"},   // 45.5 to even
      {At(9, 0, 0), At(9, 59, 59), true, "Runtime: 00:59:59"},
      {At(0, 0, 0), At(0, 0, 0) + 2.5, true, "Runtime: 60:00:00"},
      // Halves of a minute from whole seconds, whatever the binary noise of
      // the date-times (30.5000000051 and 59.4999999949 minutes here).
      {start, start + 1830.0 / 86400.0, false, "Runtime: 30 min"},
      {start, start + 3570.0 / 86400.0, false, "Runtime: 60 min"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTimeText(c.s, c.e, c.sec), c.text);
}

// Up to 120 minutes prints plain minutes. From 121 to 4319 it prints hours and minutes, and from
// 4320 (72 h) days and hours. For example, 10000 minutes is 6 d 22 h 40 m, and the 40 is dropped.
// -1500 gives -1d -1h, with both parts negative.
TEST(DiveFigures, SurfaceIntervalTexts) {
  struct Case { int minutes; const char* text; } cases[] = {
      {0, "Surf int: 0 min"},       {120, "Surf int: 120 min"}, {121, "Surf int: 2h 1m"},
      {4319, "Surf int: 71h 59m"},  {4320, "Surf int: 3d 0h"},  {10000, "Surf int: 6d 22h"},
      {-1500, "Surf int: -1d -1h"},
  };
  for (const Case& c : cases) EXPECT_EQ(SurfaceIntervalText(c.minutes), c.text) << c.minutes;
}

// ---- battery, model, CNS, depth ------------------------------------------------------

TEST(DiveFigures, BatteryTexts) {
  // Each case gives the context, the model, the start and end readings, the dive flags, the
  // earlier battery text and the expected text. A reading of 255 shows as "E". A gauge-mode X1
  // dive returns the earlier text with that substitution, or an empty text when there is none.
  struct Case {
    const char* name;
    TSummaryContext ctx;
    int model, b, e;
    std::uint32_t flags;
    const char* prev;
    const char* text;
  } cases[] = {
      {"x1", X1(), 1, 41, 36, 0, "", "Battery: 41 to 36%"},
      {"x1 missing end", X1(), 2, 36, 255, 0, "", "Battery: 36 to E%"},
      {"x1 gauge keeps earlier text", X1(), 0, 41, 36, 0, "", ""},
      {"x1 gauge earlier 255", X1(), 0, 41, 36, 0, "Battery: 255 to 1%", "Battery: E to 1%"},
      {"vaz3 1.5v A", Vaz3(), 1, 40, 32, 0, "", "1.5v, A, 75%-50%"},
      {"vaz3 3.6v B, no end record", Vaz3(), 1, 0xC6, 0x20, DiveFlagNoEndRecord, "", "3.6v, B, 100%-"},
      {"vaz3 end set B", Vaz3(), 1, 0x30, 0x42, 0, "", "1.5v, A, 100%-Dead"},
      {"vaz3 no reading", Vaz3(), 1, 255, 32, 0, "", "-"},
      {"vaz3 level 7", Vaz3(), 1, 0x38, 0x38, 0, "", "1.5v, A, ?-?"},
      {"internal", Internal(), 1, 36, 41, 0, "", "Volts: 3.6 to 4.1"},
  };
  // A fresh header and context copy per case keeps one case's PrevBattery from reaching the next.
  for (const Case& c : cases) {
    TDiveData h = Header(c.model);
    h.BatteryStart = c.b;
    h.BatteryEnd = c.e;
    h.DiveFlags = c.flags;
    TSummaryContext ctx = c.ctx;
    ctx.PrevBattery = c.prev;
    EXPECT_EQ(BatteryText(h, ctx), c.text) << c.name;
  }
}

// Models 0 to 5 map to named models and an unknown number prints as itself. Model 4 shows the GF
// pair, and model 5 shows conservatism plus GFS taken from GFHigh. Without the device form, only
// "GFLo/Hi" is printed.
TEST(DiveFigures, ModelTexts) {
  struct Case { int model, cons, gfl, gfh; bool device; const char* text; } cases[] = {
      {0, 0, 0, 0, true, "Model: Gauge mode"},
      {1, 2, 0, 0, true, "Model: VPM-B +2"},
      {2, 0, 0, 0, true, "Model: VPM-B/E +0"},
      {3, 1, 0, 0, true, "Model: VPM-B/FBO +1"},
      {4, 0, 30, 85, true, "Model: ZHL-GF 30/85"},
      {5, 3, 0, 90, true, "Model: VPM-B+3  GFS90"},
      {9, 0, 0, 0, true, "Model: 9"},
      {4, 0, 30, 85, false, "GFLo/Hi: 30/85"},
  };
  for (const Case& c : cases) {
    TDiveData h = Header(c.model);
    h.Conservatism = c.cons;
    h.GFLow = c.gfl;
    h.GFHigh = c.gfh;
    EXPECT_EQ(ModelText(h, c.device), c.text) << c.model;
  }
}

// A 255 reading is shown three ways: as "255+" on an X1 ZHL-GF dive, as "?" when the Vaz3 dive
// lacks an end record, and as a plain 255 in the internal form. A gauge-mode X1 dive gets no CNS
// text.
TEST(DiveFigures, CNSTexts) {
  struct Case { TSummaryContext ctx; int model, start, end; std::uint32_t flags; const char* text; } cases[] = {
      {X1(), 1, 5, 12, 0, "CNS: 5 to 12 %"},
      {Vaz3(), 1, 5, 255, DiveFlagNoEndRecord, "CNS: 5 % to ?"},
      {X1(), 4, 255, 255, 0, "CNS: 255+ to 255+ %"},
      {X1(), 0, 5, 12, 0, ""},
      {Internal(), 0, 5, 255, 0, "CNS: 5 to 255 %"},
  };
  for (const Case& c : cases) {
    TDiveData h = Header(c.model);
    h.CNSStart = static_cast<std::int16_t>(c.start);
    h.CNSEnd = static_cast<std::int16_t>(c.end);
    h.DiveFlags = c.flags;
    EXPECT_EQ(CNSText(h, c.ctx), c.text);
  }
}

// The second argument only picks the unit label. 32.809 is printed as given, with "ft", and no
// conversion takes place.
TEST(DiveFigures, MaxDepthOneDecimalFromTheSingle) {
  EXPECT_EQ(MaxDepthText(32.809f, 1), "Max: 32.8 ft");
  EXPECT_EQ(MaxDepthText(10.25f, 0), "Max: 10.3 m");
  EXPECT_EQ(MaxDepthText(2.35f, 0), "Max: 2.3 m");  // 2.3499999 as a single
  EXPECT_EQ(MaxDepthText(0.0f, 0), "Max: 0.0 m");
}

TEST(DiveFigures, WholeGridOfAnX1Dive) {
  TDiveData h = Header(4);
  h.GFLow = 30;
  h.GFHigh = 85;
  h.SurfaceInterval = 125;
  h.BatteryStart = 41;
  h.BatteryEnd = 38;
  h.CNSStart = 3;
  h.CNSEnd = 17;
  h.SurfacePressure = 1012.5f;
  h.MaxDepth = 31.42f;
  const TSummaryGrid g = BuildSummaryGrid(h, X1());
  const TSummaryGrid want = {{
      {"Date: 5-3-21", "Start: 09:05", "End: 10:05"},
      {"Runtime: 60 min", "Surf int: 2h 5m", "Battery: 41 to 38%"},
      {"Max: 31.4 m", "Surf Press: 1012 mb", "s/n: 12345"},
      {"Model: ZHL-GF 30/85", "CNS: 3 to 17 %", "firmware v: 1.23-X1"},
  }};
  EXPECT_EQ(g, want);
  TSummaryContext sec = X1();
  sec.ShowTimeSeconds = true;
  const TSummaryGrid g2 = BuildSummaryGrid(h, sec);
  EXPECT_EQ(g2[0][1], "Start: 09:05:07");
  EXPECT_EQ(g2[1][0], "Runtime: 01:00:00");
  // The internal form has no surface pressure cell and shows its version.
  h.LogVersion = 7;
  const TSummaryGrid g3 = BuildSummaryGrid(h, Internal());
  EXPECT_EQ(g3[2][1], "");
  EXPECT_EQ(g3[3][2], "firmware v: 7");
}

// ---- gas mixes ------------------------------------------------------------------

namespace {

// One sample as the tests give it: depth and the oxygen, nitrogen and helium fractions.
struct S {
  float depth, fo2, fn2, fhe;
};

// Markers at both ends around the given samples.
std::vector<TDiveSeg> Dive(const std::vector<S>& list) {
  std::vector<TDiveSeg> v;
  v.push_back(DiveSegStartEndMarker);
  for (const S& s : list) {
    TDiveSeg g;
    g.Depth = s.depth;
    g.FO2 = s.fo2;
    g.FN2 = s.fn2;
    g.FHe = s.fhe;
    v.push_back(g);
  }
  v.push_back(DiveSegStartEndMarker);
  return v;
}

// The sample count passed includes both markers. A rate of 40 gives 240 / 40 = 6 samples a minute,
// as the minutes tests show.
TGasMixList Mixes(const std::vector<TDiveSeg>& v, float surface = 1013.25f, float dpa = 10.0f,
                  std::int32_t rate = 40) {
  return BuildGasMixes(v, static_cast<std::int32_t>(v.size()), surface, dpa, true, rate);
}

}  // namespace

// MixChanges lists the first sample's index and every index where the mix differs from the one
// before. Sample 1 is not counted toward any mix, so air gets 3 (samples 2, 5 and 6) and nitrox
// gets 2.
TEST(DiveGasMixes, AlternatingMixesListTwoAndEveryChange) {
  const auto v = Dive({{10, 0.21f, 0.79f, 0}, {10, 0.21f, 0.79f, 0}, {20, 0.32f, 0.68f, 0},
                       {20, 0.32f, 0.68f, 0}, {10, 0.21f, 0.79f, 0}, {10, 0.21f, 0.79f, 0}});
  const TGasMixList r = Mixes(v);
  EXPECT_EQ(r.MixChanges, (std::vector<std::int32_t>{1, 3, 5}));
  ASSERT_EQ(r.GasMixes.size(), 2u);
  EXPECT_FLOAT_EQ(static_cast<float>(r.GasMixes[0].FO2), 0.21f);
  EXPECT_FLOAT_EQ(static_cast<float>(r.GasMixes[1].FO2), 0.32f);
  // Samples 2..6 are counted: air at 2 and 5..6, nitrox at 3..4.
  EXPECT_EQ(r.GasMixes[0].Samples, 3);
  EXPECT_EQ(r.GasMixes[1].Samples, 2);
}

// The threshold lies between 0.0089999735 and 0.0090000033 on the widened differences. Nitrogen is
// compared like oxygen, but helium is not.
TEST(DiveGasMixes, BoundariesAreDecidedOnTheSingleValues) {
  struct Case {
    const char* name;
    float fo2a, fn2a, fo2b, fn2b;
    bool change;
  } cases[] = {
      // 0.219f - 0.21f is 0.0090000033 as doubles: a change.
      {"0.21 to 0.219", 0.21f, 0.79f, 0.219f, 0.781f, true},
      // 0.309f - 0.3f is 0.0089999735: no change.
      {"0.30 to 0.309", 0.30f, 0.70f, 0.309f, 0.70f, false},
      {"nitrogen alone", 0.21f, 0.79f, 0.21f, 0.70f, true},
      // Helium is not compared.
      {"helium only", 0.21f, 0.44f, 0.21f, 0.44f, false},
  };
  for (const Case& c : cases) {
    auto v = Dive({{10, c.fo2a, c.fn2a, 0}, {10, c.fo2b, c.fn2b, 0.35f}, {10, c.fo2b, c.fn2b, 0.35f}});
    const TGasMixList r = Mixes(v);
    EXPECT_EQ(r.MixChanges.size(), c.change ? 2u : 1u) << c.name;
    EXPECT_EQ(r.GasMixes.size(), c.change ? 2u : 1u) << c.name;
  }
}

// 21.4% is 0.004 from air and 0.005 from 21.9%, so it is within tolerance of both. The
// later-listed 21.9% takes its samples. Air counts 0 because only sample 1 used it.
TEST(DiveGasMixes, SearchTakesOnlyMixesStrictlyWithinAndTheLastMatch) {
  // Air, then 50%, then 21.9% (0.009 from air as singles: not a match, so a
  // third mix), then 21.8% (matches air and 21.9%: the last one wins).
  const auto v = Dive({{10, 0.21f, 0.79f, 0}, {10, 0.5f, 0.5f, 0}, {10, 0.219f, 0.781f, 0},
                       {10, 0.5f, 0.5f, 0}, {10, 0.214f, 0.786f, 0}, {10, 0.214f, 0.786f, 0}});
  const TGasMixList r = Mixes(v);
  ASSERT_EQ(r.GasMixes.size(), 3u);
  EXPECT_EQ(r.MixChanges, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // Samples counted for i = 2..6: 50% (2), 21.9% (3), 50% (4), 21.4% -> 21.9% (5, 6).
  EXPECT_EQ(r.GasMixes[0].Samples, 0);
  EXPECT_EQ(r.GasMixes[1].Samples, 2);
  EXPECT_EQ(r.GasMixes[2].Samples, 3);
}

// Each sample adds depth / dpa plus surface / 1013.25. So 10 m with dpa 10 at 1013.25 mb gives 1 +
// 1 = 2.0. Minutes are the counted samples over samples per minute: 3 / 6.
TEST(DiveGasMixes, MeanAmbientPressureAndMinutes) {
  const auto v = Dive({{10, 0.21f, 0.79f, 0}, {10, 0.21f, 0.79f, 0}, {10, 0.21f, 0.79f, 0},
                       {10, 0.21f, 0.79f, 0}});
  const TGasMixList r = Mixes(v, 1013.25f, 10.0f, 40);
  ASSERT_EQ(r.GasMixes.size(), 1u);
  EXPECT_EQ(r.GasMixes[0].Samples, 3);  // samples 2..4; depths of 1..3 summed
  EXPECT_FLOAT_EQ(r.GasMixes[0].AvgATA, 2.0f);
  EXPECT_FLOAT_EQ(r.GasMixes[0].Minutes, 3.0f / 6.0f);
  // Altitude: a lower surface pressure gives a lower mean pressure.
  const TGasMixList alt = Mixes(v, 800.0f, 10.0f, 40);
  EXPECT_LT(alt.GasMixes[0].AvgATA, r.GasMixes[0].AvgATA);
  EXPECT_NEAR(alt.GasMixes[0].AvgATA, 800.0 / 1013.25 + 1.0, 1e-6);
  // No surface pressure: every mix keeps 0.
  EXPECT_EQ(Mixes(v, 0.0f).GasMixes[0].AvgATA, 0.0f);
  // 2-second samples: 240 div 8 = 30 per minute.
  EXPECT_FLOAT_EQ(Mixes(v, 1013.25f, 10.0f, 8).GasMixes[0].Minutes, 3.0f / 30.0f);
}

// A mix breathed only at 0 m keeps 0, not the one-atmosphere surface value.
TEST(DiveGasMixes, SurfaceOnlyMixKeepsZeroPressure) {
  const auto v = Dive({{0, 0.21f, 0.79f, 0}, {0, 0.5f, 0.5f, 0}, {0, 0.5f, 0.5f, 0},
                       {12, 0.21f, 0.79f, 0}, {12, 0.21f, 0.79f, 0}});
  const TGasMixList r = Mixes(v);
  ASSERT_EQ(r.GasMixes.size(), 2u);
  EXPECT_EQ(r.GasMixes[1].AvgATA, 0.0f);  // 50% breathed at 0 m only
  EXPECT_GT(r.GasMixes[0].AvgATA, 1.0f);
}

// A sample rate of 0, a negative one, or one above 240 (where 240 / 241 is 0) gives 0 minutes
// rather than a division fault. With no samples the result is a single GasMixEmpty and a change
// list of {1}.
TEST(DiveGasMixes, CountsBeyondTheBlockAndUnusableIntervalsAreSafe) {
  const auto v = Dive({{10, 0.21f, 0.79f, 0}, {12, 0.32f, 0.68f, 0}});
  // A header claiming more samples than the block holds reads only those held.
  const TGasMixList r = BuildGasMixes(v, 1000, 1013.25f, 10.0f, true, 40);
  EXPECT_EQ(r.MixChanges, (std::vector<std::int32_t>{1, 2}));
  for (std::int32_t rate : {0, -4, 241}) {
    const TGasMixList z = BuildGasMixes(v, 4, 1013.25f, 10.0f, true, rate);
    for (const TGasMix& m : z.GasMixes) EXPECT_EQ(m.Minutes, 0.0f) << rate;
  }
  // The internal form counts 6 samples a minute whatever the interval.
  EXPECT_EQ(SamplesPerMinuteOf(false, -1), 6);
  EXPECT_EQ(SamplesPerMinuteOf(true, 40), 6);
  EXPECT_EQ(SamplesPerMinuteOf(true, 120), 2);
  // No samples at all: one empty mix, no change.
  const TGasMixList e = BuildGasMixes({}, 0, 1013.25f, 10.0f, true, 40);
  EXPECT_EQ(e.MixChanges, (std::vector<std::int32_t>{1}));
  ASSERT_EQ(e.GasMixes.size(), 1u);
  EXPECT_EQ(e.GasMixes[0], GasMixEmpty);
}

// The count includes both markers, so with a count of n only indices 1 to n-2 are read. A count of
// 100 is limited to the vector's size. A count of 2 reads nothing and gives 0, even though v[1]
// holds 0.4.
TEST(DiveGasMixes, MaxPartialPressureSkipsMarkers) {
  auto v = Dive({{10, 0.21f, 0.79f, 0}, {10, 0.21f, 0.79f, 0}});
  v[1].PO2 = 0.4f;
  v[2].PN2 = 1.6f;
  v[2].PHe = 0.9f;
  v[0].PO2 = 9.0f;  // marker: not looked at
  v[3].PHe = 9.0f;
  EXPECT_FLOAT_EQ(MaxPartialPressure(v, 4), 1.6f);
  EXPECT_FLOAT_EQ(MaxPartialPressure(v, 100), 1.6f);
  EXPECT_EQ(MaxPartialPressure(v, 2), 0.0f);
}

// ---- description and details ------------------------------------------------------------

TEST(DiveDescription, StoredFormIsUtf8AtMost255Bytes) {
  // The text is cut to 255 bytes, never inside a UTF-8 character. A bare pair of quotes becomes
  // empty, but quoted text is kept. The byte form is zero-padded through index 255.
  EXPECT_EQ(DescriptionForField(std::string(300, 'x')), std::string(255, 'x'));
  EXPECT_EQ(DescriptionForField("\"\""), "");
  EXPECT_EQ(DescriptionForField("\"a\""), "\"a\"");
  // A two-byte character at bytes 254-255 does not fit whole: cut before it.
  const std::string s = std::string(254, 'a') + "\xC3\xA9";
  EXPECT_EQ(DescriptionForField(s), std::string(254, 'a'));
  const auto f = DescriptionFieldBytes("Reef");
  EXPECT_EQ(std::string(f.data()), "Reef");
  EXPECT_EQ(f[4], '\0');
  EXPECT_EQ(f[255], '\0');
}

// Reading stops at the first NUL. Valid UTF-8 is kept as it is. A stray 0xE9 or an overlong pair
// is converted byte by byte as Latin-1.
TEST(DiveDescription, InvalidUtf8IsReadAsLatin1) {
  EXPECT_EQ(DescriptionFromField(std::string("caf\xE9\0junk", 9)), "caf\xC3\xA9");
  EXPECT_EQ(DescriptionFromField("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(DescriptionFromField("\xC0\xAF"), "\xC3\x80\xC2\xAF");  // overlong form
}

// The folder and the extension are dropped, and the dot in "d.x" is not taken as an extension. The
// 8-digit leading field goes, but "123_1" stays whole. Lines are read column by column, and empty
// cells are skipped.
TEST(DiveDetails, DefaultNameAndLines) {
  EXPECT_EQ(DetailsDefaultFileName("/d/00012345_007_01-Jan-2020.qxdive"), "007_01-Jan-2020");
  EXPECT_EQ(DetailsDefaultFileName("/d.x/abc"), "abc");
  EXPECT_EQ(DetailsDefaultFileName("/d/123_1.qxdive"), "123_1");
  TSummaryGrid g{};
  g[0][0] = "a";
  g[3][0] = "b";
  g[1][1] = "c";
  g[2][2] = "d";
  EXPECT_EQ(DetailsLines(g), (std::vector<std::string>{"a", "b", "c", "d"}));
}
