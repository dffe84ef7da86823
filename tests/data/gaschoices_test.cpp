// Which gas rows keep a dive's tank choices from being saved, in the words
// the diver reads before a dive window closes: each incomplete row by its
// mix and number, with everything it lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/gasmixes.h"

namespace {

TTankRowEntry Row(const char* mix, bool tankChosen, const char* start, const char* end, const char* goneTank = "") {
  TTankRowEntry r;
  r.Mix = mix;
  r.TankChosen = tankChosen;
  r.Start = start;
  r.End = end;
  r.GoneTank = goneTank;
  return r;
}

struct Case {
  const char* name;
  std::vector<TTankRowEntry> rows;
  std::vector<std::string> missing;
};

TEST(IncompleteTankRows, NamesEachRowAndWhatItLacks) {
  const Case cases[] = {
      {"no rows", {}, {}},
      {"every row complete", {Row("21", true, "200", "100"), Row("50", true, "190", "60.5")}, {}},
      {"second of two rows empty",
       {Row("21", true, "200", "100"), Row("50", false, "", "")},
       {"Mix 50 (row 2): no tank chosen, no start pressure, no end pressure"}},
      {"first row lacks its end, third its tank",
       {Row("21", true, "200", ""), Row("32", true, "200", "80"), Row("18/45", false, "210", "90")},
       {"Mix 21 (row 1): no end pressure", "Mix 18/45 (row 3): no tank chosen"}},
      {"readings that are not numbers",
       {Row("21", true, ".", "1.2.3")},
       {"Mix 21 (row 1): start pressure \".\" is not a number, end pressure \"1.2.3\" is not a number"}},
      {"a tank and no readings", {Row("21", true, "", "")}, {"Mix 21 (row 1): no start pressure, no end pressure"}},
      {"a stored tank since deleted from the list",
       {Row("32", false, "200", "100", "12x2")},
       {"Mix 32 (row 1): tank \"12x2\" is no longer in the tank list"}},
  };
  for (const Case& c : cases) EXPECT_EQ(IncompleteTankRows(c.rows), c.missing) << c.name;
}

}  // namespace
