// The program's one number and date formatter, pinned with golden tables:
// the ties are where half away from zero on the decimal digits, half to
// even and the binary value's own rounding part ways.
#include <gtest/gtest.h>

#include "core/numformat.h"

TEST(NumFormat, PatternTies) {
  const struct {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"0.0", 10.25, "10.3"},    // binary 10.25 is exact: a tie, away from zero
      {"0.0", -10.25, "-10.3"},
      {"0.0", 0.15, "0.2"},      // 0.1499999... in binary, 0.15 in 15 digits
      {"0.0", 2.25, "2.3"},
      {"0.0", 123.456, "123.5"},
      {"0.00", 123.456, "123.46"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 0, "0.00"},
      {"0.0", -0.04, "0.0"},     // no negative zero
      {"0.#", 1013.25, "1013.3"},
      {"0.#", 1013.0, "1013"},
      {"0.#", 2.96, "3"},
      {"0.#", -0.04, "0"},
      {"#0.#", 32.5, "32.5"},
      {"#0.#", 20.95, "21"},
      {"0", 2.5, "3"},
      {"0.0", 9.96, "10.0"},
      {"0.0", 99999.95, "100000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

TEST(NumFormat, RoundHalfEvenTies) {
  const std::pair<double, std::int64_t> cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {12.5, 12}, {2.5000001, 3}, {-0.5, 0},
  };
  for (const auto& [v, r] : cases) EXPECT_EQ(RoundHalfEven(v), r) << v;
}

TEST(NumFormat, DateTimePatterns) {
  // 2021-03-05 09:07:04, and the same minute's 59.9996 s which reads as the
  // next minute.
  const double t = 44260.0 + (9 * 3600 + 7 * 60 + 4) / 86400.0;
  const double almost = 44260.0 + (10 * 3600 + 14 * 60 + 59.9996) / 86400.0;
  const struct {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"dd mmm yyyy", t, "05 Mar 2021"},
      {"dd-mmm-yyyy", t, "05-Mar-2021"},
      {"d/m/y", t, "5-3-21"},
      {"hh:nn:ss", t, "09:07:04"},
      {"hh:mm", t, "09:07"},
      {"hh:nn:ss", almost, "10:15:00"},
      {"hh:nn:ss", 1.25 / 24, "01:15:00"},
      {"d mmmm yyyy", t, "5 March 2021"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, c.value), c.text) << c.pattern;
  EXPECT_EQ(FormatShortDate(t), FormatDateTime("d/m/y", t));
  EXPECT_EQ(FormatClockTime(t, true), FormatDateTime("hh:nn:ss", t));
}
