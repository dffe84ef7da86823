/*
 * Simulates an X1 dive computer for tests. X1SimFlash models the flash as a map of numbered pages:
 * a device page, a state page, a ring of log pages holding each dive's configuration block and
 * samples, index pages of 72-byte entries, and bookmark, calibration and settings pages. Pages
 * that were never set read as all 0xFF. X1Simulator serves that image over a pseudo-terminal from
 * its own thread. A port flush by the program triggers the start message; after that, 8-byte
 * requests get a page plus its byte sum, or, after an ok word, deliver a page write. Faults queued
 * by AddFault alter single replies, and each request is logged with its time.
 */
#include "peers/x1sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>

namespace x1sim {

namespace {

// Little-endian stores, low byte first, which is how every multi-byte field in the pages below is
// written.
void Le16(std::uint8_t* p, std::uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void Le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}

// Unwritten flash reads as 0xFF, so blank pages start from this and untouched bytes look erased.
Page BlankPage() {
  Page p;
  p.fill(0xFF);
  return p;
}

}  // namespace

// Chip 2 has its own layout; every other chip number gets the second one.
ChipLayout Layout(int chip) {
  if (chip == 2) return {7, 168, 175, 3325, 3499, 3507, 3514, 3521, 2};
  return {6, 195, 201, 3800, 4000, 4003, 4004, 4005, 2};
}

// Bytes per sample: 6 when neither of the low two logFlags bits is set; 18 for sampleVersion 1
// whatever bit 2 says; otherwise 22 with bit 2 set (four cell bytes added) or 18 without.
int SimDive::SampleSize() const {
  if ((logFlags & 3) == 0) return 6;
  if (sampleVersion == 1) return 18;
  return (logFlags & 4) ? 22 : 18;
}

// A synthetic dive with six samples per minute. Depth follows a half sine peaking near 3000 cm
// plus a 0..400 cm ripple from (i+seed)%5, so a 30-minute dive has 180 samples and sample 90 is
// about 3000 + 100*((90+seed)%5) cm. A 300 cm ceiling with 2 stop minutes holds from past the
// middle until 20 samples before the end. Gas slot 1 is in use for the last quarter.
SimDive MakeDive(std::uint32_t startTime, int minutes, int seed) {
  SimDive d;
  d.startTime = startTime;
  d.duration = static_cast<std::uint32_t>(minutes) * 60;
  d.endTime = startTime + d.duration;
  // One hour plus one minute per seed, so dives made with different seeds differ here.
  d.surfaceSeconds = 3600 + static_cast<std::uint32_t>(seed) * 60;
  d.gases.push_back({0, 79, 0, 0, 1, 0});   // air in slot 0
  d.gases.push_back({0, 50, 0, 21, 1, 1});  // 50 % in slot 1
  const int n = minutes * 6;
  for (int i = 0; i < n; ++i) {
    SimSample s;
    const double t = static_cast<double>(i) / n;
    const double depth = 3000.0 * std::sin(t * 3.14159265) + 100 * ((i + seed) % 5);
    s.depthCm = static_cast<std::uint16_t>(depth);
    s.temp = static_cast<std::int16_t>(180 - i % 20 + seed);
    s.ceilingCm = (i > n / 2 && i < n - 20) ? 300 : 0;
    s.stopTime = s.ceilingCm ? 2 : 0;
    // The field holds four times the minutes: 48 under a ceiling, 160 otherwise.
    s.ttsNdl = static_cast<std::uint16_t>(4 * (s.ceilingCm ? 12 : 40));
    s.gasSlot = (i > n * 3 / 4) ? 1 : 0;
    s.status = static_cast<std::uint16_t>(i * 7 + seed);
    d.samples.push_back(s);
  }
  return d;
}

namespace {

// No-stop time on air in minutes at a depth in metres, for the gradient
// factors of the demo settings (GF high 85), with straight lines between
// the rows: the shallower, the longer. A dive computer shows at most
// kNoStopCap of it, and shallower than kCapDepth only that.
constexpr double kNoStopCap = 99, kCapDepth = 9;
// Linear interpolation between rows. At 16.5 m it stops at the 18 m row, f = (16.5-15)/3 = 0.5,
// and returns 75 + 0.5*(50-75) = 62.5. Up to 9 m it returns 250; deeper than 30 m it stays at 16.
double AirNoStopMinutes(double metres) {
  static const double table[][2] = {{9, 250},  {12, 140}, {15, 75}, {18, 50},
                                    {21, 35}, {24, 25},  {27, 20}, {30, 16}};
  if (metres <= table[0][0]) return table[0][1];
  for (std::size_t k = 1; k < std::size(table); ++k)
    if (metres <= table[k][0]) {
      const double f = (metres - table[k - 1][0]) / (table[k][0] - table[k - 1][0]);
      return table[k - 1][1] + f * (table[k][1] - table[k - 1][1]);
    }
  return table[std::size(table) - 1][1];
}

}  // namespace

// A plausible open-circuit dive: descent at 18 m/min to a 14..20 m bottom, small waves along the
// bottom, ascent at 9 m/min to a 3-minute stop at 5 m, then up to the surface. For 40 minutes and
// seed 0: bottom 14 m, descent ends at 0.78 min, ascent starts at 40 - 1 - 3 - 0.56 = 35.44, the
// stop runs from 36.44 to 39.44, and the last sample (t = 40) reads 0 m.
SimDive MakeDemoDive(std::uint32_t startTime, int minutes, int seed) {
  constexpr double kPi = 3.14159265358979;
  constexpr double kDescentRate = 18.0, kAscentRate = 9.0;  // m/min; the alarm is at 10
  constexpr double kStopDepth = 5.0, kStopMinutes = 3.0, kSwitchDepth = 21.0;
  SimDive d;
  d.startTime = startTime;
  d.duration = static_cast<std::uint32_t>(minutes) * 60;
  d.endTime = startTime + d.duration;
  // Surface interval from 1 h to 24.5 h in half-hour steps, repeating every 48 seeds.
  d.surfaceSeconds = 3600 + static_cast<std::uint32_t>(seed % 48) * 1800;
  d.configLength = 42;   // with the gradient factors
  d.waterType = 5;       // EN13319, as the demo settings say
  d.modelByte = 0x04;    // ZHL-GF, no conservatism level
  d.gfLow = 30;
  d.gfHigh = 85;
  d.gases.push_back({0, 79, 0, 0, 1, 0});   // air in slot 0
  d.gases.push_back({0, 50, 0, 21, 1, 1});  // 50 % in slot 1, from 21 m up
  const double bottom = 14.0 + (seed * 5) % 7;  // 14..20 m
  const double total = minutes;
  const double descentEnd = bottom / kDescentRate;
  // Counted back from the end, the climb to the stop, three minutes there and the last climb
  // finish at the dive's length. The bottom still lasts at least one minute after the descent.
  const double ascentStart = std::max(descentEnd + 1.0, total - (bottom - kStopDepth) / kAscentRate -
                                                              kStopMinutes - kStopDepth / kAscentRate);
  const double stopStart = ascentStart + (bottom - kStopDepth) / kAscentRate;
  const double stopEnd = stopStart + kStopMinutes;
  const int n = minutes * 6;
  double loading = 0;  // share of the no-stop allowance used so far
  double previousDepth = 0, previousNdl = kNoStopCap;
  bool switched = false;
  for (int i = 0; i < n; ++i) {
    const double t = (i + 1) / 6.0;  // minutes at the end of this sample
    double m;
    if (t <= descentEnd) {
      m = kDescentRate * t;
    } else if (t <= ascentStart) {
      // Small, slow changes of depth along the bottom, as a diver follows it.
      const double u = t - descentEnd;
      // Both waves are scaled by min(1, u), so they grow in over the first bottom minute and the
      // depth meets the end of the descent without a jump.
      m = bottom + 0.6 * std::sin(2 * kPi * u / 7.0 + seed) * std::min(1.0, u) +
          0.3 * std::sin(2 * kPi * u / 2.3) * std::min(1.0, u);
    } else if (t <= stopStart) {
      m = bottom - kAscentRate * (t - ascentStart);
    } else if (t <= stopEnd) {
      m = kStopDepth;
    } else {
      m = std::max(0.0, kStopDepth - kAscentRate * (t - stopEnd));
    }
    const double dt = 1.0 / 6.0;
    // Each 10-second sample deeper than 9 m uses dt/NDL(m) of the allowance; at 18 m that is
    // (1/6)/50 = 0.0033, and after loading 0.4 the time below is 0.6*50 = 30 minutes. At 9 m or
    // shallower the loading drains at a rate that would empty a full allowance in 120 minutes,
    // never below zero.
    if (m > kCapDepth)
      loading += dt / AirNoStopMinutes(m);
    else
      loading = std::max(0.0, loading - dt / 120.0);
    // The remaining share of the allowance at this depth; shallower than
    // kCapDepth no limit is in sight and the cap is shown. On the way up
    // (along the bottom too) the no-stop time never falls: rising only
    // lengthens it.
    double ndl = m <= kCapDepth ? kNoStopCap
                                : std::clamp((1.0 - loading) * AirNoStopMinutes(m), 0.0, kNoStopCap);
    if (i > 0 && m < previousDepth) ndl = std::max(ndl, previousNdl);
    previousDepth = m;
    previousNdl = ndl;
    // The switch to slot 1 happens once, on the way up at 21 m or shallower. With a bottom of at
    // most 20 m that is the first ascent sample.
    if (!switched && t > ascentStart && m <= kSwitchDepth) switched = true;
    SimSample s;
    s.depthCm = static_cast<std::uint16_t>(std::lround(m * 100));
    // Warm at the surface, cooler below the thermocline.
    s.temp = static_cast<std::int16_t>(std::lround(240 + seed % 3 - 3.5 * std::min(m, 20.0)));
    s.ceilingCm = 0;
    s.stopTime = 0;
    // Whole minutes times four, truncated: 30.8 minutes are stored as 120.
    s.ttsNdl = static_cast<std::uint16_t>(4 * static_cast<int>(ndl));
    s.gasSlot = switched ? 1 : 0;
    s.status = 0;
    d.samples.push_back(s);
  }
  return d;
}

// Leaves an empty device ready for use: writing starts at the first log page, the device page
// holds a default serial and firmware, the state page counts no dives, and the settings page is
// erased.
X1SimFlash::X1SimFlash(int chip) : chip_(chip), layout_(Layout(chip)) {
  writePage_ = layout_.logFirst;
  SetDevice("00012345", "4.20");
  WriteState();
  Page settings = BlankPage();
  pages_[layout_.settings] = settings;
}

// Rebuilds page 8888 from zeros: a fixed word at 0, up to 4 firmware characters at 8, up to 8
// serial characters at 12, the hardware version at 24 and the flash variant at 26. Longer strings
// are cut; shorter ones leave zero bytes.
void X1SimFlash::SetDevice(const std::string& serialText, const std::string& firmware4,
                           std::int16_t hardwareVersion, std::uint16_t flashVariant) {
  Page p;
  p.fill(0);
  Le32(&p[0], 0x01020304);
  for (int i = 0; i < 4 && i < static_cast<int>(firmware4.size()); ++i) p[8 + i] = firmware4[i];
  for (int i = 0; i < 8 && i < static_cast<int>(serialText.size()); ++i) p[12 + i] = serialText[i];
  // The word after the serial is not part of it; digits here catch a reader
  // that runs past the 8 serial characters.
  Le32(&p[20], 0x35353535);
  Le16(&p[24], static_cast<std::uint16_t>(hardwareVersion));
  Le16(&p[26], flashVariant);
  pages_[8888] = p;
}

void X1SimFlash::SetSignature(std::uint16_t signature) {
  signature_ = signature;
  WriteState();
}

void X1SimFlash::SetDiveCount(int count) {
  diveCount_ = count;
  WriteState();
}

// Rebuilt from zero on each call, so the dive count (bytes 12..13) and the signature (14..15) are
// its only non-zero content. Every setter of either calls this.
void X1SimFlash::WriteState() {
  Page p;
  p.fill(0);
  Le16(&p[4 + 8], static_cast<std::uint16_t>(diveCount_));
  Le16(&p[4 + 10], signature_);
  pages_[0] = p;
}

// Positions are given in 16-bit words, as index entries store them, and kept in bytes: word offset
// 10 is byte 20.
void X1SimFlash::SetWritePosition(int page, int wordOffset) {
  writePage_ = page;
  writeOffset_ = wordOffset * 2;
}

// Writes bytes one at a time, updating the caller's page and offset in place. When the offset
// reaches PageSize, writing moves to offset 0 of the next page; past logLast it wraps to logFirst
// and overwrites old log data. Missing pages are created erased, so bytes after the data stay
// 0xFF.
void X1SimFlash::PutBytes(int& page, int& byteOffset, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) {
    if (byteOffset >= PageSize) {
      byteOffset = 0;
      ++page;
      if (page > layout_.logLast) page = layout_.logFirst;
    }
    auto it = pages_.find(page);
    if (it == pages_.end()) it = pages_.emplace(page, BlankPage()).first;
    it->second[byteOffset++] = b;
  }
}

// Logs a dive: its configuration block and then its samples go to the log ring at the write
// position. A 72-byte index entry pointing at both goes into slot index%7 of page indexFirst +
// (index/7)%indexPages. For example, dive 15 lands at offset 72 of indexFirst + 2 when there are
// more than two index pages. The dive count then grows by one and the state page is rewritten.
int X1SimFlash::AddDive(const SimDive& dive) {
  const int index = diveCount_;
  const bool basic = (dive.logFlags & 3) == 0;
  // Configuration block and gas entries.
  std::vector<std::uint8_t> cfg;
  // Basic dives get a 4-byte block with a gas count of 0 and no gas entries. The others get
  // configLength bytes filled with 0x40+i, followed by one appended entry per gas.
  const int len = basic ? 4 : dive.configLength;
  cfg.resize(len);
  for (int i = 0; i < len; ++i) cfg[i] = static_cast<std::uint8_t>(0x40 + i);
  // A zero configKind means the first byte carries the block length instead.
  cfg[0] = dive.configKind ? dive.configKind : static_cast<std::uint8_t>(len);
  cfg[1] = dive.configByte1;
  cfg[2] = dive.waterType;
  cfg[3] = basic ? 0 : static_cast<std::uint8_t>(dive.gases.size());
  if (!basic) {
    cfg[5] = dive.modelByte;
    cfg[32] = dive.cnsStart;
    cfg[33] = dive.cnsEnd;
    cfg[34] = dive.batteryA;
    cfg[35] = dive.batteryB;
    if (len >= 42) {
      cfg[36] = dive.gfLow;
      cfg[37] = dive.gfHigh;
    }
    for (const auto& g : dive.gases) cfg.insert(cfg.end(), g.begin(), g.end());
  }
  // Samples.
  const int s = dive.SampleSize();
  std::vector<std::uint8_t> smp(static_cast<std::size_t>(s) * dive.samples.size(), 0);
  for (std::size_t i = 0; i < dive.samples.size(); ++i) {
    const SimSample& x = dive.samples[i];
    std::uint8_t* p = &smp[i * s];
    Le16(p, x.depthCm);
    Le16(p + 2, static_cast<std::uint16_t>(x.temp));
    // The 6-byte record ends with the sample's own index instead of decompression data.
    if (s == 6) {
      Le16(p + 4, static_cast<std::uint16_t>(i));
      continue;
    }
    Le16(p + 4, 0x1111);
    Le16(p + 6, 0x2222);
    Le16(p + 8, x.ceilingCm);
    Le16(p + 10, x.ttsNdl);
    p[12] = x.setPoint;
    p[13] = x.stopTime;
    // The gas slot is stored times four, so slot 1 reads 4.
    p[14] = static_cast<std::uint8_t>(x.gasSlot * 4);
    p[15] = 0;
    Le16(p + 16, x.status);
    if (s == 22) std::memcpy(p + 18, x.cells.data(), 4);
  }
  // Moves a position that sits exactly at a page end to the start of the next log page, wrapping
  // after logLast. This makes the recorded start of a block the place where its first byte really
  // lands.
  auto normalize = [this] {
    if (writeOffset_ >= PageSize) {
      writeOffset_ = 0;
      if (++writePage_ > layout_.logLast) writePage_ = layout_.logFirst;
    }
  };
  normalize();
  // Start page and byte offset of the block; the entry stores them as a page and a word offset.
  const int cPage = writePage_, cOff = writeOffset_;
  PutBytes(writePage_, writeOffset_, cfg);
  normalize();
  const int sPage = writePage_, sOff = writeOffset_;
  PutBytes(writePage_, writeOffset_, smp);

  // Index entry.
  std::uint8_t e[72];
  // Fields not set below keep the 0x90+i filler.
  for (int i = 0; i < 72; ++i) e[i] = static_cast<std::uint8_t>(0x90 + i);
  e[0] = 72;
  e[1] = dive.sampleVersion;
  Le16(e + 2, dive.surfacePressure);
  Le32(e + 4, dive.startTime);
  Le32(e + 8, dive.endTime);
  Le32(e + 12, dive.surfaceSeconds);
  Le32(e + 16, dive.duration);
  Le32(e + 28, static_cast<std::uint32_t>(dive.samples.size()));
  std::uint16_t maxDepth = 0;
  for (const auto& x : dive.samples) maxDepth = x.depthCm > maxDepth ? x.depthCm : maxDepth;
  Le16(e + 34, maxDepth);
  Le16(e + 40, static_cast<std::uint16_t>(index));
  Le16(e + 42, static_cast<std::uint16_t>(sPage));
  Le16(e + 44, static_cast<std::uint16_t>(sOff / 2));
  Le16(e + 66, static_cast<std::uint16_t>(cPage));
  Le16(e + 68, static_cast<std::uint16_t>(cOff / 2));
  e[70] = dive.logFlags;
  e[71] = dive.logInterval;
  // Entries wrap: once 7*indexPages dives exist, dive N overwrites the entry of dive N -
  // 7*indexPages.
  const int ipage = layout_.indexFirst + (index / 7) % layout_.indexPages;
  auto it = pages_.find(ipage);
  if (it == pages_.end()) it = pages_.emplace(ipage, BlankPage()).first;
  std::memcpy(&it->second[72 * (index % 7)], e, 72);

  // Copies kept by index, so tests can compare what a reader decodes with what was written.
  dives_[index] = dive;
  config_[index] = cfg;
  samples_[index] = smp;
  diveCount_ = index + 1;
  WriteState();
  return index;
}

// Overwrites bytes inside a dive's index entry. at() throws std::out_of_range if that index page
// was never written.
void X1SimFlash::PatchEntry(int diveIndex, int offset, const std::vector<std::uint8_t>& bytes) {
  const int ipage = layout_.indexFirst + (diveIndex / 7) % layout_.indexPages;
  Page& p = pages_.at(ipage);
  std::memcpy(&p[72 * (diveIndex % 7) + offset], bytes.data(), bytes.size());
}

// The entry as it now sits in its index page, including patches or a later dive that wrapped onto
// the same slot.
std::vector<std::uint8_t> X1SimFlash::Entry(int diveIndex) const {
  const int ipage = layout_.indexFirst + (diveIndex / 7) % layout_.indexPages;
  const Page& p = pages_.at(ipage);
  return {p.begin() + 72 * (diveIndex % 7), p.begin() + 72 * (diveIndex % 7) + 72};
}

std::vector<std::uint8_t> X1SimFlash::ConfigBytes(int diveIndex) const { return config_.at(diveIndex); }
std::vector<std::uint8_t> X1SimFlash::SampleBytes(int diveIndex) const { return samples_.at(diveIndex); }

// Builds the bookmark page from zero: a header word, then up to 20 entries of 22 bytes starting at
// byte 4. Each entry holds a 32-bit time, a 16-bit value and up to 16 text bytes, with no
// terminator when the text fills all 16. Marks past the twentieth are dropped.
void X1SimFlash::SetBookmarks(
    const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>>& marks) {
  Page p;
  p.fill(0);
  Le32(&p[0], 0x3EB3DC08);
  for (std::size_t k = 0; k < marks.size() && k < 20; ++k) {
    std::uint8_t* e = &p[4 + 22 * k];
    Le32(e, std::get<0>(marks[k]));
    Le16(e + 4, std::get<1>(marks[k]));
    const std::string& t = std::get<2>(marks[k]);
    std::memcpy(e + 6, t.data(), t.size() < 16 ? t.size() : 16);
  }
  pages_[layout_.bookmark] = p;
}

// Fills each chosen calibration page with the pattern i*3+which, so the two pages differ, and
// stores 27314 at byte 504. A page whose flag is false is left as it was.
void X1SimFlash::SetCalibration(bool pageA, bool pageB) {
  for (int which = 0; which < 2; ++which) {
    if (!(which == 0 ? pageA : pageB)) continue;
    Page p;
    for (int i = 0; i < PageSize; ++i) p[i] = static_cast<std::uint8_t>(i * 3 + which);
    Le16(&p[504], 27314);
    pages_[which == 0 ? layout_.calA : layout_.calB] = p;
  }
}

// Replaces the settings page with the pattern i*5 and puts the id at bytes 4..7.
void X1SimFlash::SetSettingsId(std::uint32_t id) {
  Page p;
  for (int i = 0; i < PageSize; ++i) p[i] = static_cast<std::uint8_t>(i * 5);
  Le32(&p[4], id);
  pages_[layout_.settings] = p;
}

// dives_ is ordered by index, so start times run oldest first and the page keeps the last 21.
void X1SimFlash::SetDemoCalibration() {
  std::vector<std::uint32_t> starts;
  for (const auto& [index, dive] : dives_) starts.push_back(dive.startTime);
  pages_[layout_.calA] = DemoCalibrationPage(starts);
}

void X1SimFlash::SetDemoSettings() { pages_[layout_.settings] = DemoX1SettingsPage(); }

// One 24-byte record per dive from byte 0: 21 records fill 504 bytes, ending just before the word
// at 504. With 30 starts, skip is 9 and the records hold starts 9..29.
Page DemoCalibrationPage(const std::vector<std::uint32_t>& diveStarts) {
  constexpr int kRecordSize = 24, kRecords = 21;
  Page p = BlankPage();  // empty slots read 0xFFFFFFFF
  // The page holds the newest 21.
  const std::size_t n = std::min<std::size_t>(diveStarts.size(), kRecords);
  const std::size_t skip = diveStarts.size() - n;
  for (int k = 0; k < static_cast<int>(n); ++k) {
    std::uint8_t* r = &p[static_cast<std::size_t>(kRecordSize * k)];
    const std::uint32_t start = diveStarts[skip + static_cast<std::size_t>(k)];
    // Half an hour before the dive, never before the day began.
    const std::uint32_t dayStart = start - start % 86400u;
    Le32(r, start - dayStart >= 1800u ? start - 1800u : dayStart);
    // Raw readings: about 10 mV per cell in air and 46 mV in oxygen; the
    // fourth cell is not fitted.
    const std::uint16_t air[4] = {static_cast<std::uint16_t>(55 + k % 3), 57, 54, 0};
    const std::uint16_t high[4] = {static_cast<std::uint16_t>(258 + k % 4), 266, 252, 0};
    for (int c = 0; c < 4; ++c) {
      Le16(r + 4 + 2 * c, air[c]);
      Le16(r + 12 + 2 * c, high[c]);
    }
    Le16(r + 20, static_cast<std::uint16_t>(1009 + (k * 3) % 9));  // mbar
    r[22] = 98;    // oxygen percent of the calibration gas
    r[23] = 0x80;  // passed
  }
  Le16(&p[504], 27314);
  p[506] = 0;
  return p;
}

// A settings page matching the demo dives: units, display and alarm values at fixed offsets, gas
// tables of 8-byte entries from byte 64, and a packed model block at 384..392. Unnamed bytes stay
// zero.
Page DemoX1SettingsPage() {
  Page p;
  p.fill(0);
  Le32(&p[4], 0x389A01F0);  // layout 3
  p[12] = 0;    // metres
  p[13] = 0;    // Celsius
  p[14] = 5;    // EN13319
  p[15] = 2;    // brightness medium
  p[16] = 3;    // speeds in metres per minute
  p[17] = 5;    // surface menu, minutes
  p[18] = 10;   // surface display, minutes
  p[19] = 10;   // underwater menu, seconds
  p[20] = 1;    // compass display, minutes
  p[21] = 2;    // taps to open a menu
  p[22] = 1;    // tap strength medium
  p[23] = 5;    // 10-second samples, as the demo dives are logged
  Le16(&p[28], 4000);  // depth alarms: 40 m and 50 m
  Le16(&p[30], 5000);
  Le16(&p[32], 1000);  // ascent alarm 10 m/min
  Le16(&p[34], 2000);  // descent alarm 20 m/min
  Le16(&p[36], 60);    // run-time alarm 60 min 0 s
  Le16(&p[38], 0);
  p[42] = 2;    // alarms on
  p[43] = 1;    // open circuit
  p[44] = 0;    // screen top up
  p[45] = 1;    // big underwater display
  p[49] = 70;   // starting setpoint 0.70
  p[52] = 2;    // standby 15 minutes
  p[53] = 2;    // extra info: CNS
  p[54] = 3;    // buzzer level
  p[55] = 0;    // no magnetic variation
  p[56] = 0;    // no setpoint swaps
  p[57] = 0;
  p[58] = 1;    // bookmarks on
  p[60] = 0;    // bailout alarms off
  p[61] = 0;
  // Gas entries: setpoint, N2, He, switch depth code, enabled. Unused
  // entries hold air, switched off.
  auto gas = [&p](std::size_t at, std::uint8_t setpoint, int n2, int he, int mod, bool on) {
    p[at] = setpoint;
    p[at + 1] = static_cast<std::uint8_t>(n2);
    p[at + 2] = static_cast<std::uint8_t>(he);
    p[at + 3] = static_cast<std::uint8_t>(static_cast<std::int8_t>(mod));
    p[at + 4] = on ? 1 : 0;
  };
  // All ten entries are first reset to disabled air, then the first two are overwritten.
  for (int i = 0; i < 10; ++i) gas(64 + 8 * i, 0, 79, 0, 0, false);    // open circuit
  gas(64, 0, 79, 0, -1, true);                                        // air, bottom mix
  gas(72, 0, 50, 0, 7, true);                                         // 50 %, from 21 m
  for (int i = 0; i < 10; ++i) gas(144 + 8 * i, 0, 79, 0, 0, i == 0);  // diluents: air
  for (int i = 0; i < 5; ++i) gas(224 + 8 * i, 0, 79, 0, 0, false);    // bailout set 1
  for (int i = 0; i < 5; ++i) gas(264 + 8 * i, 0, 79, 0, 0, false);    // bailout set 2
  // Packed model block: ZHL-GF (4) with GF low 30 and GF high 85 for all
  // three models; stops to the surface, last stop 3 m, no extended stops.
  for (int k = 0; k < 3; ++k) {
    // The model sits in the low three bits and the GF in steps of 5 above them: 4 | 6<<3 = 52 for
    // GF low 30, and 17<<3 = 136 for GF high 85.
    p[384 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(4 | (30 / 5) << 3);
    p[387 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(85 / 5 << 3);
  }
  p[390] = 0;
  p[391] = 0;
  p[392] = 0;
  return p;
}

// Creates the given number of 40-minute demo dives, one per day, the last starting 86400 s before
// 630000000; dive i uses seed i. Calibration is set after the dives because it copies their start
// times.
X1SimFlash DemoDevice(int dives) {
  X1SimFlash f;
  f.SetDevice("00054321", "5.12");
  const std::uint32_t first = 630000000u - 86400u * static_cast<std::uint32_t>(dives);
  for (int i = 0; i < dives; ++i) f.AddDive(MakeDemoDive(first + 86400u * static_cast<std::uint32_t>(i), 40, i));
  f.SetBookmarks({{4 * 600, 1, "Turned back"}});
  f.SetDemoCalibration();
  f.SetDemoSettings();
  return f;
}

Page X1SimFlash::GetPage(int page) const {
  auto it = pages_.find(page);
  return it == pages_.end() ? BlankPage() : it->second;
}
void X1SimFlash::PutPage(int page, const Page& data) { pages_[page] = data; }
bool X1SimFlash::HasPage(int page) const { return pages_.count(page) != 0; }

// ---------------------------------------------------------------------------

X1Simulator::X1Simulator(X1SimFlash flash) : flash_(std::move(flash)) {}

// Stop may run more than once: it joins only a joinable thread, closes only open descriptors and
// then marks them closed.
X1Simulator::~X1Simulator() { Stop(); }

// Opens a pseudo-terminal pair for the program to open at slavePath_ and starts the serving
// thread. Returns false if the pair cannot be opened, granted, unlocked or named.
bool X1Simulator::Start() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return false;
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
  const char* name = ::ptsname(master_);
  if (!name) return false;
  slavePath_ = name;
  // Packet mode: the program's flush of the port shows here as a status byte.
  int on = 1;
  ::ioctl(master_, TIOCPKT, &on);
  // Keep a slave descriptor so the master sees no hang-up between the
  // program's open and close. The line keeps the settings a new terminal
  // has; the program must make it raw itself.
  slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Cleared before the thread starts, so Run does not exit at once after an earlier Stop.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// stop_ ends Run and any Send in progress, and the thread is joined before the descriptors it uses
// are closed.
void X1Simulator::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slaveKeep_ >= 0) ::close(slaveKeep_);
  master_ = slaveKeep_ = -1;
}

void X1Simulator::AddFault(const FaultSpec& f) {
  std::lock_guard<std::mutex> l(mu_);
  faults_.push_back(f);
}

// Returns copies under the lock, because the serving thread appends to these lists.
std::vector<std::string> X1Simulator::Requests() const {
  std::lock_guard<std::mutex> l(mu_);
  return requests_;
}

std::vector<std::chrono::steady_clock::time_point> X1Simulator::RequestTimes() const {
  std::lock_guard<std::mutex> l(mu_);
  return requestTimes_;
}

std::vector<std::chrono::steady_clock::time_point> X1Simulator::RepliedBefore() const {
  std::lock_guard<std::mutex> l(mu_);
  return repliedBefore_;
}

LineSettings X1Simulator::Line() const {
  std::lock_guard<std::mutex> l(mu_);
  return line_;
}

namespace {

// Only these five speeds are reported; any other reads as 0.
unsigned Baud(speed_t s) {
  switch (s) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

// What the program set, read from the terminal it opened.
LineSettings ReadLine(int fd) {
  // Returns defaults with Seen false when there is no descriptor or tcgetattr fails. The kept
  // slave reads what the program applied, since both share one terminal.
  LineSettings l;
  termios t{};
  if (fd < 0 || ::tcgetattr(fd, &t) != 0) return l;
  l.Seen = true;
  l.InSpeed = Baud(::cfgetispeed(&t));
  l.OutSpeed = Baud(::cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: l.DataBits = 5; break;
    case CS6: l.DataBits = 6; break;
    case CS7: l.DataBits = 7; break;
    default: l.DataBits = 8; break;
  }
  l.Parity = t.c_cflag & PARENB;
  l.OddParity = t.c_cflag & PARODD;
  l.TwoStopBits = t.c_cflag & CSTOPB;
  l.HardwareFlow = t.c_cflag & CRTSCTS;
  l.HangUpOnClose = t.c_cflag & HUPCL;
  l.Receiver = t.c_cflag & CREAD;
  l.Local = t.c_cflag & CLOCAL;
  l.SoftwareFlow = t.c_iflag & (IXON | IXOFF);
  l.InputTranslation = t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK);
  l.Canonical = t.c_lflag & ICANON;
  l.Echo = t.c_lflag & (ECHO | ECHONL);
  l.Signals = t.c_lflag & ISIG;
  l.Extended = t.c_lflag & IEXTEN;
  l.OutputProcessing = t.c_oflag & OPOST;
  l.MinBytes = t.c_cc[VMIN];
  l.TimeTenths = t.c_cc[VTIME];
  return l;
}

}  // namespace

std::map<int, Page> X1Simulator::WrittenPages() const {
  std::lock_guard<std::mutex> l(mu_);
  return written_;
}

// Each request adds three parallel entries: its text, when it was handled, and when the last reply
// before it began. Tests can use these to check that the program waited for answers.
void X1Simulator::Log(const std::string& r) {
  std::lock_guard<std::mutex> l(mu_);
  requests_.push_back(r);
  requestTimes_.push_back(std::chrono::steady_clock::now());
  repliedBefore_.push_back(lastSendStart_);
}

// Uses the first queued fault of this kind with times left whose page matches; a page of -1 on
// either side matches any page. Each use costs one time, except for LineGone, which stays armed
// and uses times as the number of page replies allowed. out receives the fault as it was before
// the decrement.
bool X1Simulator::TakeFault(Fault kind, int page, FaultSpec* out) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto& f : faults_) {
    if (f.kind != kind || f.times <= 0) continue;
    if (f.page >= 0 && page >= 0 && f.page != page) continue;
    if (out) *out = f;
    if (kind != Fault::LineGone) --f.times;
    return true;
  }
  return false;
}

// Counts the bytes and, with a positive pace_, sleeps as long as n bytes take at pace_ bytes per
// second: 8 bytes at 11520 take 694 microseconds.
void X1Simulator::WireDelay(std::size_t n) {
  bytesMoved_ += n;
  const int pace = pace_;
  if (pace > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000ull / static_cast<unsigned>(pace)));
}

// Drops the bytes once the line is gone. With a pace set, it writes in slices of pace/100 + 1
// bytes, and the call returns only when all n bytes would have arrived. For example, 600 bytes at
// 11520 go in slices of 116 and take about 52 ms. A failed write waits up to 5 ms for the master
// to drain.
void X1Simulator::Send(const std::uint8_t* data, std::size_t n) {
  if (lineGone_ || master_ < 0) return;
  const int pace = pace_;
  const auto t0 = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> l(mu_);
    lastSendStart_ = t0;
  }
  std::size_t sent = 0;
  while (sent < n && !stop_) {
    std::size_t chunk = n - sent;
    if (pace > 0) {
      // About 10 ms of line time per write; a write goes out when its last
      // byte would have arrived on the line, never earlier.
      const std::size_t slice = static_cast<std::size_t>(pace) / 100 + 1;
      chunk = chunk < slice ? chunk : slice;
      const auto due =
          t0 + std::chrono::microseconds((sent + chunk) * 1000000ull / static_cast<unsigned>(pace));
      std::this_thread::sleep_until(due);
    }
    const ssize_t w = ::write(master_, data + sent, chunk);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
    } else {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 5);
    }
  }
  if (pace > 0) {
    const auto due = t0 + std::chrono::microseconds(n * 1000000ull / static_cast<unsigned>(pace));
    std::this_thread::sleep_until(due);
  }
  bytesMoved_ += n;
}

// Sends 0xB1 followed by identity_, unless a NoStart fault swallows it. FragmentedStart splits the
// message after 11 bytes with a 60 ms gap. StrayBeforeStart first sends junk containing a lone
// 0xB1 ahead of the real one.
void X1Simulator::SendStart() {
  if (TakeFault(Fault::NoStart, -1)) return;
  std::vector<std::uint8_t> msg{0xB1};
  msg.insert(msg.end(), identity_.begin(), identity_.end());
  if (TakeFault(Fault::FragmentedStart, -1)) {
    Send(msg.data(), 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Send(msg.data() + 11, msg.size() - 11);
    return;
  }
  if (TakeFault(Fault::StrayBeforeStart, -1)) {
    std::vector<std::uint8_t> stray{0x00, 0x7E, 0xB1};
    for (int i = 0; i < 30; ++i) stray.push_back(static_cast<std::uint8_t>('A' + i % 26));
    Send(stray);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  Send(msg);
}

// Consumes whole messages from in_ and leaves partial ones for the next read. With a write armed,
// the next PageSize+8 bytes are a page, its 32-bit byte sum and the page number twice. The page
// goes into written_ only when all three agree, and the write is disarmed either way. Otherwise
// each 8 bytes form one request.
void X1Simulator::HandleInput() {
  for (;;) {
    if (pendingWrite_ >= 0) {
      if (in_.size() < PageSize + 8) return;
      WireDelay(PageSize + 8);
      Page p;
      std::memcpy(p.data(), in_.data(), PageSize);
      std::uint32_t sum = 0;
      for (auto b : p) sum += b;
      const std::uint8_t* t = in_.data() + PageSize;
      const std::uint32_t got = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<std::uint32_t>(t[3]) << 24);
      const int pn1 = t[4] | (t[5] << 8), pn2 = t[6] | (t[7] << 8);
      if (got == sum && pn1 == pendingWrite_ && pn2 == pendingWrite_) {
        // Logged inline rather than through Log, so the page and its log entry are added under one
        // lock.
        std::lock_guard<std::mutex> l(mu_);
        written_[pendingWrite_] = p;
        requests_.push_back("WRITE" + std::to_string(pendingWrite_));
        requestTimes_.push_back(std::chrono::steady_clock::now());
        repliedBefore_.push_back(lastSendStart_);
      } else {
        Log("BADWRITE" + std::to_string(pendingWrite_));
      }
      in_.erase(in_.begin(), in_.begin() + PageSize + 8);
      pendingWrite_ = -1;
      continue;
    }
    if (in_.size() < 8) return;
    const std::string req(in_.begin(), in_.begin() + 8);
    in_.erase(in_.begin(), in_.begin() + 8);
    WireDelay(8);
    Log(req);
    if (req.rfind("PAGE", 0) != 0) continue;  // the hello needs no answer
    // atoi stops at the first non-digit after "PAGE"; an unreadable number gives page 0.
    const int page = std::atoi(req.c_str() + 4);
    if (page == 9999) continue;
    if (page == 9548) {
      std::uint32_t w = okWord_;
      if (TakeFault(Fault::WrongOkWord, page)) w = 0x10223344;
      const std::uint8_t ok[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                  static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
      Send(ok, 4);
      // Only the expected word arms the write, so after a WrongOkWord fault any page data the
      // program sends is read as requests.
      if (w == 0x11223344u) pendingWrite_ = page;
      continue;
    }
    FaultSpec gone;
    // With times 3, three page replies go out and the next page request drops the line; requests
    // for 9548 and 9999 do not count.
    if (TakeFault(Fault::LineGone, -1, &gone) && pageReplies_ >= gone.times) {
      // The cable is pulled: the program's side sees a hang-up.
      lineGone_ = true;
      ::close(master_);
      master_ = -1;
      if (slaveKeep_ >= 0) ::close(slaveKeep_);
      slaveKeep_ = -1;
      return;
    }
    const Page p = flash_.GetPage(page);
    std::uint32_t sum = 0;
    for (auto b : p) sum += b;
    // One byte short, with no checksum.
    if (TakeFault(Fault::ShortPage, page)) {
      Send(p.data(), PageSize - 1);
      ++pageReplies_;
      continue;
    }
    if (TakeFault(Fault::GarbageBeforePage, page)) {
      const std::uint8_t junk[5] = {0x13, 0x37, 0x00, 0xFF, 0x42};
      Send(junk, 5);
    }
    // The checksum is one too high; the page bytes themselves are unchanged.
    if (TakeFault(Fault::BadChecksum, page)) sum += 1;
    std::vector<std::uint8_t> reply(p.begin(), p.end());
    reply.push_back(sum & 0xFF);
    reply.push_back((sum >> 8) & 0xFF);
    reply.push_back((sum >> 16) & 0xFF);
    reply.push_back(sum >> 24);
    Send(reply);
    ++pageReplies_;
  }
}

// Polls the master every 5 ms until stop_. In packet mode each read starts with a header byte:
// TIOCPKT_DATA means program bytes follow, and anything else is a status report. Once the line is
// dropped the master is gone, and the loop idles until Stop.
void X1Simulator::Run() {
  std::uint8_t buf[4096];
  while (!stop_) {
    if (master_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) continue;
    if (buf[0] != TIOCPKT_DATA) {
      // A status byte: the program flushed its port, which is the moment the
      // X1 announces itself.
      if (buf[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
        {
          const LineSettings seen = ReadLine(slaveKeep_);
          std::lock_guard<std::mutex> l(mu_);
          line_ = seen;
        }
        // A half-read request or an armed write is discarded, because the program starts over
        // after its flush.
        in_.clear();
        pendingWrite_ = -1;
        SendStart();
      }
      continue;
    }
    in_.insert(in_.end(), buf + 1, buf + n);
    HandleInput();
  }
}

}  // namespace x1sim
