// The import's free-space check counts the sizes the archive's central
// directory declares, so no entry may unpack to more than its declared
// size, even far below the caps: such an archive is refused with a message
// that names the entry, and the data folder stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"

namespace {

namespace fs = std::filesystem;
using backuptest::RawZip;
using backuptest::Stored;
using backuptest::TRawEntry;
using backuptest::ZeroBomb;
using shelltest::TempDir;
using shelltest::WriteAll;

const std::string kDive = "00012345_001_01-Jan-2020.qxdive";
const std::string kNotes = "00012345_001_01-Jan-2020.txt";

// Every regular file below dir with its content.
backuptest::TFolder Everything(const std::string& dir) {
  backuptest::TFolder m;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) m[fs::relative(e.path(), dir).string()] = shelltest::ReadAll(e.path().string());
  return m;
}

TRawEntry Declaring(TRawEntry e, std::uint32_t declared) {
  e.UnpackedSize = declared;
  return e;
}

std::string Text(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "Reef wall, good visibility. ";
  return s;
}

TEST(BackupDeclaredSize, AnEntryLargerThanDeclaredIsRefusedAndChangesNothing) {
  const struct {
    const char* label;
    TRawEntry notes;
    const char* message;  // empty: the archive imports
  } cases[] = {
      // More than one read of the unpacked data, so the guard acts while it
      // is written and not only at its end.
      {"deflated, 100,000 bytes declared as 1,000", Declaring(ZeroBomb(kNotes, 100000), 1000),
       "\"00012345_001_01-Jan-2020.txt\" unpacks to more than the 1000 bytes the archive declares for it."},
      {"deflated, one byte more than declared", Declaring(ZeroBomb(kNotes, 70001), 70000),
       "\"00012345_001_01-Jan-2020.txt\" unpacks to more than the 70000 bytes the archive declares for it."},
      {"stored, 56,000 bytes declared as 11", Declaring(Stored(kNotes, Text(2000)), 11),
       "\"00012345_001_01-Jan-2020.txt\" unpacks to more than the 11 bytes the archive declares for it."},
      {"deflated, as declared", ZeroBomb(kNotes, 70000), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir box;  // the data folder, the archive and the staging folder all in box
    const std::string folder = box.path + "/data/";
    fs::create_directories(folder);
    WriteAll(folder + kDive, "existing dive");
    WriteAll(folder + kNotes, "existing notes");
    const std::string archive = box.path + "/in.zip";
    WriteAll(archive, RawZip({Stored(kDive, "new dive"), c.notes}));
    const auto before = Everything(box.path);

    {
      const auto r = ImportBackupArchive(archive, folder);
      if (*c.message == '\0') {
        EXPECT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(shelltest::ReadAll(folder + kNotes), std::string(70000, '\0'));
        continue;
      }
      EXPECT_FALSE(r.Ok);
      EXPECT_NE(r.Error.find(c.message), std::string::npos) << r.Error;
    }  // the result holds the staging folder until here
    EXPECT_EQ(shelltest::ReadAll(folder + kDive), "existing dive");
    EXPECT_EQ(shelltest::ReadAll(folder + kNotes), "existing notes");
    EXPECT_EQ(Everything(box.path), before) << "the data folder or the staging folder changed";
  }
}

}  // namespace
