// The UDDF document written straight to its file: the same bytes as the
// document in memory whichever way the head is settled (kept from the first
// dive, or rewritten when a later dive brings a new mix) and however many
// pieces the profile data takes; no file when nothing loads; a write that
// fails midway leaves the old document and no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "data/export/uddf.h"
#include "data/exports_dives.h"

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

// A dive of Count samples on Mix (oxygen fraction), Count large enough to
// take the document through many pieces of the writer.
TLoadedDive LongDive(int Count, float Mix) {
  std::vector<TDiveSeg> samples;
  for (int i = 0; i < Count; ++i)
    samples.push_back(Seg(5.0f + static_cast<float>(i % 400) * 0.07f, Mix, 0, static_cast<float>(150 + i % 7),
                          i % 300 > 200 ? 3.0f : 0.0f, i % 5));
  return MakeDive(samples);
}

struct Written {
  TUDDFFile File;
  std::vector<std::string> Files;      // Files after the call
  std::vector<std::string> AskedWith;  // what PathOf was given ("" entry when it was not asked)
};

Written WriteTo(const std::string& Folder, const std::string& Path, const MemoryDives& Dives,
                std::vector<std::string> Files) {
  Written w;
  w.AskedWith = {""};
  w.File = WriteUDDFFile(
      Folder,
      [&](const std::vector<std::string>& loaded) {
        w.AskedWith = loaded;
        return Path;
      },
      "Quorvanta Rodiriv manager", "3.13.0", "diver", Files, Dives.Loader(), kNow);
  w.Files = Files;
  return w;
}

std::vector<std::string> Listing(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files no larger than Bytes for as long as it lives; a write beyond fails
// (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved_;
    r.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, signal_);
  }

 private:
  rlimit saved_{};
  void (*signal_)(int) = nullptr;
};

}  // namespace

TEST(UddfFile, HoldsTheDocumentMadeInMemoryByteForByte) {
  struct Case {
    const char* Name;
    std::map<std::string, TLoadedDive> Dives;
    std::vector<std::string> Files;
  };
  const std::vector<Case> cases = {
      {"one dive", {{"/d/a_001.qxdive", GoldenDive()}}, {"/d/a_001.qxdive"}},
      {"dives on the gases of the first: the head is kept",
       {{"/d/a_001.qxdive", GoldenDive()}, {"/d/b_002.qxdive", GoldenDive()}},
       {"/d/a_001.qxdive", "/d/b_002.qxdive"}},
      {"a later dive brings a new mix: the head is rewritten",
       {{"/d/a_001.qxdive", GoldenDive()}, {"/d/b_002.qxdive", MakeDive({Seg(5, 0.32f, 0, 200)})}},
       {"/d/a_001.qxdive", "/d/b_002.qxdive"}},
      {"a document of many pieces, head kept",
       {{"/d/a_001.qxdive", LongDive(60000, 0.32f)}, {"/d/b_002.qxdive", LongDive(60000, 0.32f)}},
       {"/d/a_001.qxdive", "/d/b_002.qxdive"}},
      {"a document of many pieces, head rewritten",
       {{"/d/a_001.qxdive", LongDive(60000, 0.32f)}, {"/d/b_002.qxdive", LongDive(60000, 0.5f)}},
       {"/d/a_001.qxdive", "/d/b_002.qxdive"}},
      {"an unloadable dive between",
       {{"/d/a_001.qxdive", GoldenDive()}, {"/d/c_003.qxdive", MakeDive({Seg(5, 1.0f, 0, 200)})}},
       {"/d/a_001.qxdive", "/d/b_002.qxdive", "/d/c_003.qxdive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryDives m;
    m.Dives = c.Dives;
    std::vector<std::string> inMemory = c.Files;
    const std::string expected = Make_UDDF("Quorvanta Rodiriv manager", "3.13.0", "diver", inMemory, m.Loader(), kNow);
    ASSERT_FALSE(expected.empty());

    TempDir out;
    const Written w = WriteTo(out.Path(), out.Path() + "dives.uddf", m, c.Files);
    EXPECT_EQ(w.File.Error, "");
    EXPECT_EQ(w.File.Path, out.Path() + "dives.uddf");
    EXPECT_EQ(w.Files, inMemory);
    EXPECT_EQ(w.AskedWith, inMemory);  // the name is chosen from the dives that loaded
    EXPECT_TRUE(ReadText(w.File.Path) == expected) << "the file differs from the document in memory";
    EXPECT_EQ(Listing(out.Path()), std::vector<std::string>{"dives.uddf"});  // no temporary file left
  }
}

TEST(UddfFile, TheGoldenDocumentComesOutOfTheFile) {
  MemoryDives m;
  m.Dives["/data/00732215_042_04-Mar-2021.qxdive"] = GoldenDive();
  TempDir out;
  const Written w = WriteTo(out.Path(), out.Path() + "golden.uddf", m, {"/data/00732215_042_04-Mar-2021.qxdive"});
  EXPECT_EQ(ReadText(w.File.Path), ReadText(QV_EXPORT_FIXTURES "/small_dive.uddf"));
}

TEST(UddfFile, NothingLoadsNoFileAndNoQuestionForAName) {
  TempDir out;
  const Written w = WriteTo(out.Path(), out.Path() + "dives.uddf", MemoryDives{}, {"/d/a_001.qxdive"});
  EXPECT_EQ(w.File.Path, "");
  EXPECT_EQ(w.File.Error, "");
  EXPECT_TRUE(w.Files.empty());
  EXPECT_EQ(w.AskedWith, std::vector<std::string>{""});
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

TEST(UddfFile, AFailedWriteLeavesTheOldDocumentAndNoTemporaryFile) {
  struct Case {
    const char* Name;
    float SecondMix;
  };
  for (const Case& c : {Case{"head kept", 0.32f}, Case{"head rewritten", 0.5f}}) {
    SCOPED_TRACE(c.Name);
    MemoryDives m;
    m.Dives["/d/a_001.qxdive"] = LongDive(30000, 0.32f);
    m.Dives["/d/b_002.qxdive"] = LongDive(30000, c.SecondMix);
    TempDir out;
    const std::string path = out.Path() + "dives.uddf";
    fixtures::WriteFile(path, {'o', 'l', 'd'});
    Written w;
    {
      // The document runs to megabytes; writing stops after the first one.
      FileSizeLimit limit(1 << 20);
      w = WriteTo(out.Path(), path, m, {"/d/a_001.qxdive", "/d/b_002.qxdive"});
    }
    EXPECT_EQ(w.File.Path, "");
    EXPECT_NE(w.File.Error.find("File too large"), std::string::npos) << w.File.Error;
    EXPECT_EQ(w.Files.size(), 2u);  // both dives loaded; only the writing failed
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(Listing(out.Path()), std::vector<std::string>{"dives.uddf"});
  }
}

TEST(UddfFile, AMissingFolderIsAnErrorAfterTheDivesAreSorted) {
  MemoryDives m;
  m.Dives["/d/a_001.qxdive"] = GoldenDive();
  TempDir out;
  const std::string folder = out.Path() + "no/such/";
  const Written w = WriteTo(folder, folder + "dives.uddf", m, {"/d/a_001.qxdive", "/d/b_002.qxdive"});
  EXPECT_EQ(w.File.Path, "");
  EXPECT_NE(w.File.Error, "");
  EXPECT_EQ(w.Files, std::vector<std::string>{"/d/a_001.qxdive"});
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

TEST(UddfFile, ARewrittenDocumentKeepsItsMode) {
  MemoryDives m;
  m.Dives["/d/a_001.qxdive"] = GoldenDive();
  TempDir out;
  const std::string path = out.Path() + "dives.uddf";
  fixtures::WriteFile(path, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const Written w = WriteTo(out.Path(), path, m, {"/d/a_001.qxdive"});
  ASSERT_EQ(w.File.Path, path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}
