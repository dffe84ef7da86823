// Shared helpers of the folder module: letter keys, stored window
// positions, byte swapping, file extensions, dates of dive file names and
// the contrast colour.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "core/folders.h"

namespace {

std::int32_t Day(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return static_cast<std::int32_t>(
      (sys_days{year{y} / month{m} / day{d}} - sys_days{year{1899} / 12 / 30}).count());
}

std::tm Today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return t;
}

TEST(ShellLetterKeys, A2ZCountsInBijectiveBase26) {
  struct Case {
    std::int32_t n;
    const char* key;
  } cases[] = {{1, "a"},   {2, "b"},    {26, "z"},   {27, "aa"},  {52, "az"},
               {53, "ba"}, {676, "yz"}, {677, "za"}, {702, "zz"}, {703, "aaa"},
               {0, ""},    {-5, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(A2Z(c.n), c.key) << c.n;
    if (c.n >= 1) {
      EXPECT_EQ(Z2A(c.key), c.n) << c.key;
    }
  }
}

TEST(ShellLetterKeys, Z2AIsTheInverseAndRejectsOtherText) {
  for (std::int32_t n = 1; n <= 20000; ++n) ASSERT_EQ(Z2A(A2Z(n)), n);
  EXPECT_EQ(Z2A("AZ"), 52);  // letter case does not matter
  for (const char* bad : {"", "a1", "-", "a b", "ä", "zzzzzzzzzzzz"}) EXPECT_EQ(Z2A(bad), 0) << bad;
}

TEST(ShellFormPos, ParsesFourIntegersAfterTheFirstField) {
  struct Case {
    const char* text;
    TRect rect;
  } cases[] = {
      {"0,10,20,800,600", {10, 20, 800, 600}},
      {"2,-30,0,597,481", {-30, 0, 597, 481}},
      {"x,1,2,3,4", {1, 2, 3, 4}},  // the state field is not parsed here
      {"0, 10 ,20,800,600", {10, 20, 800, 600}},
      // anything that does not convert gives the fallback
      {"0,10,x,800,600", {20, 20, 400, 400}},
      {"0,10,20,800", {20, 20, 400, 400}},
      {"0,10,20,800,600,5", {20, 20, 400, 400}},
      {"0,10,20,800,", {20, 20, 400, 400}},
      {"", {20, 20, 400, 400}},
      {"0,99999999999,20,800,600", {20, 20, 400, 400}},
  };
  for (const auto& c : cases) EXPECT_EQ(Ini2FormPos(c.text), c.rect) << c.text;
}

TEST(ShellByteSwap, ReversesBothWidths) {
  std::uint32_t l = 0x12345678u;
  ByteSwap(l);
  EXPECT_EQ(l, 0x78563412u);
  ByteSwap(l);
  EXPECT_EQ(l, 0x12345678u);
  std::uint16_t w = 0xA1B2u;
  ByteSwap(w);
  EXPECT_EQ(w, 0xB2A1u);
  std::uint32_t edge = 0xFF000001u;
  ByteSwap(edge);
  EXPECT_EQ(edge, 0x010000FFu);
}

TEST(ShellPosFileExt, FindsTheLastDot) {
  struct Case {
    const char* name;
    std::int32_t pos;
  } cases[] = {{"a.b.qxdive", 4}, {"noext", 0}, {"", 0}, {".hidden", 1}, {"end.", 4},
               {"12345678_001_05-Jan-2020.qxdive", 25}};
  for (const auto& c : cases) EXPECT_EQ(PosFileExt(c.name), c.pos) << c.name;
}

TEST(ShellDiveFileDate, DatesOfDiveFileNames) {
  struct Case {
    const char* text;
    int y;
    unsigned m, d;
  } cases[] = {
      {"05-Jan-2020", 2020, 1, 5},
      {"31-Dec-1999", 1999, 12, 31},
      {"29-Feb-2020", 2020, 2, 29},
      {"29-Feb-2019", 2019, 2, 28},  // no 29th in a common year
      {"31-Feb-2020", 2020, 2, 29},
      {"30-Feb-2021", 2021, 2, 28},
      {"31-Apr-2020", 2020, 4, 30},
      {"31-Jun-2020", 2020, 6, 30},
      {"31-Sep-2020", 2020, 9, 30},
      {"31-Nov-2020", 2020, 11, 30},
      {"05-Jul-2020", 2020, 7, 5},
      // not an English short name: the first letter decides
      {"05-Okt-2020", 2020, 10, 5},
      {"05-Juli-2020", 2020, 6, 5},
      {"05-jul-2020", 2020, 6, 5},  // names match exactly, case included
      {"05-Mai-2020", 2020, 3, 5},
      {"05-Dez-2020", 2020, 12, 5},
      {"05-agosto-2020", 2020, 4, 5},
      {"05-Sept-2020", 2020, 9, 5},
      {"05-Nov-2020", 2020, 11, 5},
      {"05-feb-2020", 2020, 2, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(DiveFileDate(c.text), Day(c.y, c.m, c.d)) << c.text;
  EXPECT_EQ(Day(1900, 1, 1), 2);  // the scale itself
}

TEST(ShellDiveFileDate, MissingPartsTakeToday) {
  const std::tm t = Today();
  const int year = t.tm_year + 1900;
  const unsigned month = static_cast<unsigned>(t.tm_mon + 1);
  const unsigned day = static_cast<unsigned>(t.tm_mday);
  // January and December have 31 days, so today's day always fits.
  EXPECT_EQ(DiveFileDate("xx-Jan-2021"), Day(2021, 1, day));
  EXPECT_EQ(DiveFileDate("07-Dec-abcd"), Day(year, 12, 7));
  // Unknown first letter and a missing month both leave today's month.
  EXPECT_EQ(DiveFileDate("07-Xyz-2021"), Day(2021, month, 7));
  EXPECT_EQ(DiveFileDate("07-2021"), Day(2021, month, 7));
  EXPECT_EQ(DiveFileDate("07--2021"), Day(2021, month, 7));
}

TEST(ShellDiveFileDate, ImpossibleDatesRaise) {
  for (const char* bad : {"00-Jan-2020", "32-Jan-2020", "-1-Jan-2020", "05-Jan-0000",
                          "29-Feb-2100"})  // 2100 is a multiple of 4 but no leap year
    EXPECT_THROW(DiveFileDate(bad), std::invalid_argument) << bad;
}

TEST(ShellInverseColor, EachChannelFlipsAroundTheMiddle) {
  struct Case {
    std::uint32_t in, out;
  } cases[] = {
      {0x00000000u, 0x00FFFFFFu}, {0x00FFFFFFu, 0x00000000u},
      {0x00808080u, 0x00FFFFFFu},  // 128 counts as dark
      {0x00818181u, 0x00000000u}, {0x00FF0080u, 0x0000FFFFu},
      {0x000000FFu, 0x00FFFF00u}, {0x1F000000u, 0x00FFFFFFu},  // flag byte ignored
  };
  for (const auto& c : cases) EXPECT_EQ(InverseColor(c.in), c.out) << std::hex << c.in;
}

}  // namespace
