// The figures of the dive details list without its window: column texts,
// sort keys, totals and the exported bytes.
#include <gtest/gtest.h>

#include <climits>

#include "views/detailslist.h"

namespace {

// Builds one summary from fixed values that every case starts from. The optional callback then
// changes only the fields a case is about; a null callback leaves the baseline as it is.
TDiveSmry Rec(std::function<void(TDiveSmry&)> f = nullptr) {
  TDiveSmry s;
  s.Filename = "00012345_001_05-Mar-2021";
  s.Serial = "00012345";
  s.DiveNumber = 1;
  // A day count plus the fraction of a day for 09:07:04, which is 32824 of 86400 seconds. Column 3
  // shows it as "09:07:04".
  s.StartTime = 44260.0 + (9 * 3600 + 7 * 60 + 4) / 86400.0;
  // One twenty-fourth of a day is one hour, shown in column 5 as "01:00:00".
  s.DiveTime = 1.0 / 24;
  s.MaxDepth = 30.5f;
  s.FN2 = 0.79f;
  s.FO2 = 0.21f;
  s.Model = 4;
  // Packs 85 into the high 16 bits and 30 into the low ones. For model 4 the settings column shows
  // the low part first: "30/85".
  s.Conserve = (85 << 16) | 30;
  s.Elevation = 1013;
  // Column 14 shows the difference between CNS_To and CNS_From, here 17 - 3 = 14.
  s.CNS_From = 3;
  s.CNS_To = 17;
  s.Temperature = 21.5f;
  s.Comments = "Reef 12 m ";
  if (f) f(s);
  return s;
}

}  // namespace

// Each row names the case, gives an optional change to the baseline, and sets the column and its
// expected text. In "CNS extremes", INT_MAX - (-1) = 2147483648 does not fit an int, so the text
// shows the difference must be computed wider than 32 bits.
TEST(DetailsRows, ColumnTexts) {
  const struct {
    const char* what;
    std::function<void(TDiveSmry&)> set;
    int column;
    const char* text;
  } cases[] = {
      {"serial", nullptr, 0, "00012345"},
      {"dive number", nullptr, 1, "1"},
      {"date", nullptr, 2, "05 Mar 2021"},
      {"time", nullptr, 3, "09:07:04"},
      {"depth in feet", [](TDiveSmry& s) { s.Units = 1; s.MaxDepth = 123.456f; }, 4, "123.5"},
      {"depth in metres", [](TDiveSmry& s) { s.MaxDepth = 123.456f; }, 4, "123.46"},
      {"depth tie in feet", [](TDiveSmry& s) { s.Units = 1; s.MaxDepth = 10.25f; }, 4, "10.3"},
      {"dive time", nullptr, 5, "01:00:00"},
      {"model", nullptr, 6, "ZHL-GF"},
      {"model 5", [](TDiveSmry& s) { s.Model = 5; }, 6, "VPM-B + GFS"},
      {"unknown model", [](TDiveSmry& s) { s.Model = 9; }, 6, "9"},
      {"ZHL-GF settings", nullptr, 7, "30/85"},
      {"VPM-B + GFS settings", [](TDiveSmry& s) { s.Model = 5; s.Conserve = (90 << 16) | 2; }, 7, "2 / 90"},
      {"other model settings", [](TDiveSmry& s) { s.Model = 1; s.Conserve = 3; }, 7, "3"},
      {"gauge circuit", [](TDiveSmry& s) { s.Model = 0; s.Circuit = 1; }, 8, "none"},
      {"closed circuit", [](TDiveSmry& s) { s.Circuit = 1; }, 8, "CCR"},
      {"open circuit", nullptr, 8, "OC"},
      {"gauge oxygen", [](TDiveSmry& s) { s.Model = 0; }, 9, "-"},
      {"oxygen tie to even", [](TDiveSmry& s) { s.FO2 = 0.125f; }, 9, "12"},
      {"oxygen", nullptr, 9, "21"},
      {"no helium", nullptr, 10, "-"},
      {"helium", [](TDiveSmry& s) { s.FHe = 0.35f; }, 10, "35"},
      {"nitrogen", nullptr, 11, "79"},
      {"no TTS", nullptr, 12, "-"},
      {"TTS", [](TDiveSmry& s) { s.MaxTTS = 27; }, 12, "27"},
      {"no stop", nullptr, 13, "-"},
      {"first stop", [](TDiveSmry& s) { s.FirstStop = 3; }, 13, "3"},
      {"gauge CNS", [](TDiveSmry& s) { s.Model = 0; }, 14, "-"},
      {"CNS", nullptr, 14, "14"},
      {"CNS extremes", [](TDiveSmry& s) { s.CNS_To = INT_MAX; s.CNS_From = -1; }, 14, "2147483648"},
      {"pressure", nullptr, 15, "1013"},
      {"pressure tie", [](TDiveSmry& s) { s.Elevation = 1013.25f; }, 15, "1013.3"},
      {"temperature", nullptr, 16, "21.5"},
      {"description", nullptr, 17, "Reef 12 m "},
  };
  // Each case builds a fresh record, so no change leaks into the next case. The label marks which
  // expectation failed.
  for (const auto& c : cases) EXPECT_EQ(DetailsColumnText(Rec(c.set), c.column), c.text) << c.what;
}

// The depths 20, 10 and 30 belong to dives 1, 2 and 3. Sorting column 4 ascending gives 10, 20,
// 30, which is dives 2, 1, 3.
TEST(DetailsRows, SortKeysAndDirection) {
  std::vector<TDiveSmry> rows = {Rec([](TDiveSmry& s) { s.MaxDepth = 20; s.DiveNumber = 1; }),
                                 Rec([](TDiveSmry& s) { s.MaxDepth = 10; s.DiveNumber = 2; }),
                                 Rec([](TDiveSmry& s) { s.MaxDepth = 30; s.DiveNumber = 3; })};
  // Reads the dive numbers in their current order after each in-place sort.
  auto numbers = [&] {
    std::vector<int> n;
    for (const auto& r : rows) n.push_back(r.DiveNumber);
    return n;
  };
  SortDetailsRows(rows, 4, true);
  EXPECT_EQ(numbers(), (std::vector<int>{2, 1, 3}));
  // The descending sort starts from the ascending result. No depths tie, so it reverses that
  // result completely.
  SortDetailsRows(rows, 4, false);
  EXPECT_EQ(numbers(), (std::vector<int>{3, 1, 2}));
  // Depths that differ below a hundredth compare equal and keep their order.
  EXPECT_EQ(DetailsCompare(Rec([](TDiveSmry& s) { s.MaxDepth = 10.001f; }),
                           Rec([](TDiveSmry& s) { s.MaxDepth = 10.004f; }), 4),
            0);
  // Description: letter case does not count.
  EXPECT_EQ(DetailsCompare(Rec([](TDiveSmry& s) { s.Comments = "abc"; }),
                           Rec([](TDiveSmry& s) { s.Comments = "ABD"; }), 17),
            -1);
  // Keys whose difference does not fit 32 bits still order consistently.
  EXPECT_LT(DetailsCompare(Rec([](TDiveSmry& s) { s.DiveNumber = INT_MIN; }),
                           Rec([](TDiveSmry& s) { s.DiveNumber = INT_MAX; }), 1),
            0);
}

// The expected list puts the serials made only of hex digits first, in numeric order, including
// one of 64 bits. "80000000" comes after "7FFFFFFF", so it is not read as a negative 32-bit
// number. The empty serial and the others follow.
TEST(DetailsRows, SerialOrderIsATotalOrder) {
  const char* serials[] = {"80000000", "7FFFFFFF", "ABCD-1234", "", "00012345", "FFFFFFFFFFFFFFFF", "zz"};
  std::vector<TDiveSmry> rows;
  for (const char* s : serials) rows.push_back(Rec([s](TDiveSmry& r) { r.Serial = s; }));
  SortDetailsRows(rows, 0, true);
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(r.Serial);
  EXPECT_EQ(got, (std::vector<std::string>{"00012345", "7FFFFFFF", "80000000", "FFFFFFFFFFFFFFFF", "",
                                           "ABCD-1234", "zz"}));
  // Checks every ordered pair, including each row against itself, where both sides must be 0.
  for (const auto& a : rows)
    for (const auto& b : rows) EXPECT_EQ(DetailsCompare(a, b, 0), -DetailsCompare(b, a, 0));
}

// An empty list still yields the full text, with zero dives and zero time.
TEST(DetailsRows, Totals) {
  EXPECT_EQ(DetailsTotalsText({}), "Dive time summary|Total dives:  0\nTotal time:  0h:00min");
  const std::vector<TDiveSmry> rows = {Rec([](TDiveSmry& s) { s.DiveTime = 0.5 / 24; }),
                                       Rec([](TDiveSmry& s) { s.DiveTime = 1.25 / 24; })};
  // 0.5/24 of a day is 30 minutes and 1.25/24 is 75 minutes, so the sum of 105 minutes reads
  // "1h:45min".
  EXPECT_EQ(DetailsTotalsText(rows), "Dive time summary|Total dives:  2\nTotal time:  1h:45min");
  // Each dive is rounded to whole minutes (half to even) before the sum.
  const std::vector<TDiveSmry> halves = {Rec([](TDiveSmry& s) { s.DiveTime = 0.5 / 1440; }),
                                         Rec([](TDiveSmry& s) { s.DiveTime = 0.5 / 1440; })};
  // Each half minute rounds to 0 on its own. Summing first would have given one minute.
  EXPECT_EQ(DetailsTotalsText(halves), "Dive time summary|Total dives:  2\nTotal time:  0h:00min");
}

// The separator follows the extension: tab for ".txt", comma for ".csv".
TEST(DetailsRows, ExportBytes) {
  EXPECT_EQ(DetailsExportSeparator("/x/DiveDetails.txt"), '\t');
  EXPECT_EQ(DetailsExportSeparator("/x/DiveDetails.csv"), ',');
  // The second row's description holds a comma, which the expected text shows unquoted.
  const std::vector<TDiveSmry> rows = {Rec(), Rec([](TDiveSmry& s) { s.DiveNumber = 2; s.Comments = "a, b"; })};
  // Every line, the header included, ends with a separator before its newline.
  const std::string header =
      "Serial #,#,Date,Time,Depth,Dive time,Model,Cons,Circuit,fO2,fHe,fN2,TTS,1st stop,CNS %,mb,Temp,Description,\n";
  // The depth is written with two decimals, as in the metres column.
  const std::string row1 =
      "00012345,1,05 Mar 2021,09:07:04,30.50,01:00:00,ZHL-GF,30/85,OC,21,-,79,-,-,14,1013,21.5,Reef 12 m ,\n";
  const std::string row2 =
      "00012345,2,05 Mar 2021,09:07:04,30.50,01:00:00,ZHL-GF,30/85,OC,21,-,79,-,-,14,1013,21.5,a, b,\n";
  EXPECT_EQ(DetailsExportText(rows, ','), header + row1 + row2);
  std::string tabbed = DetailsExportText(rows, '\t');
  EXPECT_EQ(tabbed.substr(0, 10), "Serial #\t#");
  EXPECT_EQ(tabbed.back(), '\n');
  // Even with tabs, the last line ends with a separator and then the newline.
  EXPECT_EQ(tabbed[tabbed.size() - 2], '\t');
}
