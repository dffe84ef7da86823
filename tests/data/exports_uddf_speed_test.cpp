// The UDDF writer's fast paths against the plain ones: numbers written
// straight into the buffer read as FormatFixed near every tie and at every
// length, dive times of any number of digits read as the one-decimal form,
// dives handed from the loading thread to the making thread come out in
// their order, each as it comes out alone, whatever their count, and notes
// files found from one listing of each folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/numformat.h"
#include "data/export/uddf.h"
#include "data/exports_dives.h"

using namespace exporttest;

namespace {

std::string Uddf(const MemoryDives& m, std::vector<std::string> files) {
  return Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", "diver", files, m.Loader(), kNow);
}

// The texts between Open and Close, in order.
std::vector<std::string> Between(const std::string& Text, const std::string& Open, const std::string& Close) {
  std::vector<std::string> out;
  for (auto p = Text.find(Open); p != std::string::npos; p = Text.find(Open, p)) {
    p += Open.size();
    const auto e = Text.find(Close, p);
    if (e == std::string::npos) break;
    out.push_back(Text.substr(p, e - p));
  }
  return out;
}

// The <dive> blocks of a document.
std::vector<std::string> DiveBlocks(const std::string& Doc) { return Between(Doc, "\t\t\t<dive id=", "\t\t\t</dive>\n"); }

}  // namespace

TEST(UddfSpeedNumbers, FastTextReadsAsFormatFixedNearTiesAndAtEveryLength) {
  // Values a given distance (in units of the last decimal) from a tie, with
  // whole parts of one to nine digits, both signs, every count of decimals
  // the fast writer takes. Near a tie it must either give FormatFixed's
  // text or leave the value to it, writing nothing.
  const double offsets[] = {0, 5e-7, -5e-7, 1e-6, -1e-6, 1.05e-6, -1.05e-6, 1.1e-6, -1.1e-6,
                            1.2e-6, -1.2e-6, 2e-6, -2e-6, 0.3, -0.3, 0.4999, -0.4999};
  const double wholes[] = {0, 1, 9, 10, 99, 100, 999, 1000, 12345, 999999, 1234567, 99999999, 999999998};
  for (int decimals = 0; decimals <= 6; ++decimals) {
    const double unit = std::pow(10.0, decimals);
    for (const double whole : wholes)
      for (const double offset : offsets)
        for (const double sign : {1.0, -1.0}) {
          const double v = sign * (whole + 0.5 + offset) / unit;
          SCOPED_TRACE(testing::Message() << v << " with " << decimals << " decimals");
          char buf[FixedFastRoom + 8];
          std::memset(buf, '#', sizeof buf);
          char* end = FormatFixedFast(buf, v, decimals);
          if (end) {
            EXPECT_EQ(std::string(static_cast<const char*>(buf), static_cast<const char*>(end)), FormatFixed(v, decimals));
          } else {
            EXPECT_EQ(std::string(buf, 4), "####");  // nothing written
          }
          std::string appended = "x";
          AppendFixed(appended, v, decimals);
          EXPECT_EQ(appended, "x" + FormatFixed(v, decimals));
        }
  }
}

TEST(UddfSpeedNumbers, ZeroSignsLimitsAndShortWholes) {
  struct Case {
    double Value;
    int Decimals;
  };
  const Case cases[] = {
      {-0.0, 2},   {-0.004, 2}, {-0.006, 2}, {0.004, 0}, {-0.4, 0},   {7.0, 0},     {7.0, 2},
      {9.996, 2},  {99.996, 2}, {-9.996, 2}, {1e9, 0},   {1e8, 1},    {99999999.9, 1},
      {NAN, 2},    {INFINITY, 1}, {-INFINITY, 1}, {3.04794416, 7}, {3.04794416, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value << " with " << c.Decimals << " decimals");
    std::string appended;
    AppendFixed(appended, c.Value, c.Decimals);
    EXPECT_EQ(appended, FormatFixed(c.Value, c.Decimals));
  }
}

TEST(UddfSpeedDocument, DiveTimesOfEveryLengthReadAsTheOneDecimalForm) {
  // 12,000 samples take whole-second dive times through one, two, three,
  // four and five digits; half-second samples go through the float form.
  for (const std::int32_t rate : {2, 4, 8, 40}) {
    SCOPED_TRACE(testing::Message() << "sample rate " << rate << " quarter seconds");
    std::vector<TDiveSeg> samples(12000, Seg(5.0f, 0.21f, 0, 200));
    TLoadedDive d = MakeDive(samples);
    d.SampleRate = rate;
    MemoryDives m;
    m.Dives["/d/a_001.qxdive"] = d;
    const std::vector<std::string> times = Between(Uddf(m, {"/d/a_001.qxdive"}), "<divetime>", "</divetime>");
    ASSERT_EQ(times.size(), d.Dive.Samples.size());  // the opening waypoint, every sample, the closing one
    for (std::size_t i = 0; i < times.size(); ++i)
      ASSERT_EQ(times[i], FormatFixed(static_cast<double>(i) * rate / 4.0, 1)) << "waypoint " << i;
  }
}

TEST(UddfSpeedDocument, DivesComeOutInOrderWhateverTheirCount) {
  // Every third dive does not load. Each dive (its own depth and id) must
  // come out as it does in a document of its own, in the order given, for
  // counts below, at and past the few dives the making thread waits for
  // and the ring of dives it takes them from.
  for (const int count : {1, 3, 4, 5, 8, 9, 12, 17, 40}) {
    SCOPED_TRACE(testing::Message() << count << " dives");
    MemoryDives m;
    std::vector<std::string> files, loaded;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      const std::string path = "/d/dive_" + std::to_string(i) + ".qxdive";
      files.push_back(path);
      if (i % 3 == 2) continue;
      std::vector<TDiveSeg> samples;
      for (int k = 0; k < 50 + i; ++k) samples.push_back(Seg(1.0f + static_cast<float>(i) + k * 0.01f, 0.21f, 0, 200));
      m.Dives[path] = MakeDive(samples);
      loaded.push_back(path);
      MemoryDives alone;
      alone.Dives[path] = m.Dives[path];
      const std::vector<std::string> block = DiveBlocks(Uddf(alone, {path}));
      ASSERT_EQ(block.size(), 1u);
      expected.push_back(block[0]);
    }
    std::vector<std::string> kept = files;
    const std::string doc = Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", "diver", kept, m.Loader(), kNow);
    EXPECT_EQ(kept, loaded);
    EXPECT_EQ(DiveBlocks(doc), expected);
  }
}

TEST(UddfSpeedDocument, NotesFilesAreFoundFromOneListingOfEachFolder) {
  // Dives without a description take their notes from a ".txt" beside the
  // dive file. The folders are listed once instead of asking for every
  // dive's notes; the document must say the same as before: notes exactly
  // for the dives that have a file, in two folders, one of them named with
  // a name that is not a dive file's.
  TempDir a, b;
  fixtures::WriteFile(a.Path() + "d_001.txt", {'o', 'n', 'e', '\r', '\n', 't', 'w', 'o'});
  fixtures::WriteFile(b.Path() + "d_003.txt", {'t', 'h', 'r', 'e', 'e'});
  fixtures::WriteFile(b.Path() + "d_004.TXT", {'n', 'o'});  // not the notes file's name
  std::filesystem::create_directory(a.Path() + "d_002.txt");  // a folder, not notes
  struct Case {
    std::string Path;
    std::vector<std::string> Paras;  // empty: no notes at all
  };
  const std::vector<Case> cases = {
      {a.Path() + "d_001.qxdive", {"one", "two"}},
      {a.Path() + "d_002.qxdive", {}},
      {b.Path() + "d_003.qxdive", {"three"}},
      {b.Path() + "d_004.qxdive", {}},
      {b.Path() + "d_005.qxdive", {}},
      {"/no/such/folder/d_006.qxdive", {}},
  };
  MemoryDives m;
  std::vector<std::string> files;
  for (const Case& c : cases) {
    m.Dives[c.Path] = MakeDive({Seg(5, 0.21f, 0, 200)});
    files.push_back(c.Path);
  }
  const std::vector<std::string> blocks = DiveBlocks(Uddf(m, files));
  ASSERT_EQ(blocks.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Path);
    const bool notes = blocks[i].find("<notes>") != std::string::npos;
    EXPECT_EQ(notes, !cases[i].Paras.empty());
    EXPECT_EQ(Between(blocks[i], "<para>", "</para>"), cases[i].Paras);
  }
}
