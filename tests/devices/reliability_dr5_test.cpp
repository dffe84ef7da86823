// DR5 downloads that must not go wrong: serials whose dive file names read
// as VAZ-3 names, volume files that are symbolic links, and a data folder on
// a full disk. Every run is a real transfer from a folder laid out as a DR5
// volume (tests/peers/dr5vol).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/folders.h"
#include "data/divefile.h"
#include "data/loader.h"
#include "devices/downloadstatus.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "devices/postingreporter.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/x1sim.h"
#include "transfer_testutil.h"
#include "x1_testutil.h"

namespace fs = std::filesystem;

namespace {

// The general failure line. The link and full-disk tests check that it is absent, so each failure
// must be reported by its own specific line instead.
constexpr const char* NotAccessible = "ERROR:  Not able to access DR5 data, cannot proceed.";

// Builds an image with the given serial, firmware text "1.02", `dives` dives made by
// x1sim::MakeDive with rising arguments, and a settings page. It is returned by value, so one
// image can be written to several places.
dr5vol::DR5Image DeviceWith(std::uint32_t serial, int dives) {
  dr5vol::DR5Image img;
  img.SetDevice(serial, "1.02");
  for (int i = 0; i < dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 2, i));
  img.SetSettings();
  return img;
}

class DR5Reliability : public ::testing::Test {
 protected:
  void SetUp() override {
    x1test::EnsureApp();
    // Routes the transfer's posted messages to the collector. TearDown resets the pointer, so no
    // later code posts into a fixture that has already been destroyed.
    DR5PCData_FMsgHandle = &collector;
  }
  void TearDown() override { DR5PCData_FMsgHandle = nullptr; }

  TDR5TransferInput Input(const std::string& dataFolder) {
    TDR5TransferInput in;
    in.VolumePath = dirs.volumes() + "/DR5";
    in.DataFolder = dataFolder;
    in.Format.SchemeName = dr5vol::TestSchemeName;
    in.Format.Scheme = dr5vol::TestScheme();
    in.Format.RecordCheck = dr5vol::TestRecordCheck;
    // Replaces the sleep with one that returns at once, so any waits inside the transfer cost no
    // test time.
    in.Sleep = [](int) {};
    return in;
  }

  transfertest::TransferLog Run(const std::string& dataFolder) {
    // Cleared first, so the log holds only the lines of this transfer and none from an earlier
    // call.
    collector.got.clear();
    TPostingReporter rep(&collector, LM_DR5USB);
    transfertest::TransferLog r;
    ExecuteDR5Transfer(Input(dataFolder), rep, r.result, {});
    r.TakePosted(collector);
    return r;
  }

  // Ends in a slash. The link cases join file names straight onto it and strip that slash with
  // substr when they need the folder itself.
  std::string VolumeData() const { return dirs.volumes() + "/DR5/.system/data/"; }

  dr5vol::TestDirs dirs;
  x1test::Collector collector;
};

// ---- Serials at the edges of the VAZ-3 name range ---------------------------------

struct SerialCase {
  std::uint32_t serial;
  bool vaz3Name;  // the dive file name reads as a VAZ-3 name
};

// Lets gtest print a failing case as its serial.
void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.serial; }

class DR5Serials : public DR5Reliability, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(DR5Serials, DivesAreSavedReadBackAndOpen) {
  const SerialCase& c = GetParam();
  DeviceWith(c.serial, 2).WriteVolume(dirs.volumes(), "DR5");
  const auto r = Run(dirs.data());
  const std::string serial = std::to_string(c.serial);
  ASSERT_EQ(r.result.NewDives.size(), 2u) << "both dives read back";
  for (const auto& l : r.lines) EXPECT_EQ(l.find("cannot be read back"), std::string::npos) << l;
  for (const auto& d : r.result.NewDives) {
    const std::string path = dirs.data() + d.FileName + ".qxdive";
    // rfind with position 0 only matches at the start, so this checks that the file name begins
    // with the 8-digit serial and an underscore.
    EXPECT_EQ(d.FileName.rfind(Serial8(serial) + "_", 0), 0u) << "the naming rule is kept";
    EXPECT_EQ(IsVAZ3FileName(path), c.vaz3Name);
    TMemoryStream st;
    std::int32_t rate = 0;
    float perAtm = 0;
    // tdc starts true, so the EXPECT_FALSE below proves that the loader itself cleared it.
    bool device = false, tdc = true;
    TDiveData h;
    ASSERT_TRUE(LoadToSWDiveFormat(st, path, rate, perAtm, device, tdc, &h)) << path;
    EXPECT_FALSE(st.empty());
    EXPECT_FALSE(tdc);
    EXPECT_EQ(h.Serial, serial);
    EXPECT_EQ(h.DiveNumber, d.DiveNumber);
  }
}

// Pairs of serials on each side of 18000000 and of 35000000, plus one large serial. Each case
// expects the name to read as VAZ-3 only as given. Test names are the serials.
INSTANTIATE_TEST_SUITE_P(Edges, DR5Serials,
                         ::testing::Values(SerialCase{17999999u, false}, SerialCase{18000000u, true},
                                           SerialCase{34999999u, true}, SerialCase{35000000u, false},
                                           SerialCase{2680673927u, true}),
                         [](const auto& info) { return std::to_string(info.param.serial); });

// ---- Volume files that are links --------------------------------------------------

struct LinkCase {
  const char* name;
  // Replaces part of the written volume by a link to Outside (a folder
  // holding a flash.data and a device.data of another origin).
  std::function<void(const std::string& volumeData, const std::string& outside)> link;
  // The link as the refusal names it.
  const char* part;
  // Whether the link is a folder. It is compared with failure.Folder and passed to DR5LinkOutLine
  // to build the expected line.
  bool folder;
};

const LinkCase kLinks[] = {
    {"device_data",
     [](const std::string& v, const std::string& o) {
       // The file is removed first because create_symlink fails when the link path already exists.
       fs::remove(v + "device.data");
       fs::create_symlink(o + "/device.data", v + "device.data");
     },
     "device.data", false},
    {"flash_data",
     [](const std::string& v, const std::string& o) {
       fs::remove(v + "flash.data");
       fs::create_symlink(o + "/flash.data", v + "flash.data");
     },
     "flash.data", false},
    {"data_folder",
     [](const std::string& v, const std::string& o) {
       fs::remove_all(v);
       // The trailing slash is dropped because the link must be named by the folder path itself.
       fs::create_directory_symlink(o, v.substr(0, v.size() - 1));
     },
     ".system/data", true},
    {"system_folder",
     [](const std::string& v, const std::string& o) {
       // Strips "data/" and the slash before it. For example, "/v/DR5/.system/data/" (20 chars)
       // minus 6 gives "/v/DR5/.system".
       const std::string system = v.substr(0, v.size() - std::string("data/").size() - 1);
       fs::remove_all(system);
       fs::create_directories(o + "/sys");
       fs::create_directory_symlink(o, o + "/sys/data");
       // .system now reaches outside through two links (.system to sys, then sys/data to outside).
       // The refusal is expected to name the outer one, ".system".
       fs::create_directory_symlink(o + "/sys", system);
     },
     ".system", true},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class DR5Links : public DR5Reliability, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(DR5Links, AreNotFollowed) {
  // The outside files are a whole valid DR5 image: only the refusal to
  // follow the link stops the download.
  const auto img = DeviceWith(1234567, 1);
  // Both copies come from the same image. After the rename, outside holds that image's flash.data
  // and device.data.
  img.WriteVolume(dirs.volumes(), "DR5");
  const std::string outside = dirs.root + "/outside";
  img.WriteVolume(dirs.root, "outside-volume");
  fs::rename(dirs.root + "/outside-volume/.system/data", outside);
  GetParam().link(VolumeData(), outside);

  TDR5CopyFailure failure;
  // The copy is called directly first to check the kind of failure. Run then repeats it through
  // the whole transfer to check the reported line.
  EXPECT_FALSE(CopyDR5LogFiles(dirs.volumes() + "/DR5", dirs.data(), &failure));
  EXPECT_EQ(failure.Problem, TDR5CopyProblem::LinkOut) << failure.Why;
  EXPECT_EQ(failure.Part, GetParam().part);
  EXPECT_EQ(failure.Folder, GetParam().folder);
  const auto r = Run(dirs.data());
  EXPECT_TRUE(r.Has(DR5LinkOutLine(GetParam().part, GetParam().folder)));
  EXPECT_FALSE(r.Has(NotAccessible)) << "the refusal says what is wrong";
  EXPECT_TRUE(r.result.NewDives.empty());
  // This check runs after both the direct copy and the transfer, so neither may leave outside
  // files in the data folder.
  EXPECT_FALSE(fs::exists(dirs.data() + "flash.data")) << "nothing from outside the volume is copied";
  for (const auto& e : fs::directory_iterator(dirs.data()))
    EXPECT_NE(e.path().extension(), ".qxdive") << e.path();
}

INSTANTIATE_TEST_SUITE_P(Volume, DR5Links, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// The same image without links does download. This shows the link cases fail only because of the
// links.
TEST_F(DR5Reliability, AVolumeWithoutLinksIsStillCopied) {
  DeviceWith(1234567, 1).WriteVolume(dirs.volumes(), "DR5");
  const auto r = Run(dirs.data());
  EXPECT_FALSE(r.Has(NotAccessible));
  EXPECT_EQ(r.result.NewDives.size(), 1u);
}

// ---- A full disk ------------------------------------------------------------------

// A small file system of its own for the data folder (needs the right to
// mount, which the test run has as root; skipped elsewhere).
struct SmallDisk {
  std::string path;
  bool mounted = false;
  // The mount point is created first because mount needs an existing folder.
  SmallDisk(const std::string& at, const char* size) : path(at) {
    fs::create_directories(path);
    const std::string options = std::string("size=") + size;
    // mount returns 0 on success. Any failure, such as lacking the right to mount, leaves mounted
    // false, and the test skips.
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH detaches at once even if something still holds the mount busy. Only a successful
    // mount is undone.
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST_F(DR5Reliability, AFullDiskSaysNoSpace) {
  DeviceWith(1234567, 1).WriteVolume(dirs.volumes(), "DR5");
  // The test relies on the volume's files not fitting into 64k of tmpfs.
  SmallDisk disk(dirs.root + "/small", "64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  // A trailing slash, as data folder paths are joined by plain concatenation (data +
  // "flash.data").
  const std::string data = disk.path + "/";
  TDR5CopyFailure failure;
  EXPECT_FALSE(CopyDR5LogFiles(dirs.volumes() + "/DR5", data, &failure));
  EXPECT_EQ(failure.Problem, TDR5CopyProblem::NoSpace) << failure.Why;
  EXPECT_NE(failure.Why.find("no space"), std::string::npos) << failure.Why;

  const auto r = Run(data);
  EXPECT_TRUE(r.Has(DR5NoSpaceLine));
  EXPECT_FALSE(r.Has(NotAccessible));
  EXPECT_TRUE(r.result.NewDives.empty());
  EXPECT_FALSE(fs::exists(data + "flash.data"));
  // Any entry at all fails the test, so files left from a partial copy must be removed.
  for (const auto& e : fs::directory_iterator(data)) ADD_FAILURE() << "left behind: " << e.path();
}

}  // namespace
