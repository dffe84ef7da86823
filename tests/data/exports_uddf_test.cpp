// The UDDF writer: a golden document derived by hand, the edge cases as one
// table of dives and the lines they must (or must not) produce, mix names,
// the file list after failed loads, and the text rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/numformat.h"
#include "data/commatext.h"
#include "data/export/uddf.h"
#include "data/exports_dives.h"

using namespace exporttest;

namespace {

const std::string kPath = "/data/00732215_042_04-Mar-2021.qxdive";

// The list is taken by value because Make_UDDF edits the list it is given, removing dives that
// fail to load. Callers' lists therefore stay as they were.
std::string Uddf(MemoryDives& m, std::vector<std::string> files) {
  return Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", "diver", files, m.Loader(), kNow);
}

std::string OneDive(const TLoadedDive& d) {
  MemoryDives m;
  m.Dives[kPath] = d;
  return Uddf(m, {kPath});
}

// Each search resumes one past the previous match's start, so overlapping matches are counted;
// "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(UddfDocument, SmallDiveMatchesTheHandDerivedDocumentByteForByte) {
  const std::string expected = ReadText(QV_EXPORT_FIXTURES "/small_dive.uddf");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(OneDive(GoldenDive()), expected);
}

// Each case is exported as a one-dive document. Every Present text must occur in it and no Absent
// text may.
TEST(UddfDocument, EdgeCases) {
  struct Case {
    const char* Name;
    TLoadedDive Dive;
    std::vector<std::string> Present;  // each must appear
    std::vector<std::string> Absent;   // none may appear
  };
  // In feet, 33 ft is 10.0584 m, written 10.06. The 100 ft greatest depth is 30.48 m, and the 10
  // ft stop (3.048 m) is written 3.0.
  auto feet = MakeDive({Seg(33.0f, 0.21f, 0, 215, 10, 2)});
  feet.Dive.Header.DepthUnits = 1;
  feet.Dive.Header.MaxDepth = 100.0f;
  // 1020 mbar lies above 1013, so the altitude is 0.0. The default pressure gives 123.5, which is
  // written 124.0, and 1001 mbar gives 114.0.
  auto highPressure = MakeDive({Seg(5, 0.21f, 0, 200)});
  highPressure.Dive.Header.SurfacePressure = 1020;
  auto altitude1001 = MakeDive({Seg(5, 0.21f, 0, 200)});
  altitude1001.Dive.Header.SurfacePressure = 1001;
  auto gauge = MakeDive({Seg(5, 0.21f, 0, 200)});
  gauge.Dive.Header.Model = 0;
  auto amp = MakeDive({Seg(5, 0.21f, 0, 200)});
  // The description holds &, ', <, > and a doubled quote inside quotes. It is split into
  // paragraphs the way SplitCommaText splits, so "a""b" becomes a"b. Each character must be
  // escaped exactly once, hence "&amp;amp;" among the absent texts.
  amp.Dive.Header.SetDescription("Tom&Jerry's <dive> \"a\"\"b\"");
  // A rate of 1 gives 0.25-second steps, which appear with one decimal as 0.3, 0.5 and 0.8. A rate
  // of 2 gives exact halves.
  auto quarter = MakeDive({Seg(5, 0.21f, 0, 200), Seg(6, 0.21f, 0, 200)});
  quarter.SampleRate = 1;  // 0.25 s
  auto half = MakeDive({Seg(5, 0.21f, 0, 200), Seg(6, 0.21f, 0, 200)});
  half.SampleRate = 2;  // 0.5 s
  // MakeDive with no samples still leaves the markers, whose closing waypoint is at depth 0 and
  // 10.0 s. Clearing the samples and the count removes even those, and the dive time must then be
  // 0.0, never negative.
  auto empty = MakeDive({});
  auto noMarkers = MakeDive({});
  noMarkers.Dive.Samples.clear();
  noMarkers.Dive.Header.SampleCount = 0;
  auto unicode = MakeDive({Seg(5, 0.21f, 0, 200)});
  // UTF-8 input: é comes out as the Latin-1 byte, € as a character reference, and the control byte
  // 0x01 is dropped. A lone Latin-1 byte is kept as it is.
  unicode.Dive.Header.SetDescription("Caf\xC3\xA9 \xE2\x82\xAC" "5 \x01zz");
  auto latin1 = MakeDive({Seg(5, 0.21f, 0, 200)});
  latin1.Dive.Header.SetDescription("Caf\xE9");

  const Case cases[] = {
      {"air in metres: one mix, no set-point",
       MakeDive({Seg(5, 0.21f, 0, 200), Seg(10, 0.21f, 0, 200)}),
       {"\t\t<mix id=\"id_air\">\n\t\t\t<name>Air</name>\n\t\t\t<o2>0.210</o2>\n\t\t\t<n2>0.790</n2>\n\t\t\t<he>0.000</he>\n",
        "<switchmix ref=\"id_air\"/>"},
       {"setpo2", "id_ntrx"}},
      {"air, 50 % and back: both mixes, a switch at each change",
       MakeDive({Seg(5, 0.21f, 0, 200), Seg(20, 0.5f, 0, 200), Seg(10, 0.21f, 0, 200)}),
       {"<mix id=\"id_air\">", "<mix id=\"id_ntrx50\">", "<name>Nitrox 50</name>",
        "\t\t\t\t\t\t<divetime>20.0</divetime>\n\t\t\t\t\t\t<switchmix ref=\"id_ntrx50\"/>",
        "\t\t\t\t\t\t<divetime>30.0</divetime>\n\t\t\t\t\t\t<switchmix ref=\"id_air\"/>"},
       {}},
      {"feet: depths, stop depth and greatest depth in metres",
       feet,
       {"<depth>10.06</depth>", "decodepth=\"3.0\" duration=\"120.0\"", "<greatestdepth>30.48</greatestdepth>"},
       {}},
      {"surface pressure above 1013 mbar", highPressure, {"<altitude>0.0</altitude>"}, {}},
      {"1000 mbar: 123.5 goes to the even 124", MakeDive({Seg(5, 0.21f, 0, 200)}), {"<altitude>124.0</altitude>"}, {}},
      {"1001 mbar", altitude1001, {"<altitude>114.0</altitude>"}, {}},
      {"gauge mode: no battery", gauge, {}, {"batterychargecondition"}},
      {"description escaped once",
       amp,
       {"<para>Tom&amp;Jerry&apos;s</para>", "<para>&lt;dive&gt;</para>", "<para>a&quot;b</para>"},
       {"&amp;amp;"}},
      {"0.25-second samples keep their times", quarter, {"<divetime>0.3</divetime>", "<divetime>0.5</divetime>",
                                                         "<divetime>0.8</divetime>"}, {}},
      {"0.5-second samples keep their times", half, {"<divetime>0.5</divetime>", "<divetime>1.0</divetime>",
                                                     "<divetime>1.5</divetime>"}, {}},
      {"no samples between the markers: no lowest temperature", empty,
       {"\t\t\t\t\t\t<depth>0.0</depth>\n\t\t\t\t\t\t<divetime>10.0</divetime>\n"}, {"lowesttemperature"}},
      {"no samples at all: divetime 0", noMarkers, {"<divetime>0.0</divetime>\n\t\t\t\t\t\t<batterychargecondition "
                                                    "deviceref=\"my_divecomputer\">0.36"}, {"lowesttemperature", "<divetime>-"}},
      {"text outside Latin-1 as references, control characters dropped", unicode,
       {"<para>Caf\xE9</para>", "<para>&#8364;5</para>", "<para>zz</para>"}, {"\x01", "\xC3"}},
      {"Latin-1 description bytes stay Latin-1", latin1, {"<para>Caf\xE9</para>"}, {}},
  };
  // The whole document is printed when a Present text is missing, since the search string alone
  // does not show where output went astray.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string doc = OneDive(c.Dive);
    for (const std::string& p : c.Present) EXPECT_NE(doc.find(p), std::string::npos) << p << "\n" << doc;
    for (const std::string& a : c.Absent) EXPECT_EQ(doc.find(a), std::string::npos) << a;
  }
}

// The ceiling stays at 3 while the stop time falls from 2 to 1, which writes a second stop of 60
// seconds. The identical third sample writes nothing further, and the final drop to a ceiling of 0
// writes a 0.0 stop.
TEST(UddfDocument, UnchangedCeilingWithShorterStopWritesAStop) {
  const std::string doc = OneDive(MakeDive({Seg(9, 0.21f, 0, 200, 3, 2), Seg(3, 0.21f, 0, 200, 3, 1),
                                            Seg(3, 0.21f, 0, 200, 3, 1), Seg(2, 0.21f, 0, 200, 0, 0)}));
  EXPECT_EQ(Count(doc, "decodepth=\"3.0\" duration=\"60.0\""), 1u);
  EXPECT_EQ(Count(doc, "decodepth=\"3.0\" duration=\"120.0\""), 1u);
  // The ceiling dropping to 0 is a change too.
  EXPECT_EQ(Count(doc, "decodepth=\"0.0\" duration=\"0.0\""), 1u);
}

// All samples are closed-circuit on 21/35 trimix. Setting po2, set-point and flags per sample lets
// each rule in the list below be triggered on its own, and the fifth sample checks that no change
// writes no line.
TEST(UddfDocument, ClosedCircuitSetPointRules) {
  auto seg = [](float po2, float setPoint, std::uint32_t flags) {
    TDiveSeg s = Seg(20, 0.21f, 0.35f, 200);
    s.Circuit = ctClosed;
    s.PO2 = po2;
    s.SetPoint = setPoint;
    s.SampleFlags = flags;
    return s;
  };
  const std::string doc = OneDive(MakeDive({
      seg(0.7f, 0.7f, 0),     // set-point differs from the marker's
      seg(1.1f, 0.7f, 0x10),  // cell bits, fixed bit clear, PO2 changed: the PO2
      seg(1.1f, 0.7f, 0x18),  // fixed bit newly set: the set-point
      seg(1.2f, 1.3f, 0x08),  // fixed bit stays, set-point changed: the set-point
      seg(1.2f, 1.3f, 0x08),  // nothing changed: no line
  }));
  std::vector<std::string> values;
  for (auto p = doc.find("<setpo2>"); p != std::string::npos; p = doc.find("<setpo2>", p + 1))
    values.push_back(doc.substr(p + 8, doc.find('<', p + 8) - p - 8));
  // The opening waypoint first (sample 1's PO2), then one per rule.
  EXPECT_EQ(values, (std::vector<std::string>{"70927", "70927", "111458", "70927", "131722"}));
  EXPECT_NE(doc.find("<switchmix ref=\"id_tmix21/35\"/>"), std::string::npos);
}

// An oxygen fraction of 0.2149 still counts as air. Nitrox percentages are zero-padded to two
// digits (05, 00), and any helium makes a trimix named oxygen/helium.
TEST(UddfDocument, MixIdsAndNames) {
  struct Case {
    double O2, He;
    const char* Id;
    const char* Name;
  };
  const Case cases[] = {
      {1.0, 0, "id_oxy", "Oxygen"},           {0.21, 0, "id_air", "Air"},
      {0.2149, 0, "id_air", "Air"},           {0.22, 0, "id_ntrx22", "Nitrox 22"},
      {0.32, 0, "id_ntrx32", "Nitrox 32"},    {0.05, 0, "id_ntrx05", "Nitrox 05"},
      {0.21, 0.35, "id_tmix21/35", "Trimix 21/35"}, {0.18, 0.45, "id_tmix18/45", "Trimix 18/45"},
      {0.0, 0.0, "id_ntrx00", "Nitrox 00"},
  };
  for (const Case& c : cases) {
    const TUDDFMixName n = UDDFMixIdName(c.O2, c.He);
    EXPECT_EQ(n.Id, c.Id) << c.O2 << "/" << c.He;
    EXPECT_EQ(n.Name, c.Name);
  }
}

// Nitrox 32 appears in two dives but is defined once. The 10 % mix from the second dive is added
// after the first dive's mixes, and oxygen from the third is added once.
TEST(UddfDocument, MixesAreDefinedOnceAcrossDivesAndByExactId) {
  MemoryDives m;
  m.Dives["/d/a_001.qxdive"] = MakeDive({Seg(5, 0.32f, 0, 200)});
  m.Dives["/d/b_002.qxdive"] = MakeDive({Seg(5, 0.32f, 0, 200), Seg(5, 0.10f, 0, 200)});
  m.Dives["/d/c_003.qxdive"] = MakeDive({Seg(5, 1.0f, 0, 200)});
  const std::string doc = Uddf(m, {"/d/a_001.qxdive", "/d/b_002.qxdive", "/d/c_003.qxdive"});
  EXPECT_EQ(Count(doc, "<mix id=\"id_ntrx32\">"), 1u);
  EXPECT_EQ(Count(doc, "<mix id=\"id_ntrx10\">"), 1u);
  EXPECT_EQ(Count(doc, "<mix id=\"id_oxy\">"), 1u);
  // The first dive's block comes first; the second adds only its new mix.
  EXPECT_LT(doc.find("id_ntrx32\">"), doc.find("id_ntrx10\">"));
  EXPECT_EQ(Count(doc, "<dive id="), 3u);
}

// The second dive's id contains the text id_ntrx10. The check for an already defined mix must
// compare whole ids, or this mix would never be written.
TEST(UddfDocument, ASimilarIdIsNotMistakenForOneAlreadyDefined) {
  MemoryDives m;
  m.Dives["/d/a_001.qxdive"] = MakeDive({Seg(5, 1.0f, 0, 200)});
  // A dive id holding "id_ntrx10" must not stop the nitrox 10 from being defined.
  m.Dives["/d/id_ntrx10_002.qxdive"] = MakeDive({Seg(5, 0.10f, 0, 200)});
  const std::string doc = Uddf(m, {"/d/a_001.qxdive", "/d/id_ntrx10_002.qxdive"});
  EXPECT_EQ(Count(doc, "<mix id=\"id_ntrx10\">"), 1u);
}

// The file list is edited in place to hold only the dives that loaded. When none load, the result
// is an empty string and the list is emptied.
TEST(UddfDocument, UnloadableDivesLeaveTheDocumentAndTheList) {
  MemoryDives m;
  m.Dives["/d/a_001.qxdive"] = MakeDive({Seg(5, 0.21f, 0, 200)});
  m.Dives["/d/c_003.qxdive"] = MakeDive({Seg(5, 0.21f, 0, 200)});
  std::vector<std::string> files{"/d/a_001.qxdive", "/d/b_002.qxdive", "/d/c_003.qxdive"};
  const std::string doc = Make_UDDF("g", "v", "diver", files, m.Loader(), kNow);
  EXPECT_EQ(files, (std::vector<std::string>{"/d/a_001.qxdive", "/d/c_003.qxdive"}));
  EXPECT_EQ(Count(doc, "<dive id="), 2u);
  EXPECT_EQ(doc.find("b_002"), std::string::npos);

  std::vector<std::string> none{"/d/x.qxdive", "/d/y.qxdive"};
  EXPECT_EQ(Make_UDDF("g", "v", "diver", none, m.Loader(), kNow), "");
  EXPECT_TRUE(none.empty());
}

// Generator name, version and owner are XML-escaped. The dive id is the file name without its
// folder and without ".qxdive.bak", and it is escaped too.
TEST(UddfDocument, GeneratorTextsAndIdsAreEscaped) {
  MemoryDives m;
  m.Dives["/d/A&B_<1>.qxdive.bak"] = MakeDive({Seg(5, 0.21f, 0, 200)});
  std::vector<std::string> files{"/d/A&B_<1>.qxdive.bak"};
  const std::string doc = Make_UDDF("Gen \"x\"", "1'0", "o<w>", files, m.Loader(), kNow);
  EXPECT_NE(doc.find("<name>Gen &quot;x&quot;</name>"), std::string::npos);
  EXPECT_NE(doc.find("<version>1&apos;0</version>"), std::string::npos);
  EXPECT_NE(doc.find("<owner id=\"o&lt;w&gt;\"/>"), std::string::npos);
  EXPECT_NE(doc.find("<dive id=\"A&amp;B_&lt;1&gt;\">"), std::string::npos);
}

// Commas and whitespace both separate fields; runs of spaces give no empty fields, but an empty
// field between or after commas is kept. Quotes group text, and a doubled quote inside them is one
// quote. An unclosed quote runs to the end, and an embedded NUL ends the input.
TEST(CommaText, SplitsLikeTheSummaryComments) {
  struct Case {
    std::string In;
    std::vector<std::string> Out;
  };
  const Case cases[] = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {"  a  b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"x, y\" z", {"x, y", "z"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"open", {"open"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {std::string("a\0b", 3), {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommaText(c.In), c.Out) << c.In;
}

// Each value is tried with zero to three decimals, and the appended text must follow the "x"
// prefix, so AppendFixed must add to the string rather than replace it.
TEST(UddfNumbers, AppendedNumbersReadAsFormatFixed) {
  // The document's fast number path must give the formatter's text, ties
  // and all: exact binary halves (12.25), decimal halves that are not exact
  // (0.15, 2.675), negatives, zero and large values.
  const double values[] = {0,      -0.0,    0.04,    0.05,     0.15,   2.675,    12.25,   12.35,
                           -12.25, -0.04,   293.65,  294.65,   1e8,    123456789.125, 0.0049999, 99.995,
                           3.04794416, 30.4794416, 1e-7, -1e-7, 7800, 0.999999};
  for (const double v : values)
    for (int d = 0; d <= 3; ++d) {
      std::string appended = "x";
      AppendFixed(appended, v, d);
      EXPECT_EQ(appended, "x" + FormatFixed(v, d)) << v << " / " << d;
    }
  // Multiples of 0.0125 computed in float fall on or a float's error away from two-decimal ties
  // across -125 to about 125. ASSERT stops at the first mismatch rather than printing thousands of
  // failures.
  for (int i = 0; i < 20000; ++i) {
    const double v = (i - 10000) * 0.0125f;
    std::string appended;
    AppendFixed(appended, v, 2);
    ASSERT_EQ(appended, FormatFixed(v, 2)) << v;
  }
}

TEST(UddfMixes, AChangeNearTheLimitIsJudgedInExtendedPrecision) {
  // Oxygen fractions whose float distance lies a hair above or below 0.009;
  // nitrogen is held equal, so the oxygen alone decides.
  struct Case {
    float From, To;
    std::size_t Mixes;
  };
  const Case cases[] = {
      {0.21f, 0.219f, 2},  {0.5f, 0.509f, 2},  {0.32f, 0.311f, 2}, {0.79f, 0.781f, 2},
      {0.21f, 0.2189f, 1}, {0.1f, 0.109f, 1},  {0.0f, 0.009f, 1},  {0.21f, 0.2191f, 2},
  };
  for (const Case& c : cases) {
    TDiveSeg a = Seg(5, c.From, 0, 200), b = Seg(5, c.To, 0, 200);
    b.FN2 = a.FN2;
    const TLoadedDive d = MakeDive({a, b});
    EXPECT_EQ(UDDFCollectMixes(d.Dive).size(), c.Mixes) << c.From << " -> " << c.To;
  }
}
