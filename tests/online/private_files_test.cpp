// Files that hold the diver's personal details, and their folders, are for
// this account only: created 0600 / 0700, a wider file narrowed at its next
// write. The umask is cleared for these tests, so a mode comes from the
// program and never from a strict umask of the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/folders.h"
#include "core/settingsstore.h"
#include "core/shell_testdir.h"
#include "online/dan/pdedata.h"

namespace {

using namespace shelltest;

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override { old_ = ::umask(0); }
  void TearDown() override { ::umask(old_); }
  mode_t old_ = 0;
};

TEST_F(PrivateFiles, StartUpMakesTheDataAndSettingsFoldersPrivate) {
  TempDir home;
  ScopedHome scoped(home.path);
  FoldersInit();
  for (const std::string& folder : {FPMD, FPAD, DiveData})
    EXPECT_EQ(Mode(folder), 0700u) << folder;
  // The export folder is the diver's documents, not a private store.
  EXPECT_TRUE(IsDir(DiveExport));
}

// A writer of a file with personal details: the file's path in Folder, and
// how the program writes it.
struct TWriter {
  const char* name;
  std::function<std::string(const std::string& Folder)> path;
  std::function<bool(const std::string& Folder, int Round)> write;  // each round changes something
};

TEST_F(PrivateFiles, CreatedAndRewrittenForThisAccountOnly) {
  const std::vector<TWriter> writers = {
      {"DAN participation file (details)",
       [](const std::string& f) { return f + "PDE_data.ini"; },
       [](const std::string& f, int round) {
         return PDEWriteValues(f, "Details", {{"Name", "Diver^Reef^^^Mr^"},
                                              {"email", "reef" + std::to_string(round) + "@example.org"}});
       }},
      {"DAN participation file (dive states)",
       [](const std::string& f) { return f + "PDE_data.ini"; },
       [](const std::string& f, int round) {
         return PDEStampDoNotSubmit({"12345678_00" + std::to_string(round) + "_05-Mar-2021.qxdive"}, f) == 1;
       }},
      {"settings file",
       [](const std::string& f) { return f + "settings/quorvanta_rodiriv.conf"; },
       [](const std::string& f, int round) {
         RegistryXMLPath = f + "settings/";
         RegistryXMLFileName = "quorvanta_rodiriv.conf";
         TRegistry reg;
         return reg.OpenKey(QVRegistryKey, true) && reg.WriteString("Logtoken", "token" + std::to_string(round)) && reg.CloseKey();
       }},
  };
  for (const TWriter& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string folder = dir.path + "/";
    const std::string file = w.path(folder);
    // Created.
    ASSERT_TRUE(w.write(folder, 1));
    EXPECT_EQ(Mode(file), 0600u);
    // An existing file readable by others is narrowed at the next write.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(w.write(folder, 2));
    EXPECT_EQ(Mode(file), 0600u);
    // No temporary of the write is left behind to hold the details.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
      EXPECT_FALSE(IsOwnTemporaryName(e.path().filename().string())) << e.path();
  }
}

TEST_F(PrivateFiles, TheSettingsFolderIsCreatedPrivate) {
  TempDir dir;
  RegistryXMLPath = dir.path + "/a/b/";
  RegistryXMLFileName = "quorvanta_rodiriv.conf";
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    ASSERT_TRUE(reg.WriteInteger("DiveCompSelect", 1));
    ASSERT_TRUE(reg.CloseKey());
  }
  EXPECT_EQ(Mode(dir.path + "/a/b"), 0700u);
  EXPECT_EQ(Mode(dir.path + "/a/b/quorvanta_rodiriv.conf"), 0600u);
}

}  // namespace
