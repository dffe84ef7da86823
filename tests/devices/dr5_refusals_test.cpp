// A second DR5 download that must not replace the copies of the first: a
// device.data shorter than its record, a flush of a new copy that fails, a
// file or folder on the volume that is a link leading out of it. Each is
// refused with a line that says what is wrong, before either copy in the
// data folder is touched, and the earlier pair stays byte for byte. And the
// flushes of the copy that fail, each said for what it is: the computer's
// disk refusing the new copies (the earlier pair kept), or the new pair in
// place but not made durable. The volumes come from the DR5 volume peer; a
// failed flush is injected through the copy's hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "devices/dr5pair.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "dr5_transfer_fixture.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_images.h"
#include "peers/x1sim.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NotAccessible = "ERROR:  Not able to access DR5 data, cannot proceed.";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ino_t Inode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Fails the flush of every file or folder Fails accepts with Error.
struct TFailingFlush : TDR5PairHooks {
  std::function<bool(const std::string& path)> fails;
  int error = EIO;
  std::vector<std::string> failed;
  int SyncFile(int fd, const std::string& path) override {
    if (fails && fails(path)) {
      failed.push_back(path);
      return error;
    }
    return TDR5PairHooks::SyncFile(fd, path);
  }
};

// Paths the copy flushes: the new copies in the staging folder, and that
// folder itself (which puts the journal on disk).
bool InStaging(const std::string& path, const std::string& name) {
  return path.find(std::string("/") + DR5PairStagingPrefix) != std::string::npos && path.ends_with("/" + name);
}
bool StagingFolder(const std::string& path) {
  const auto at = path.rfind(std::string("/") + DR5PairStagingPrefix);
  return at != std::string::npos && path.find('/', at + 1) == path.size() - 1;
}

struct RefusalCase {
  const char* name;
  // Spoils the second DR5's files: volumeData is its ".system/data/",
  // outside a folder beside the volume holding a good copy of both files.
  std::function<void(const std::string& volumeData, const std::string& outside)> spoil;
  std::function<bool(const std::string& path)> flushFails;  // a flush to fail (none when empty)
  int flushError;
  std::string line;  // the transfer's refusal
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

void Resize(const std::string& file, std::uintmax_t size) { fs::resize_file(file, size); }

void LinkOut(const std::string& volumeData, const std::string& outside, const std::string& name) {
  fs::remove(volumeData + name);
  fs::create_symlink(outside + "/" + name, volumeData + name);
}

const RefusalCase kRefusals[] = {
    {"device_file_of_ten_bytes", [](auto& v, auto&) { Resize(v + DR5DeviceFileName, 10); }, {}, 0,
     DR5IncompleteDeviceLine},
    {"device_file_empty", [](auto& v, auto&) { Resize(v + DR5DeviceFileName, 0); }, {}, 0, DR5IncompleteDeviceLine},
    {"device_file_one_byte_short", [](auto& v, auto&) { Resize(v + DR5DeviceFileName, 51); }, {}, 0,
     DR5IncompleteDeviceLine},
    {"device_file_short_and_flash_file_short",
     [](auto& v, auto&) {
       Resize(v + DR5DeviceFileName, 10);
       Resize(v + DR5FlashFileName, 512);
     },
     {}, 0, DR5IncompleteDeviceLine},
    {"full_disk_flushing_the_new_flash_copy", {},
     [](const std::string& p) { return InStaging(p, DR5FlashFileName); }, ENOSPC, DR5NoSpaceLine},
    {"device_file_a_link_out_of_the_volume",
     [](auto& v, auto& out) { LinkOut(v, out, DR5DeviceFileName); }, {}, 0,
     DR5LinkOutLine(DR5DeviceFileName, false)},
    {"flash_file_a_link_out_of_the_volume", [](auto& v, auto& out) { LinkOut(v, out, DR5FlashFileName); }, {}, 0,
     DR5LinkOutLine(DR5FlashFileName, false)},
    {"flash_file_a_relative_link_climbing_out",
     [](auto& v, auto&) {
       fs::remove(v + DR5FlashFileName);
       fs::create_symlink("../../../../outside/flash.data", v + DR5FlashFileName);
     },
     {}, 0, DR5LinkOutLine(DR5FlashFileName, false)},
    {"flash_file_a_link_to_nowhere_outside",
     [](auto& v, auto&) {
       fs::remove(v + DR5FlashFileName);
       fs::create_symlink("/nonexistent/flash.data", v + DR5FlashFileName);
     },
     {}, 0, DR5LinkOutLine(DR5FlashFileName, false)},
    {"data_folder_a_link_out_of_the_volume",
     [](auto& v, auto& out) {
       fs::remove_all(v);
       fs::create_directory_symlink(out, v.substr(0, v.size() - 1));
     },
     {}, 0, DR5LinkOutLine(".system/data", true)},
    // Not followed either, but it leads nowhere outside: the general line.
    {"flash_file_a_link_within_the_volume",
     [](auto& v, auto&) {
       fs::rename(v + DR5FlashFileName, v + "flash.copy");
       fs::create_symlink("flash.copy", v + DR5FlashFileName);
     },
     {}, 0, NotAccessible},
};

// A second download over the copies of a first, its flushes through hooks
// of the test's.
template <class Case>
class SecondDownload : public transfertest::DR5TransferFixture<::testing::TestWithParam<Case>> {
 protected:
  void TearDown() override {
    SetDR5PairHooks(nullptr);
    transfertest::DR5TransferFixture<::testing::TestWithParam<Case>>::TearDown();
  }
  std::set<std::string> DataNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(this->dirs.data())) names.insert(e.path().filename().string());
    return names;
  }
};

using DR5Refusals = SecondDownload<RefusalCase>;

TEST_P(DR5Refusals, KeepTheEarlierPairByteForByte) {
  const RefusalCase& c = GetParam();
  const std::string device = dirs.data() + DR5DeviceFileName, flash = dirs.data() + DR5FlashFileName;
  dr5vol::DeviceImage(2, 1234567).WriteVolume(dirs.volumes(), "DR5");
  ASSERT_TRUE(RunWritten(Input()).Has("DR5 and Quorvanta information retrieved."));
  const std::string deviceBefore = ReadAll(device), flashBefore = ReadAll(flash);
  const ino_t deviceInode = Inode(device), flashInode = Inode(flash);
  const std::set<std::string> namesBefore = DataNames();

  // Another DR5's files, good ones kept outside the volume, then spoilt.
  const std::string volumeData = dr5vol::DeviceImage(3, 7654321).WriteVolume(dirs.volumes(), "DR5") + DR5LogFolder;
  ASSERT_NE(ReadAll(volumeData + DR5DeviceFileName), deviceBefore);
  const std::string outside = dirs.root + "/outside";
  fs::create_directories(outside);
  for (const char* name : {DR5DeviceFileName, DR5FlashFileName}) fs::copy_file(volumeData + name, outside + "/" + name);
  if (c.spoil) c.spoil(volumeData, outside);
  TFailingFlush hooks;
  hooks.fails = c.flushFails;
  hooks.error = c.flushError;
  SetDR5PairHooks(&hooks);

  const auto r = RunWritten(Input());
  EXPECT_TRUE(r.Has(c.line)) << c.line;
  if (c.flushFails) {
    EXPECT_EQ(hooks.failed.size(), 1u) << "the flush failed once, and was not passed over";
  }
  EXPECT_FALSE(r.Has("DR5 and Quorvanta information retrieved."));
  EXPECT_FALSE(r.Has("ERROR:  Too many read / write attempts."));
  EXPECT_TRUE(r.result.NewDives.empty());
  EXPECT_EQ(ReadAll(device), deviceBefore) << "the earlier device copy, byte for byte";
  EXPECT_EQ(ReadAll(flash), flashBefore) << "the earlier flash copy, byte for byte";
  EXPECT_EQ(Inode(device), deviceInode) << "not even rewritten";
  EXPECT_EQ(Inode(flash), flashInode) << "not even rewritten";
  EXPECT_EQ(DataNames(), namesBefore) << "no staging folder or temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Second, DR5Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Flushes of the copy that fail ---------------------------------------------

// The lines as the diver reads them, spelt out here: the data folder
// without its final "/".
std::string DiskLine(const std::string& data, const std::string& reason) {
  return "ERROR:  The copies of the DR5 files could not be written to the computer's disk (" + reason +
         "), cannot proceed. The earlier copies are kept in the data folder " + data.substr(0, data.size() - 1) + ".";
}
std::string NotDurableLine(const std::string& data, const std::string& reason) {
  return "ERROR:  The copies of the DR5 files are in place, but the computer's disk could not store them safely (" +
         reason + "): they may not survive a power cut, cannot proceed. The data folder is " +
         data.substr(0, data.size() - 1) + ".";
}

struct FlushCase {
  const char* name;
  // Which flush fails, given the data folder.
  std::function<bool(const std::string& path, const std::string& data)> fails;
  int error;
  std::function<std::string(const std::string& data)> line;
  bool placed;  // the new pair is in the data folder by then (else the earlier pair stays)
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

const FlushCase kFlushes[] = {
    {"eio_flushing_the_new_device_copy", [](auto& p, auto&) { return InStaging(p, DR5DeviceFileName); }, EIO,
     [](auto& d) { return DiskLine(d, "Input/output error"); }, false},
    {"eio_flushing_the_new_flash_copy", [](auto& p, auto&) { return InStaging(p, DR5FlashFileName); }, EIO,
     [](auto& d) { return DiskLine(d, "Input/output error"); }, false},
    {"eio_flushing_the_staging_folder", [](auto& p, auto&) { return StagingFolder(p); }, EIO,
     [](auto& d) { return DiskLine(d, "Input/output error"); }, false},
    {"full_disk_flushing_the_staging_folder", [](auto& p, auto&) { return StagingFolder(p); }, ENOSPC,
     [](auto&) { return std::string(DR5NoSpaceLine); }, false},
    {"eio_flushing_the_data_folder_after_the_renames", [](auto& p, auto& d) { return p == d; }, EIO,
     [](auto& d) { return NotDurableLine(d, "Input/output error"); }, true},
    {"full_disk_flushing_the_data_folder_after_the_renames", [](auto& p, auto& d) { return p == d; }, ENOSPC,
     [](auto& d) { return NotDurableLine(d, "No space left on device"); }, true},
};

using DR5FlushFailures = SecondDownload<FlushCase>;

TEST_P(DR5FlushFailures, SayWhatTheDiskDidAndLoseNoPair) {
  const FlushCase& c = GetParam();
  const std::string data = dirs.data(), device = data + DR5DeviceFileName, flash = data + DR5FlashFileName;
  dr5vol::DeviceImage(2, 1234567).WriteVolume(dirs.volumes(), "DR5");
  ASSERT_TRUE(RunWritten(Input()).Has("DR5 and Quorvanta information retrieved."));
  const std::string deviceBefore = ReadAll(device), flashBefore = ReadAll(flash);
  const ino_t deviceInode = Inode(device), flashInode = Inode(flash);
  const std::set<std::string> namesBefore = DataNames();
  const std::string volumeData = dr5vol::DeviceImage(3, 7654321).WriteVolume(dirs.volumes(), "DR5") + DR5LogFolder;
  const std::string deviceLater = ReadAll(volumeData + DR5DeviceFileName), flashLater = ReadAll(volumeData + DR5FlashFileName);
  ASSERT_NE(deviceLater, deviceBefore);
  ASSERT_NE(flashLater, flashBefore);
  TFailingFlush hooks;
  hooks.fails = [&](const std::string& p) { return c.fails(p, data); };
  hooks.error = c.error;
  SetDR5PairHooks(&hooks);

  const auto r = RunWritten(Input());
  const std::string line = c.line(data);
  EXPECT_TRUE(r.Has(line)) << "wanted: " << line << "\nfirst lines: " << ::testing::PrintToString(r.lines);
  EXPECT_LE(line.size(), StatusLineMax) << "said whole";
  EXPECT_EQ(hooks.failed.size(), 1u) << "the flush failed once, and was not passed over nor tried again";
  EXPECT_FALSE(r.Has(NotAccessible)) << "the device is not to blame";
  EXPECT_FALSE(r.Has("DR5 and Quorvanta information retrieved.")) << "no success is said";
  EXPECT_TRUE(r.result.NewDives.empty());
  SetDR5PairHooks(nullptr);

  if (!c.placed) {
    EXPECT_EQ(ReadAll(device), deviceBefore) << "the earlier device copy, byte for byte";
    EXPECT_EQ(ReadAll(flash), flashBefore) << "the earlier flash copy, byte for byte";
    EXPECT_EQ(Inode(device), deviceInode) << "not even rewritten";
    EXPECT_EQ(Inode(flash), flashInode) << "not even rewritten";
    EXPECT_EQ(DataNames(), namesBefore) << "no staging folder or temporary file left";
    return;
  }
  // Both new copies are in place, as one pair; the staging folder keeps
  // its journal, so that the next start flushes the data folder again.
  EXPECT_EQ(ReadAll(device), deviceLater) << "the new device copy";
  EXPECT_EQ(ReadAll(flash), flashLater) << "the new flash copy, of the same download";
  std::set<std::string> stagings;
  for (const auto& n : DataNames())
    if (!namesBefore.count(n)) stagings.insert(n);
  ASSERT_EQ(stagings.size(), 1u);
  const std::string staging = data + *stagings.begin() + "/";
  EXPECT_TRUE(stagings.begin()->starts_with(DR5PairStagingPrefix)) << *stagings.begin();
  EXPECT_TRUE(fs::exists(staging + DR5PairJournalName));
  EXPECT_FALSE(fs::exists(staging + DR5DeviceFileName));
  EXPECT_FALSE(fs::exists(staging + DR5FlashFileName));

  const TDR5PairRecovery next = FinishCutDR5Pairs(data);
  EXPECT_EQ(next.Finished, 1);
  EXPECT_EQ(next.Kept, 0);
  EXPECT_EQ(DataNames(), namesBefore) << "the next start leaves the pair and nothing else";
  EXPECT_EQ(ReadAll(device), deviceLater);
  EXPECT_EQ(ReadAll(flash), flashLater);
}

INSTANTIATE_TEST_SUITE_P(Flush, DR5FlushFailures, ::testing::ValuesIn(kFlushes),
                         [](const auto& info) { return std::string(info.param.name); });

// The refusals' words: what is wrong, with which file, that the earlier
// copies stay.
TEST(DR5RefusalLines, SayWhatIsWrong) {
  const std::string device = DR5IncompleteDeviceLine;
  EXPECT_EQ(device.rfind("ERROR:  ", 0), 0u);
  for (const char* word : {"device.data", "volume", "incomplete", "52-byte record", "kept"})
    EXPECT_NE(device.find(word), std::string::npos) << word;
  const std::string link = DR5LinkOutLine("flash.data", false), folder = DR5LinkOutLine(".system/data", true);
  for (const std::string& l : {link, folder}) {
    EXPECT_EQ(l.rfind("ERROR:  ", 0), 0u);
    EXPECT_NE(l.find("link leading out of the volume"), std::string::npos) << l;
    EXPECT_NE(l.find("kept"), std::string::npos) << l;
    EXPECT_EQ(l.find("Not able to access"), std::string::npos) << l;
  }
  EXPECT_NE(link.find("file flash.data"), std::string::npos) << link;
  EXPECT_NE(folder.find("folder .system/data"), std::string::npos) << folder;
}

}  // namespace
