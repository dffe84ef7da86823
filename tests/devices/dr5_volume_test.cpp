// Finding the DR5 volume among folders laid out as mounted volumes, checking
// its log files, and copying them into the data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/folders.h"
#include "devices/dr5volume.h"
#include "peers/dr5vol_testdirs.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders, then writes n bytes where byte i is seed + i * 7 cut to a char. For
// example, seed 1 gives 1, 8, 15 and so on. The fixed pattern lets a copy be compared byte for
// byte, and a different seed gives an older copy different contents.
void WriteBytes(const std::string& path, std::size_t n, std::uint8_t seed = 1) {
  fs::create_directories(fs::path(path).parent_path());
  std::vector<char> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(seed + i * 7);
  std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(n));
}

// Reads the whole file. A file that cannot be opened yields an empty vector, so comparisons
// against it fail instead of throwing.
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The search folders, volume name and volume parent are globals shared with the code under test.
// SetUp limits the search to this test's volumes folder, and TearDown clears all three so no test
// sees another test's volume.
class DR5Volume : public ::testing::Test {
 protected:
  void SetUp() override { DR5VolumeSearchFolders = {dirs.volumes()}; }
  void TearDown() override {
    DR5VolumeSearchFolders.clear();
    DR5_VolumeName.clear();
    DR5_VolumeParent.clear();
  }
  // A folder under the volume parent; with data, ".system/data/" and the
  // named log files in it.
  std::string Volume(const std::string& name, bool system, bool data, std::vector<std::string> files = {}) {
    // The volume is joined with "/", so discovery reports its name with a leading slash, such as
    // "/DR5X".
    const std::string v = dirs.volumes() + "/" + name;
    fs::create_directories(v);
    if (system) fs::create_directories(v + "/.system");
    if (data) fs::create_directories(v + "/.system/data");
    // A flash file as long as the DR5's memory: a shorter one is refused.
    for (auto& f : files) WriteBytes(v + "/.system/data/" + f, f == "device.data" ? 52 : DR5FlashSize());
    return v;
  }
  dr5vol::TestDirs dirs;
};

// ---- Finding the volume ---------------------------------------------------------

struct FindCase {
  const char* name;
  // Each entry gives a volume's name, whether it gets ".system", whether it gets ".system/data",
  // and the log files written there.
  std::vector<std::tuple<std::string, bool, bool, std::vector<std::string>>> volumes;
  // Holds the expected name with its leading slash, or empty when no volume qualifies.
  std::string expectName;
  // Attached needs only the data folder. Log files need both "flash.data" and "device.data", as
  // the only_flash_file and only_device_file cases show.
  bool attached;
  bool logFiles;
};

class DR5VolumeFind : public DR5Volume, public ::testing::WithParamInterface<FindCase> {};

TEST_P(DR5VolumeFind, Cases) {
  const FindCase& c = GetParam();
  for (auto& [name, system, data, files] : c.volumes) Volume(name, system, data, files);
  // Starts from a stale name so each case proves discovery overwrites it. The no_volumes case
  // proves discovery also clears it.
  DR5_VolumeName = "/stale";
  DiscoverDR5InstalledVolume();
  EXPECT_EQ(DR5_VolumeName, c.expectName);
  // The path is the parent joined with the name, for example the volumes folder plus "/DR5X". It
  // is empty when nothing was found.
  EXPECT_EQ(DR5VolumePath(), c.expectName.empty() ? "" : dirs.volumes() + c.expectName);
  EXPECT_EQ(TestForDR5USBAttached(), c.attached);
  EXPECT_EQ(TestForDR5LogFiles(), c.logFiles);
}

// "Backup" has no ".system" and "Other" has no data folder, so neither counts. Blanks in a name
// are kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, DR5VolumeFind,
    ::testing::Values(
        FindCase{"no_volumes", {}, "", false, false},
        FindCase{"two_volumes_second_has_log_folder",
                 {{"Backup", false, false, {}}, {"DR5X", true, true, {"flash.data", "device.data"}}}, "/DR5X",
                 true, true},
        FindCase{"first_with_log_folder_wins",
                 {{"A_DR5", true, true, {"flash.data", "device.data"}}, {"B_DR5", true, true, {"flash.data"}}},
                 "/A_DR5", true, true},
        FindCase{"system_folder_without_data_is_no_DR5", {{"Other", true, false, {}}}, "", false, false},
        FindCase{"only_flash_file", {{"DR5", true, true, {"flash.data"}}}, "/DR5", true, false},
        FindCase{"only_device_file", {{"DR5", true, true, {"device.data"}}}, "/DR5", true, false},
        FindCase{"volume_name_with_blanks", {{"NO NAME", true, true, {"flash.data", "device.data"}}}, "/NO NAME",
                 true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder named "flash.data" leaves the volume attached but does not count as a log file.
TEST_F(DR5Volume, LogFilesMustBeRegularFiles) {
  const std::string v = Volume("DR5", true, true, {"device.data"});
  fs::create_directories(v + "/.system/data/flash.data");  // a folder of that name
  DiscoverDR5InstalledVolume();
  EXPECT_TRUE(TestForDR5USBAttached());
  EXPECT_FALSE(TestForDR5LogFiles());
}

// The absent parent is skipped. "USBSTICK" in the first existing parent lacks ".system" and is
// passed over, so the DR5 under the second parent is found.
TEST_F(DR5Volume, SearchesEveryParentInOrder) {
  const std::string second = dirs.root + "/media";
  fs::create_directories(second + "/DR5/.system/data");
  DR5VolumeSearchFolders = {dirs.root + "/absent", dirs.volumes(), second + "/"};
  Volume("USBSTICK", false, false);
  DiscoverDR5InstalledVolume();
  EXPECT_EQ(DR5_VolumeName, "/DR5");
  // The parent was given as second + "/" but is stored without the final slash, so the path joins
  // with exactly one.
  EXPECT_EQ(DR5_VolumeParent, second);
  EXPECT_EQ(DR5VolumePath(), second + "/DR5");
}

TEST_F(DR5Volume, DefaultParentsAreTheMountFolders) {
  const char* user = std::getenv("USER");
  const auto parents = DR5DefaultVolumeParents();
  ASSERT_FALSE(parents.empty());
  EXPECT_EQ(parents.front(), "/Volumes");
  // The per-user mount folders are checked only when USER is set and not empty.
  if (user && *user) {
    EXPECT_NE(std::find(parents.begin(), parents.end(), std::string("/media/") + user), parents.end());
    EXPECT_NE(std::find(parents.begin(), parents.end(), std::string("/run/media/") + user), parents.end());
  }
}

// Discovery sets the colour file path whether or not the file exists. The test reports true only
// once it is written.
TEST_F(DR5Volume, ColourFilePath) {
  const std::string v = Volume("DR5", true, true, {"flash.data", "device.data"});
  DiscoverDR5InstalledVolume();
  EXPECT_FALSE(TestForDR5ColorFiles());
  EXPECT_EQ(DR5_ColorFile_Path, v + "/skins/color.data");
  WriteBytes(v + "/skins/color.data", 10);
  EXPECT_TRUE(TestForDR5ColorFiles());
}

// ---- Copying --------------------------------------------------------------------

TEST_F(DR5Volume, CopiesKeepBytesAndModificationTime) {
  const std::string v = Volume("DR5", true, true, {"flash.data", "device.data"});
  // Dates the flash file 30 days back and the device file one more hour back. Differing times show
  // each copy gets its own file's time.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(v + "/.system/data/flash.data", when);
  fs::last_write_time(v + "/.system/data/device.data", when - std::chrono::hours(1));
  ASSERT_TRUE(CopyDR5LogFiles(v, dirs.data()));
  EXPECT_EQ(ReadAll(dirs.data() + "flash.data"), ReadAll(v + "/.system/data/flash.data"));
  EXPECT_EQ(ReadAll(dirs.data() + "device.data"), ReadAll(v + "/.system/data/device.data"));
  EXPECT_EQ(fs::last_write_time(dirs.data() + "flash.data"), when);
  EXPECT_EQ(fs::last_write_time(dirs.data() + "device.data"), when - std::chrono::hours(1));
  // A temporary name of either kind left behind would mean the rename into place did not finish.
  for (auto& e : fs::directory_iterator(dirs.data())) {
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << "no temporary file left";
    EXPECT_FALSE(IsOwnTemporaryName(e.path().filename().string())) << "no temporary file left";
  }
}

TEST_F(DR5Volume, CopiesAreCappedSoAVolumeCannotFillTheDisk) {
  const std::string v = Volume("DR5", true, true);
  // 4100 blocks of 512 bytes is 2,099,200 bytes. The copy stops at 4097 blocks, 2,097,664 bytes,
  // and the 4096-byte device file stops at 52.
  WriteBytes(v + "/.system/data/flash.data", 4100 * 512);
  WriteBytes(v + "/.system/data/device.data", 4096);
  std::vector<std::uint8_t> kept;
  ASSERT_TRUE(CopyDR5LogFiles(v, dirs.data(), nullptr, &kept));
  EXPECT_EQ(fs::file_size(dirs.data() + "flash.data"), 4097u * 512u);
  EXPECT_EQ(fs::file_size(dirs.data() + "device.data"), 52u);
  const auto src = ReadAll(v + "/.system/data/flash.data");
  const auto copy = ReadAll(dirs.data() + "flash.data");
  // Compares only the copy's length against the source, so this checks that the copy is the
  // source's prefix.
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), src.begin())) << "the copy is the file's start";
  ASSERT_EQ(kept.size(), copy.size());
  EXPECT_EQ(std::memcmp(kept.data(), copy.data(), copy.size()), 0) << "the kept bytes are the copy";
}

TEST_F(DR5Volume, PipeOnTheVolumeIsRefusedWithoutWaiting) {
  const std::string v = Volume("DR5", true, true, {"device.data"});
  // Opening a FIFO for reading blocks until a writer appears, and none ever does. The test
  // finishing at all shows the copy refused it without opening it to read.
  ASSERT_EQ(::mkfifo((v + "/.system/data/flash.data").c_str(), 0600), 0);
  TDR5CopyFailure failure;
  EXPECT_FALSE(CopyDR5LogFiles(v, dirs.data(), &failure));
  EXPECT_NE(failure.Why.find("not a regular file"), std::string::npos) << failure.Why;
}

TEST_F(DR5Volume, FailedFlashCopyKeepsTheEarlierCopy) {
  const std::string v = Volume("DR5", true, true, {"device.data"});
  // Seed 9 makes this earlier copy differ from anything the volume could supply. The volume has no
  // "flash.data", so the copy must fail.
  WriteBytes(dirs.data() + "flash.data", 512, 9);
  const auto earlier = ReadAll(dirs.data() + "flash.data");
  // Pre-filling the kept bytes shows a failed copy empties them rather than leaving stale data.
  std::vector<std::uint8_t> kept(512, 9);
  EXPECT_FALSE(CopyDR5LogFiles(v, dirs.data(), nullptr, &kept));
  EXPECT_EQ(ReadAll(dirs.data() + "flash.data"), earlier) << "replaced only by a complete new copy";
  EXPECT_TRUE(kept.empty()) << "no bytes kept from an old or failed copy";
}

TEST_F(DR5Volume, MissingDeviceFileFailsFirst) {
  const std::string v = Volume("DR5", true, true, {"flash.data"});
  // Only the device file is missing on the volume. The earlier target copy must survive unchanged.
  WriteBytes(dirs.data() + "device.data", 52, 3);
  const auto before = ReadAll(dirs.data() + "device.data");
  TDR5CopyFailure failure;
  EXPECT_FALSE(CopyDR5LogFiles(v, dirs.data(), &failure));
  EXPECT_FALSE(failure.Why.empty());
  EXPECT_EQ(ReadAll(dirs.data() + "device.data"), before) << "a failed copy leaves the old target";
}

TEST_F(DR5Volume, DataFolderThatCannotBeWrittenFails) {
  const std::string v = Volume("DR5", true, true, {"flash.data", "device.data"});
  TDR5CopyFailure failure;
  // The target folder does not exist. The folder path ends in "/", like the data folder the other
  // tests pass.
  EXPECT_FALSE(CopyDR5LogFiles(v, dirs.root + "/missing/", &failure));
  EXPECT_NE(failure.Why.find("cannot write"), std::string::npos) << failure.Why;
}

}  // namespace
