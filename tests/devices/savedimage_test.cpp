// The header of each downloaded dive is taken from the image just packed, not
// from its file read back and unpacked: it must be what loading the saved
// file gives, also when an older file of that name hands its description
// over and when the image is stored as it is.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/folders.h"
#include "data/divefile.h"
#include "data/loader.h"
#include "devices/downloadengine.h"
#include "devices/dr5transfer.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/dr5vol_transfer.h"

namespace fs = std::filesystem;

namespace {

// The header the loader gives for the file at path (false: not converted).
bool LoadedHeader(const std::string& path, std::array<std::uint8_t, DiveDataSize>& out) {
  TMemoryStream stream;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool device = false, tdc = false;
  if (!LoadToSWDiveFormat(stream, path, rate, perAtm, device, tdc) || stream.empty()) return false;
  TDiveData h;
  if (!DecodeDiveData(stream, h)) return false;
  out = EncodeDiveData(h);
  return true;
}

class SavedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // One real downloaded dive, back in its large form.
    dr5vol::DR5Image img;
    img.AddDive(x1sim::MakeDive(600000000, 12, 3));
    img.SetSettings();
    dr5vol::SilentReporter rep;
    const TTransferResult result =
        dr5vol::TransferFromTestVolume(img.WriteVolume(dirs.volumes(), "DR5"), dirs.data(), rep);
    ASSERT_EQ(result.NewDives.size(), 1u);
    name = result.NewDives[0].FileName;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(dirs.data() + name + ".qxdive", bytes));
    large.assign(bytes.begin(), bytes.end());
    ASSERT_EQ(SmallToLarge(large), false);
    ASSERT_GT(large.size(), 600u);
    fs::remove(dirs.data() + name + ".qxdive");
  }
  dr5vol::TestDirs dirs;
  std::string name;
  TMemoryStream large;
};

struct SaveCase {
  const char* name;
  bool describedBefore;  // an older file of the name carries a description
  bool tagged;           // the image already ends in the small-form tag
  bool grouped;          // staged in a group, committed afterwards
  bool converts;         // the loader converts the saved file
};

class SavedImageCases : public SavedImage, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavedImageCases, HeaderIsWhatLoadingTheSavedFileGives) {
  const SaveCase& c = GetParam();
  const std::string path = dirs.data() + name + ".qxdive";
  if (c.describedBefore) {
    TMemoryStream old = large;
    std::memcpy(old.data(), "Wreck of the old pier", 21);
    ASSERT_TRUE(LargeToSmall(old));
    ASSERT_TRUE(WriteFileAtomic(path, std::string(old.begin(), old.end())));
  }
  std::vector<std::uint8_t> image = large;
  if (c.tagged) PutLE32(image.data() + image.size() - 4, SmallFormTag);
  TGroupCommit group;
  TPacker packer;
  const std::vector<std::uint8_t> savedBytes =
      SaveDiveImage(image, dirs.data(), name, c.grouped ? &group : nullptr, &packer);
  if (c.grouped) { ASSERT_EQ(group.Commit(), 1u); }
  if (c.describedBefore) { EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 21), "Wreck of the old pier"); }

  TDiveData fromImage;
  const bool converted = ReloadSavedImage(path, savedBytes, fromImage);
  std::array<std::uint8_t, DiveDataSize> fromFile{};
  ASSERT_EQ(LoadedHeader(path, fromFile), c.converts);
  EXPECT_EQ(converted, c.converts);
  if (converted && c.converts) { EXPECT_EQ(EncodeDiveData(fromImage), fromFile); }
  // The file holds the image packed, or as it is when it already ends in a tag.
  std::string stored;
  ASSERT_TRUE(ReadFileBytes(path, stored));
  EXPECT_EQ(stored, std::string(savedBytes.begin(), savedBytes.end()));  // the bytes the header came from
  TMemoryStream unpacked(stored.begin(), stored.end());
  if (!c.tagged) { ASSERT_FALSE(SmallToLarge(unpacked)); }
  EXPECT_EQ(unpacked, image);
}

INSTANTIATE_TEST_SUITE_P(
    Download, SavedImageCases,
    ::testing::Values(SaveCase{"New", false, false, false, true}, SaveCase{"Staged", false, false, true, true},
                      SaveCase{"OverADescribedFile", true, false, true, true},
                      SaveCase{"AlreadyTagged", false, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
