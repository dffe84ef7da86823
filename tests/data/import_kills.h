#pragma once
// An import killed at a step it reports, for the tests of what the next
// start makes of it: a data folder with dives 1 to 6, an archive that
// replaces 2, 4, 6 and a description and brings 7 to 9, a calibration file
// and both companion stores (which are merged, not placed).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/shell_testdir.h"
#include "data/backup.h"
#include "data/backup_archives.h"
#include "data/backup_dives.h"
#include "data/import_child.h"
#include "data/importjournal.h"

namespace importkills {

class TImportFixture : public ::testing::Test {
 protected:
  shelltest::TempDir dir;
  std::string data = dir.path + "/divedata/";
  std::string archive = dir.path + "/in.zip";
  std::string backups = dir.path + "/backups/";
  backuptest::TFolder oldFolder, newFolder;
  std::vector<std::string> newDives;  // dive files of the archive
  std::map<std::string, ino_t> oldInodes;

  void SetUp() override {
    for (int n = 1; n <= 6; ++n) oldFolder[DiveName(n)] = backuptest::DiveBytes(n);
    oldFolder["00012345_002_01-Jan-2020.txt"] = "Old note";
    oldFolder["Bookmarks.dat"] = std::string(68, 'b');
    backuptest::TEntries entries;
    for (int n : {2, 4, 6, 7, 8, 9}) {
      entries.push_back({"dives/" + DiveName(n), backuptest::DiveBytes(100 + n)});
      newDives.push_back(DiveName(n));
    }
    entries.push_back({"00012345_002_01-Jan-2020.txt", "New note"});
    entries.push_back({"12345678_00001_f.calib", "calibration"});
    entries.push_back({"Bookmarks.dat", std::string(68, 'B')});
    entries.push_back({"sn_map.ini", "[FILENAME_ALIAS]\n00012345_007_01-Jan-2020=Blue Hole\n"});
    backuptest::MakeArchive(archive, entries);
    newFolder = oldFolder;
    for (const auto& [name, bytes] : entries)
      if (name != "Bookmarks.dat" && name != "sn_map.ini")
        newFolder[std::filesystem::path(name).filename().string()] = bytes;
    Reset();
  }
  void TearDown() override { SetImportHooks(nullptr); }

  void Reset() {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    for (const auto& [name, bytes] : oldFolder) shelltest::WriteAll(data + name, bytes);
    oldInodes.clear();
    for (const auto& [name, bytes] : oldFolder) oldInodes[name] = shelltest::Inode(data + name);
  }
  std::vector<std::string> Stagings() {
    auto s = backuptest::Named(dir.path, ImportStagingPrefix);
    for (const auto& n : backuptest::Named(data, ImportStagingPrefix)) s.push_back(n);
    return s;
  }
  // The one staging folder, full path ending with "/" (empty when there is
  // not exactly one).
  std::string Staging() {
    const auto s = Stagings();
    if (s.size() != 1) return {};
    return (std::filesystem::exists(dir.path + "/" + s[0]) ? dir.path + "/" : data) + s[0] + "/";
  }
  // An import in a child process killed at its Kill-th step.
  void ImportKilledAt(int Kill) {
    ASSERT_TRUE(RunChild([&] {
      TKillingHooks hooks;
      hooks.kill = Kill;
      SetImportHooks(&hooks);
      const auto r = ImportBackupArchive(archive, data);
      if (r.Ok) ::kill(::getpid(), SIGKILL);  // holding the result: the bookkeeping is not done
    }));
  }
  // The data folder is exactly the old one, each old file the very file
  // that was there.
  void ExpectOld() {
    EXPECT_EQ(backuptest::Files(data), oldFolder);
    for (const auto& [name, inode] : oldInodes) EXPECT_EQ(shelltest::Inode(data + name), inode) << name;
  }
};

}  // namespace importkills
