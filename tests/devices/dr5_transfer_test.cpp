// The DR5 transfer from a folder laid out as a DR5 volume, its files written
// big-endian and scrambled with the test scheme from the X1 simulator's dive
// table. The saved dives are compared with that table (and with the X1 image
// of the same table, which is what a converted DR5 image must equal).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/settingsstore.h"
#include "data/devicelayouts.h"
#include "data/divefile.h"
#include "data/loader.h"
#include "devices/downloadstatus.h"
#include "devices/postingreporter.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/x1sim.h"
#include "dr5_transfer_fixture.h"
#include "transfer_testutil.h"
#include "x1_testutil.h"

namespace fs = std::filesystem;

namespace {

// Loads a saved dive file the way the program's loader does, then decodes the loaded block into a
// TSWDive. It returns false if loading fails, if the stream stays empty, or if decoding fails. The
// rate, dpa, dev and tdc outputs are filled by the loader and ignored here.
bool LoadDive(const std::string& path, TSWDive& dive) {
  TMemoryStream st;
  std::int32_t rate = 0;
  float dpa = 0;
  bool dev = false, tdc = false;
  TDiveData header;
  if (!LoadToSWDiveFormat(st, path, rate, dpa, dev, tdc, &header) || st.empty()) return false;
  if (!TSWDive::Decode(st, dive)) return false;
  // Without this copy, the placement test's check that PO2CellArray is set would fail even when
  // the saved file holds cell bytes.
  dive.Header.PO2CellArray = header.PO2CellArray;  // the block carries no cell array
  return true;
}

using RunOut = transfertest::TransferLog;
using transfertest::ExpectInOrder;
using transfertest::Scenario;
using transfertest::Store;
using transfertest::Unpack;

// The closed state arrives exactly once, as the last message.
void ExpectClosedLast(const RunOut& r) {
  // The shared helper checks only messages of kind LM_DR5USB, and the state tsClosed must come
  // with exactly this text.
  transfertest::ExpectClosedLast(r.posted, LM_DR5USB, tsClosed, "Connection to DR5 closed.");
}

// Builds a device image with the given number of dives. They start at 600000000 and are spaced
// 86400 seconds apart, so consecutive dives fall on consecutive days (05-Jan-2019 and 06-Jan-2019
// in the line-by-line test). Each image also has one bookmark, calibration data and a settings
// page, so every later read step has something to find.
dr5vol::DR5Image DeviceWith(int dives, int minutes = 2) {
  dr5vol::DR5Image img;
  for (int i = 0; i < dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 86400u * i, minutes, i));
  img.SetBookmarks({{4 * 95, 2, "Turn"}});
  img.SetCalibration(true, false);
  img.SetSettings();
  return img;
}

// Adds to the fixture a way to write an image as the volume "DR5" and run one transfer from it. It
// also adds a way to build the path of a saved dive from the transfer's result.
class DR5Transfer : public transfertest::DR5TransferFixture<> {
 protected:
  // Each call rewrites the volume before running. A test that needs a volume written differently
  // (unscrambled, or edited on disk) must write it itself and call RunWritten instead.
  RunOut Run(const dr5vol::DR5Image& img, TDR5TransferInput in, std::function<bool()> terminated = {}) {
    img.WriteVolume(dirs.volumes(), "DR5");
    return RunWritten(in, std::move(terminated));
  }
  RunOut Run(const dr5vol::DR5Image& img) { return Run(img, Input()); }

  // at() throws on an index past the downloaded dives, so a test that expected more dives fails
  // instead of reading past the vector. dirs.data() is joined to file names without a separator
  // throughout these tests.
  std::string SavedPath(const RunOut& r, std::size_t k) const {
    return dirs.data() + r.result.NewDives.at(k).FileName + ".qxdive";
  }

};

// ---- Scenario table: which dives are new ---------------------------------------

class DR5Scenarios : public DR5Transfer, public ::testing::WithParamInterface<Scenario> {};

// Stores dive files under "01234567", the eight-digit form of the image's serial 1234567. The
// transfer therefore sees them as this device's dives. The numbers it downloads, the lines it
// posts and whether it read the bookmark page are then compared with the scenario.
TEST_P(DR5Scenarios, DownloadsTheNewDives) {
  const Scenario& s = GetParam();
  Store(dirs.data(), "01234567", s.stored);
  RunOut r = Run(DeviceWith(s.dives));
  EXPECT_EQ(r.Numbers(), s.expectNumbers);
  ExpectInOrder(r, s.expectLines);
  // In the table, the bookmark page goes unread only in all_stored, where no dive is downloaded.
  EXPECT_EQ(r.result.BookmarkPageRead, s.bookmarkRead);
  EXPECT_TRUE(r.Has("Searching for PO2 calibration data.")) << "calibration pages are always read";
  EXPECT_TRUE(r.Has("Reading DR5 configuration details.")) << "settings page is always read";
  EXPECT_TRUE(r.Has("Send close connection request..."));
  ExpectClosedLast(r);
}

// The highest stored number decides where the download starts; gaps are not filled. In
// gaps_in_stored, 1, 2 and 4 are stored out of 6, the last saved dive is #004, and only 5 and 6
// are fetched, so dive 3 stays missing. In disk_ahead_of_device, 5 are stored but the device holds
// 3. The transfer warns and downloads all three again.
INSTANTIATE_TEST_SUITE_P(
    Cases, DR5Scenarios,
    ::testing::Values(
        Scenario{"partly_stored", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12},
                 {"Last dive in DR5 rodiriv memory is dive #012",
                  "Last dive saved to disk for DR5 sn1234567 is #010",
                  "Starting upload of dives 11 through to 12", "Reading data for dive number 11",
                  "Reading data for dive number 12", "Reading bookmark data.", "Send close connection request..."},
                 true},
        Scenario{"all_stored", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {},
                 {"No new dives to download.", "Searching for PO2 calibration data.",
                  "Searching for DR5 configuration."},
                 false},
        Scenario{"disk_ahead_of_device", 3, {1, 2, 3, 4, 5}, {1, 2, 3},
                 {"ERROR: Dives numbers saved on disk are higher than dives in DR5 memory (disk=5, DR5=3).",
                  "WARNING: Adjusting lowest available dive number to 001.  Upload may not proceed "
                  "correctly as a result.",
                  "Starting upload of dives 1 through to 3"},
                 true},
        Scenario{"gaps_in_stored", 6, {1, 2, 4}, {5, 6},
                 {"Last dive saved to disk for DR5 sn1234567 is #004", "Starting upload of dives 5 through to 6"},
                 true},
        Scenario{"nothing_stored", 3, {}, {1, 2, 3}, {"Starting upload of dives 1 through to 3"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The whole road, line by line -----------------------------------------------

TEST_F(DR5Transfer, LinesStatesAndBytesOfOneDownload) {
  // Pins every text line of a two-dive download in order, each with the download state it carries.
  // Any added, dropped or reordered line fails the comparison.
  RunOut r = Run(DeviceWith(2));
  const std::vector<std::pair<std::string, int>> expected{
      {"Waiting for the DR5 startup message...", tsStarted},
      {"Requesting DR5 and Quorvanta information...", tsGettingData},
      {"Accessing DR5 file system...wait...", tsGettingData},
      {"DR5 and Quorvanta information retrieved.", tsGettingData},
      {"DR5 s/n 1234567  h/w v12  Quorvanta-DR5 v1.02", tsGettingData},
      {"Last dive in DR5 rodiriv memory is dive #002", tsGettingData},
      {"Starting upload of dives 1 through to 2", tsGettingData},
      {"Reading data for dive number 1", tsGettingDive},
      {"Saving data for dive number 1 as 01234567_001_05-Jan-2019.qxdive", tsGettingDive},
      {"Reading data for dive number 2", tsGettingDive},
      {"Saving data for dive number 2 as 01234567_002_06-Jan-2019.qxdive", tsGettingDive},
      {"Reading bookmark data.", tsGettingDive},
      {"Searching for PO2 calibration data.", tsGettingDive},
      {"Reading PO2 calibration data.", tsGettingDive},
      {"Searching for DR5 configuration.", tsGettingDive},
      {"Reading DR5 configuration details.", tsGettingDive},
      {"Send close connection request...", tsGettingDive},
      {"Connection to DR5 closed.", tsClosed}};
  std::vector<std::pair<std::string, int>> got;
  std::vector<int> bareStates;
  // Only LM_DR5USB messages count here. Those with text go into got as a text and state pair;
  // those without text are bare state changes.
  for (auto& p : r.posted) {
    if (p.msg != LM_DR5USB) continue;
    if (p.hasText)
      got.emplace_back(p.text, static_cast<int>(p.lparam));
    else
      bareStates.push_back(static_cast<int>(p.lparam));
  }
  EXPECT_EQ(got, expected);
  // Two bare tsStarted messages are expected, beside the text lines that carry tsStarted.
  EXPECT_EQ(bareStates, (std::vector<int>{tsStarted, tsStarted}));

  // Bytes: the estimate, then 1536 for the first dive; 512 per page after.
  std::vector<std::pair<std::intptr_t, std::intptr_t>> bytes;
  // Each LM_USBBYTES message is kept as its wparam and lparam pair.
  for (auto& p : r.posted)
    if (p.msg == LM_USBBYTES) bytes.emplace_back(p.wparam, p.lparam);
  // At least three pairs are needed: the estimate, the first dive's 1536, and one 512 page after
  // it.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_GT(bytes[0].first, 0);
  // After the estimate, wparam is 0 and lparam carries the bytes just read.
  EXPECT_EQ(bytes[1], (std::pair<std::intptr_t, std::intptr_t>{0, 1536}));
  for (std::size_t i = 2; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], (std::pair<std::intptr_t, std::intptr_t>{0, 512}));

  // The chip number is checked both in the shared Flash_Chip value, read through load(), and in
  // the result, so both must be set.
  EXPECT_EQ(Flash_Chip.load(), 3);
  EXPECT_EQ(r.result.FlashChip, 3);
  EXPECT_EQ(r.result.SerialText, "1234567");
  EXPECT_EQ(r.result.FirmwareText, "1.02");
}

TEST_F(DR5Transfer, IdentitiesGoToSettingsAndSerialMapAndFilesAreCopied) {
  auto img = DeviceWith(1);
  const std::string volume = img.WriteVolume(dirs.volumes(), "DR5");
  // The volume's files are dated 48 hours back. A copy stamped with the time of copying would then
  // differ from the original at 397.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(volume + "/.system/data/flash.data", when);
  fs::last_write_time(volume + "/.system/data/device.data", when);
  RunWritten(Input());
  TRegistry reg;
  // The identities are read back from the settings store under QVRegistryKey. The read must open
  // the key, or the test stops here.
  ASSERT_TRUE(reg.OpenKeyReadOnly(QVRegistryKey));
  EXPECT_EQ(reg.ReadString("Quorvanta-DR5Ver"), "1.02");
  EXPECT_EQ(reg.ReadString("DR5SerialNum"), "1234567");
  std::ifstream ini(dirs.data() + "sn_map.ini");
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  // The serial map must hold the eight-digit serial used in file names.
  EXPECT_NE(text.find("01234567"), std::string::npos);
  // The copies keep the volume's bytes and times.
  for (const char* name : {"flash.data", "device.data"}) {
    const std::string copy = dirs.data() + name;
    ASSERT_TRUE(fs::exists(copy)) << name;
    EXPECT_EQ(fs::file_size(copy), fs::file_size(volume + "/.system/data/" + name));
    EXPECT_EQ(fs::last_write_time(copy), when) << name;
  }
}

// ---- Round trip: dive table -> volume -> download -> loader ---------------------

struct KindCase {
  // Each case sets the dive's log flags, sample version and configuration length, and gives the
  // sample size the simulator must then report.
  const char* name;
  std::uint8_t logFlags;
  std::uint8_t sampleVersion;
  std::uint8_t configLength;
  // This is checked at 427 before any transfer. A change in the simulator's size rules therefore
  // fails there, not in the comparison of bytes.
  int sampleSize;
};

class DR5RoundTrip : public DR5Transfer, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DR5RoundTrip, SavedImageAndLoaderGiveTheTable) {
  const KindCase& k = GetParam();
  dr5vol::DR5Image img;
  x1sim::X1SimFlash x1;  // the X1 image of the same table: what the converted DR5 image must hold
  std::vector<x1sim::SimDive> table;
  for (int i = 0; i < 3; ++i) {
    // Three dives start two hours apart and last 4, 5 and 6 minutes, so their sample counts
    // differ.
    x1sim::SimDive d = x1sim::MakeDive(650000000 + 7200u * i, 4 + i, i);
    d.logFlags = k.logFlags;
    d.sampleVersion = k.sampleVersion;
    d.configLength = k.configLength;
    for (std::size_t s = 0; s < d.samples.size(); ++s) {
      // The cell bytes change with each sample, and one has its top bit set. A saved image with
      // the cells reordered, shifted or sign-handled differently would then differ from the X1
      // bytes.
      d.samples[s].cells = {static_cast<std::uint8_t>(0x10 + s), static_cast<std::uint8_t>(0x80 | s), 0x21, 0x43};
      // A set point of 130 is written only when log flag 2 is set; other dives carry 0.
      d.samples[s].setPoint = static_cast<std::uint8_t>(k.logFlags & 2 ? 130 : 0);
    }
    ASSERT_EQ(d.SampleSize(), k.sampleSize);
    table.push_back(d);
    img.AddDive(d);
    x1.AddDive(d);
  }
  RunOut r = Run(img);
  ASSERT_EQ(r.Numbers(), (std::vector<int>{1, 2, 3}));
  for (int i = 0; i < 3; ++i) {
    const x1sim::SimDive& d = table[i];
    const auto image = Unpack(SavedPath(r, i));
    // 344 is 256 + 72 + 16: the 72-byte header starts at byte 256, the 16-byte identity field at
    // 328, and the configuration block at 344.
    ASSERT_GE(image.size(), 344u);
    // Entry in host order with device-clock times.
    TDiveHeaderStruct h;
    // The header is decoded from bytes 256 to 327, and its fields must come out in host order,
    // with the table's own times.
    ASSERT_TRUE(DecodeDiveHeader(std::span<const std::uint8_t>(image.data() + 256, 72), h));
    EXPECT_EQ(h.StartTime, d.startTime);
    EXPECT_EQ(h.EndTime, d.endTime);
    EXPECT_EQ(h.DurationSeconds, d.duration);
    EXPECT_EQ(h.SampleCount, d.samples.size());
    EXPECT_EQ(h.DiveIndex, i);
    EXPECT_EQ(h.SurfacePressure, d.surfacePressure);
    EXPECT_EQ(h.ConfigPage, img.ConfigPage(i));
    EXPECT_EQ(h.SampleStartPage, img.SamplePage(i));
    EXPECT_EQ(h.LogFlags, d.logFlags);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[328])), "1234567-1.02-DR")
        << "identity cut to 15 characters";
    // Configuration block, gases and samples as the X1 holds the same table.
    const auto cfg = x1.ConfigBytes(i);
    const auto smp = x1.SampleBytes(i);
    // The configuration block starts at byte 344, and the samples follow it with no gap. The size
    // check keeps both comparisons inside the image.
    ASSERT_GE(image.size(), 344 + cfg.size() + smp.size());
    EXPECT_TRUE(std::equal(cfg.begin(), cfg.end(), image.begin() + 344));
    EXPECT_TRUE(std::equal(smp.begin(), smp.end(), image.begin() + 344 + static_cast<long>(cfg.size())))
        << "samples in host order";
    // The loader reads the table's depths and temperatures.
    TSWDive dive;
    ASSERT_TRUE(LoadDive(SavedPath(r, i), dive));
    // The loaded dive has two samples more than the table. Table sample s is compared with loaded
    // sample s + 1, so one extra sample comes first.
    ASSERT_EQ(dive.Samples.size(), d.samples.size() + 2);
    for (std::size_t s = 0; s < d.samples.size(); ++s) {
      ASSERT_NEAR(dive.Samples[s + 1].Depth, d.samples[s].depthCm / 100.0, 1e-4) << "sample " << s;
      ASSERT_NEAR(dive.Samples[s + 1].Temperature, d.samples[s].temp, 1e-4) << "sample " << s;
    }
    // Dive numbers count from 1, while the table's index counts from 0.
    EXPECT_EQ(r.result.NewDives[i].Header.DiveNumber, i + 1);
  }
}

// With version-2 samples, flag 1 gives 18 bytes, flags 2|4 give 22 and no flags give 6.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DR5RoundTrip,
    ::testing::Values(KindCase{"open_circuit_18", 1, 2, 36, 18},
                      KindCase{"closed_circuit_cells_22", 2 | 4, 2, 42, 22},
                      KindCase{"basic_6", 0, 2, 36, 6},
                      // Cell flag with version-1 samples: 18 bytes, no cell bytes to restore.
                      KindCase{"version1_with_cell_flag_18", 1 | 4, 1, 36, 18}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DR5Transfer, WrappedIndexRingStartsAtTheOldestKeptEntry) {
  // The DR5's index ring holds 200 pages of 7 entries: with 1500 dives the
  // oldest kept entry is dive index 100.
  dr5vol::DR5Image img;
  // 1500 dives, one hour apart and one minute long. That is 100 more than the ring's 1400 entries,
  // so the ring has wrapped.
  for (int i = 0; i < 1500; ++i) img.AddDive(x1sim::MakeDive(600000000 + 3600u * i, 1, i));
  RunOut r = Run(img);
  // Entries for indexes 0 to 99 have been overwritten. The lowest available dive is index 100,
  // which is dive number 101, and 101 to 1500 gives 1400 dives.
  EXPECT_TRUE(r.Has("Lowest available dive number is 101"));
  ASSERT_EQ(r.result.NewDives.size(), 1400u);
  EXPECT_EQ(r.result.NewDives.front().DiveNumber, 101);
  EXPECT_EQ(r.result.NewDives.back().DiveNumber, 1500);
  ExpectClosedLast(r);
}

// ---- Placement of the samples -----------------------------------------------------

struct PlaceCase {
  const char* name;
  int page, wordOffset;  // where the configuration block goes
  int samplePageDelta;   // expected ring distance to the sample page
};

class DR5Placement : public DR5Transfer, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(DR5Placement, SamplesAreConvertedFromTheirFirstByte) {
  const PlaceCase& c = GetParam();
  dr5vol::DR5Image img;
  // Sets the page and word offset where the next configuration block is written. A word offset of
  // 240 is byte 480 of its page.
  img.SetWritePosition(c.page, c.wordOffset);
  x1sim::SimDive d = x1sim::MakeDive(650000000, 20);
  d.logFlags = 2 | 4;  // 22-byte samples with cells
  // Every sample has cells 1, 2, 3 and its own index, so the first and last cell bytes show
  // whether the stored order was kept.
  for (std::size_t s = 0; s < d.samples.size(); ++s) d.samples[s].cells = {1, 2, 3, static_cast<std::uint8_t>(s)};
  img.AddDive(d);
  // Adding the modulus before taking the remainder keeps the distance non-negative when the sample
  // page wraps past the end of the ring. Samples on the configuration's page give 0, and samples
  // on the next page give 1.
  const int distance = (img.SamplePage(0) - img.ConfigPage(0) + 3798) % 3798;
  ASSERT_EQ(distance, c.samplePageDelta);
  RunOut r = Run(img);
  ASSERT_EQ(r.Numbers(), (std::vector<int>{1}));
  TSWDive dive;
  ASSERT_TRUE(LoadDive(SavedPath(r, 0), dive));
  ASSERT_EQ(dive.Samples.size(), d.samples.size() + 2);
  for (std::size_t s = 0; s < d.samples.size(); ++s) {
    ASSERT_NEAR(dive.Samples[s + 1].Depth, d.samples[s].depthCm / 100.0, 1e-4) << "sample " << s;
    ASSERT_NEAR(dive.Samples[s + 1].Temperature, d.samples[s].temp, 1e-4) << "sample " << s;
  }
  // The cell array is present only because LoadDive copies it from the loader's header.
  ASSERT_TRUE(dive.Header.PO2CellArray);
  for (std::size_t s = 0; s < d.samples.size(); ++s) {
    // The same s + 1 offset as for depths applies to the cell array.
    const PO2Cells& cells = (*dive.Header.PO2CellArray)[s + 1];
    std::uint8_t raw[4];
    // The four raw bytes of PO2Cells are compared directly, so the check does not depend on how
    // PO2Cells names its fields.
    std::memcpy(raw, &cells, 4);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], static_cast<std::uint8_t>(s)) << "cell bytes keep their stored order, sample " << s;
  }
}

// In same_page, word offset 10 is byte 20, and the block, gases and samples all fit on page 300.
// In ring_wrapped, the block is on page 4001.
INSTANTIATE_TEST_SUITE_P(
    Places, DR5Placement,
    ::testing::Values(PlaceCase{"same_page", 300, 10, 0},
                      // 36-byte block and two gases from byte 480: the samples start on the next page.
                      PlaceCase{"page_after_configuration", 300, 240, 1},
                      // Configuration on the last log page, samples on the first.
                      PlaceCase{"ring_wrapped", 4001, 240, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DR5Transfer, ConversionStartsAtTheBlockWhateverEntryByteZeroHolds) {
  // Byte 0 of an index entry is not interpreted; the samples are found from
  // where the configuration block is written, not from that byte.
  auto img = DeviceWith(1);
  // Overwrites byte 0 of dive 0's index entry with 0x00. The dive must still download and convert
  // from its configuration block.
  img.PatchEntry(0, 0, {0x00});
  RunOut r = Run(img);
  ASSERT_EQ(r.Numbers(), (std::vector<int>{1}));
  TSWDive dive;
  ASSERT_TRUE(LoadDive(SavedPath(r, 0), dive));
  // Rebuilds the same dive DeviceWith made for index 0, to compare depths against it.
  const auto d = x1sim::MakeDive(600000000, 2, 0);
  for (std::size_t s = 0; s < d.samples.size(); ++s)
    ASSERT_NEAR(dive.Samples[s + 1].Depth, d.samples[s].depthCm / 100.0, 1e-4) << "sample " << s;
}

// ---- Identity, record check, PIN and signature --------------------------------

struct IdentityCase {
  const char* name;
  std::uint32_t serial;
  std::string firmware;
  // recordCheck is written into the device file, and it must equal the input's RecordCheck for the
  // file to pass.
  std::uint16_t recordCheck;
  // This goes into PinOverride, and 0 is used by the cases without a PIN.
  std::uint16_t pin;
  std::uint16_t signature;
  // This is the serial text the transfer reports. Saved file names must begin with its Serial8
  // form and "_"; with a PIN it differs from the device's serial, as the cases show.
  std::string expectSerial;
  std::vector<std::string> expectLines;
  std::vector<std::string> absentLines;
  int expectDives;
};

class DR5Identity : public DR5Transfer, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(DR5Identity, Cases) {
  const IdentityCase& c = GetParam();
  auto img = DeviceWith(2);
  // The 12 set here appears as "h/w v12" in the identity line.
  img.SetDevice(c.serial, c.firmware, 12, c.recordCheck);
  img.SetSignature(c.signature);
  TDR5TransferInput in = Input();
  in.PinOverride = c.pin;
  RunOut r = Run(img, in);
  EXPECT_EQ(r.result.SerialText, c.expectSerial);
  for (auto& l : c.expectLines) EXPECT_TRUE(r.Has(l)) << l;
  for (auto& l : c.absentLines) EXPECT_FALSE(r.Has(l)) << l;
  EXPECT_EQ(static_cast<int>(r.result.NewDives.size()), c.expectDives);
  // With no dives downloaded, this loop checks nothing.
  for (auto& d : r.result.NewDives) EXPECT_EQ(d.FileName.rfind(Serial8(c.expectSerial) + "_", 0), 0u) << d.FileName;
  EXPECT_TRUE(r.Has("Send close connection request...")) << "these all end with the close line";
  ExpectClosedLast(r);
}

// record_check_fails flips only the lowest bit of the known value, and signature_invalid changes
// the signature by one. A single changed bit or unit is enough to be refused. The pin case passes
// with a signature of 4 * 123 = 492. largest_serial uses the largest 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DR5Identity,
    ::testing::Values(
        IdentityCase{"plain", 1234567, "1.02", dr5vol::TestRecordCheck, 0, 0xC39B, "1234567",
                     {"DR5 s/n 1234567  h/w v12  Quorvanta-DR5 v1.02"}, {}, 2},
        IdentityCase{"record_check_fails", 1234567, "1.02", dr5vol::TestRecordCheck ^ 1, 0, 0xC39B, "",
                     {"ERROR:  File format fails checks, cannot proceed."},
                     {"Last dive in DR5 rodiriv memory is dive #002"}, 0},
        IdentityCase{"signature_invalid", 1234567, "1.02", dr5vol::TestRecordCheck, 0, 0xC39C, "1234567",
                     {"ERROR:  DR5 flash memory signature is invalid."},
                     {"Last dive in DR5 rodiriv memory is dive #002"}, 0},
        // With a PIN only four times the PIN passes, the plain signature does not.
        IdentityCase{"pin_against_plain_signature", 1234567, "1.02", dr5vol::TestRecordCheck, 123, 0xC39B,
                     "12334567", {"ERROR:  DR5 flash memory signature is invalid."}, {}, 0},
        IdentityCase{"pin", 1234567, "1.02", dr5vol::TestRecordCheck, 123, 4 * 123, "12334567",
                     {"DR5 s/n 1234567  h/w v12  Quorvanta-DR5 v1.02"}, {}, 2},
        IdentityCase{"largest_serial", 4294967295u, "1.02", dr5vol::TestRecordCheck, 0, 0xC39B, "4294967295",
                     {"DR5 s/n 4294967295  h/w v12  Quorvanta-DR5 v1.02"}, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DR5Transfer, LargestSerialFillsTheIdentityField) {
  auto img = DeviceWith(1);
  img.SetDevice(4294967295u, "1.02");
  RunOut r = Run(img);
  ASSERT_EQ(r.result.NewDives.size(), 1u);
  const auto image = Unpack(SavedPath(r, 0));
  // "4294967295-1.02-DR5" has 19 characters: the field keeps 15 and a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[328]), 16), std::string("4294967295-1.02\0", 16));
  // The ten-digit serial starts the file name whole.
  EXPECT_EQ(r.result.NewDives[0].FileName.rfind("4294967295_001_", 0), 0u);
}

TEST_F(DR5Transfer, RecordCheckNeedsAKnownValue) {
  TDR5TransferInput in = Input();
  // With no known record check value, the check cannot pass, and the transfer stops before reading
  // any dive.
  in.Format.RecordCheck.reset();
  RunOut r = Run(DeviceWith(1), in);
  ExpectInOrder(r, {"ERROR:  File format fails checks, cannot proceed.", "Send close connection request...",
                    "Connection to DR5 closed."});
  EXPECT_TRUE(r.result.NewDives.empty());
}

TEST_F(DR5Transfer, MissingSchemeIsReported) {
  TDR5TransferInput in = Input();
  in.Format.SchemeName = "maker";
  // With no descrambler, the transfer reports the scheme by its name and stops before posting the
  // device's identity line.
  in.Format.Scheme = nullptr;
  RunOut r = Run(DeviceWith(1), in);
  EXPECT_TRUE(r.Has("ERROR:  DR5 descrambling scheme \"maker\" is not available, cannot proceed."));
  EXPECT_FALSE(r.Has("DR5 s/n 1234567  h/w v12  Quorvanta-DR5 v1.02"));
  ExpectClosedLast(r);
}

TEST_F(DR5Transfer, PlainSchemeReadsUnscrambledFiles) {
  auto img = DeviceWith(2);
  // Written here rather than through Run, which would rewrite the volume scrambled.
  img.WriteVolume(dirs.volumes(), "DR5", /*scrambled=*/false);
  TDR5TransferInput in = Input();
  in.Format.SchemeName = DR5PlainScheme;
  in.Format.Scheme = MakeDR5Descrambler(DR5PlainScheme);
  RunOut r = RunWritten(in);
  EXPECT_EQ(r.Numbers(), (std::vector<int>{1, 2}));
}

TEST_F(DR5Transfer, ScrambledFilesFailWithoutTheirScheme) {
  // The plain scheme over scrambled files: the record check fails.
  TDR5TransferInput in = Input();
  // The name stays the test scheme's; only the descrambler is the plain one.
  in.Format.Scheme = MakeDR5Descrambler(DR5PlainScheme);
  RunOut r = Run(DeviceWith(1), in);
  EXPECT_TRUE(r.Has("ERROR:  File format fails checks, cannot proceed."));
  EXPECT_TRUE(r.result.NewDives.empty());
}

// ---- Failures -------------------------------------------------------------------

TEST_F(DR5Transfer, NoDivesRecorded) {
  // With no dives, the transfer posts the error and closes without searching for the
  // configuration.
  RunOut r = Run(DeviceWith(0));
  ExpectInOrder(r, {"ERROR:  No dives recorded in this DR5 memory.", "Send close connection request..."});
  EXPECT_FALSE(r.Has("Searching for DR5 configuration."));
  ExpectClosedLast(r);
}

TEST_F(DR5Transfer, VolumeThatCannotBeReadStopsBeforeTheRecord) {
  TDR5TransferInput in = Input();
  // This folder is never created, so the volume cannot be read.
  in.VolumePath = dirs.volumes() + "/gone";
  RunOut r = RunWritten(in);
  ExpectInOrder(r, {"Accessing DR5 file system...wait...", "ERROR:  Not able to access DR5 data, cannot proceed.",
                    "Send close connection request...", "Connection to DR5 closed."});
  EXPECT_FALSE(r.Has("DR5 and Quorvanta information retrieved."));
}

TEST_F(DR5Transfer, ShortDeviceFileIsRefusedBeforeTheRecord) {
  // A device file shorter than its record once was copied and then failed
  // three page reads; it is refused before any copy.
  auto img = DeviceWith(1);
  const std::string volume = img.WriteVolume(dirs.volumes(), "DR5");
  // The device file is cut to 40 bytes.
  fs::resize_file(volume + "/.system/data/device.data", 40);
  RunOut r = RunWritten(Input());
  ExpectInOrder(r, {"Accessing DR5 file system...wait...", DR5IncompleteDeviceLine, "Send close connection request...",
                    "Connection to DR5 closed."});
  EXPECT_FALSE(r.Has("ERROR:  Too many read / write attempts."));
  EXPECT_FALSE(r.Has("DR5 and Quorvanta information retrieved."));
  // Being refused before copying, no copy of the device file is left in the data folder.
  EXPECT_FALSE(fs::exists(dirs.data() + DR5DeviceFileName));
}

TEST_F(DR5Transfer, FlashFileCutShortIsRefusedBeforeTheWalk) {
  // A flash file cut after the index pages once reached the walk, which
  // failed on the first missing log page; it is refused before any copy.
  auto img = DeviceWith(2);
  img.SetFlashPages(210);  // index pages present, log pages from 204 on cut short
  // The third dive is written from page 220, past the cut at 210, so its pages are missing from
  // the file.
  img.SetWritePosition(220, 0);
  img.AddDive(x1sim::MakeDive(610000000, 2));
  RunOut r = Run(img);
  // The refusal comes before any dive, so none are downloaded, not even the two whose pages lie
  // inside the file.
  EXPECT_TRUE(r.Numbers().empty());
  ExpectInOrder(r, {"Accessing DR5 file system...wait...", DR5IncompleteFlashLine, "Send close connection request...",
                    "Connection to DR5 closed."});
  EXPECT_FALSE(r.Has("ERROR:  Too many read / write attempts."));
  EXPECT_FALSE(r.Has("DR5 and Quorvanta information retrieved."));
  ExpectClosedLast(r);
}

TEST_F(DR5Transfer, TerminationInsideTheWalkKeepsTheSavedDives) {
  auto img = DeviceWith(4);
  const std::string data = dirs.data();
  // The transfer asks this after its steps. It returns true once two names containing ".qxdive"
  // exist, whether final or still temporary, so the transfer stops after saving two of the four
  // dives.
  auto terminated = [data] {
    int files = 0;
    // Saved dives, under their names or still in their group's temporary files.
    for (auto& e : fs::directory_iterator(data))
      if (e.path().filename().string().find(".qxdive") != std::string::npos) ++files;
    return files >= 2;
  };
  RunOut r = Run(img, Input(), terminated);
  EXPECT_EQ(r.Numbers(), (std::vector<int>{1, 2}));
  // A terminated transfer posts no close request, yet its closed state must still be the last
  // message.
  EXPECT_FALSE(r.Has("Send close connection request..."));
  ExpectClosedLast(r);
}

TEST_F(DR5Transfer, DiveThatCannotBeReadBackIsReportedAndTheNextFollows) {
  dr5vol::DR5Image img;
  x1sim::SimDive odd = x1sim::MakeDive(600000000, 2);
  odd.logInterval = 9;  // outside the interval table: the loader refuses it
  img.AddDive(odd);
  img.AddDive(x1sim::MakeDive(600086400, 2));
  RunOut r = Run(img);
  // Only dive 2 counts as downloaded; dive 1's file was saved but is not reported as new.
  EXPECT_EQ(r.Numbers(), (std::vector<int>{2}));
  EXPECT_TRUE(r.Has("ERROR:  Dive 1 was saved but cannot be read back."));
  EXPECT_TRUE(r.Has("Send close connection request..."));
}

TEST_F(DR5Transfer, UntrustedEntriesAreReportedAndSkipped) {
  auto img = DeviceWith(5);
  // Entries 1 to 3 belong to dives 2 to 4. The patch offsets 66, 28 and 68 are the bytes of each
  // entry that are overwritten.
  img.PatchEntry(1, 66, {0xFF, 0xFF});              // configuration page outside the ring
  img.PatchEntry(2, 28, {0xFF, 0xFF, 0xFF, 0xFF});  // sample count past the whole ring
  img.PatchEntry(3, 68, {0x01, 0x10});              // configuration offset past its page
  RunOut r = Run(img);
  // The three patched dives are skipped, each with its line, and dives 1 and 5 on either side of
  // them still download.
  EXPECT_EQ(r.Numbers(), (std::vector<int>{1, 5}));
  for (int n : {2, 3, 4})
    EXPECT_TRUE(r.Has("Dive log information for dive " + std::to_string(n) + " is no longer available"));
  ExpectClosedLast(r);
}

TEST_F(DR5Transfer, DevicePagesAreCopiedAsRead) {
  auto img = DeviceWith(1);
  // Both calibration flags are set, so page B is written and can be compared.
  img.SetCalibration(true, true);
  RunOut r = Run(img);
  ASSERT_TRUE(r.result.BookmarkPageRead);
  const auto bm = img.GetPage(img.layout().bookmark);
  EXPECT_TRUE(std::equal(r.result.BookmarkPage.begin(), r.result.BookmarkPage.end(), bm.begin()));
  const auto calB = img.GetPage(img.layout().calB);
  EXPECT_TRUE(std::equal(r.result.PO2CalPageB.begin(), r.result.PO2CalPageB.end(), calB.begin()));
  ASSERT_TRUE(r.result.SettingsPageRead);
  const auto settings = img.GetPage(img.layout().settings);
  // The settings page is copied whole, all 512 bytes, with no conversion.
  ASSERT_EQ(r.result.SettingsPage.size(), 512u);
  EXPECT_TRUE(std::equal(settings.begin(), settings.end(), r.result.SettingsPage.begin()))
      << "the settings page keeps the device's byte order";
}

TEST_F(DR5Transfer, SettingsPageOfAnotherLayoutIsNotTaken) {
  auto img = DeviceWith(1);
  img.SetSettings(0x389A01B8);  // an X1 identifier
  RunOut r = Run(img);
  // Pages are still searched, but a page whose identifier does not match the DR5 layout is not
  // read or kept.
  EXPECT_FALSE(r.result.SettingsPageRead);
  EXPECT_TRUE(r.Has("Searching for DR5 configuration."));
  EXPECT_FALSE(r.Has("Reading DR5 configuration details."));
}

}  // namespace
