// A refused DR5 source never costs the data folder its earlier flash copy:
// the copy from an earlier transfer stays byte for byte until a complete new
// one replaces it. The volume comes from the DR5 volume peer; then its
// flash file is swapped for something the transfer must refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/folders.h"
#include "devices/downloadstatus.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "devices/postingreporter.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/x1sim.h"
#include "dr5_transfer_fixture.h"
#include "transfer_testutil.h"
#include "x1_testutil.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

dr5vol::DR5Image Device(int dives) {
  dr5vol::DR5Image img;
  for (int i = 0; i < dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 2, i));
  img.SetSettings();
  return img;
}

constexpr const char* NotAccessible = "ERROR:  Not able to access DR5 data, cannot proceed.";

// How the volume's flash file is made unacceptable.
struct RefusedSource {
  const char* name;
  std::function<void(const std::string& flash, const std::string& outside)> make;
  std::string line;  // the transfer's refusal
};

void PrintTo(const RefusedSource& c, std::ostream* os) { *os << c.name; }

class StoredDR5 : public transfertest::DR5TransferFixture<::testing::TestWithParam<RefusedSource>> {
 protected:
  transfertest::TransferLog Run() { return RunWritten(Input()); }
};

TEST_P(StoredDR5, RefusedSourceKeepsTheEarlierFlashCopy) {
  // A first transfer leaves its flash copy in the data folder.
  Device(2).WriteVolume(dirs.volumes(), "DR5");
  const auto first = Run();
  ASSERT_TRUE(first.Has("DR5 and Quorvanta information retrieved."));
  const std::string copy = dirs.data() + DR5FlashFileName;
  const std::string earlier = ReadAll(copy);
  ASSERT_FALSE(earlier.empty());
  struct stat before{};
  ASSERT_EQ(::stat(copy.c_str(), &before), 0);

  // The volume's flash file is now something the transfer must refuse.
  const std::string flash = dirs.volumes() + "/DR5/.system/data/" + DR5FlashFileName;
  const std::string outside = dirs.root + "/outside.data";
  { std::ofstream(outside, std::ios::binary) << std::string(4096, 'X'); }
  fs::remove(flash);
  GetParam().make(flash, outside);

  const auto second = Run();
  EXPECT_TRUE(second.Has(GetParam().line));
  EXPECT_TRUE(second.result.NewDives.empty());
  ASSERT_TRUE(fs::is_regular_file(copy)) << "the earlier copy is still there";
  EXPECT_EQ(ReadAll(copy), earlier) << "and unchanged";
  struct stat after{};
  ASSERT_EQ(::stat(copy.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not even rewritten";
  for (const auto& e : fs::directory_iterator(dirs.data()))
    EXPECT_FALSE(IsOwnTemporaryName(e.path().filename().string())) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, StoredDR5,
    ::testing::Values(
        RefusedSource{"link_pointing_outside_the_volume",
                      [](const std::string& f, const std::string& out) { fs::create_symlink(out, f); },
                      DR5LinkOutLine("flash.data", false)},
        RefusedSource{"dangling_link",
                      [](const std::string& f, const std::string&) {
                        fs::create_symlink("/nonexistent/flash.data", f);
                      },
                      DR5LinkOutLine("flash.data", false)},
        RefusedSource{"folder", [](const std::string& f, const std::string&) { fs::create_directory(f); },
                      NotAccessible},
        RefusedSource{"pipe", [](const std::string& f, const std::string&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                      NotAccessible},
        RefusedSource{"missing", [](const std::string&, const std::string&) {}, NotAccessible}),
    [](const auto& info) { return std::string(info.param.name); });

// A complete new copy does replace the earlier one.
TEST_F(StoredDR5, AcceptedSourceReplacesTheEarlierCopy) {
  Device(1).WriteVolume(dirs.volumes(), "DR5");
  ASSERT_TRUE(Run().Has("DR5 and Quorvanta information retrieved."));
  const std::string earlier = ReadAll(dirs.data() + DR5FlashFileName);
  Device(3).WriteVolume(dirs.volumes(), "DR5");
  const auto r = Run();
  ASSERT_TRUE(r.Has("DR5 and Quorvanta information retrieved."));
  const std::string now = ReadAll(dirs.data() + DR5FlashFileName);
  EXPECT_NE(now, earlier);
  EXPECT_EQ(now, ReadAll(dirs.volumes() + "/DR5/.system/data/" + DR5FlashFileName).substr(0, now.size()));
}

}  // namespace
