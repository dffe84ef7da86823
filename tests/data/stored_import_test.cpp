// Imports and backups that keep the data folder whole: caps on the whole
// archive, entries that are no dives, two entries of one name, a failure
// while files are placed, a disk that fills (a small tmpfs), kills at random
// moments, and the start-up removal of what a kill left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"
#include "data/divefile.h"
#include "data/leftovers.h"

namespace fs = std::filesystem;
using backuptest::DiveBytes;
using backuptest::MakeArchive;
using backuptest::Named;
using backuptest::TEntries;
using backuptest::Files;
using backuptest::TFolder;
using shelltest::ReadAll;
using shelltest::TempDir;
using shelltest::WriteAll;

namespace {

// Builds names of the form serial_number_date.qxdive with the number padded to three digits. For
// example, DiveName(7) gives "00012345_007_01-Jan-2020.qxdive". The first 24 characters are the
// name without its extension.
std::string DiveName(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "00012345_%03d_01-Jan-2020.qxdive", n);
  return buf;
}

// The members are initialised in the order they are declared, so dir.path already exists when data
// and archive are built from it. Each test gets a fresh folder, and the archive lies beside the
// data folder, not inside it.
class StoredImport : public ::testing::Test {
 protected:
  TempDir dir;
  std::string data = dir.path + "/divedata/";
  std::string archive = dir.path + "/in.zip";
  // Dives 1 and 2 already exist, so an archive that carries them replaces files rather than only
  // adding new ones.
  void SetUp() override {
    fs::create_directories(data);
    WriteAll(data + DiveName(1), DiveBytes(1));
    WriteAll(data + DiveName(2), DiveBytes(2));
    WriteAll(data + "Bookmarks.dat", std::string(68, 'B'));
  }
  // No staging folder beside or inside the data folder.
  void ExpectNoStaging() {
    // Runs after every refused or failed import, so a staging folder left by any single case fails
    // the trace of that case.
    EXPECT_TRUE(Named(dir.path, ImportStagingPrefix).empty());
    EXPECT_TRUE(Named(data, ImportStagingPrefix).empty());
  }
};

// ---- Refusals: the archive as a whole ------------------------------------------

struct TRefusal {
  // Shown by SCOPED_TRACE so a failure names its case.
  const char* label;
  // A function, so each case builds its entries only when its archive is written.
  std::function<TEntries()> entries;
  TImportLimits limits;
  // A piece of text that the error message must contain.
  const char* says;
};

// Sets only the three caps; every other field of TImportLimits keeps its default.
TImportLimits Limits(std::uint64_t entry, std::uint64_t total, std::size_t count) {
  TImportLimits l;
  l.EntryCap = entry;
  l.TotalCap = total;
  l.EntryCountCap = count;
  return l;
}

// For each case, the archive is rewritten, the data folder is listed, and the import must fail
// without writing a file or leaving a staging folder.
TEST_F(StoredImport, ArchivesBeyondTheCapsOrWithTwinNamesAreRefusedWhole) {
  const std::vector<TRefusal> cases = {
      {"five entries each under the entry cap, over the total",
       [] {
         TEntries e;
         // Each entry is 900 KiB, under the 1 MiB entry cap, but five of them make 4500 KiB, over
         // the 3 MiB (3072 KiB) total cap.
         for (int i = 0; i < 5; ++i) e.push_back({"big" + std::to_string(i) + ".txt", std::string(900u << 10, 'z')});
         return e;
       },
       Limits(1u << 20, 3u << 20, 100), "more than 3 MB in all"},
      {"more entries than the count cap",
       [] {
         TEntries e{{DiveName(5), DiveBytes(5)}};
         // One dive plus 60 notes makes 61 entries, against a cap of 50.
         for (int i = 0; i < 60; ++i) e.push_back({"note" + std::to_string(i) + ".txt", "x"});
         return e;
       },
       Limits(1u << 20, 3u << 20, 50), "holds 61 entries, more than the 50"},
      {"entries that are skipped count too",
       [] {
         TEntries e{{DiveName(5), DiveBytes(5)}};
         // Entries that a normal import would skip still count toward the entry cap.
         for (int i = 0; i < 60; ++i) e.push_back({"photo" + std::to_string(i) + ".jpg", "x"});
         return e;
       },
       Limits(1u << 20, 3u << 20, 50), "holds 61 entries"},
      {"two entries of one name in different folders",
       [] {
         // The error names only the last path part, so the two folders do not make the names
         // different.
         return TEntries{{"a/" + DiveName(1), DiveBytes(7)}, {"b/" + DiveName(1), DiveBytes(8)}};
       },
       TImportLimits{}, "two entries named \"00012345_001_01-Jan-2020.qxdive\""},
      {"two entries of one name in one folder",
       [] { return TEntries{{"x/note.txt", "one"}, {"x/./note.txt", "two"}}; }, TImportLimits{},
       "two entries named \"note.txt\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MakeArchive(archive, c.entries());
    // Taken before the import, so that the folder can be compared after the refusal.
    const auto before = Files(data);
    {
      const auto r = ImportBackupArchive(archive, data, c.limits);
      EXPECT_FALSE(r.Ok);
      EXPECT_NE(r.Error.find(c.says), std::string::npos) << r.Error;
      // The caller adds "not imported" itself, so the import's own message must not say it as
      // well.
      EXPECT_EQ(r.Error.find("not imported"), std::string::npos) << "the caller says that, once: " << r.Error;
      // The archive itself is readable, so the refusal must be reported for its real cause.
      EXPECT_EQ(r.Error.find("not a readable zip archive"), std::string::npos) << r.Error;
      EXPECT_EQ(r.FilesWritten, 0u);
    }
    EXPECT_EQ(Files(data), before);
    ExpectNoStaging();
  }
}

// ---- Entries that are no dives ------------------------------------------------

TEST_F(StoredImport, EntriesNamedLikeADiveWithoutADiveAreSkippedAndNamed) {
  // Text followed by the four bytes of ImportFormTag, little-endian, at its end.
  std::string importForm = "from a Windows computer";
  std::uint8_t tag[4];
  PutLE32(tag, ImportFormTag);
  importForm.append(reinterpret_cast<char*>(tag), 4);
  // The length is given explicitly so the embedded \0 does not end the string.
  std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
  jpeg += std::string(3000, 'j');
  // Dive 2 replaces an existing file, and dive 3 sits in a subfolder. Three .qxdive names hold no
  // dive, dive 9 is in the import form, and a .txt file shares the first 24 characters of dive 3's
  // name.
  MakeArchive(archive, {{DiveName(2), DiveBytes(22)},
                        {"dives/" + DiveName(3), DiveBytes(3)},
                        {"text.qxdive", std::string(2000, 't')},
                        {"photos/photo.qxdive", jpeg},
                        {"empty.qxdive", ""},
                        {DiveName(9), importForm},
                        {DiveName(3).substr(0, 24) + ".txt", "Reef wall"}});
  const auto r = ImportBackupArchive(archive, data);
  ASSERT_TRUE(r.Ok) << r.Error;
  // Skipped entries are reported by their full path inside the archive, in archive order.
  EXPECT_EQ(r.SkippedEntries, (std::vector<std::string>{"text.qxdive", "photos/photo.qxdive", "empty.qxdive"}));
  EXPECT_EQ(r.DiveFiles, (std::vector<std::string>{DiveName(2), DiveName(3), DiveName(9)}));
  // Four files: the three dives plus the .txt file.
  EXPECT_EQ(r.FilesWritten, 4u);
  const auto now = Files(data);
  // Skipped entries are checked by their last name part, since that is the name they would get in
  // the data folder.
  for (const char* skipped : {"text.qxdive", "photo.qxdive", "empty.qxdive"}) EXPECT_EQ(now.count(skipped), 0u);
  EXPECT_EQ(now.at(DiveName(2)), DiveBytes(22));
  EXPECT_EQ(now.at(DiveName(9)), importForm) << "the import form is converted later, not refused";
}

// ---- A failure while files are placed -------------------------------------------

TEST_F(StoredImport, AFailureWhilePlacingTakesBackEveryPlacedFile) {
  // Dives 1 to 5 arrive; 1 and 2 replace files, a folder is in the way of 4.
  fs::create_directories(data + DiveName(4));
  // Placing dive 4 fails because of the folder, after dives 1 to 3 may already have been placed.
  TEntries entries;
  for (int n = 1; n <= 5; ++n) entries.push_back({DiveName(n), DiveBytes(10 + n)});
  MakeArchive(archive, entries);
  const auto before = Files(data);
  struct stat st1 {};
  // The inode is kept so the check can tell whether the original file came back, rather than only
  // equal bytes.
  ASSERT_EQ(::stat((data + DiveName(1)).c_str(), &st1), 0);
  {
    const auto r = ImportBackupArchive(archive, data);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(DiveName(4)), std::string::npos) << r.Error;
  }
  EXPECT_EQ(Files(data), before) << "the data folder is as before";
  struct stat st1after {};
  ASSERT_EQ(::stat((data + DiveName(1)).c_str(), &st1after), 0);
  // Equal bytes alone would also pass if the file had been rewritten. The same inode shows that
  // the original file itself was put back.
  EXPECT_EQ(st1after.st_ino, st1.st_ino) << "the very file that was there";
  EXPECT_TRUE(fs::is_directory(data + DiveName(4)));
  ExpectNoStaging();
}

// ---- A disk that fills ----------------------------------------------------------

// A tmpfs of a few megabytes mounted in a temporary folder for the test.
class SmallDisk : public ::testing::Test {
 protected:
  TempDir box;
  std::string mountPoint = box.path + "/disk";
  std::string data = mountPoint + "/divedata/";
  // Kept off the small disk, so the archive's own size takes no tmpfs space.
  std::string archive = box.path + "/in.zip";  // outside the small disk
  bool mounted = false;

  void SetUp() override {
    fs::create_directories(mountPoint);
    // Mounting needs privileges that the test machine may lack. In that case every test of this
    // fixture is skipped instead of failing.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=3m") != 0)
      GTEST_SKIP() << "a tmpfs could not be mounted here (" << std::strerror(errno)
                   << "); the full-disk cases need it";
    // Set only after a successful mount, so TearDown unmounts only what SetUp mounted.
    mounted = true;
    fs::create_directories(data);
    for (int n = 1; n <= 10; ++n) WriteAll(data + DiveName(n), DiveBytes(n));
  }
  void TearDown() override {
    // MNT_DETACH removes the mount even while something still uses it.
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
  // Fills the disk with one file until it is full.
  void Fill() {
    // "ab" appends, so a second Fill continues the same filler file.
    FILE* f = std::fopen((mountPoint + "/filler").c_str(), "ab");
    if (!f) return;
    const std::string chunk(4096, 'f');
    // The flush after each 4096-byte chunk makes a failed write show at once, not only when the
    // file is closed.
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  // Frees the space again so later reads and writes on the disk can work.
  void Unfill() { fs::remove(mountPoint + "/filler"); }
  TEntries HundredDives() {
    TEntries e;
    for (int n = 1; n <= 100; ++n) e.push_back({DiveName(n), DiveBytes(100 + n, 200)});
    return e;
  }
};

TEST_F(SmallDisk, AnArchiveTheDiskCannotHoldIsRefusedBeforeAnythingMoves) {
  TEntries e = HundredDives();
  // 4 MiB of notes is more than the 3 MB tmpfs can ever hold, whatever else is on it.
  e.push_back({"notes.txt", std::string(4u << 20, 'n')});  // more than the disk
  MakeArchive(archive, e);
  const auto before = Files(data);
  {
    const auto r = ImportBackupArchive(archive, data);
    EXPECT_FALSE(r.Ok);
    // The import must report the lack of free space before any file is staged or placed.
    EXPECT_NE(r.Error.find("MB free"), std::string::npos) << r.Error;
  }
  EXPECT_EQ(Files(data), before);
  EXPECT_TRUE(Named(mountPoint, ImportStagingPrefix).empty());
}

TEST_F(SmallDisk, ADiskThatFillsWhileUnpackingChangesNothing) {
  MakeArchive(archive, HundredDives());
  const auto before = Files(data);
  TImportLimits limits;
  // With no spare space demanded, the check made up front passes, so the failure can only come
  // from the disk filling later.
  limits.SpareSpace = 0;
  {
    // The progress callback receives the steps done and the total. At step 37 the disk is filled,
    // and unpacking must then fail.
    const auto r = ImportBackupArchive(archive, data, limits, [this](std::size_t done, std::size_t) {
      if (done == 37) Fill();  // someone else fills the disk during the unpacking
    });
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("could not be unpacked"), std::string::npos) << r.Error;
  }
  Unfill();
  // Compared after Unfill, and the filler lies outside the data folder, so only the dives are
  // compared.
  EXPECT_EQ(Files(data), before) << "no dive was placed";
  EXPECT_TRUE(Named(mountPoint, ImportStagingPrefix).empty());
}

TEST_F(SmallDisk, PlacingTheFilesNeedsNoSpace) {
  MakeArchive(archive, HundredDives());
  std::size_t planned = 0;
  TImportLimits limits;
  // The check made up front must pass, so that the full disk meets only the placing stage.
  limits.SpareSpace = 0;  // the small disk has no megabytes to spare
  const auto r = ImportBackupArchive(archive, data, limits, [&](std::size_t done, std::size_t total) {
    // This takes the second half of the total as the placing steps. If the total were 200, the
    // disk would be filled at step 101.
    planned = total / 2;
    if (done == planned + 1) Fill();  // the disk is full once the first file was placed
  });
  // The import must still succeed although the disk stays full for the whole placing stage.
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.FilesWritten, 100u);
  // Space is freed first so that the hundred files can be read back.
  Unfill();
  for (int n = 1; n <= 100; ++n) EXPECT_EQ(ReadAll(data + DiveName(n)), DiveBytes(100 + n, 200)) << n;
}

// ---- Kills at random moments ----------------------------------------------------

// Runs Work in a child process and kills it after Delay; true when the kill
// landed before the child ended by itself.
bool RunAndKill(const std::function<void()>& Work, std::chrono::microseconds Delay) {
  const pid_t child = ::fork();
  // The child uses _exit, so it skips atexit handlers and static destructors and ends without
  // running the parent's test teardown.
  if (child == 0) {
    Work();
    ::_exit(0);
  }
  std::this_thread::sleep_for(Delay);
  // kill also returns 0 for a child that has already ended but has not yet been reaped. The
  // WIFSIGNALED check is what confirms the signal actually ended the child.
  const bool killed = ::kill(child, SIGKILL) == 0;
  int status = 0;
  ::waitpid(child, &status, 0);
  return killed && WIFSIGNALED(status);
}

// Uses the same fork path as the kill runs, so the measured length includes the cost of the fork.
std::chrono::microseconds Measure(const std::function<void()>& Work) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    Work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
}

// Random kill times within the work's measured length. On a loaded machine
// the measuring run can take far longer than the runs after it, so every
// kill that came after the work had ended halves the range for the next.
class TKillSchedule {
 public:
  TKillSchedule(std::chrono::microseconds Whole, unsigned Seed) : bound_(Whole.count()), random_(Seed) {}
  // A delay from 0 to bound_ inclusive. Once bound_ reaches 0, every kill comes at once.
  std::chrono::microseconds Next() { return std::chrono::microseconds(random_() % (bound_ + 1)); }
  bool Landed(bool Killed) {
    // Halves the bound on a miss, so a bound of 8000 becomes 4000 and then 2000.
    if (!Killed) bound_ /= 2;
    return Killed;
  }
  long long Bound() const { return bound_; }

 private:
  long long bound_;
  std::mt19937 random_;
};

// Each round kills an import at a random moment and checks the folder before recovery. It then
// runs the start-up recovery and checks that the folder is wholly old or wholly new.
TEST_F(StoredImport, AnImportKilledAnywhereLeavesOldOrNewFilesAndTheNextStartNoTemporary) {
  std::map<std::string, std::string> oldFiles, newFiles;
  // The odd numbers from 1 to 119 give 60 old files. The archive replaces those and also adds 60
  // new names.
  for (int n = 1; n <= 120; n += 2) oldFiles[DiveName(n)] = DiveBytes(n, 100);
  TEntries entries;
  for (int n = 1; n <= 120; ++n) {
    entries.push_back({DiveName(n), DiveBytes(500 + n, 100)});
    newFiles[DiveName(n)] = entries.back().second;
  }
  MakeArchive(archive, entries);
  // Rebuilds the folder from scratch. This also drops the fixture's Bookmarks.dat, so the folder
  // holds exactly oldFiles.
  auto reset = [&] {
    fs::remove_all(data);
    fs::create_directories(data);
    for (const auto& [name, bytes] : oldFiles) WriteAll(data + name, bytes);
  };
  auto work = [&] { ImportBackupArchive(archive, data); };
  // Reset before measuring, so the measured run does the same work as each round.
  reset();
  // A fixed seed makes the sequence of delays repeat for the same measured length.
  TKillSchedule schedule(Measure(work), 20261213);
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    reset();
    const auto delay = schedule.Next();
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " + std::to_string(schedule.Bound()));
    killed += schedule.Landed(RunAndKill(work, delay)) ? 1 : 0;
    // Before recovery, a mix of old and new files is allowed, but each single file must be whole.
    for (const auto& [name, bytes] : Files(data)) {
      const bool isOld = oldFiles.count(name) && oldFiles.at(name) == bytes;
      const bool isNew = newFiles.count(name) && newFiles.at(name) == bytes;
      EXPECT_TRUE(isOld || isNew) << name << " is neither the old nor the new file";
    }
    for (const auto& [name, bytes] : oldFiles) EXPECT_TRUE(fs::exists(data + name)) << name << " went missing";
    // The next start: an import cut short while it placed its files is
    // finished or taken back whole, then the leftovers go.
    RecoverCutImports(data);
    RemoveBackupAndImportLeftovers(data, dir.path + "/backups/");
    const auto now = Files(data);
    // Files(data) is compared as a name-to-bytes map, so the names and every file's bytes must
    // match one whole set.
    EXPECT_TRUE(now == oldFiles || now == newFiles) << "the data folder is the old one or the new one, never a mix";
    ExpectNoStaging();
  }
  // If no kill landed during an import, the rounds would prove nothing about interrupted imports.
  EXPECT_GT(killed, 0) << "no kill landed while the import ran";
}

TEST_F(StoredImport, ABackupKilledAnywhereLeavesTheOldOrANewArchiveAndTheNextStartNoTemporary) {
  const std::string backups = dir.path + "/backups/";
  fs::create_directories(backups);
  // 300 dives give the backup enough work for kills to land part of the way through.
  for (int n = 1; n <= 300; ++n) WriteAll(data + DiveName(n), DiveBytes(n, 400));
  const std::string target = backups + "qxdlm_dives.zip";
  MakeArchive(target, {{"old.txt", "the previous backup"}});
  const std::string old = ReadAll(target);
  const auto files = BackupFileList(data, {});
  auto work = [&] { WriteBackupArchive(target, files, nullptr, backups); };
  TKillSchedule schedule(Measure(work), 1213);
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    // Each round starts again from the previous archive.
    WriteAll(target, old);
    const auto delay = schedule.Next();
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " + std::to_string(schedule.Bound()));
    killed += schedule.Landed(RunAndKill(work, delay)) ? 1 : 0;
    const std::string now = ReadAll(target);
    // Unchanged bytes mean the old archive survived. Any other content must open with libzip's
    // consistency checks and hold one entry for each listed file.
    if (now != old) {
      int err = 0;
      zip_t* z = zip_open(target.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
      ASSERT_NE(z, nullptr) << "the archive is the old one or a whole new one";
      EXPECT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(files.size()));
      zip_discard(z);
    }
    RemoveBackupAndImportLeftovers(data, backups);
    // After leftover removal, the backup folder must hold just the one archive entry.
    EXPECT_EQ(Named(backups, "").size(), 1u) << "only the archive is left in the backup folder";
    EXPECT_TRUE(Named(backups, BackupTempPrefix).empty());
  }
  EXPECT_GT(killed, 0) << "no kill landed while the backup ran";
}

// ---- The start-up removal -------------------------------------------------------

// A pid that belonged to a process that has ended.
long EndedPid() {
  // The parent reaps the child at once, so the returned pid belongs to no running process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(StoredLeftovers, OnlyOwnNamesOfEndedProcessesAreRemoved) {
  TempDir root;
  const std::string data = root.path + "/divedata/", backups = root.path + "/Viruvodo/";
  fs::create_directories(data);
  fs::create_directories(backups);
  // The dead pid marks leftovers that may go. This process's own pid stands for work that is still
  // running and must be kept.
  const std::string dead = std::to_string(EndedPid()), live = std::to_string(::getpid());
  struct TCase {
    std::string path;
    bool folder;
    bool removed;
  };
  // Four entries are marked for removal: two backup files and two staging folders of the ended
  // process. Names with the live pid or without a pid part stay.
  const std::vector<TCase> cases = {
      {backups + ".qxbackup." + dead + ".0.zip", false, true},
      {backups + ".qxbackup." + dead + ".0.zip.Ab12Cd", false, true},  // libzip's own temporary
      {backups + ".qxbackup." + live + ".1.zip", false, false},          // a backup still running
      {backups + "qxdlm_dives.zip", false, false},
      {backups + ".qxbackup.x.zip", false, false},
      {root.path + "/.qximport." + dead + ".q1w2e3", true, true},
      {data + ".qximport." + dead + ".r4t5y6", true, true},
      {root.path + "/.qximport." + live + ".u7i8o9", true, false},  // an import still running
      {root.path + "/.qximport", true, false},
      {data + DiveName(1), false, false},
  };
  for (const auto& c : cases) {
    if (c.folder) {
      // Staging folders get a subfolder and a file, so removing them needs a recursive delete.
      fs::create_directories(c.path + "/old");
      WriteAll(c.path + "/" + DiveName(1), "staged");
    } else {
      WriteAll(c.path, "x");
    }
  }
  // A link named like a leftover is not followed into what it points at.
  fs::create_directories(root.path + "/elsewhere");
  WriteAll(root.path + "/elsewhere/keep.txt", "keep");
  // The link lies in the data folder and carries the dead pid, so its name matches a leftover.
  fs::create_directory_symlink(root.path + "/elsewhere", data + ".qximport." + dead + ".link");

  // The count equals the four cases marked removed.
  EXPECT_EQ(RemoveBackupAndImportLeftovers(data, backups), 4);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  // The file behind the link must survive, whatever happens to the link.
  EXPECT_EQ(ReadAll(root.path + "/elsewhere/keep.txt"), "keep");
}

}  // namespace
