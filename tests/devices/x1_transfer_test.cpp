// The X1 transfer over an in-process page source (the simulator's flash image
// without the serial line, no pauses) for the scenario table, and through the
// real thread and link against the simulator on a pseudo-terminal for the
// request order and the fault paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/settingsstore.h"
#include "data/devicelayouts.h"
#include "data/divefile.h"
#include "core/folders.h"
#include "data/loader.h"
#include "devices/downloadstatus.h"
#include "devices/postingreporter.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"
#include "transfer_testutil.h"
#include "x1_testutil.h"

namespace fs = std::filesystem;
using x1sim::Fault;

namespace {

// Reads four bytes as a little-endian unsigned 32-bit value: bytes 01 02 03 04 give 0x04030201.
// Only the top byte is widened to uint32 before its shift, so moving it into bit 31 cannot
// overflow a signed int; the three lower shifts stay within int range.
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A fresh data and settings folder per test.
struct TempFolders {
  std::string root;
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather than a
  // literal. The dive-data and settings path variables are then pointed at the new subfolders, so
  // everything the transfer writes or stores lands inside this test's folder.
  TempFolders() {
    char tmpl[] = "/tmp/x1test.XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root + "/divedata");
    fs::create_directories(root + "/settings");
    DiveData = root + "/divedata/";
    RegistryXMLPath = root + "/settings/";
    RegistryXMLFileName = "quorvanta_rodiriv.conf";
  }
  // Owner permissions on divedata are restored first so remove_all can delete its contents even if
  // a test left it unwritable. The error_code overloads keep the destructor from throwing.
  ~TempFolders() {
    std::error_code ec;
    fs::permissions(root + "/divedata", fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  // The trailing slash matters: tests append file names straight to it, as in data() + FileName +
  // ".qxdive".
  std::string data() const { return root + "/divedata/"; }
};

// The simulator's flash image served in-process: what the serial link would
// deliver, without the line and without pauses. Records the pages asked for.
class FlashPort : public TX1Port {
 public:
  // Holds references to the flash image and the reporter, so both must outlive the port;
  // RunInProcess creates all three on its own stack.
  FlashPort(x1sim::X1SimFlash& flash, TDownloadReporter& rep) : flash_(flash), rep_(rep) {}
  // Split by AcquireVersion; a test replaces it through the setup hook to present a device that
  // must be refused.
  std::string identity = "QUORVANTA-X1 V4.20 DL0107";
  // Every request in order, as text: "HELLO_" plus the version, "PAGE" plus a four-digit page,
  // "WRITE" plus the page, and "PAGE9999" for the close request. These are the same strings the
  // thread tests compare against the simulator's own list.
  std::vector<std::string> requests;
  std::map<int, x1sim::Page> written;
  // Disabled at -1. Otherwise Terminated turns true once that many .qxdive files exist in
  // dataFolder.
  int abortAfterSaves = -1;  // terminate once this many dive configs were read
  std::string dataFolder;
  int configReads = 0;
  bool closed = false;

  bool Open() override { return true; }
  bool ClearBuffers() override { return true; }
  // id is at most the first 63 characters and the version is the last four, so "QUORVANTA-X1 V4.20
  // DL0107" gives v = "0107". The identity must be at least four characters long, or size() - 4
  // wraps and substr throws.
  bool AcquireVersion(std::string& v, std::string& id) override {
    id = identity.substr(0, 63);
    v = identity.substr(identity.size() - 4);
    return true;
  }
  bool SendHello(const std::string& v) override {
    requests.push_back("HELLO_" + v);
    return true;
  }
  // Recorded as "PAGE9999", so tests can check that the close request came last.
  void SendCloseRequest() override { requests.push_back("PAGE9999"); }
  bool Close() override {
    closed = true;
    return true;
  }
  // Termination is checked before logging, so a read refused by an abort leaves no request behind.
  // %.4d zero-pads to at least four digits (page 6 gives "PAGE0006") but does not truncate, so
  // 65535 would appear as "PAGE65535". The whole simulated page is copied, so the buffer must hold
  // at least one Page.
  bool PageGetRead(int page, std::uint8_t* buffer) override {
    if (Terminated()) return false;
    char b[16];
    std::snprintf(b, sizeof b, "PAGE%.4d", page);
    requests.push_back(b);
    const auto p = flash_.GetPage(page);
    std::memcpy(buffer, p.data(), p.size());
    return true;
  }
  // Keeps a copy of each written page by number; a second write to the same page replaces the
  // first.
  bool PageSetWrite(int page, const std::uint8_t* buffer) override {
    x1sim::Page p;
    std::memcpy(p.data(), buffer, p.size());
    written[page] = p;
    requests.push_back("WRITE" + std::to_string(page));
    return true;
  }
  // Pauses are skipped, so in-process runs spend no line time.
  void Pause(int) override {}
  // The abort is driven by files on disk rather than by a request count. Each call rescans
  // dataFolder, and directory_iterator throws if that folder is missing. With abortAfterSaves = 2,
  // the first page read after the second file appears fails.
  bool Terminated() override {
    if (abortAfterSaves < 0) return false;
    int files = 0;
    for (auto& e : fs::directory_iterator(dataFolder))
      if (e.path().extension() == ".qxdive") ++files;
    return files >= abortAfterSaves;
  }

 private:
  x1sim::X1SimFlash& flash_;
  TDownloadReporter& rep_;
};

// Dive i starts at 600000000 + 86400 * i seconds, so the dives are one day apart, each `minutes`
// long. The device gets one bookmark and a settings id, and calibration is set only on the first
// calibration page: the second keeps 0xFF, as checked below.
x1sim::X1SimFlash DeviceWith(int dives, int minutes = 2) {
  x1sim::X1SimFlash f;
  f.SetDevice("00012345", "4.20");
  for (int i = 0; i < dives; ++i) f.AddDive(x1sim::MakeDive(600000000 + 86400u * i, minutes, i));
  f.SetBookmarks({{4 * 95, 2, "Turn"}});
  f.SetCalibration(true, false);
  f.SetSettingsId(0x389A01B8);
  return f;
}

using transfertest::ExpectInOrder;
using transfertest::Scenario;
using transfertest::Store;
using transfertest::Unpack;

// What a transfer posted and produced, and the pages the X1 was asked for.
struct RunOut : transfertest::TransferLog {
  std::vector<std::string> requests;
  // A linear search that is true if the exact string appears anywhere, whatever the order or
  // count.
  bool Requested(const std::string& r) const {
    return std::find(requests.begin(), requests.end(), r) != requests.end();
  }
};

// Runs ExecuteX1Transfer synchronously on the calling thread, with messages posted to the
// collector under LM_X1USB. `setup` may change the port before the run. The input's DataFolder and
// PortPath are always overwritten, so callers set only its other fields; FlashPort never opens
// that path.
RunOut RunInProcess(x1sim::X1SimFlash& flash, const std::string& data, TX1TransferInput in = {},
                 std::function<void(FlashPort&)> setup = {}) {
  x1test::Collector c;
  TPostingReporter rep(&c, LM_X1USB);
  FlashPort port(flash, rep);
  port.dataFolder = data;
  if (setup) setup(port);
  in.DataFolder = data;
  in.PortPath = "/dev/ttyUSB0";
  RunOut r;
  // The result is filled in place. Posted messages and the request list are gathered only after
  // the transfer has returned.
  ExecuteX1Transfer(port, in, rep, r.result);
  r.TakePosted(c);
  r.requests = port.requests;
  return r;
}

// The closed state arrives exactly once, as the last message.
void ExpectClosedLast(const std::vector<x1test::Posted>& posted) {
  // Binds the shared check to the X1 message id, the closed state and the X1 closing line.
  transfertest::ExpectClosedLast(posted, LM_X1USB, tsClosed, "USB connection to X1 closed.");
}

class X1Transfer : public ::testing::Test {
 protected:
  // Posting events needs a QCoreApplication, and EnsureApp creates one once per process. A new
  // `dirs` per test gives each test fresh folders and repoints the path variables.
  void SetUp() override { x1test::EnsureApp(); }
  TempFolders dirs;
};

// ---- Scenario table ------------------------------------------------------------

class X1Scenarios : public X1Transfer, public ::testing::WithParamInterface<Scenario> {};

// Stored numbers are written as files before the run. Then come the downloaded numbers and the
// lines in their order. The bookmark page (PAGE4003) is read only when the case expects it, while
// the calibration page PAGE4004 and the settings page PAGE0002 are read even when nothing is new.
TEST_P(X1Scenarios, DownloadsTheNewDives) {
  const Scenario& s = GetParam();
  auto flash = DeviceWith(s.dives);
  Store(dirs.data(), "00012345", s.stored);
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_EQ(r.Numbers(), s.expectNumbers);
  ExpectInOrder(r, s.expectLines);
  EXPECT_EQ(r.Requested("PAGE4003"), s.bookmarkRead);
  EXPECT_TRUE(r.Requested("PAGE4004")) << "calibration pages are always read";
  EXPECT_TRUE(r.Requested("PAGE0002")) << "settings page is always read";
  EXPECT_EQ(r.requests.back(), "PAGE9999");
  ExpectClosedLast(r.posted);
}

// disk_ahead_of_device stores numbers up to 15 against a device holding 12, so every dive from 1
// is fetched again after the warning. gaps_in_stored shows that the highest stored number, 7, sets
// the start at 8 even though 4 to 6 are missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, X1Scenarios,
    ::testing::Values(
        Scenario{"partly_stored", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12},
                 {"Last dive in X1 rodiriv memory is dive #012",
                  "Last dive saved to disk for X1 sn00012345 is #010",
                  "Starting upload of dives 11 through to 12", "Reading data for dive number 11",
                  "Reading data for dive number 12", "Reading bookmark data.",
                  "Send close connection request..."},
                 true},
        Scenario{"all_stored", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {},
                 {"No new dives to download.", "Searching for PO2 calibration data.",
                  "Searching for X1 configuration."},
                 false},
        Scenario{"disk_ahead_of_device", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                 {"ERROR: Dives numbers saved on disk are higher than dives in X1 memory (disk=15, X1=12).",
                  "WARNING: Adjusting lowest available dive number to 001.  Upload may not proceed "
                  "correctly as a result.",
                  "Starting upload of dives 1 through to 12"},
                 true},
        Scenario{"gaps_in_stored", 12, {1, 2, 3, 7}, {8, 9, 10, 11, 12},
                 {"Last dive saved to disk for X1 sn00012345 is #007",
                  "Starting upload of dives 8 through to 12"},
                 true},
        Scenario{"nothing_stored", 3, {}, {1, 2, 3}, {"Starting upload of dives 1 through to 3"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Saved files against the simulator's dive table ----------------------------

void ExpectImageMatches(const std::vector<std::uint8_t>& img, const x1sim::X1SimFlash& flash, int index,
                        const std::string& identity) {
  // Expected layout of an unpacked image: 256 zero description bytes, the index entry from byte
  // 256, and the identity text at 328, zero-padded up to 344. The configuration block with its
  // gases follows from 344, with the samples straight after it.
  ASSERT_GE(img.size(), 344u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(img[i], 0) << "description byte " << i;
  auto entry = flash.Entry(index);
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), img.begin() + 256));
  // Compared as a C string, so the read stops at the first zero of the padding checked on the next
  // line.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[328])), identity);
  for (std::size_t i = 328 + identity.size(); i < 344; ++i) EXPECT_EQ(img[i], 0) << "identity padding " << i;
  const auto cfg = flash.ConfigBytes(index);
  const auto smp = flash.SampleBytes(index);
  ASSERT_GE(img.size(), 344 + cfg.size() + smp.size());
  EXPECT_TRUE(std::equal(cfg.begin(), cfg.end(), img.begin() + 344)) << "configuration block and gases";
  EXPECT_TRUE(std::equal(smp.begin(), smp.end(), img.begin() + 344 + static_cast<long>(cfg.size())))
      << "samples in ring order";
}

TEST_F(X1Transfer, SavedFilesUnpackAndLoadToTheDeviceValues) {
  auto flash = DeviceWith(2, 5);
  RunOut r = RunInProcess(flash, dirs.data());
  ASSERT_EQ(r.Numbers(), (std::vector<int>{1, 2}));
  for (int i = 0; i < 2; ++i) {
    const TNewDiveUpload& nd = r.result.NewDives[i];
    const std::string path = dirs.data() + nd.FileName + ".qxdive";
    ExpectImageMatches(Unpack(path), flash, i, "00012345-4.20");
    const x1sim::SimDive& d = flash.Dive(i);
    EXPECT_EQ(nd.Header.DiveNumber, i + 1);
    // The header counts two samples more than the device holds. The loader matches this: device
    // sample k appears as Samples[k + 1].
    EXPECT_EQ(nd.Header.SampleCount, static_cast<int>(d.samples.size()) + 2);
    // Seconds become whole days plus 36526, plus the day fraction of the rest. 600000000 s is 6944
    // days with 38400 s over, so the value is 6944 + 36526 + 0.4444 = 43470.4444.
    EXPECT_DOUBLE_EQ(nd.Header.StartTime, d.startTime / 86400 + 36526 + (d.startTime % 86400) / 86400.0);
    EXPECT_EQ(nd.Header.Serial, "00012345");
    EXPECT_EQ(nd.Serial, "00012345");
    // The loader reads the same samples the device holds.
    TMemoryStream st;
    std::int32_t rate;
    float dpa;
    bool dev, tdc;
    TSWDive dive;
    ASSERT_TRUE(LoadToSWDiveFormat(st, path, rate, dpa, dev, tdc));
    ASSERT_TRUE(TSWDive::Decode(st, dive));
    ASSERT_EQ(dive.Samples.size(), d.samples.size() + 2);
    for (std::size_t k = 0; k < d.samples.size(); ++k)
      ASSERT_NEAR(dive.Samples[k + 1].Depth, d.samples[k].depthCm / 100.0, 1e-4) << "sample " << k;
    EXPECT_EQ(rate, 40);
  }
  EXPECT_EQ(r.result.NewDives[0].FileName, "00012345_001_05-Jan-2019");
  EXPECT_TRUE(r.result.BookmarkPageRead);
  EXPECT_EQ(Le32(r.result.BookmarkPage.data()), DeviceBookmarkMarker);
  // A little-endian 16-bit value at bytes 504 to 505 of page A. Page B stays 0xFF because
  // DeviceWith sets calibration on the first page only.
  EXPECT_EQ(r.result.PO2CalPageA[504] | (r.result.PO2CalPageA[505] << 8), 27314);
  EXPECT_EQ(r.result.PO2CalPageB[504], 0xFF) << "page without the marker leaves 0xFF";
  EXPECT_TRUE(r.result.SettingsPageRead);
  EXPECT_TRUE(r.Has("Reading X1 configuration details."));
  EXPECT_TRUE(r.Has("Reading PO2 calibration data."));
  // No name may contain ".part" anywhere in its path or ".tmp" in its file name once the transfer
  // is done.
  for (auto& e : fs::directory_iterator(dirs.data())) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << "no temporary file left";
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";
  }
}

// With the write position near the end of the ring, a 30-minute log runs past the last page. It
// must be read both at page 4000 and, after wrapping, at page 201. The saved image must still
// match the simulator's bytes in ring order.
TEST_F(X1Transfer, LogRunningPastTheLastPageContinuesAtTheFirst) {
  x1sim::X1SimFlash flash;
  flash.SetWritePosition(3998, 200);  // config near the end of the ring
  flash.AddDive(x1sim::MakeDive(600000000, 30));
  RunOut r = RunInProcess(flash, dirs.data());
  ASSERT_EQ(r.Numbers(), (std::vector<int>{1}));
  EXPECT_TRUE(r.Requested("PAGE4000"));
  EXPECT_TRUE(r.Requested("PAGE0201"));
  ExpectImageMatches(Unpack(dirs.data() + r.result.NewDives[0].FileName + ".qxdive"), flash, 0,
                     "00012345-4.20");
}

// 1500 hourly dives overflow the index ring, and the oldest kept entry is dive 136. So 1500 - 136
// + 1 = 1365 dives download, numbered 136 through 1500.
TEST_F(X1Transfer, WrappedIndexRingStartsAtTheOldestKeptEntry) {
  x1sim::X1SimFlash flash;
  for (int i = 0; i < 1500; ++i) {
    x1sim::SimDive d = x1sim::MakeDive(600000000 + 3600u * i, 1, i);
    flash.AddDive(d);
  }
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_TRUE(r.Has("Lowest available dive number is 136"));
  ASSERT_EQ(r.result.NewDives.size(), 1365u);
  EXPECT_EQ(r.result.NewDives.front().DiveNumber, 136);
  EXPECT_EQ(r.result.NewDives.back().DiveNumber, 1500);
  // The byte total includes the extra index page of a wrapped ring.
  std::int64_t total = -1;
  // The last positive wparam of an LM_USBBYTES message is taken as the announced total.
  for (auto& p : r.posted)
    if (p.msg == LM_USBBYTES && p.wparam > 0) total = p.wparam;
  EXPECT_GT(total, 1365 * 1584);
}

// The device record chooses the flash layout: its index, log, bookmark and
// calibration pages are then read where that layout keeps them.
struct ChipCase {
  const char* name;
  int chip;  // layout the simulator lays the dives out in
  // Together with the variant, this decides the layout in the cases below: the second layout is
  // used only when hardware is above 54 and the variant is 7.
  std::int16_t hardware;
  std::uint16_t variant;
  std::vector<std::string> pages;  // first index page, bookmark, calibration pages
};

class X1FlashChips : public X1Transfer, public ::testing::WithParamInterface<ChipCase> {};

// Both calibration pages carry the marker here, so page B is checked as well. The reported
// FlashChip must equal the layout the simulator used, and each listed page must be requested.
TEST_P(X1FlashChips, PagesOfTheChosenLayout) {
  const ChipCase& c = GetParam();
  x1sim::X1SimFlash flash(c.chip);
  flash.SetDevice("00012345", "4.20", c.hardware, c.variant);
  flash.AddDive(x1sim::MakeDive(600000000, 3, 0));
  flash.AddDive(x1sim::MakeDive(600086400, 3, 1));
  flash.SetBookmarks({{4 * 30, 1, "Mark"}});
  flash.SetCalibration(true, true);
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_EQ(r.result.FlashChip, c.chip);
  ASSERT_EQ(r.Numbers(), (std::vector<int>{1, 2}));
  for (const auto& p : c.pages) EXPECT_TRUE(r.Requested(p)) << p;
  EXPECT_EQ(Le32(r.result.BookmarkPage.data()), DeviceBookmarkMarker);
  EXPECT_EQ(r.result.PO2CalPageB[504] | (r.result.PO2CalPageB[505] << 8), 27314);
  ExpectImageMatches(Unpack(dirs.data() + r.result.NewDives[1].FileName + ".qxdive"), flash, 1,
                     "00012345-4.20");
}

// In the second layout the first index page is 7, the bookmark page 3507 and the calibration pages
// 3514 and 3521. The first layout uses 6, 4003, 4004 and 4005.
INSTANTIATE_TEST_SUITE_P(
    Cases, X1FlashChips,
    ::testing::Values(ChipCase{"chip2", 2, 60, 7, {"PAGE0007", "PAGE3507", "PAGE3514", "PAGE3521"}},
                      // Hardware 54 is not above 54: the first layout, whatever the variant.
                      ChipCase{"hardware_54_stays_chip1", 1, 54, 7, {"PAGE0006", "PAGE4003", "PAGE4004", "PAGE4005"}},
                      ChipCase{"variant_not_7_stays_chip1", 1, 60, 6,
                               {"PAGE0006", "PAGE4003", "PAGE4004", "PAGE4005"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The end time is set before the start. The saved entry's field at offset 8 must become start plus
// duration: 600000000 + 3600 = 600003600.
TEST_F(X1Transfer, EndTimeBeforeStartIsRepairedInTheImage) {
  x1sim::X1SimFlash flash;
  x1sim::SimDive d = x1sim::MakeDive(600000000, 60);
  d.endTime = 599990000;
  d.duration = 3600;
  flash.AddDive(d);
  RunOut r = RunInProcess(flash, dirs.data());
  ASSERT_EQ(r.result.NewDives.size(), 1u);
  const auto img = Unpack(dirs.data() + r.result.NewDives[0].FileName + ".qxdive");
  EXPECT_EQ(Le32(&img[256 + 8]), 600000000u + 3600u);
}

// Entries are zero-based, so patching entries 1 to 3 spoils dives 2 to 4, which are each reported.
// Dives 1 and 5 are still saved. Bytes 66 and 67 hold the entry's configuration page, and the
// 0xFFFF placed there must never be requested.
TEST_F(X1Transfer, UntrustedEntriesAreReportedAndSkipped) {
  auto flash = DeviceWith(5);
  flash.PatchEntry(1, 66, {0xFF, 0xFF});              // config page outside the ring
  flash.PatchEntry(2, 28, {0xFF, 0xFF, 0xFF, 0xFF});  // sample count that overflows
  flash.PatchEntry(3, 68, {0x10, 0x01});              // config offset past its page (272 words)
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_EQ(r.Numbers(), (std::vector<int>{1, 5}));
  for (int n : {2, 3, 4})
    EXPECT_TRUE(r.Has("Dive log information for dive " + std::to_string(n) + " is no longer available"));
  EXPECT_FALSE(r.Requested("PAGE65535"));
  ExpectClosedLast(r.posted);
}

// An unknown configuration kind and an unexpected byte 1 each reject their dive as no longer
// available. Only the third dive is saved, with its short block and six-byte samples. Its image
// must match entry index 2.
TEST_F(X1Transfer, ConfigurationBlockChecks) {
  x1sim::X1SimFlash flash;
  x1sim::SimDive bad = x1sim::MakeDive(600000000, 2);
  bad.configKind = 37;  // no such layout
  x1sim::SimDive wrongByte1 = x1sim::MakeDive(600086400, 2);
  wrongByte1.configByte1 = 3;
  x1sim::SimDive basic = x1sim::MakeDive(600172800, 2);
  basic.logFlags = 0;  // bottom timer: 4-byte block, 6-byte samples
  flash.AddDive(bad);
  flash.AddDive(wrongByte1);
  flash.AddDive(basic);
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_EQ(r.Numbers(), (std::vector<int>{3}));
  EXPECT_TRUE(r.Has("Dive log information for dive 1 is no longer available"));
  EXPECT_TRUE(r.Has("Dive log information for dive 2 is no longer available"));
  ExpectImageMatches(Unpack(dirs.data() + r.result.NewDives[0].FileName + ".qxdive"), flash, 2,
                     "00012345-4.20");
}

// Dive 1 is written, but the loader rejects it, so it is reported and left out of NewDives. Dive 2
// is unaffected.
TEST_F(X1Transfer, DiveThatCannotBeReadBackIsReportedNotListed) {
  x1sim::X1SimFlash flash;
  x1sim::SimDive odd = x1sim::MakeDive(600000000, 2);
  odd.logInterval = 9;  // outside the interval table: the loader refuses it
  flash.AddDive(odd);
  flash.AddDive(x1sim::MakeDive(600086400, 2));
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_EQ(r.Numbers(), (std::vector<int>{2}));
  EXPECT_TRUE(r.Has("ERROR:  Dive 1 was saved but cannot be read back."));
}

// The first run saves dive 1. Then a description, including its terminating zero, is written into
// the image's first bytes and packed back with LargeToSmall. Stored numbers up to 3 against one
// device dive take the disk-ahead path, and the replaced file's header must still carry that
// description.
TEST_F(X1Transfer, ReplacingADiveFileKeepsTheDiversDescription) {
  auto flash = DeviceWith(1);
  RunOut first = RunInProcess(flash, dirs.data());
  ASSERT_EQ(first.result.NewDives.size(), 1u);
  const std::string path = dirs.data() + first.result.NewDives[0].FileName + ".qxdive";
  auto img = Unpack(path);
  const char text[] = "Wreck of the Ysolde";
  std::memcpy(img.data(), text, sizeof text);
  LargeToSmall(img);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
  // Files up to 003 but a device with one dive: dive 1 is downloaded again.
  Store(dirs.data(), "00012345", {2, 3});
  RunOut again = RunInProcess(flash, dirs.data());
  ASSERT_EQ(again.Numbers(), (std::vector<int>{1}));
  EXPECT_EQ(std::string(again.result.NewDives[0].Header.Description.data()), text);
}

// ---- Identity, PIN, signature, upload -----------------------------------------

struct IdentityCase {
  const char* name;
  // Raw serial field given to the simulator; it may contain zero bytes and non-digits.
  std::string serialField;
  std::string firmware;
  // Passed as PinOverride; the cases without a PIN use 0.
  std::uint16_t pin;
  std::uint16_t signature;
  bool upload;
  // Expected SerialText, which also starts each saved file name through Serial8.
  std::string expectSerial;
  std::vector<std::string> expectLines;
  std::vector<std::string> absentLines;
  int expectDives;
  // Whether the upload page 9548 is written.
  bool expectWrite;
};

class X1Identity : public X1Transfer, public ::testing::WithParamInterface<IdentityCase> {};

// The upload page holds the bytes 0 through 255 twice, because i is truncated to eight bits from
// 256 on.
TEST_P(X1Identity, Cases) {
  const IdentityCase& c = GetParam();
  auto flash = DeviceWith(2);
  flash.SetDevice(c.serialField, c.firmware);
  flash.SetSignature(c.signature);
  TX1TransferInput in;
  in.PinOverride = c.pin;
  if (c.upload) {
    std::array<std::uint8_t, 528> page;
    for (int i = 0; i < 528; ++i) page[i] = static_cast<std::uint8_t>(i);
    in.UploadPage = page;
  }
  RunOut r = RunInProcess(flash, dirs.data(), in);
  EXPECT_EQ(r.result.SerialText, c.expectSerial);
  for (auto& l : c.expectLines) EXPECT_TRUE(r.Has(l)) << l;
  for (auto& l : c.absentLines) EXPECT_FALSE(r.Has(l)) << l;
  EXPECT_EQ(static_cast<int>(r.result.NewDives.size()), c.expectDives);
  for (auto& d : r.result.NewDives) EXPECT_EQ(d.FileName.rfind(Serial8(c.expectSerial) + "_", 0), 0u) << d.FileName;
  EXPECT_EQ(r.Requested("WRITE9548"), c.expectWrite);
  EXPECT_EQ(r.requests.back(), "PAGE9999") << "every one of these ends with the close request";
  ExpectClosedLast(r.posted);
}

// The PIN digits come first and the serial fills the rest of the eight digits from its right end.
// So 456 with 12345 gives 45612345, and 40000 with 00012345 gives 40000345. With PIN 40000 the
// signature 160000 % 65536 = 28928 is accepted. A device signature that doesn't match 4 * PIN
// stops the transfer with no dives.
INSTANTIATE_TEST_SUITE_P(
    Cases, X1Identity,
    ::testing::Values(
        IdentityCase{"plain", "00012345", "4.20", 0, 0xFA34, false, "00012345",
                     {"X1 s/n 00012345  h/w v40  Quorvanta-X1 v4.20"}, {}, 2, false},
        // Three-digit PIN over a three-digit serial: PIN digits, two zeros, serial.
        IdentityCase{"pin", std::string("123\0\0\0\0\0", 8), "4.20", 456, 4 * 456, false, "45600123",
                     {"X1 s/n 123  h/w v40  Quorvanta-X1 v4.20"}, {}, 2, false},
        // Four times the PIN is compared modulo 65536.
        IdentityCase{"pin_signature_wraps", "00012345", "4.20", 40000, static_cast<std::uint16_t>(160000 % 65536),
                     false, "40000345", {}, {"ERROR:  X1 flash memory signature is invalid."}, 2, false},
        IdentityCase{"pin_with_device_signature", "00012345", "4.20", 456, 0xFA34, false, "45612345",
                     {"ERROR:  X1 flash memory signature is invalid."}, {}, 0, false},
        IdentityCase{"signature_one_above_range", "00012345", "4.20", 0, 0xFA3F, false, "00012345",
                     {"ERROR:  X1 flash memory signature is invalid.", "Send close connection request..."},
                     {"Last dive in X1 rodiriv memory is dive #002"}, 0, false},
        IdentityCase{"upload_refused_by_old_firmware", "00012345", "4.10", 0, 0xFA34, true, "00012345",
                     {"ERROR:  Upload of data not supported in this version.", "ERROR:  Upgrade the X1 firmware now."},
                     {"Sending data to X1", "Reading data for dive number 1"}, 0, false},
        IdentityCase{"upload", "00012345", "5.12", 0, 0xFA34, true, "00012345",
                     {"Sending data to X1", "Data sent to X1."}, {"Reading data for dive number 1"}, 0, true},
        // Non-digits in the serial field are dropped; the field is 8 characters.
        IdentityCase{"serial_with_letters", "SN-00777", "4.20", 0, 0xFA34, false, "00777",
                     {"X1 s/n 00777  h/w v40  Quorvanta-X1 v4.20"}, {}, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An identity of another device is refused before the hello is sent. Nothing is downloaded, but
// the closed state still comes last.
TEST_F(X1Transfer, WrongIdentityIsRefused) {
  auto flash = DeviceWith(1);
  RunOut r = RunInProcess(flash, dirs.data(), {}, [](FlashPort& p) { p.identity = "OTHERDEVICE-Z9 V1.00 0107"; });
  EXPECT_TRUE(r.Has("FAIL:  X1 firmware and this software not compatiable."));
  EXPECT_FALSE(r.Requested("HELLO_01"));
  EXPECT_TRUE(r.result.NewDives.empty());
  ExpectClosedLast(r.posted);
}

// PIN 456 with the matching signature 4 * 456 = 1824. The firmware and the device's own serial go
// to the settings, while sn_map.ini records the PIN-derived 45612345.
TEST_F(X1Transfer, IdentitiesGoToSettingsAndSerialMap) {
  auto flash = DeviceWith(1);
  TX1TransferInput in;
  in.PinOverride = 456;
  flash.SetSignature(4 * 456);
  RunInProcess(flash, dirs.data(), in);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.ReadString("Quorvanta-X1Ver"), "4.20");
  EXPECT_EQ(reg.ReadString("X1SerialNum"), "00012345") << "stored before the PIN replaces the serial";
  std::ifstream ini(dirs.data() + "sn_map.ini");
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("45612345"), std::string::npos);
}

// With an empty device the settings page PAGE0002 is never read, but the close request is still
// sent last.
TEST_F(X1Transfer, NoDivesOnTheDevice) {
  auto flash = DeviceWith(0);
  RunOut r = RunInProcess(flash, dirs.data());
  EXPECT_TRUE(r.Has("ERROR:  No dives recorded in this X1 memory."));
  EXPECT_FALSE(r.Requested("PAGE0002"));
  EXPECT_EQ(r.requests.back(), "PAGE9999");
}

TEST_F(X1Transfer, StatesInOrderAndBytesCounted) {
  auto flash = DeviceWith(2);
  RunOut r = RunInProcess(flash, dirs.data());
  // First message of each state: 1 and 2 and 3 as bare state messages, 4 on
  // the request line, 5 on the first dive line.
  std::vector<int> firstStates;
  for (auto& p : r.posted) {
    if (p.msg != LM_X1USB) continue;
    // A state is recorded each time it differs from the previous message's state, so a state that
    // comes back later is listed again.
    if (firstStates.empty() || firstStates.back() != p.lparam) {
      firstStates.push_back(static_cast<int>(p.lparam));
      if (p.lparam == tsGettingData) {
        EXPECT_EQ(p.text, "Requesting X1 and Quorvanta information...");
      }
      if (p.lparam == tsGettingDive) {
        EXPECT_EQ(p.text, "Reading data for dive number 1");
      }
    }
  }
  EXPECT_EQ(firstStates, (std::vector<int>{1, 2, 3, 4, 5, 7}));
  std::int64_t moved = 0, total = 0;
  // A positive wparam is the announced total, and each lparam is added up as bytes moved.
  for (auto& p : r.posted)
    if (p.msg == LM_USBBYTES) {
      if (p.wparam > 0) total = p.wparam;
      moved += p.lparam;
    }
  EXPECT_GT(total, 0);
  EXPECT_GT(moved, 2 * 1584);
}

// Terminated turns true after the second file, so dives 1 and 2 stay on disk. The bookmark page is
// never read, yet the close request is still sent.
TEST_F(X1Transfer, AbortMidWalkKeepsSavedDivesAndCloses) {
  auto flash = DeviceWith(6);
  RunOut r = RunInProcess(flash, dirs.data(), {}, [](FlashPort& p) { p.abortAfterSaves = 2; });
  EXPECT_EQ(r.Numbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(r.requests.back(), "PAGE9999");
  EXPECT_FALSE(r.Requested("PAGE4003"));
  ExpectClosedLast(r.posted);
}

// ---- Through the thread and the serial link ------------------------------------

using x1test::RunThread;
using x1test::ThreadRun;

// Runs through the real thread and serial link. Because dive 1 is already stored, only dive 2's
// entry and its two pages are read, and the exact sequence the simulator logged must match.
TEST_F(X1Transfer, RequestOrderSeenByTheX1) {
  x1sim::X1SimFlash flash = DeviceWith(2, 2);
  x1sim::X1Simulator sim(flash);
  ASSERT_TRUE(sim.Start());
  Store(dirs.data(), "00012345", {1});
  ThreadRun r = RunThread(sim, dirs.data());
  sim.Stop();
  ASSERT_EQ(r.result.NewDives.size(), 1u);
  const auto e = flash.Entry(1);
  char cfg[16], nxt[16];
  // Dive 2's configuration page is read from entry bytes 66 and 67, low byte first, and the page
  // after it follows.
  std::snprintf(cfg, sizeof cfg, "PAGE%.4d", e[66] | (e[67] << 8));
  std::snprintf(nxt, sizeof nxt, "PAGE%.4d", (e[66] | (e[67] << 8)) + 1);
  const std::vector<std::string> expected{"HELLO_01", "PAGE8888", "PAGE0000",
                                          "PAGE0006",  // end estimate: entry of the newest dive
                                          "PAGE0006",  // entry of dive 2
                                          cfg,        nxt,
                                          "PAGE4003", "PAGE4004", "PAGE4005", "PAGE0002", "PAGE9999"};
  EXPECT_EQ(sim.Requests(), expected);
  ExpectClosedLast(r.posted);
}

TEST_F(X1Transfer, PageThatFailsThreeTimesEndsWithTheCloseRequest) {
  x1sim::X1SimFlash flash = DeviceWith(1);
  x1sim::X1Simulator sim(flash);
  // A bad checksum on page 0 three times in a row exhausts the retries.
  sim.AddFault({Fault::BadChecksum, 0, 3});
  ASSERT_TRUE(sim.Start());
  ThreadRun r = RunThread(sim, dirs.data());
  sim.Stop();
  std::vector<std::string> lines;
  for (auto& p : r.posted)
    if (p.hasText) lines.push_back(p.text);
  auto at = [&lines](const std::string& l) {
    // Gives the index of the first match, or lines.size() when the line is missing. That is why
    // the last comparison proves the close line was present.
    return static_cast<int>(std::find(lines.begin(), lines.end(), l) - lines.begin());
  };
  EXPECT_LT(at("Failed to send page request - attempt #1"), at("Failed to send page request - attempt #3"));
  EXPECT_LT(at("Failed to send page request - attempt #3"), at("ERROR:  Too many read / write attempts."));
  EXPECT_LT(at("ERROR:  Too many read / write attempts."), at("Send close connection request..."));
  EXPECT_LT(at("Send close connection request..."), static_cast<int>(lines.size()));
  const auto req = sim.Requests();
  // Exactly three attempts at page 0 reach the simulator before the transfer gives up.
  EXPECT_EQ(std::count(req.begin(), req.end(), "PAGE0000"), 3);
  EXPECT_EQ(req.back(), "PAGE9999");
  ExpectClosedLast(r.posted);
}

// On a line paced like 38400 baud a start message longer than one read is
// taken once 23 bytes are held; the rest of it arrives afterwards, ahead of
// the device record. A retried read must not take those bytes as its page.
TEST_F(X1Transfer, StartMessageTailOnAPacedLineDoesNotSpoilThePages) {
  x1sim::X1SimFlash flash = DeviceWith(1, 2);
  x1sim::X1Simulator sim(flash);
  // 121 bytes take over 30 ms on the line, longer than the pause before the wait.
  sim.SetIdentity("QUORVANTA-X1 V4.20 " + std::string(96, '-') + "DL0107");
  sim.SetPace(3840);
  ASSERT_TRUE(sim.Start());
  ThreadRun r = RunThread(sim, dirs.data());
  sim.Stop();
  ExpectClosedLast(r.posted);
  ASSERT_EQ(r.result.NewDives.size(), 1u);
  // Success here means the retry limit was never reached.
  bool gaveUp = false;
  for (auto& p : r.posted)
    if (p.text == "ERROR:  Too many read / write attempts.") gaveUp = true;
  EXPECT_FALSE(gaveUp);
}

// The thread is built directly rather than through RunThread so that UploadPage can be set. With
// firmware 5.12, page 9548 is read and then written, and no dive pages are requested.
TEST_F(X1Transfer, CheckListUploadOverTheLine) {
  x1sim::X1SimFlash flash = DeviceWith(2, 2);
  flash.SetDevice("00012345", "5.12");
  x1sim::X1Simulator sim(flash);
  ASSERT_TRUE(sim.Start());
  std::array<std::uint8_t, 528> page;
  // The bytes run downward and wrap from i = 256 on, since 255 - i is truncated to eight bits.
  for (int i = 0; i < 528; ++i) page[i] = static_cast<std::uint8_t>(255 - i);
  x1test::Collector c;
  TX1LiveThread t;
  t.FormHandle = &c;
  t.PortPath = sim.SlavePath();
  t.DataFolder = dirs.data();
  t.UploadPage = page;
  t.start();
  ASSERT_TRUE(t.wait(30000));
  // Pumping after the wait delivers on this thread what the worker thread posted.
  c.Pump();
  sim.Stop();
  EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"HELLO_01", "PAGE8888", "PAGE0000", "PAGE9548",
                                                      "WRITE9548", "PAGE9999"}));
  const auto written = sim.WrittenPages();
  ASSERT_EQ(written.count(9548), 1u);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), written.at(9548).begin()));
  EXPECT_TRUE(c.HasLine("Data sent to X1."));
  EXPECT_TRUE(t.Result().NewDives.empty());
  ExpectClosedLast(c.got);
}

// Each remaining .qxdive file must load to a non-empty stream. The file count must equal NewDives,
// so every listed dive has a complete file and no extra file exists.
TEST_F(X1Transfer, LineGoingAwayMidDiveLeavesNothingHalfWritten) {
  x1sim::X1SimFlash flash = DeviceWith(3, 40);
  x1sim::X1Simulator sim(flash);
  // Device record, flash state, two index reads, dive 1 (2 config pages +
  // its log pages), then a few pages into the next dive.
  sim.AddFault({Fault::LineGone, -1, 14});
  ASSERT_TRUE(sim.Start());
  ThreadRun r = RunThread(sim, dirs.data());
  sim.Stop();
  ExpectClosedLast(r.posted);
  EXPECT_LT(r.result.NewDives.size(), 3u);
  int files = 0;
  for (auto& e : fs::directory_iterator(dirs.data())) {
    const std::string n = e.path().filename().string();
    EXPECT_EQ(n.find(".part"), std::string::npos) << n;
    EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    if (e.path().extension() == ".qxdive") {
      ++files;
      TMemoryStream st;
      std::int32_t rate;
      float dpa;
      bool dev, tdc;
      EXPECT_TRUE(LoadToSWDiveFormat(st, e.path().string(), rate, dpa, dev, tdc)) << n;
      EXPECT_FALSE(st.empty()) << n;
    }
  }
  EXPECT_EQ(files, static_cast<int>(r.result.NewDives.size()));
}

TEST_F(X1Transfer, UnwritableDataFolderEndsInTheClosedState) {
  x1sim::X1SimFlash flash = DeviceWith(2, 2);
  x1sim::X1Simulator sim(flash);
  ASSERT_TRUE(sim.Start());
  // A read-only folder; for root, whom permissions do not stop, a data
  // folder below a plain file (it can never be written either).
  std::string data = dirs.root + "/readonly/";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
  // root ignores permission bits, so a path below a plain file is used instead. No directory can
  // be created there.
  if (::geteuid() == 0) {
    std::ofstream(dirs.root + "/plainfile") << "x";
    data = dirs.root + "/plainfile/";
  }
  ThreadRun r = RunThread(sim, data);
  sim.Stop();
  // Owner rights are restored before the checks so that the fixture's destructor can remove the
  // folder.
  fs::permissions(dirs.root + "/readonly", fs::perms::owner_all);
  ExpectClosedLast(r.posted);
  EXPECT_TRUE(r.result.NewDives.empty());
  EXPECT_TRUE(fs::is_empty(dirs.root + "/readonly"));
  bool stopLine = false;
  for (auto& p : r.posted)
    if (p.text.rfind("ERROR:  Transfer stopped", 0) == 0) stopLine = true;
  EXPECT_TRUE(stopLine);
  // An unexpected fault sends no close request.
  const auto req = sim.Requests();
  EXPECT_EQ(std::count(req.begin(), req.end(), "PAGE9999"), 0);
}

// The simulator never sends its start message, and interruption is requested after 300 ms. The
// whole run must finish within 3 s, well inside RunThread's 60-second wait.
TEST_F(X1Transfer, AbortThroughTheThreadDuringTheStartWait) {
  x1sim::X1SimFlash flash = DeviceWith(1);
  x1sim::X1Simulator sim(flash);
  sim.AddFault({Fault::NoStart, -1, 1});
  ASSERT_TRUE(sim.Start());
  const auto t0 = std::chrono::steady_clock::now();
  ThreadRun r = RunThread(sim, dirs.data(), [](TX1LiveThread& t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.requestInterruption();
  });
  sim.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  ExpectClosedLast(r.posted);
}

}  // namespace
