// The packing pass with its writer on a second thread: many files across
// several commit groups, a writer that fails midway (the disk fills up), a
// stop between files, and a file replaced meanwhile by one of the same size
// and modification time. In every case each file is either exactly as it
// was or exactly its small form, and no temporary file is left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "core/shell_testdir.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "data/packing.h"

namespace {

using fixtures::Bytes;

class PackingPass : public ::testing::Test {
 protected:
  shelltest::TempDir dir;
  std::vector<std::string> paths;
  std::vector<Bytes> larges;

  // Count large forms of different dives (so no two files are alike).
  void PutLargeForms(int Count) {
    for (int n = 0; n < Count; ++n) {
      fixtures::X1Dive d;
      for (int i = 0; i < 30 + n; ++i)
        d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(40 * i + n), static_cast<std::int16_t>(200 + n)));
      larges.push_back(fixtures::X1LargeForm(d));
      char name[64];
      std::snprintf(name, sizeof name, "00012345_%03d_01-Jan-2020.qxdive", n + 1);
      paths.push_back(dir / name);
      fixtures::WriteFile(paths.back(), larges.back());
    }
  }
  Bytes Read(std::size_t i) const {
    const std::string s = shelltest::ReadAll(paths[i]);
    return Bytes(s.begin(), s.end());
  }
  // How many files are packed; fails when a file is neither its large form
  // nor exactly that form's small form.
  int CountPacked() const {
    int packed = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Bytes now = Read(i);
      if (now == larges[i]) continue;
      EXPECT_EQ(now, fixtures::PackSmall(larges[i])) << paths[i];
      ++packed;
    }
    return packed;
  }
};

}  // namespace

TEST_F(PackingPass, ManyFilesAcrossSeveralGroupsArePackedAndKeepTheirMode) {
  PutLargeForms(150);
  const std::string packedAlready = dir / "00012345_900_01-Jan-2020.qxdive";
  fixtures::WriteFile(packedAlready, fixtures::PackSmall(larges[0]));
  ::chmod(paths[7].c_str(), 0600);

  const auto r = RunPackingPass(dir.path, 0, {});
  EXPECT_TRUE(r.Ran);
  EXPECT_EQ(r.Packed, 150);
  EXPECT_EQ(r.Left, 0);
  EXPECT_FALSE(r.WriteFailed);
  EXPECT_EQ(CountPacked(), 150);
  EXPECT_EQ(shelltest::Mode(paths[7]), 0600u);
  EXPECT_EQ(shelltest::CountEntries(dir.path), 151);  // no temporary file left
  std::int32_t now = 0;
  ASSERT_TRUE(FolderFingerprint(dir.path, now));
  ASSERT_TRUE(r.NewFingerprint);
  EXPECT_EQ(*r.NewFingerprint, now);
  EXPECT_FALSE(RunPackingPass(dir.path, now, {}).Ran);
}

TEST_F(PackingPass, AWriterThatFailsMidwayLeavesEveryFileWholeAndStoresNoFingerprint) {
  PutLargeForms(40);
  // From the tenth file on, every write beyond the first byte fails, as on
  // a full disk. The rest of the pass goes on.
  std::optional<shelltest::FileSizeLimit> full;
  int packs = 0;
  TPackingPassHooks hooks;
  hooks.Pack = [&](TMemoryStream& s) {
    if (++packs == 10) full.emplace(1);
    return LargeToSmall(s);
  };
  const auto r = RunPackingPass(dir.path, 0, hooks);
  full.reset();
  EXPECT_TRUE(r.Ran);
  EXPECT_FALSE(r.Terminated);
  EXPECT_TRUE(r.WriteFailed);
  EXPECT_FALSE(r.NewFingerprint);  // the next start tries again
  const int packed = CountPacked();
  EXPECT_EQ(packed, r.Packed);
  EXPECT_LE(packed, 9);
  EXPECT_EQ(r.Left, 40 - packed);
  EXPECT_EQ(shelltest::CountEntries(dir.path), 40);

  // The next pass packs what was left and stores its fingerprint.
  const auto again = RunPackingPass(dir.path, 0, {});
  EXPECT_EQ(again.Packed, 40 - packed);
  EXPECT_FALSE(again.WriteFailed);
  EXPECT_TRUE(again.NewFingerprint);
  EXPECT_EQ(CountPacked(), 40);
}

TEST_F(PackingPass, AStopBetweenFilesCommitsWhatWasPackedAndTouchesNothingElse) {
  PutLargeForms(30);
  int packs = 0;
  TPackingPassHooks hooks;
  hooks.Pack = [&](TMemoryStream& s) {
    ++packs;
    return LargeToSmall(s);
  };
  hooks.Terminated = [&] { return packs == 12; };
  const auto r = RunPackingPass(dir.path, 0, hooks);
  EXPECT_TRUE(r.Terminated);
  EXPECT_FALSE(r.NewFingerprint);
  EXPECT_EQ(packs, 12);
  EXPECT_EQ(r.Packed, 12);
  EXPECT_EQ(CountPacked(), 12);
  EXPECT_EQ(shelltest::CountEntries(dir.path), 30);
}

TEST_F(PackingPass, AFileReplacedMeanwhileIsLeftEvenWithTheSameSizeAndTime) {
  PutLargeForms(3);
  struct stat before {};
  ASSERT_EQ(::stat(paths[1].c_str(), &before), 0);
  // While the second file is packed, another writer saves it anew through
  // a file of its own: same size, and the modification time set back.
  Bytes edited = larges[1];
  edited[3] ^= 0x20;
  TPackingPassHooks hooks;
  hooks.Pack = [&](TMemoryStream& s) {
    if (s == larges[1]) {
      const std::string other = paths[1] + ".new";
      fixtures::WriteFile(other, edited);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ::utimensat(AT_FDCWD, other.c_str(), times, 0);
      ::rename(other.c_str(), paths[1].c_str());
    }
    return LargeToSmall(s);
  };
  const auto r = RunPackingPass(dir.path, 0, hooks);
  EXPECT_EQ(r.Packed, 2);
  EXPECT_EQ(r.Left, 1);
  EXPECT_FALSE(r.WriteFailed);  // left on purpose, not a failure
  EXPECT_EQ(Read(1), edited);
  EXPECT_EQ(Read(0), fixtures::PackSmall(larges[0]));
  EXPECT_EQ(Read(2), fixtures::PackSmall(larges[2]));
  EXPECT_EQ(shelltest::CountEntries(dir.path), 3);
}
