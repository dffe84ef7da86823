// The survey's coded answers, built field by field, and its defaults text.
#include <gtest/gtest.h>

#include "core/shell_testdir.h"
#include "online/dan/pdedata.h"
#include "online/dan/surveyfields.h"

namespace {

// Pins the coded answer strings that SurveyZDD and SurveyZSR build from a TSurveyAnswers, the
// comma text used for per-group defaults, and what SaveSurveyDefaults and SaveSurveyAnswers leave
// in PDE_data.ini. AllFirst gives a baseline where every group is on its first item, except the
// circuit passed in and the symptoms, treatment and flight groups. It sets those three to the
// values the window test shows the form presetting, so each case changes only what it tests.
TSurveyAnswers AllFirst(int circuit) {
  TSurveyAnswers a;
  a.Chosen.fill(0);
  a.Chosen[sgCircuit] = circuit;
  a.Chosen[sgSymptoms] = 1;       // "No"
  a.Chosen[sgDCSTreatment] = 1;   // "No"
  a.Chosen[sgFlightMode] = 5;     // "No change"
  return a;
}

}  // namespace

TEST(DanSurveyFields, CodedAnswers) {
  struct Case {
    const char* name;
    TSurveyAnswers answers;
    const char* zdd;
    const char* zsr;
  };
  std::vector<Case> cases;
  {
    TSurveyAnswers a = AllFirst(2);  // "Surface"
    a.Medications = {"a", "b"};
    a.Visibility = "12 m";
    cases.push_back({"surface, two medications", a, "1|1|1|1|F07|F08|1|3|2|F12|F13|",
                     "1||1|a^b|12||1|1|1|1|2|6||||||2|||"});
  }
  {
    TSurveyAnswers a = AllFirst(0);  // "Open"
    a.Chosen[sgPlatform] = 3;        // charter boat: F06
    a.Chosen[sgEnviro] = 4;          // pool: F05
    a.Chosen[sgWorkload] = 2;
    a.Chosen[sgComfort] = 1;
    cases.push_back({"open circuit, platform and site in their own fields", a, "1|1|5|4|F07|F08|1|1|1|F12|F13|",
                     "1||1||||2|3|1|1|2|6||||||2|||"});
  }
  {
    // Free text that looks like codes or holds bars stays in its own field.
    TSurveyAnswers a = AllFirst(1);
    a.Chosen[sgSymptoms] = 0;
    a.Chosen[sgDCSTreatment] = 0;
    a.Chosen[sgFlightMode] = 0;
    a.Medications = {"F07 daily", "x|y"};
    a.Treatment = {"pain F15", "left arm"};
    a.TimeFromDive = "4 h";
    a.HoursAtAltitude = "2";
    a.CabinAltitude = "8,000 ft";
    // This is expected in ZSR as "Chamber 3  North": the outer spaces are trimmed and the bar is
    // dropped, leaving both inner spaces. Likewise "x|y" becomes "xy", "4 h" becomes 4, "8,000 ft"
    // becomes 8000 and "2x" becomes 2.
    a.Facility = "  Chamber 3 | North ";
    a.Treatments = "2x";
    cases.push_back({"symptoms treated, flown", a, "1|1|1|1|F07|F08|1|2|1|F12|F13|",
                     "1||1|F07 daily^xy|||1|1|1|1|1|1|pain F15^left arm|4||2|8000|1|Chamber 3  North|2|"});
  }
  {
    // A default-built TSurveyAnswers gives 0 where the other cases carry codes, yet ZDD's ninth
    // field is still 1.
    TSurveyAnswers a;  // nothing chosen
    cases.push_back({"nothing chosen", a, "0|0|0|0|F07|F08|0|0|1|F12|F13|", "0||0||||0|0|0|0|0|0||||||0|||"});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(SurveyZDD(c.answers), c.zdd) << c.name;
    EXPECT_EQ(SurveyZSR(c.answers), c.zsr) << c.name;
  }
}

TEST(DanSurveyFields, DefaultsText) {
  std::array<int, SurveyGroupCount> chosen;
  chosen.fill(-1);
  chosen[0] = 0;
  chosen[1] = 1;
  chosen[14] = 5;
  // Every one of the SurveyGroupCount entries is written with a trailing comma, and an unchosen
  // group is written as -1.
  EXPECT_EQ(SurveyDefaultsText(chosen), "0,1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,5,");
  struct Case {
    const char* text;
    int set;
    std::array<int, 3> first;  // groups 0..2 after loading
  } cases[] = {
      {"2,1,0,", 3, {2, 1, 0}},
      {"2,x,0,", 1, {2, 7, 7}},  // stops at the entry that is no number
      {"", 0, {7, 7, 7}},
      {"-1,3", 2, {-1, 3, 7}},
  };
  for (const auto& c : cases) {
    std::array<int, SurveyGroupCount> got;
    // 7 marks entries the parse leaves alone. "-1,3" still sets two entries although it has no
    // trailing comma, and the empty text sets none.
    got.fill(7);
    EXPECT_EQ(ParseSurveyDefaults(c.text, got), c.set) << c.text;
    EXPECT_EQ((std::array<int, 3>{got[0], got[1], got[2]}), c.first) << c.text;
  }
}

TEST(DanSurveyFields, WritesToTheStore) {
  shelltest::TempDir dir;
  const std::string folder = dir.path + "/";
  shelltest::WriteAll(folder + "PDE_data.ini", "[00054321_001]\nstate=1\ndate=3\n");
  std::array<int, SurveyGroupCount> chosen;
  chosen.fill(0);
  // The false passed here is stored as elevation_dimension=0. Saving the answers moves the dive
  // from state 1 to 2 and its date from 3 to today's day number.
  ASSERT_TRUE(SaveSurveyDefaults(folder, chosen, 1500, false));
  ASSERT_TRUE(SaveSurveyAnswers(folder, "00054321_001", "Z|", "S|"));
  EXPECT_EQ(shelltest::ReadAll(folder + "PDE_data.ini"),
            "[00054321_001]\nstate=2\ndate=" + std::to_string(TodayDayNumber()) +
                "\nZDD=Z|\nZSR=S|\n\n[Details]\ndefaults=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\nelevation=1500\n"
                "elevation_dimension=0\n");
  std::vector<std::string> ready;
  // Only the return value is checked here, not the keys collected.
  EXPECT_TRUE(PDE_DivesToSubmit(ready, folder));
}
