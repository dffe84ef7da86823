// The check-list page built from the memo's lines: the character filter
// (one byte or one blank per character), the width cut, empty lines, the
// 24-line limit and the exact page bytes.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include "core/bytes.h"
#include "devices/checklist.h"
#include "devices/ui/checklist.h"

namespace {

constexpr std::uint32_t Marker = 0x11223344u;

// A fixed-width measure: 7 pixels a character, so 17 characters fit.
int Fixed7(const std::string& s) { return static_cast<int>(s.size()) * 7; }
int Narrow(const std::string& s) { return static_cast<int>(s.size()); }

std::string Field(const TCheckListPage& p, std::size_t j) {
  const std::uint8_t* f = p.data() + CheckListFirstField + CheckListFieldSize * j;
  std::size_t n = 0;
  while (n < CheckListFieldSize && f[n] != 0 && f[n] != 0xFF) ++n;
  return std::string(reinterpret_cast<const char*>(f), n);
}

}  // namespace

TEST(CheckListPage, LinesToFields) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    TCheckListMeasure width;
    std::vector<std::string> fields;  // as stored (Latin-1 bytes)
    std::vector<std::string> shown;   // the memo afterwards (UTF-8)
  };
  const std::vector<Case> cases = {
      {"braces become blanks", {"{Mask}"}, Fixed7, {" Mask "}, {" Mask "}},
      {"30 digits cut to the width", {std::string(30, '7')}, Fixed7, {std::string(17, '7')}, {std::string(17, '7')}},
      {"narrow text cut to 19 bytes", {std::string(25, 'a')}, Narrow, {std::string(19, 'a')}, {std::string(25, 'a')}},
      {"empty lines take no field", {"A", "", "B"}, Fixed7, {"A", "B"}, {"A", "", "B"}},
      {"letters of the X1 and others", {"\xC3\x84pf\xC3\xA9l \xE2\x82\xAC!"}, Narrow,
       {"\xC4pf\xE9l  !"}, {"\xC3\x84pf\xC3\xA9l  !"}},
      {"a line that nothing of fits", {"Wide"}, [](const std::string& s) { return s.empty() ? 0 : 500; }, {}, {""}},
      {"tab and control characters", {"a\tb\x01"}, Narrow, {"a b "}, {"a b "}},
  };
  for (const auto& c : cases) {
    const TCheckListBuild b = BuildCheckListPage(c.lines, c.width, Marker);
    EXPECT_EQ(LE32(b.Page.data()), Marker) << c.name;
    EXPECT_EQ(LE32(b.Page.data() + 4), 0xFFFFFFFFu) << c.name;
    for (std::size_t j = 0; j < CheckListLineCount; ++j)
      EXPECT_EQ(Field(b.Page, j), j < c.fields.size() ? c.fields[j] : "") << c.name << " field " << j;
    EXPECT_EQ(b.Lines, c.shown) << c.name;
  }
}

TEST(CheckListPage, ExactBytes) {
  const TCheckListBuild b = BuildCheckListPage({"Gas on", "Fins"}, Fixed7, Marker);
  TCheckListPage expected;
  expected.fill(0xFF);
  PutLE32(expected.data(), Marker);
  const char* const lines[] = {"Gas on", "Fins"};
  for (std::size_t j = 0; j < 2; ++j) {
    std::uint8_t* f = expected.data() + 8 + 20 * j;
    const std::string t = lines[j];
    std::copy(t.begin(), t.end(), f);
    f[t.size()] = 0;
  }
  EXPECT_EQ(b.Page, expected);
  // Nothing beyond the 24 fields: bytes 488..527 stay 0xFF.
  for (std::size_t i = 488; i < CheckListPageSize; ++i) EXPECT_EQ(b.Page[i], 0xFF);
}

TEST(CheckListPage, OnlyTwentyFourLinesAndAnEmptyListErases) {
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back("Item " + std::to_string(i));
  const TCheckListBuild b = BuildCheckListPage(lines, Fixed7, Marker);
  EXPECT_EQ(Field(b.Page, 23), "Item 23");
  EXPECT_EQ(b.Lines.size(), 30u);
  const TCheckListBuild none = BuildCheckListPage({}, Fixed7, Marker);
  TCheckListPage blank;
  blank.fill(0xFF);
  EXPECT_EQ(none.Page, blank);
}

TEST(CheckListPage, TheShippedFontMeasuresTheSameEverywhere) {
  int argc = 1;
  char name[] = "checklist";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  ASSERT_TRUE(QFile::exists(":/fonts/DejaVuSansCondensed.ttf"));  // shipped inside the program
  // The font at 12 pixels: a few digits fit, thirty do not; the measure
  // grows with the text and the cut keeps what fits.
  EXPECT_LT(TFCheckList::MeasureLine("1234"), 120);
  EXPECT_GT(TFCheckList::MeasureLine(std::string(30, '0')), 120);
  const TCheckListBuild b = BuildCheckListPage({std::string(30, '0')}, TFCheckList::MeasureLine, Marker);
  const std::string cut = Field(b.Page, 0);
  EXPECT_LE(TFCheckList::MeasureLine(cut), 120);
  EXPECT_GT(TFCheckList::MeasureLine(cut + "0"), 120);
  EXPECT_GT(cut.size(), 10u);
}
