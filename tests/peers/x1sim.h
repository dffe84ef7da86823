#pragma once
// X1 simulator for tests and benchmarks.
//
// X1SimFlash holds an X1 flash image built from a table of dives: each dive's
// index entry, configuration block, gas entries and samples are laid out in
// the log ring, with the dive index ring, the flash state, the device record
// and the bookmark, calibration and settings pages. It has its own page
// table and layout code, so tests compare the program against the table the
// simulator was given, not against the program's own layout code.
//
// X1Simulator serves that image over a pseudo-terminal: the program opens
// SlavePath() like a serial device. The line is left as the pseudo-terminal
// starts (cooked, echoing): whatever the program needs of it, it must set
// itself, and the simulator reads back what it set when the program flushes
// the port. It sends the start message at that flush, answers page reads
// and writes, records the requests in order with their times and can inject
// faults and pace its bytes like a 38400-baud line.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace x1sim {

constexpr int PageSize = 528;
using Page = std::array<std::uint8_t, PageSize>;

// Page table of the two X1 flash chips (first index page, index pages, first
// log page, log pages, last log page, bookmark page, the two calibration
// pages, settings page).
struct ChipLayout {
  int indexFirst, indexPages, logFirst, logPages, logLast, bookmark, calA, calB, settings;
};
ChipLayout Layout(int chip);

struct SimSample {
  std::uint16_t depthCm = 0;
  std::int16_t temp = 0;        // tenths of a degree
  std::uint16_t ceilingCm = 0;
  std::uint16_t ttsNdl = 0;     // minutes x 4
  std::uint8_t setPoint = 0;    // hundredths of an ata, 0 open circuit
  std::uint8_t stopTime = 0;
  std::uint8_t gasSlot = 0;
  std::uint16_t status = 0;
  std::array<std::uint8_t, 4> cells{};
};

struct SimDive {
  std::uint32_t startTime = 0, endTime = 0, surfaceSeconds = 0, duration = 0;
  std::uint16_t surfacePressure = 1013;
  std::uint8_t sampleVersion = 2;
  std::uint8_t logFlags = 1;     // bits 0-1 dive type, bit 2 cell data, bit 7 imperial
  std::uint8_t logInterval = 5;  // 10 s
  std::uint8_t configLength = 36;  // 36 or 42 (4 for a basic log)
  std::uint8_t waterType = 3;
  std::uint8_t modelByte = 0x21;
  std::uint8_t cnsStart = 2, cnsEnd = 9, batteryA = 41, batteryB = 39;
  std::uint8_t gfLow = 30, gfHigh = 85;
  std::vector<std::array<std::uint8_t, 6>> gases;  // raw gas entries
  std::vector<SimSample> samples;
  std::uint8_t configKind = 0;   // when not 0, written as byte 0 of the block instead
  std::uint8_t configByte1 = 0, configByte2 = 0;  // bytes 1 and 2 of the block (2: see waterType)

  int SampleSize() const;
};

// A typical open-circuit dive of the given minutes at 10-second samples.
SimDive MakeDive(std::uint32_t startTime, int minutes, int seed = 0);

// A recreational no-stop dive on air as the demo devices log it, at
// 10-second samples: a descent at 18 m/min to a bottom of 14 to 20 m (by
// seed), a bottom phase with small changes of depth, an ascent at 9 m/min
// with the switch to the 50 % mix at 21 m or shallower, a three-minute
// safety stop at 5 m and the last ascent to the surface. The no-stop time
// falls with depth and time at depth, never falls on the way up, and shows
// the cap of 99 minutes shallower than 9 m (at the stop and the surface
// too); the header names ZHL-GF 30/85, as the demo devices' settings do.
// The same arguments always give the same dive.
SimDive MakeDemoDive(std::uint32_t startTime, int minutes, int seed = 0);

class X1SimFlash {
 public:
  explicit X1SimFlash(int chip = 1);

  int chip() const { return chip_; }
  const ChipLayout& layout() const { return layout_; }

  void SetDevice(const std::string& serialText, const std::string& firmware4,
                 std::int16_t hardwareVersion = 40, std::uint16_t flashVariant = 1);
  void SetSignature(std::uint16_t signature);
  // Where the next dive's configuration block goes (page and word offset).
  void SetWritePosition(int page, int wordOffset);
  // Appends a dive with the next dive index; returns that index.
  int AddDive(const SimDive& dive);
  // Dive count written into the flash state (AddDive keeps it up to date).
  void SetDiveCount(int count);
  int DiveCount() const { return diveCount_; }

  // Direct access to index entries for fault injection.
  void PatchEntry(int diveIndex, int offset, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Entry(int diveIndex) const;  // 72 bytes as stored
  const SimDive& Dive(int diveIndex) const { return dives_.at(diveIndex); }
  // Config block + gas entries and the sample bytes as laid out.
  std::vector<std::uint8_t> ConfigBytes(int diveIndex) const;
  std::vector<std::uint8_t> SampleBytes(int diveIndex) const;

  void SetBookmarks(const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>>& marks);
  // Test pages: byte ramps carrying the signature, enough for a transfer to
  // copy them; the values mean nothing.
  void SetCalibration(bool pageA, bool pageB);
  // Calibration page A as a real device keeps it: DemoCalibrationPage of the
  // dives added so far.
  void SetDemoCalibration();
  // The flash page of calibration page A (row 9) or B (row 10).
  int CalibrationPage(bool pageA) const { return pageA ? layout_.calA : layout_.calB; }
  // A byte-ramp settings page carrying the identifier (test page).
  void SetSettingsId(std::uint32_t id);
  // The settings page of DemoX1SettingsPage.
  void SetDemoSettings();

  Page GetPage(int page) const;
  void PutPage(int page, const Page& data);
  bool HasPage(int page) const;

 private:
  void PutBytes(int& page, int& byteOffset, const std::vector<std::uint8_t>& bytes);
  void WriteState();

  int chip_;
  ChipLayout layout_;
  std::map<int, Page> pages_;
  int diveCount_ = 0;
  std::uint16_t signature_ = 0xFA34;
  int writePage_, writeOffset_ = 0;  // byte offset
  std::map<int, SimDive> dives_;
  std::map<int, std::vector<std::uint8_t>> config_, samples_;
};

// Pages a real device could hold, for the demo device (and the DR5 demo
// volume, which keeps its calibrations in the same page form).
//
// A calibration page: one passed calibration with pure oxygen on each day of
// the given dive starts (device seconds since 2000-01-01), half an hour
// before the dive, at sea-level air pressure and with the readings of three
// healthy cells; the other slots empty; the page signature set.
Page DemoCalibrationPage(const std::vector<std::uint32_t>& diveStarts);
// An X1 settings page of layout 3 (identifier 0x389A01F0) with what a
// recreational diver would set: metres and Celsius, open circuit, air and
// a 50 % deco mix, ZHL-GF 30/85, alarms at 40 and 50 m.
Page DemoX1SettingsPage();

// The demo X1 of the x1sim program: `dives` dives of 40 minutes a day apart,
// the newest starting late in 2019, a device bookmark, demo calibrations and
// demo settings.
X1SimFlash DemoDevice(int dives);

// The line settings the program applied to the serial device, as the X1's
// side finds them when the program flushes the port (the moment it announces
// itself): speed, character format, flow control and raw mode.
struct LineSettings {
  bool Seen = false;       // the program flushed the port, so the settings were read
  unsigned InSpeed = 0, OutSpeed = 0;  // baud
  int DataBits = 0;        // 5..8
  bool Parity = false;     // PARENB
  bool OddParity = false;  // PARODD
  bool TwoStopBits = false;  // CSTOPB
  bool HardwareFlow = false;  // CRTSCTS
  bool SoftwareFlow = false;  // IXON or IXOFF
  bool HangUpOnClose = false;  // HUPCL
  bool Receiver = false;   // CREAD
  bool Local = false;      // CLOCAL
  // Raw: no line editing, echo, signals or extended input processing, no
  // output processing, and no input translation (CR/LF, stripping, breaks).
  bool Canonical = false, Echo = false, Signals = false, Extended = false;
  bool OutputProcessing = false;
  bool InputTranslation = false;  // any of ICRNL, INLCR, IGNCR, ISTRIP, BRKINT, PARMRK, INPCK
  int MinBytes = -1, TimeTenths = -1;  // VMIN, VTIME
};

enum class Fault {
  None,
  FragmentedStart,    // 0xB1 and 10 characters, then the rest after a pause
  StrayBeforeStart,   // two stray bytes, 0xB1 and 30 characters in one write; the real one later
  NoStart,            // never sends the start message
  BadChecksum,        // the checksum of page `page` is one too high (`times` times)
  ShortPage,          // 527 bytes of page `page`, then silence
  WrongOkWord,        // OK-to-send of 44 33 22 10
  GarbageBeforePage,  // five junk bytes before page `page`
  LineGone,           // the line goes away after `times` page replies
};

struct FaultSpec {
  Fault kind = Fault::None;
  int page = -1;   // -1 any page
  int times = 1;
};

class X1Simulator {
 public:
  explicit X1Simulator(X1SimFlash flash);
  ~X1Simulator();

  // Opens the pseudo-terminal and starts serving. False when no pty.
  bool Start();
  void Stop();
  std::string SlavePath() const { return slavePath_; }

  void SetIdentity(const std::string& text) { identity_ = text; }
  void AddFault(const FaultSpec& f);
  // Bytes per second for both directions; 0 = as fast as possible.
  void SetPace(int bytesPerSecond) { pace_ = bytesPerSecond; }
  void SetOkWord(std::uint32_t w) { okWord_ = w; }

  std::vector<std::string> Requests() const;
  // When each request arrived, in the order of Requests().
  std::vector<std::chrono::steady_clock::time_point> RequestTimes() const;
  // For each request, in the same order: when the simulator began its last
  // write before that request arrived (the epoch when it had written
  // nothing). A pause the program makes after reading a reply and before
  // its next request lies wholly between the two times, however late this
  // side's thread runs, so a lower bound on a pause can be checked as the
  // difference of the two without a margin for the machine's load.
  std::vector<std::chrono::steady_clock::time_point> RepliedBefore() const;
  // The line settings found at the program's last flush of the port.
  LineSettings Line() const;
  // Bytes on the line in both directions (requests and replies).
  std::uint64_t BytesMoved() const { return bytesMoved_; }
  X1SimFlash& flash() { return flash_; }
  std::map<int, Page> WrittenPages() const;

 private:
  void Run();
  void Send(const std::uint8_t* data, std::size_t n);
  void Send(const std::vector<std::uint8_t>& v) { Send(v.data(), v.size()); }
  void WireDelay(std::size_t n);
  void SendStart();
  void HandleInput();
  bool TakeFault(Fault kind, int page, FaultSpec* out = nullptr);
  void Log(const std::string& r);

  X1SimFlash flash_;
  int master_ = -1, slaveKeep_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> pace_{0};
  std::string identity_ = "QUORVANTA-X1 V4.20 DL0107";
  std::uint32_t okWord_ = 0x11223344u;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<std::chrono::steady_clock::time_point> requestTimes_;
  std::vector<std::chrono::steady_clock::time_point> repliedBefore_;
  std::chrono::steady_clock::time_point lastSendStart_{};
  LineSettings line_;
  std::vector<FaultSpec> faults_;
  std::map<int, Page> written_;
  std::vector<std::uint8_t> in_;
  int pendingWrite_ = -1;
  int pageReplies_ = 0;
  bool lineGone_ = false;
  std::atomic<std::uint64_t> bytesMoved_{0};
};

}  // namespace x1sim
