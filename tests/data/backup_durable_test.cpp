// Backups that reach the disk and import back: the archive flushed before it
// takes its name and its folder after; a collection of 50,000 dives through
// its own backup and back; the room an import keeps on a nearly full disk,
// in proportion to it; and every stored form of a dive kept by the import,
// also one the loader cannot show.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"
#include "data/divedata.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"

namespace fs = std::filesystem;
using backuptest::DiveBytes;
using backuptest::MakeArchive;
using backuptest::Named;
using backuptest::TEntries;
using shelltest::Exists;
using shelltest::ReadAll;
using shelltest::TempDir;
using shelltest::WriteAll;

namespace {

zip_int64_t ArchiveEntries(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return -1;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  zip_discard(z);
  return n;
}

// Dive N of a large collection: serials of a thousand dives each.
std::string DiveName(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08d_%03d_01-Jan-2020.qxdive", 10000000 + n / 1000, n % 1000 + 1);
  return buf;
}

std::string Text(const fixtures::Bytes& b) { return std::string(b.begin(), b.end()); }

// ---- The backup's flushes ------------------------------------------------------

// Records each flush with what the archive's name held at that moment, and
// flushes for real (or fails the file's flush with FailFile).
class TRecordingFlush : public TBackupFlush {
 public:
  explicit TRecordingFlush(std::string Archive) : archive_(std::move(Archive)) {}
  struct TStep {
    std::string What;           // "file <path>" or "folder <path>"
    std::string UnderTheName;   // the archive's name then: its content, or "<none>"
    std::uint64_t FlushedSize;  // the file's size when it was flushed
    unsigned FlushedMode;       // and its mode
  };
  std::vector<TStep> Steps;
  int FailFile = 0;

  int FlushFile(int Fd, const std::string& Path) override {
    struct stat st {};
    ::fstat(Fd, &st);
    Steps.push_back({"file " + Path, Now(), static_cast<std::uint64_t>(st.st_size),
                     static_cast<unsigned>(st.st_mode & 07777)});
    return FailFile ? FailFile : TBackupFlush::FlushFile(Fd, Path);
  }
  int FlushFolder(const std::string& Folder) override {
    Steps.push_back({"folder " + Folder, Now(), 0, 0});
    return TBackupFlush::FlushFolder(Folder);
  }

 private:
  std::string Now() const { return Exists(archive_) ? ReadAll(archive_) : "<none>"; }
  std::string archive_;
};

struct TFlushCase {
  const char* Label;
  int Dives;            // files in the backup (0: an empty collection)
  bool OwnWorkFolder;   // built in a backup folder other than the archive's
  bool OldArchive;      // an earlier backup is replaced
};

TEST(BackupFlush, TheArchiveIsFlushedBeforeItTakesItsNameAndItsFolderAfter) {
  const std::vector<TFlushCase> cases = {
      {"a new backup", 3, false, false},
      {"a backup replacing an earlier one", 3, false, true},
      {"built in the backup folder, saved elsewhere", 3, true, true},
      {"an empty collection", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    const std::string data = dir.path + "/divedata/", saved = dir.path + "/saved/",
                      work = c.OwnWorkFolder ? dir.path + "/Viruvodo/" : saved;
    for (const auto& d : {data, saved, work}) fs::create_directories(d);
    for (int n = 0; n < c.Dives; ++n) WriteAll(data + DiveName(n), DiveBytes(n));
    const std::string archive = saved + "qxdlm_dives.zip";
    const std::string old = "the earlier backup";
    if (c.OldArchive) WriteAll(archive, old);

    TRecordingFlush flush(archive);
    const auto r = WriteBackupArchive(archive, BackupFileList(data, {}), nullptr,
                                      c.OwnWorkFolder ? work : std::string(), &flush);
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(flush.Steps.size(), 2u);
    const std::string made = ReadAll(archive);
    EXPECT_EQ(ArchiveEntries(archive), c.Dives);
    // First the finished archive, still under its temporary name, whole and
    // private.
    EXPECT_EQ(flush.Steps[0].What.rfind("file " + work + BackupTempPrefix, 0), 0u) << flush.Steps[0].What;
    EXPECT_EQ(flush.Steps[0].UnderTheName, c.OldArchive ? old : "<none>") << "flushed before the rename";
    EXPECT_EQ(flush.Steps[0].FlushedSize, made.size()) << "the whole archive is flushed";
    EXPECT_EQ(flush.Steps[0].FlushedMode, 0600u);
    // Then the folder that holds the new name.
    EXPECT_EQ(flush.Steps[1].What, "folder " + saved);
    EXPECT_EQ(flush.Steps[1].UnderTheName, made) << "the folder is flushed after the rename";
    EXPECT_TRUE(Named(work, BackupTempPrefix).empty());
  }
}

TEST(BackupFlush, AnArchiveThatCannotBeFlushedKeepsTheEarlierBackup) {
  TempDir dir;
  const std::string data = dir.path + "/divedata/", backups = dir.path + "/Viruvodo/";
  fs::create_directories(data);
  fs::create_directories(backups);
  for (int n = 0; n < 3; ++n) WriteAll(data + DiveName(n), DiveBytes(n));
  const std::string archive = backups + "qxdlm_dives.zip";
  WriteAll(archive, "the earlier backup");
  TRecordingFlush flush(archive);
  flush.FailFile = EIO;
  const auto r = WriteBackupArchive(archive, BackupFileList(data, {}), nullptr, backups, &flush);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find(std::strerror(EIO)), std::string::npos) << r.Error;
  ASSERT_EQ(flush.Steps.size(), 1u) << "nothing is renamed after a failed flush";
  EXPECT_EQ(ReadAll(archive), "the earlier backup");
  EXPECT_TRUE(Named(backups, BackupTempPrefix).empty());
}

// ---- A large collection through its own backup and back ---------------------------

// A folder for a large collection: a tmpfs mounted for the test when that
// can be done (the disk's own removal of 100,000 small files can take
// minutes), else a folder on the disk.
struct TCollectionFolder {
  TempDir box;
  std::string path = box.path + "/fs";
  bool mounted = false;
  TCollectionFolder() {
    fs::create_directories(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1g") == 0;
  }
  ~TCollectionFolder() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(BackupRoundTrip, FiftyThousandDivesImportBackWhole) {
  constexpr int Dives = 50000;
  TCollectionFolder root;
  const std::string data = root.path + "/divedata/", restored = root.path + "/restored/",
                    backups = root.path + "/Viruvodo/", pool = root.path + "/pool/";
  for (const auto& d : {data, restored, backups, pool}) fs::create_directories(d);
  // Real dive files the loader opens, small ones; their contents repeat, so
  // the data folder's names are links to a few files.
  std::vector<std::string> dives, notes;
  for (int i = 0; i < 64; ++i) {
    dives.push_back(DiveBytes(i, 4));
    WriteAll(pool + "dive" + std::to_string(i), dives.back());
    notes.push_back("Dive " + std::to_string(i) + ": reef, good visibility");
    WriteAll(pool + "note" + std::to_string(i), notes.back());
  }
  std::map<std::string, std::string> want;
  for (int n = 0; n < Dives; ++n) {
    const auto k = static_cast<std::size_t>(n) % dives.size();
    want[DiveName(n)] = dives[k];
    ASSERT_EQ(::link((pool + "dive" + std::to_string(k)).c_str(), (data + DiveName(n)).c_str()), 0);
    if (n % 5 == 0) {
      const std::string note = DiveName(n).substr(0, 24) + ".txt";
      want[note] = notes[k];
      ASSERT_EQ(::link((pool + "note" + std::to_string(k)).c_str(), (data + note).c_str()), 0);
    }
  }
  WriteAll(data + "Bookmarks.dat", std::string(68, 'B'));
  WriteAll(data + "sn_map.ini", "[DEVICE_SN_MAP]\na=10000000\n");

  const std::string archive = backups + "qxdlm_dives.zip";
  const auto files = BackupFileList(data, {});
  ASSERT_EQ(files.size(), want.size() + 2);
  const auto made = WriteBackupArchive(archive, files, nullptr, backups);
  ASSERT_TRUE(made.Ok) << made.Error;
  ASSERT_EQ(ArchiveEntries(archive), static_cast<zip_int64_t>(want.size() + 2));

  {
    const auto in = ImportBackupArchive(archive, restored);
    ASSERT_TRUE(in.Ok) << in.Error;
    EXPECT_TRUE(in.SkippedEntries.empty());
    EXPECT_EQ(in.DiveFiles.size(), static_cast<std::size_t>(Dives));
    EXPECT_EQ(in.FilesWritten, want.size());
    EXPECT_EQ(ReadAll(in.BookmarksFile), std::string(68, 'B'));
  }
  std::size_t same = 0, found = 0;
  for (const auto& e : fs::directory_iterator(restored)) {
    if (!e.is_regular_file()) continue;
    ++found;
    const auto it = want.find(e.path().filename().string());
    if (it != want.end() && ReadAll(e.path().string()) == it->second) ++same;
  }
  EXPECT_EQ(found, want.size());
  EXPECT_EQ(same, want.size()) << "every file comes back byte for byte";
}

// ---- The room an import keeps on a nearly full disk ------------------------------

// A tmpfs of 4 MB mounted in a temporary folder for the test, filled until
// about Free bytes are left.
class NearlyFullDisk : public ::testing::Test {
 protected:
  TempDir box;
  std::string mountPoint = box.path + "/disk";
  std::string data = mountPoint + "/divedata/";
  std::string archive = box.path + "/in.zip";  // outside the small disk
  bool mounted = false;

  void SetUp() override {
    fs::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "a tmpfs could not be mounted here (" << std::strerror(errno)
                   << "); the nearly full disk needs it";
    mounted = true;
    fs::create_directories(data);
  }
  void TearDown() override {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
  std::uint64_t FreeBytes() {
    struct statvfs v {};
    ::statvfs(mountPoint.c_str(), &v);
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
  }
  void LeaveFree(std::uint64_t Free) {
    const std::uint64_t now = FreeBytes();
    ASSERT_GT(now, Free);
    WriteAll(mountPoint + "/filler", std::string(now - Free, 'f'));
  }
};

TEST_F(NearlyFullDisk, TheRoomKeptIsInProportionToTheImport) {
  LeaveFree(3135242);  // 2.99 MB
  const std::uint64_t free = FreeBytes();
  ASSERT_LT(free, 3u << 20);
  // One dive: a few kilobytes with their margin.
  MakeArchive(archive, {{DiveName(1), DiveBytes(1)}});
  {
    const auto r = ImportBackupArchive(archive, data);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.DiveFiles, std::vector<std::string>{DiveName(1)});
  }
  EXPECT_EQ(ReadAll(data + DiveName(1)), DiveBytes(1));

  // Files that fit the free space but not with their tenth to spare.
  const std::uint64_t left = FreeBytes();
  MakeArchive(archive, {{DiveName(2), DiveBytes(2)}, {"notes.txt", std::string(left - left / 16, 'n')}});
  TImportResult r = ImportBackupArchive(archive, data);
  r.Staging.reset();
  EXPECT_FALSE(r.Ok);
  // Sizes with one decimal: the free space rounded down, the need up.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Error, m,
                                std::regex(R"(has (\d+)\.(\d) MB free; the archive needs (\d+)\.(\d) MB\.)")))
      << r.Error;
  const double shownFree = std::stod(m[1].str() + "." + m[2].str());
  const double shownNeed = std::stod(m[3].str() + "." + m[4].str());
  const double realFree = static_cast<double>(left) / (1 << 20);
  EXPECT_LE(shownFree, realFree + 1e-9);
  EXPECT_GT(shownFree, realFree - 0.1);
  EXPECT_GT(shownNeed, realFree);
  EXPECT_FALSE(Exists(data + DiveName(2)));
  EXPECT_TRUE(Named(mountPoint, ImportStagingPrefix).empty());
  EXPECT_TRUE(Named(data, ImportStagingPrefix).empty());
}

// ---- Every stored form of a dive is kept ------------------------------------------

fixtures::X1Dive X1(std::size_t Samples) {
  fixtures::X1Dive d;
  d.Header.LogFlags = 1;
  d.Gases = {fixtures::Gas(79, 0, 1, 0)};
  for (std::size_t i = 0; i < Samples; ++i)
    d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(100 + i), 100));
  return d;
}

// An X1 or DR5 log whose header counts more samples than it holds (a
// download cut short): the loader says it loaded, with nothing to show.
fixtures::X1Dive CutShort(const std::string& Identity) {
  fixtures::X1Dive d = X1(20);
  d.Identity = Identity;
  d.KeepSampleCount = true;
  d.Header.SampleCount = 60000;
  return d;
}

// A dive block of the internal form; CutTo (when given) cuts its bytes short
// of the samples its header counts.
std::string InternalForm(std::size_t CutTo = std::string::npos) {
  TSWDive dive;
  dive.Header.SampleCount = 3;
  dive.Header.Serial = "12345";
  dive.Samples = {DiveSegStartEndMarker, DiveSegStartEndMarker, DiveSegStartEndMarker};
  dive.Samples[1].Depth = 12.5f;
  const auto bytes = dive.Encode();
  return std::string(bytes.begin(), bytes.end()).substr(0, CutTo);
}

std::string Vaz3FewSamples() {
  fixtures::Vaz3Dive d;
  d.Gases = {fixtures::Gas(79, 0, 1, 0)};
  d.Records = {fixtures::Vaz3Data({{tdc_data_depth, 100}})};
  d.KeepSampleCount = true;
  d.Header.Close.SampleCount = 2;
  return Text(fixtures::Vaz3LargeForm(d));
}

std::string WithTag(std::string Bytes, std::uint32_t Tag) {
  std::uint8_t t[4];
  PutLE32(t, Tag);
  Bytes.append(reinterpret_cast<const char*>(t), 4);
  return Bytes;
}

struct TFormCase {
  const char* Label;
  std::string Name;
  std::string Bytes;
  bool Kept;
};

TEST(ImportForms, EveryStoredFormOfADiveIsKeptAndOnlyOtherFilesAreSkipped) {
  fixtures::X1Dive unknownInterval = X1(20);
  unknownInterval.Header.LogInterval = 200;
  std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
  for (int i = 0; jpeg.size() < 3000; ++i) jpeg += static_cast<char>(i * 37 % 251);
  std::string notPacked(600, 'x');
  const std::vector<TFormCase> cases = {
      {"a dive in the small form", "10000000_001_01-Jan-2020.qxdive", DiveBytes(1), true},
      {"an X1 log cut short, large form", "10000000_002_01-Jan-2020.qxdive",
       Text(fixtures::X1LargeForm(CutShort("12345-1.23"))), true},
      {"an X1 log cut short, small form", "10000000_003_01-Jan-2020.qxdive",
       Text(fixtures::PackSmall(fixtures::X1LargeForm(CutShort("12345-1.23")))), true},
      {"a DR5 log cut short", "10000000_004_01-Jan-2020.qxdive",
       Text(fixtures::PackSmall(fixtures::X1LargeForm(CutShort("12345-1.23-DR5")))), true},
      {"an X1 log with an interval the loader does not know", "10000000_005_01-Jan-2020.qxdive",
       Text(fixtures::PackSmall(fixtures::X1LargeForm(unknownInterval))), true},
      {"an X1 log cut short under a serial that reads like a VAZ-3's", "20000000_006_01-Jan-2020.qxdive",
       Text(fixtures::X1LargeForm(CutShort("20000000-1.23"))), true},
      {"a dive block of the internal form", "10000000_007_01-Jan-2020.qxdive", InternalForm(), true},
      {"a dive block of the internal form cut short", "10000000_010_01-Jan-2020.qxdive",
       InternalForm(DiveDataSize + DiveSegSize), true},
      {"a VAZ-3 log of two samples", "18052345_008_01-Jan-2020.qxdive", Vaz3FewSamples(), true},
      {"the import form of another computer", "10000000_009_01-Jan-2020.qxdive",
       WithTag("from a Windows computer", ImportFormTag), true},
      {"text", "text.qxdive", std::string(2000, 't'), false},
      {"a short text", "short.qxdive", "Reef wall, 18 m", false},
      {"a picture", "photo.qxdive", jpeg, false},
      {"an empty file", "empty.qxdive", "", false},
      {"a small form that does not unpack", "broken.qxdive", WithTag(notPacked, SmallFormTag), false},
  };
  TempDir dir;
  const std::string data = dir.path + "/divedata/", archive = dir.path + "/in.zip";
  fs::create_directories(data);
  TEntries entries;
  for (const auto& c : cases) entries.push_back({c.Name, c.Bytes});
  MakeArchive(archive, entries);
  const auto r = ImportBackupArchive(archive, data);
  ASSERT_TRUE(r.Ok) << r.Error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const bool skipped = std::count(r.SkippedEntries.begin(), r.SkippedEntries.end(), c.Name) > 0;
    const bool listed = std::count(r.DiveFiles.begin(), r.DiveFiles.end(), c.Name) > 0;
    EXPECT_EQ(skipped, !c.Kept);
    EXPECT_EQ(listed, c.Kept);
    EXPECT_EQ(Exists(data + c.Name), c.Kept);
    if (c.Kept) {
      EXPECT_EQ(ReadAll(data + c.Name), c.Bytes) << "kept byte for byte";
    }
  }
}

}  // namespace
