#pragma once
// DR5 volume fixture for tests and benchmarks.
//
// DR5Image lays out a DR5's two data files from the same dive table the X1
// simulator uses (x1sim::SimDive): the flash state, the dive index ring, each
// dive's configuration block, gas entries and samples in the log ring, the
// bookmark, calibration and settings pages, and the 52-byte device record,
// every multi-byte field big-endian. It has its own page table and layout
// code, so tests compare the program against the dive table, not against the
// program's own layout code.
//
// The files are scrambled with a test scheme keyed by page number (the maker's
// scheme is not available): each 32-bit word of a page is XORed with a key made
// from the page number and the word's place, then each byte is shifted by an
// amount made from the page number and the byte's place. The device record
// has a key of its own. Descrambling a page with any other page number, or the
// record with the page routine, gives different bytes.
//
// WriteVolume writes "<root>/<name>/.system/data/flash.data" and
// "device.data", a folder laid out like a mounted DR5 volume.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "devices/dr5scramble.h"
#include "peers/x1sim.h"

namespace dr5vol {

constexpr int PageSize = 512;
using Page = std::array<std::uint8_t, PageSize>;

// Page table of the DR5 (first index page, index pages, first log page, log
// pages, last log page, bookmark page, the two calibration pages, settings
// page).
struct Layout {
  int indexFirst = 4, indexPages = 200, logFirst = 204, logPages = 3798, logLast = 4001;
  int bookmark = 4004, calA = 4005, calB = 4006, settings = 1;
};

constexpr std::uint32_t UnixEpochShift = 946684800u;
constexpr std::uint16_t Signature = 0xC39B;
constexpr std::uint32_t SettingsId = 0x45AB9DC2u;

// The test scheme and the record check value that goes with it.
inline constexpr const char* TestSchemeName = "dr5-test-scheme";
constexpr std::uint16_t TestRecordCheck = 0x5A17;
void ScramblePage(std::uint8_t* page, std::uint16_t pageNumber);
void DescramblePage(std::uint8_t* page, std::uint16_t pageNumber);
void ScrambleRecord(std::uint8_t* record);
void DescrambleRecord(std::uint8_t* record);
// The scheme as a plug-in (its RecordCheckValue is TestRecordCheck when
// withCheck is set) and its registration under TestSchemeName.
std::shared_ptr<const TDR5Descrambler> TestScheme(bool withCheck = false);
void RegisterTestScheme(bool withCheck = false);

class DR5Image {
 public:
  DR5Image();

  const Layout& layout() const { return layout_; }

  // Device record: serial number, four firmware characters, hardware
  // version as shown (the record holds it + 1024) and the check word.
  void SetDevice(std::uint32_t serial, const std::string& firmware4, std::int16_t hardwareVersion = 12,
                 std::uint16_t recordCheck = TestRecordCheck);
  void SetSignature(std::uint16_t signature);
  void SetDiveCount(int count);
  int DiveCount() const { return diveCount_; }
  // Where the next dive's configuration block goes (page and word offset).
  void SetWritePosition(int page, int wordOffset);
  // Appends a dive with the next dive index; returns that index. Times in the
  // dive table count from 2000-01-01; the index entry holds Unix seconds.
  int AddDive(const x1sim::SimDive& dive);
  // Places of the last added dive.
  int ConfigPage(int diveIndex) const { return places_.at(diveIndex)[0]; }
  int SamplePage(int diveIndex) const { return places_.at(diveIndex)[2]; }
  // The dive table as added.
  const x1sim::SimDive& Dive(int diveIndex) const { return dives_.at(diveIndex); }

  // Overwrites bytes of a stored (big-endian) index entry.
  void PatchEntry(int diveIndex, int offset, const std::vector<std::uint8_t>& bytes);

  // Bookmark page (copied by the program as read: written in the order the
  // main window reads, little-endian), calibration pages (marker word 27314
  // at byte 504, little-endian) and settings page (big-endian identifier).
  void SetBookmarks(const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>>& marks);
  void SetCalibration(bool pageA, bool pageB);
  void SetSettings(std::uint32_t id = SettingsId);
  // Pages a real DR5 could hold, for the demo volume: calibration page A
  // with a calibration on the day of each dive added so far (the X1's page
  // form, x1sim::DemoCalibrationPage), and settings a diver would set
  // (DemoDR5SettingsPage).
  void SetDemoCalibration();
  void SetDemoSettings();

  // Number of 512-byte pages in "flash.data" (default 4097: pages 0..4096).
  void SetFlashPages(int pages) { flashPages_ = pages; }

  Page GetPage(int page) const;  // plain (unscrambled) page
  std::array<std::uint8_t, 52> Record() const { return record_; }
  std::vector<std::uint8_t> FlashFile(bool scrambled = true) const;
  std::vector<std::uint8_t> DeviceFile(bool scrambled = true) const;

  // Writes root/name/.system/data/{flash,device}.data; returns root/name.
  std::string WriteVolume(const std::string& root, const std::string& name, bool scrambled = true) const;

 private:
  void PutBytes(int& page, int& byteOffset, const std::vector<std::uint8_t>& bytes);
  void WriteState();
  Page& PageRef(int page);

  Layout layout_;
  std::map<int, Page> pages_;
  std::array<std::uint8_t, 52> record_{};
  int diveCount_ = 0;
  std::uint16_t signature_ = Signature;
  int writePage_, writeOffset_ = 0;
  int flashPages_ = 4097;
  std::map<int, std::array<int, 4>> places_;  // config page/offset, sample page/offset
  std::vector<std::uint32_t> diveStarts_;
  std::vector<x1sim::SimDive> dives_;
};

// A DR5 settings page (big-endian, DR5 identifier): metres and Celsius,
// open circuit, air and a 50 % deco mix, ZHL-GF 30/85, an alarm at 40 m.
Page DemoDR5SettingsPage();

// The demo volume of the dr5vol program: `dives` dives of 35 minutes a day
// apart, a device bookmark, demo calibrations and demo settings.
DR5Image DemoImage(int dives);

}  // namespace dr5vol
