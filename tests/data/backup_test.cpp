// Backup archives and their import over real folders: what a backup holds,
// the round trip, archives of Info-ZIP, hostile archives, and the copy of
// the dive-planning application's folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"

namespace fs = std::filesystem;
using shelltest::ReadAll;
using shelltest::TempDir;
using shelltest::WriteAll;
using backuptest::RawZip;
using backuptest::Stored;
using backuptest::TRawEntry;
using backuptest::ZeroBomb;

namespace {

// Returns the file's modification time in whole seconds, which the tests compare with times set by
// SetMTime and with the two-second steps of zip times.
time_t MTime(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtime;
}

// Sets both the access time and the modification time to t with zero nanoseconds. AT_FDCWD
// resolves a relative path against the current folder, and flag 0 follows a symbolic link to its
// target.
void SetMTime(const std::string& p, time_t t) {
  const struct timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

// Lists the entry names from the central directory. If the archive does not open, the list is
// empty, so a comparison fails instead of crashing. The names are sorted, so expectations do not
// depend on the order of entries in the archive.
std::vector<std::string> ArchiveNames(const std::string& path) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
  zip_discard(z);
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file of a folder with its content.
std::map<std::string, std::string> FolderContent(const std::string& dir) {
  std::map<std::string, std::string> m;
  // Keys are paths relative to dir, so two snapshots of the same folder compare by name and
  // content. Symbolic links are counted too, so a link that an import creates shows up as a
  // change.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() || e.is_symlink()) m[fs::relative(e.path(), dir).string()] = ReadAll(e.path().string());
  return m;
}

// Returns unit repeated n times; n of zero or less gives an empty string.
std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Each test gets a new temporary folder holding a data folder to back up and an empty restored
// folder to import into.
class Backup : public ::testing::Test {
 protected:
  TempDir dir;
  std::string data = dir.path + "/divedata/";
  std::string other = dir.path + "/restored/";

  // The data folder holds two dives that the loader opens, a description for dive 001, the two
  // companions, three calibrations and PDE_data.ini. The calibration ab100 is older than ab124,
  // and PDE_data.ini must stay out of every backup.
  void SetUp() override {
    for (const auto& d : {data, other}) fs::create_directories(d);
    WriteAll(data + "00012345_001_01-Jan-2020.qxdive", backuptest::DiveBytes(1));
    WriteAll(data + "00012345_002_02-Jan-2020.qxdive", backuptest::DiveBytes(2));
    WriteAll(data + "00012345_001_01-Jan-2020.txt", "Reef wall");
    WriteAll(data + "Bookmarks.dat", Repeat("B", 72));
    WriteAll(data + "sn_map.ini", "[DEVICE_SN_MAP]\na=00012345\n");
    WriteAll(data + "00012345_ab123_o.calib", "o-calibration");
    WriteAll(data + "00012345_ab124_f.calib", "f-calibration");
    WriteAll(data + "00012345_ab100_f.calib", "older f-calibration");  // not the newest
    WriteAll(data + "PDE_data.ini", "not backed up");
    fs::create_directories(data + "sub.qxdive");  // a folder, not a dive
    // This fixed time is checked after the round trip, within zip's two-second step.
    SetMTime(data + "00012345_001_01-Jan-2020.qxdive", 1577880000);
  }
  // The newest f and o calibrations, which the tests pass to BackupFileList as the calibrations to
  // include.
  std::vector<std::string> Calibs() const { return {"00012345_ab124_f.calib", "00012345_ab123_o.calib"}; }
};

}  // namespace

// Of the three calibration names passed in, only the one that exists inside the data folder
// appears. The missing name and the name that climbs out with ".." are dropped, and ab123_o is
// left out even though it exists, because it is not named. The expected order is dives and
// descriptions, then the companions, then calibrations. The folder named like a dive is not
// listed, and neither is PDE_data.ini.
TEST_F(Backup, ListHoldsDivesDescriptionsCompanionsAndNewestCalibrations) {
  auto files = BackupFileList(data, {"00012345_ab124_f.calib", "missing_f.calib", "../outside_f.calib"});
  std::vector<std::string> names;
  for (const auto& f : files) {
    EXPECT_EQ(f.rfind(data, 0), 0u) << f;
    names.push_back(f.substr(data.size()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"00012345_001_01-Jan-2020.qxdive", "00012345_001_01-Jan-2020.txt",
                                             "00012345_002_02-Jan-2020.qxdive", "Bookmarks.dat", "sn_map.ini",
                                             "00012345_ab124_f.calib"}));
}

TEST_F(Backup, RoundTripGivesTheSameFilesByteForByte) {
  const std::string archive = dir.path + "/qxdlm_dives.zip";
  std::vector<std::size_t> steps;
  const auto r = WriteBackupArchive(archive, BackupFileList(data, Calibs()),
                                    [&](std::size_t done, std::size_t total) { steps.push_back(done * 100 / total); });
  ASSERT_TRUE(r.Ok) << r.Error;
  // Seven entries: two dives, one description, two companions and the two calibrations from
  // Calibs.
  EXPECT_EQ(r.Entries, 7u);
  EXPECT_EQ(ArchiveNames(archive),
            (std::vector<std::string>{"00012345_001_01-Jan-2020.qxdive", "00012345_001_01-Jan-2020.txt",
                                      "00012345_002_02-Jan-2020.qxdive", "00012345_ab123_o.calib",
                                      "00012345_ab124_f.calib", "Bookmarks.dat", "sn_map.ini"}));
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 100u);

  const auto in = ImportBackupArchive(archive, other);
  ASSERT_TRUE(in.Ok) << in.Error;
  // Five files are written to the target folder: the two dives, the description and the two
  // calibrations. The companions go only to the staging folder.
  EXPECT_EQ(in.FilesWritten, 5u);
  EXPECT_EQ(in.DiveFiles,
            (std::vector<std::string>{"00012345_001_01-Jan-2020.qxdive", "00012345_002_02-Jan-2020.qxdive"}));
  for (const char* name : {"00012345_001_01-Jan-2020.qxdive", "00012345_002_02-Jan-2020.qxdive",
                           "00012345_001_01-Jan-2020.txt", "00012345_ab123_o.calib", "00012345_ab124_f.calib"})
    EXPECT_EQ(ReadAll(other + name), ReadAll(data + name)) << name;
  // The companions are only unpacked, for the caller to merge.
  EXPECT_FALSE(shelltest::Exists(other + "Bookmarks.dat"));
  EXPECT_FALSE(shelltest::Exists(other + "sn_map.ini"));
  EXPECT_EQ(in.BookmarksFile, in.StagingFolder + "Bookmarks.dat");
  EXPECT_EQ(ReadAll(in.BookmarksFile), ReadAll(data + "Bookmarks.dat"));
  EXPECT_EQ(ReadAll(in.SNMapFile), ReadAll(data + "sn_map.ini"));
  // Zip times are two-second steps.
  EXPECT_NEAR(static_cast<double>(MTime(other + "00012345_001_01-Jan-2020.qxdive")), 1577880000.0, 2.0);
}

// After dive 002 is removed, the next backup holds four entries: dive 001, its description,
// Bookmarks.dat and sn_map.ini.
TEST_F(Backup, ReplacedArchiveHoldsNoDeletedDiveAndFailedBackupKeepsTheOld) {
  const std::string archive = dir.path + "/qxdlm_dives.zip";
  ASSERT_TRUE(WriteBackupArchive(archive, BackupFileList(data, {})).Ok);
  fs::remove(data + "00012345_002_02-Jan-2020.qxdive");
  ASSERT_TRUE(WriteBackupArchive(archive, BackupFileList(data, {})).Ok);
  const auto names = ArchiveNames(archive);
  EXPECT_EQ(std::count(names.begin(), names.end(), "00012345_002_02-Jan-2020.qxdive"), 0);
  EXPECT_EQ(names.size(), 4u);

  const std::string before = ReadAll(archive);
  // A listed file that does not exist makes the whole backup fail. The error names that file, and
  // the existing archive keeps its earlier bytes.
  const auto r = WriteBackupArchive(archive, {data + "00012345_001_01-Jan-2020.qxdive", data + "vanished.qxdive"});
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("vanished.qxdive"), std::string::npos) << r.Error;
  EXPECT_EQ(ReadAll(archive), before);
  // No temporary file is left beside the archive.
  std::size_t entries = 0;
  // dir.path holds the archive and the two folders, so one regular file means no temporary archive
  // is left beside it.
  for (const auto& e : fs::directory_iterator(dir.path)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(Backup, PathsWithBlanksAndShellCharactersAreOnlyNames) {
  // If any part of these paths reached a shell, the embedded touch commands would create PWNED
  // files in the current folder. The test checks afterwards that none of them exist.
  const std::string odd = dir.path + "/Jo Smith \"$(touch PWNED)\" `touch PWNED2`;/";
  fs::create_directories(odd);
  fs::copy(data, odd, fs::copy_options::recursive);
  const std::string archive = odd + "my backup $(touch PWNED3).zip";
  const auto r = WriteBackupArchive(archive, BackupFileList(odd, {}));
  ASSERT_TRUE(r.Ok) << r.Error;
  const auto in = ImportBackupArchive(archive, other);
  ASSERT_TRUE(in.Ok) << in.Error;
  EXPECT_EQ(ReadAll(other + "00012345_001_01-Jan-2020.txt"), "Reef wall");
  for (const char* p : {"PWNED", "PWNED2", "PWNED3"}) EXPECT_FALSE(shelltest::Exists(p)) << p;
}

// An empty folder gives an empty file list. The archive still writes with zero entries and imports
// without error, writing zero files.
TEST_F(Backup, EmptyFolderGivesAValidEmptyArchive) {
  TempDir empty;
  const std::string archive = dir.path + "/empty.zip";
  const auto r = WriteBackupArchive(archive, BackupFileList(empty.path + "/", {}));
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Entries, 0u);
  const auto in = ImportBackupArchive(archive, other);
  EXPECT_TRUE(in.Ok) << in.Error;
  EXPECT_EQ(in.FilesWritten, 0u);
}

TEST_F(Backup, OurArchivePassesInfoZipTest) {
  // The test is skipped when unzip cannot be run. "unzip -tq" checks every entry's data, and exit
  // status 0 means it found no error.
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  const std::string archive = dir.path + "/qxdlm_dives.zip";
  ASSERT_TRUE(WriteBackupArchive(archive, BackupFileList(data, Calibs())).Ok);
  const std::string cmd = "unzip -tq '" + archive + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Backup, InfoZipArchiveImportsByBaseName) {
  // The fixture's dive 002 replaces this older copy. Its "export/" folder is not created: each
  // entry lands by base name, so the folder ends up with exactly three files.
  WriteAll(other + "00012345_002_02-Jan-2020.qxdive", "an older copy");
  const auto in = ImportBackupArchive(QV_BACKUP_FIXTURES "/infozip.zip", other);
  ASSERT_TRUE(in.Ok) << in.Error;
  EXPECT_EQ(in.FilesWritten, 3u);
  // The fixture's dives are backuptest::DiveBytes(1) and (2), zipped by
  // Info-ZIP under the folder "export/".
  const auto content = FolderContent(other);
  EXPECT_EQ(content, (std::map<std::string, std::string>{
                         {"00012345_001_01-Jan-2020.qxdive", backuptest::DiveBytes(1)},
                         {"00012345_002_02-Jan-2020.qxdive", backuptest::DiveBytes(2)},
                         {"00012345_001_01-Jan-2020.txt", "Reef wall, good visibility\n"}}));
}

namespace {

struct THostileCase {
  const char* Label;
  // The function receives the test's temporary folder, so the absolute-path and symlink cases can
  // point inside it.
  std::function<std::string(const std::string& dir)> Archive;  // archive bytes
  const char* Message;                                          // part of the error text
};

}  // namespace

TEST_F(Backup, HostileArchivesAreRefusedAndChangeNothing) {
  const std::string dive = "00012345_001_01-Jan-2020.qxdive";
  // Each hostile entry sits beside a valid dive entry. The dive must still not replace "existing
  // dive", so the refusal has to come before any file reaches the data folder. The mode 0120777
  // marks the entry as a symbolic link.
  const std::vector<THostileCase> cases = {
      {"parent step", [&](const std::string&) { return RawZip({Stored(dive, "new"), Stored("../evil.txt", "x")}); },
       "points outside"},
      {"absolute path",
       [&](const std::string& d) { return RawZip({Stored(dive, "new"), Stored(d + "/abs.txt", "x")}); },
       "absolute path"},
      {"symlink entry",
       [&](const std::string& d) { return RawZip({Stored(dive, "new"), Stored("link.txt", d + "/target", 0120777)}); },
       "symbolic link"},
      {"1 GB bomb", [&](const std::string&) { return RawZip({Stored(dive, "new"), ZeroBomb("bomb.txt", 1ull << 30)}); },
       "more than 256 MB"},
      {"truncated archive",
       [&](const std::string&) {
         const std::string whole = RawZip({Stored(dive, Repeat("new", 100)), Stored("b.txt", Repeat("x", 500))});
         // Half of the bytes drops the central directory at the end of the archive, so the archive
         // cannot be opened.
         return whole.substr(0, whole.size() / 2);
       },
       "not a readable zip archive"},
      {"not a zip file", [&](const std::string&) { return std::string("PK? no, just text\n"); },
       "not a readable zip archive"},
      {"one name twice", [&](const std::string&) { return RawZip({Stored(dive, "new"), Stored(dive, "newer")}); },
       "two entries"},
  };
  // Each case gets its own folder. The snapshot covers the data folder and the archive, so a stray
  // file anywhere in the box fails the comparison. The result lives in an inner block, so the
  // comparison runs after the result has been destroyed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir box;  // the data folder sits in box, next to what an entry might reach
    const std::string folder = box.path + "/data/";
    fs::create_directories(folder);
    WriteAll(folder + dive, "existing dive");
    const std::string archive = box.path + "/in.zip";
    WriteAll(archive, c.Archive(box.path));
    const auto before = FolderContent(box.path);

    {
      const auto r = ImportBackupArchive(archive, folder);
      EXPECT_FALSE(r.Ok);
      EXPECT_NE(r.Error.find(c.Message), std::string::npos) << r.Error;
    }
    EXPECT_EQ(ReadAll(folder + dive), "existing dive");
    EXPECT_EQ(FolderContent(box.path), before) << "the staging folder went with the result";
    EXPECT_FALSE(shelltest::Exists(box.path + "/evil.txt"));
    EXPECT_FALSE(shelltest::Exists(box.path + "/abs.txt"));
  }
}

// The entry unpacks to 8 MB of zeros but declares 100 bytes. With EntryCap lowered to 1 MB, the
// import must stop. The restored folder must stay empty, and no folder starting with ".qximport."
// may remain.
TEST_F(Backup, ArchiveLyingAboutItsSizeIsCutAtTheCap) {
  TRawEntry liar = ZeroBomb("liar.txt", 8u << 20);
  liar.UnpackedSize = 100;  // declares a small file
  const std::string archive = dir.path + "/liar.zip";
  WriteAll(archive, RawZip({liar}));
  TImportLimits limits;
  limits.EntryCap = 1u << 20;
  {
    const auto r = ImportBackupArchive(archive, other, limits);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.empty());
  }
  EXPECT_TRUE(FolderContent(other).empty());
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_NE(e.path().filename().string().rfind(".qximport.", 0), 0u) << "no staging folder left";
}

TEST(PlannerFolder, FirstQuorvantaAfterHomeBecomesTessaline) {
  struct {
    std::string Data, Home, Want;
  } cases[] = {
      {"/home/jo/.quorvanta/divedata/", "/home/jo", "/home/jo/.tessaline/divedata/"},
      {"/home/jo/.QuorVanta/divedata/", "/home/jo", "/home/jo/.tessaline/divedata/"},
      {"/home/quorvanta/.quorvanta/divedata/", "/home/quorvanta", "/home/quorvanta/.tessaline/divedata/"},
      {"/srv/quorvanta/x/", "/home/jo", "/srv/tessaline/x/"},
      {"/data/dives/", "/home/jo", "/data/dives/"},
  };
  // Worked cases show the rule. The first component named quorvanta after the home folder, matched
  // without regard to case, becomes lowercase tessaline, so /home/quorvanta keeps its own name. A
  // path outside home has its first such component replaced, as in /srv. A path without one comes
  // back unchanged.
  for (const auto& c : cases) EXPECT_EQ(PlannerDataFolder(c.Data, c.Home), c.Want) << c.Data;
}

// Planner dives are copied under the .qxdive extension only when no dive of that name exists. The
// twin 001 keeps DiveBytes(1), and the call returns 1 for the one new dive. Progress runs from 0
// of 2 to 2 of 2, counting both planner dives. The description is replaced by the planner's text,
// the calibration is copied with its time kept, and other.dat is ignored. A second run finds
// nothing new and returns 0.
TEST_F(Backup, PlannerImportAddsNewDivesOnlyAndKeepsTimes) {
  const std::string planner = dir.path + "/planner/";
  fs::create_directories(planner);
  WriteAll(planner + "00012345_001_01-Jan-2020.kjdive", "planner twin");  // twin exists: left alone
  WriteAll(planner + "00012345_009_09-Jan-2020.kjdive", "planner dive");
  WriteAll(planner + "00012345_001_01-Jan-2020.txt", "planner text");
  WriteAll(planner + "00012345_zz999_o.calib", "planner calib");
  WriteAll(planner + "other.dat", "ignored");
  SetMTime(planner + "00012345_009_09-Jan-2020.kjdive", 1500000000);
  SetMTime(planner + "00012345_zz999_o.calib", 1500000100);

  std::vector<std::pair<std::size_t, std::size_t>> steps;
  const auto n = ImportPlannerFolder(planner, data, [&](std::size_t d, std::size_t t) { steps.emplace_back(d, t); });
  EXPECT_EQ(n, 1);
  EXPECT_EQ(steps.front(), (std::pair<std::size_t, std::size_t>{0, 2}));
  EXPECT_EQ(steps.back(), (std::pair<std::size_t, std::size_t>{2, 2}));
  EXPECT_EQ(ReadAll(data + "00012345_001_01-Jan-2020.qxdive"), backuptest::DiveBytes(1));
  EXPECT_EQ(ReadAll(data + "00012345_009_09-Jan-2020.qxdive"), "planner dive");
  EXPECT_EQ(MTime(data + "00012345_009_09-Jan-2020.qxdive"), 1500000000);
  EXPECT_EQ(ReadAll(data + "00012345_001_01-Jan-2020.txt"), "planner text");
  EXPECT_EQ(MTime(data + "00012345_zz999_o.calib"), 1500000100);
  EXPECT_FALSE(shelltest::Exists(data + "other.dat"));

  // Again: nothing new.
  EXPECT_EQ(ImportPlannerFolder(planner, data), 0);
}
