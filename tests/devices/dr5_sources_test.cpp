// Both of the DR5's files on its volume are checked before either copy in
// the data folder is replaced: a refused "flash.data" keeps the earlier
// "device.data" copy too, so the two copies always come from one download,
// and a "flash.data" shorter than the DR5's memory is refused before
// anything is copied, with a line that says the volume's file is incomplete.
// The volumes come from the DR5 volume peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/folders.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "dr5_transfer_fixture.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_images.h"
#include "peers/x1sim.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ino_t Inode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// How one of the second download's files (another DR5's) is made
// unacceptable: given the volume's data folder and a good copy of the file
// outside the volume.
struct FlashCase {
  const char* name;
  const char* file;
  std::function<void(const std::string& file, const std::string& outside)> make;
  std::string line;  // the transfer's status line
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class DR5Sources : public transfertest::DR5TransferFixture<::testing::TestWithParam<FlashCase>> {};

TEST_P(DR5Sources, ARefusedFlashFileKeepsBothEarlierCopies) {
  const std::string device = dirs.data() + DR5DeviceFileName, flash = dirs.data() + DR5FlashFileName;
  dr5vol::DeviceImage(2, 1234567).WriteVolume(dirs.volumes(), "DR5");
  ASSERT_TRUE(RunWritten(Input()).Has("DR5 and Quorvanta information retrieved."));
  const std::string deviceBefore = ReadAll(device), flashBefore = ReadAll(flash);
  const ino_t deviceInode = Inode(device), flashInode = Inode(flash);
  ASSERT_FALSE(deviceBefore.empty());
  ASSERT_FALSE(flashBefore.empty());

  // Another DR5's files, with its flash file refused.
  dr5vol::DeviceImage(3, 7654321).WriteVolume(dirs.volumes(), "DR5");
  const std::string volumeData = dirs.volumes() + "/DR5/.system/data/";
  ASSERT_NE(ReadAll(volumeData + DR5DeviceFileName), deviceBefore) << "the new record differs";
  const std::string outside = dirs.root + "/outside.data";
  fs::copy_file(volumeData + GetParam().file, outside);
  GetParam().make(volumeData + GetParam().file, outside);

  const auto r = RunWritten(Input());
  EXPECT_TRUE(r.Has(GetParam().line));
  EXPECT_FALSE(r.Has("DR5 and Quorvanta information retrieved."));
  EXPECT_TRUE(r.result.NewDives.empty());
  EXPECT_EQ(ReadAll(device), deviceBefore) << "the earlier device copy, byte for byte";
  EXPECT_EQ(ReadAll(flash), flashBefore) << "the earlier flash copy, byte for byte";
  EXPECT_EQ(Inode(device), deviceInode) << "not even rewritten";
  EXPECT_EQ(Inode(flash), flashInode) << "not even rewritten";
  for (const auto& e : fs::directory_iterator(dirs.data()))
    EXPECT_FALSE(IsOwnTemporaryName(e.path().filename().string())) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Flash, DR5Sources,
    ::testing::Values(
        FlashCase{"link_pointing_out_of_the_volume", DR5FlashFileName,
                  [](const std::string& f, const std::string& out) {
                    fs::remove(f);
                    fs::create_symlink(out, f);
                  },
                  DR5LinkOutLine("flash.data", false)},
        FlashCase{"missing", DR5FlashFileName, [](const std::string& f, const std::string&) { fs::remove(f); },
                  "ERROR:  Not able to access DR5 data, cannot proceed."},
        FlashCase{"device_file_a_link_pointing_out_of_the_volume", DR5DeviceFileName,
                  [](const std::string& f, const std::string& out) {
                    fs::remove(f);
                    fs::create_symlink(out, f);
                  },
                  DR5LinkOutLine("device.data", false)},
        FlashCase{"short_by_one_byte", DR5FlashFileName,
                  [](const std::string& f, const std::string&) { fs::resize_file(f, DR5FlashSize() - 1); },
                  DR5IncompleteFlashLine},
        FlashCase{"cut_after_the_index_pages", DR5FlashFileName,
                  [](const std::string& f, const std::string&) { fs::resize_file(f, 210 * 512); },
                  DR5IncompleteFlashLine},
        FlashCase{"empty", DR5FlashFileName, [](const std::string& f, const std::string&) { fs::resize_file(f, 0); },
                  DR5IncompleteFlashLine}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DR5SourcesLine, SaysTheVolumesFileIsIncomplete) {
  const std::string line = DR5IncompleteFlashLine;
  EXPECT_EQ(line.rfind("ERROR:  ", 0), 0u);
  EXPECT_NE(line.find("flash.data"), std::string::npos);
  EXPECT_NE(line.find("volume"), std::string::npos);
  EXPECT_NE(line.find("incomplete"), std::string::npos);
  EXPECT_NE(line.find("kept"), std::string::npos);
}

class DR5FlashSizes : public transfertest::DR5TransferFixture<> {};

TEST_F(DR5FlashSizes, AFileHoldingEveryPageOfTheLayoutIsTaken) {
  // The DR5's memory as the program reads it: every page of its layout.
  const std::uintmax_t size = DR5FlashSize();
  EXPECT_EQ(size % 512, 0u);
  EXPECT_GE(size, 4007u * 512u) << "the bookmark, calibration and settings pages lie inside";
  EXPECT_LE(size, DR5FlashCopyLimit);

  auto img = dr5vol::DeviceImage(2, 1234567);
  img.SetFlashPages(static_cast<int>(size / 512));
  img.WriteVolume(dirs.volumes(), "DR5");
  const auto r = RunWritten(Input());
  EXPECT_TRUE(r.Has("DR5 and Quorvanta information retrieved."));
  EXPECT_FALSE(r.Has(DR5IncompleteFlashLine));
  EXPECT_EQ(r.result.NewDives.size(), 2u);
  EXPECT_EQ(fs::file_size(dirs.data() + DR5FlashFileName), size);
}

TEST_F(DR5FlashSizes, AShortFileIsRefusedBeforeAnythingIsWritten) {
  auto img = dr5vol::DeviceImage(1, 1234567);
  img.SetFlashPages(static_cast<int>(DR5FlashSize() / 512) - 1);
  img.WriteVolume(dirs.volumes(), "DR5");
  TDR5CopyFailure failure;
  std::vector<std::uint8_t> kept(4, 1);
  EXPECT_FALSE(CopyDR5LogFiles(dirs.volumes() + "/DR5", dirs.data(), &failure, &kept));
  EXPECT_EQ(failure.Problem, TDR5CopyProblem::IncompleteFlash);
  EXPECT_TRUE(kept.empty());
  EXPECT_NE(failure.Why.find("flash.data is incomplete"), std::string::npos) << failure.Why;
  EXPECT_TRUE(fs::is_empty(dirs.data())) << "neither copy, nor a temporary file";
}

}  // namespace
