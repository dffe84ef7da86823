// Folder layout derived from HOME, folder creation at start-up and the
// atomic file write every store uses.
#include <gtest/gtest.h>

#include "core/folders.h"
#include "core/shell_testdir.h"

using namespace shelltest;

namespace {

TEST(ShellFolders, StartUpSetsEveryPathFromHomeAndCreatesTheFolders) {
  TempDir home;
  ScopedHome scoped(home.path + "/");  // a trailing slash must not double up
  FoldersInit();

  EXPECT_EQ(FPMD, home / ".quorvanta/");
  EXPECT_EQ(FPAD, home / "Library/Quorvanta/");
  EXPECT_EQ(DiveData, home / ".quorvanta/divedata/");
  EXPECT_EQ(ViruVodo, home / "Library/Quorvanta/Viruvodo/");
  EXPECT_EQ(DiveExport, home / "Documents/Quorvanta Dives/");
  EXPECT_EQ(GasMixesFile, DiveData + "gasmixes.dat");
  EXPECT_EQ(GasMixSelectFile, DiveData + "gasmixselect.dat");
  EXPECT_EQ(RegistryXMLPath, FPAD);
  EXPECT_EQ(RegistryXMLFileName, "quorvanta_rodiriv.conf");
  EXPECT_EQ(AppFolder, "Quorvanta Rodiriv");
  EXPECT_EQ(AppName, "Quorvanta Rodiriv");

  for (const std::string& d : {FPMD, FPAD, DiveData, DiveExport}) EXPECT_TRUE(IsDir(d)) << d;
  // The backup folder only appears when a backup is made.
  EXPECT_FALSE(Exists(ViruVodo));
}

TEST(ShellFolders, StartUpKeepsExistingContentAndIgnoresFailures) {
  TempDir home;
  ScopedHome scoped(home.path);
  FoldersInit();
  WriteAll(DiveData + "keep.qxdive", "dive");
  FoldersInit();  // second start: nothing is lost
  EXPECT_EQ(ReadAll(DiveData + "keep.qxdive"), "dive");

  // A file where the export folder should be: start-up goes on regardless.
  TempDir home2;
  ScopedHome scoped2(home2.path);
  ::mkdir((home2 / "Documents").c_str(), 0777);
  WriteAll(home2 / "Documents/Quorvanta Dives", "not a folder");
  FoldersInit();
  EXPECT_TRUE(IsDir(DiveData));
  EXPECT_FALSE(IsDir(DiveExport));
}

TEST(ShellFolders, ForceDirectoriesCreatesEveryMissingLevel) {
  TempDir t;
  EXPECT_TRUE(ForceDirectories(t / "a/b/c/"));
  EXPECT_TRUE(IsDir(t / "a/b/c"));
  EXPECT_TRUE(ForceDirectories(t / "a/b/c"));  // already there
  WriteAll(t / "file", "x");
  EXPECT_FALSE(ForceDirectories(t / "file/sub"));
  EXPECT_FALSE(ForceDirectories(""));
}

TEST(ShellAtomicWrite, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  TempDir t;
  const std::string f = t / "store.ini";
  std::string err;
  ASSERT_TRUE(WriteFileAtomic(f, "one", -1, &err)) << err;
  EXPECT_EQ(ReadAll(f), "one");
  ::chmod(f.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomic(f, "two", -1, &err)) << err;
  EXPECT_EQ(ReadAll(f), "two");
  EXPECT_EQ(Mode(f), 0640u);  // an existing file keeps its mode
  ASSERT_TRUE(WriteFileAtomic(f, "three", 0600, &err)) << err;
  EXPECT_EQ(Mode(f), 0600u);  // unless one is asked for
  ASSERT_TRUE(WriteFileAtomic(f, "", -1, &err)) << err;
  EXPECT_EQ(ReadAll(f), "");
  EXPECT_EQ(CountEntries(t.path), 1);
}

TEST(ShellAtomicWrite, AFailedWriteLeavesTheOldFileWhole) {
  TempDir t;
  const std::string f = t / "store.ini";
  const std::string old(3000, 'o');
  ASSERT_TRUE(WriteFileAtomic(f, old));
  std::string err;
  {
    FileSizeLimit limit(1024);
    EXPECT_FALSE(WriteFileAtomic(f, std::string(5000, 'n'), -1, &err));
  }
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(ReadAll(f), old);
  EXPECT_EQ(CountEntries(t.path), 1);  // the temporary file is gone

  err.clear();
  EXPECT_FALSE(WriteFileAtomic(t / "missing/x.ini", "x", -1, &err));
  EXPECT_FALSE(err.empty());
}

TEST(ShellAtomicWrite, ReadFileBytesTellsMissingFromUnreadable) {
  TempDir t;
  std::string data;
  bool notFound = false;
  EXPECT_FALSE(ReadFileBytes(t / "none", data, &notFound));
  EXPECT_TRUE(notFound);
  EXPECT_FALSE(ReadFileBytes(t.path, data, &notFound));  // a folder
  EXPECT_FALSE(notFound);
  WriteAll(t / "f", std::string("a\0b", 3));
  EXPECT_TRUE(ReadFileBytes(t / "f", data, &notFound));
  EXPECT_EQ(data, std::string("a\0b", 3));
}

}  // namespace
