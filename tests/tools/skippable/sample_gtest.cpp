// A GoogleTest program with a case that runs, a case that cannot run here,
// and a table of two rows one of which cannot run here.
#include <gtest/gtest.h>

#include <string>

#ifndef SAMPLE_SUITE
#define SAMPLE_SUITE Sample
#define SAMPLE_ROWS SampleRows
#endif

namespace {

TEST(SAMPLE_SUITE, Runs) { EXPECT_TRUE(true); }

TEST(SAMPLE_SUITE, CannotRun) { GTEST_SKIP() << "this case cannot run here"; }

struct TRow {
  const char* name;
  bool here;
};
const TRow kRows[] = {{"Here", true}, {"NotHere", false}};

class SAMPLE_ROWS : public testing::TestWithParam<TRow> {};

TEST_P(SAMPLE_ROWS, Run) {
  if (!GetParam().here) GTEST_SKIP() << "this row cannot run here";
  EXPECT_TRUE(GetParam().here);
}

INSTANTIATE_TEST_SUITE_P(Rows, SAMPLE_ROWS, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
