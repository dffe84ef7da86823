/*
 * Builds, in memory, a flash image and a 52-byte device record for a dive computer volume, and
 * writes them as device.data and flash.data under <root>/<name>/.system/data/. DR5Image keeps only
 * the pages it has set, in a map keyed by page number, and unset pages read as all 0xFF. AddDive
 * appends a dive's configuration and samples into a ring of log pages, stores a 72-byte index
 * entry and rewrites state page 0 with the new count. FlashFile and DeviceFile can scramble their
 * output with a reversible test scheme, which TestDescrambler undoes for the reader under test.
 * SetDemoCalibration uses the start times of dives already added, so it must follow AddDive.
 */
#include "peers/dr5vol.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace dr5vol {

namespace {

// Big- and little-endian stores into raw bytes: Be32(p, 0x01020304) stores 01 02 03 04, and Le32
// stores 04 03 02 01.
void Be16(std::uint8_t* p, std::uint16_t v) { p[0] = v >> 8; p[1] = v & 0xFF; }
void Be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v >> 24; p[1] = (v >> 16) & 0xFF; p[2] = (v >> 8) & 0xFF; p[3] = v & 0xFF;
}
std::uint32_t GetBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
void Le16(std::uint8_t* p, std::uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void Le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}

// Unwritten flash reads as 0xFF, so missing pages are filled with that value.
Page BlankPage() {
  Page p;
  p.fill(0xFF);
  return p;
}

// Gives the XOR key for word k of page n. Scrambling and descrambling must both call these same
// functions, so changing one changes the whole scheme.
std::uint32_t PageKey(std::uint16_t n, int k) {
  return ((n + 1u) * 0x9E3779B1u) ^ ((static_cast<std::uint32_t>(k) + 1u) * 0x85EBCA77u) ^ 0xA5A5A5A5u;
}
std::uint8_t PageShift(std::uint16_t n, int i) { return static_cast<std::uint8_t>(n * 7 + i * 13 + 0x3D); }
std::uint32_t RecordKey(int k) { return 0x3C6EF372u ^ ((static_cast<std::uint32_t>(k) + 1u) * 0x27D4EB2Fu); }
std::uint8_t RecordShift(int i) { return static_cast<std::uint8_t>(0x77 + 3 * i); }

// XORs each big-endian 32-bit word in place with key(n, k). Applying it twice restores the bytes,
// so it serves both directions.
void XorWords(std::uint8_t* p, int words, std::uint32_t (*key)(std::uint16_t, int), std::uint16_t n) {
  for (int k = 0; k < words; ++k) Be32(p + 4 * k, GetBe32(p + 4 * k) ^ key(n, k));
}

// Adapts RecordKey to the key signature XorWords expects, ignoring the page argument.
std::uint32_t RecordKeyOf(std::uint16_t, int k) { return RecordKey(k); }

// The descrambler handed to the code under test, which exactly undoes ScramblePage and
// ScrambleRecord. Its check value is TestRecordCheck only when it was built with withCheck, and
// nullopt otherwise.
class TestDescrambler : public TDR5Descrambler {
 public:
  explicit TestDescrambler(bool withCheck) : withCheck_(withCheck) {}
  void DescramblePage(std::uint8_t* page, std::uint16_t n) const override { dr5vol::DescramblePage(page, n); }
  void DescrambleDeviceData(std::uint8_t* record) const override { DescrambleRecord(record); }
  std::optional<std::uint16_t> RecordCheckValue() const override {
    if (withCheck_) return TestRecordCheck;
    return std::nullopt;
  }

 private:
  bool withCheck_;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Throws when opening or writing fails, so a test cannot go on with a missing volume file.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Scrambling XORs the words first and then adds a per-byte shift modulo 256. DescramblePage
// subtracts and then XORs, in reverse order, because addition and XOR do not commute.
void ScramblePage(std::uint8_t* page, std::uint16_t n) {
  XorWords(page, PageSize / 4, PageKey, n);
  for (int i = 0; i < PageSize; ++i) page[i] = static_cast<std::uint8_t>(page[i] + PageShift(n, i));
}

void DescramblePage(std::uint8_t* page, std::uint16_t n) {
  for (int i = 0; i < PageSize; ++i) page[i] = static_cast<std::uint8_t>(page[i] - PageShift(n, i));
  XorWords(page, PageSize / 4, PageKey, n);
}

// Works on the 52-byte record as 13 words, with the same two steps as a page but record keys and
// shifts.
void ScrambleRecord(std::uint8_t* r) {
  XorWords(r, 13, RecordKeyOf, 0);
  for (int i = 0; i < 52; ++i) r[i] = static_cast<std::uint8_t>(r[i] + RecordShift(i));
}

void DescrambleRecord(std::uint8_t* r) {
  for (int i = 0; i < 52; ++i) r[i] = static_cast<std::uint8_t>(r[i] - RecordShift(i));
  XorWords(r, 13, RecordKeyOf, 0);
}

std::shared_ptr<const TDR5Descrambler> TestScheme(bool withCheck) {
  return std::make_shared<const TestDescrambler>(withCheck);
}

void RegisterTestScheme(bool withCheck) {
  // The factory captures withCheck by value and makes a new descrambler on each call.
  RegisterDR5Descrambler(TestSchemeName, [withCheck] { return TestScheme(withCheck); });
}

// ---------------------------------------------------------------------------

DR5Image::DR5Image() {
  // Writing starts at the first log page, with a default device record, a zero state page and a
  // blank settings page.
  writePage_ = layout_.logFirst;
  SetDevice(1234567, "1.02");
  WriteState();
  Page settings = BlankPage();
  pages_[layout_.settings] = settings;
}

Page& DR5Image::PageRef(int page) {
  auto it = pages_.find(page);
  // A page is created blank on first access, so bytes a write does not touch stay 0xFF.
  if (it == pages_.end()) it = pages_.emplace(page, BlankPage()).first;
  return it->second;
}

void DR5Image::SetDevice(std::uint32_t serial, const std::string& firmware4, std::int16_t hardwareVersion,
                         std::uint16_t recordCheck) {
  // Big-endian layout: fixed words at 0 and 4, firmware text at 8..11 (a shorter string leaves
  // zeros), filler at 12..19, serial at 20, hardware version plus 1024 at 24 (version 2 stores
  // 0x0402), check value at 26, then filler words.
  std::uint8_t* r = record_.data();
  std::memset(r, 0, 52);
  Be32(r + 0, 0x01020304);
  Be32(r + 4, 0x05060708);
  for (int i = 0; i < 4 && i < static_cast<int>(firmware4.size()); ++i) r[8 + i] = firmware4[i];
  // Characters that are not the serial: a reader that takes them shows up.
  std::memcpy(r + 12, "99999999", 8);
  Be32(r + 20, serial);
  Be16(r + 24, static_cast<std::uint16_t>(hardwareVersion + 1024));
  Be16(r + 26, recordCheck);
  for (int i = 0; i < 4; ++i) Be16(r + 28 + 2 * i, static_cast<std::uint16_t>(0x1100 + i));
  for (int i = 0; i < 4; ++i) Be32(r + 36 + 4 * i, 0xA0B0C0D0u + static_cast<std::uint32_t>(i));
}

void DR5Image::SetSignature(std::uint16_t signature) {
  signature_ = signature;
  WriteState();
}

void DR5Image::SetDiveCount(int count) {
  diveCount_ = count;
  WriteState();
}

void DR5Image::WriteState() {
  // Rebuilds page 0 from scratch: filler words at 24..31, the dive count at 32, the signature at
  // 34, zeros elsewhere. Every change to those fields calls it, so page 0 stays in step with them.
  Page p;
  p.fill(0);
  for (int i = 0; i < 4; ++i) Be16(&p[24 + 2 * i], static_cast<std::uint16_t>(0x7700 + i));
  Be16(&p[24 + 8], static_cast<std::uint16_t>(diveCount_));
  Be16(&p[24 + 10], signature_);
  pages_[0] = p;
}

void DR5Image::SetWritePosition(int page, int wordOffset) {
  writePage_ = page;
  // The offset arrives in 16-bit words and is stored in bytes, so word 10 becomes byte 20.
  writeOffset_ = wordOffset * 2;
}

void DR5Image::PutBytes(int& page, int& byteOffset, const std::vector<std::uint8_t>& bytes) {
  // Advances page and offset as it writes. When a page is full it moves to the next one, wrapping
  // from logLast back to logFirst. The wrap is checked before each byte, so an offset left at
  // exactly PageSize moves on only when more bytes come.
  for (std::uint8_t b : bytes) {
    if (byteOffset >= PageSize) {
      byteOffset = 0;
      if (++page > layout_.logLast) page = layout_.logFirst;
    }
    PageRef(page)[byteOffset++] = b;
  }
}

int DR5Image::AddDive(const x1sim::SimDive& dive) {
  // The dive's number is the current count, so an earlier SetDiveCount changes which index slot
  // this dive gets.
  const int index = diveCount_;
  diveStarts_.push_back(dive.startTime);
  dives_.push_back(dive);
  // When neither low flag bit is set, the dive is basic: a four-byte configuration with no gas
  // count, gases or model fields.
  const bool basic = (dive.logFlags & 3) == 0;
  // Configuration block and gas entries (single bytes: no byte order).
  std::vector<std::uint8_t> cfg;
  const int len = basic ? 4 : dive.configLength;
  cfg.resize(len);
  for (int i = 0; i < len; ++i) cfg[i] = static_cast<std::uint8_t>(0x40 + i);
  // For non-basic dives, configLength must be at least 36, because bytes 32..35 are written. The
  // GF bytes are written only when it is 42 or more.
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
  // Samples, every word big-endian; cell bytes single bytes.
  const int s = dive.SampleSize();
  std::vector<std::uint8_t> smp(static_cast<std::size_t>(s) * dive.samples.size(), 0);
  for (std::size_t i = 0; i < dive.samples.size(); ++i) {
    const x1sim::SimSample& x = dive.samples[i];
    std::uint8_t* p = &smp[i * s];
    Be16(p, x.depthCm);
    Be16(p + 2, static_cast<std::uint16_t>(x.temp));
    if (s == 6) {
      Be16(p + 4, static_cast<std::uint16_t>(i));
      continue;
    }
    Be16(p + 4, 0x1111);
    Be16(p + 6, 0x2222);
    Be16(p + 8, x.ceilingCm);
    Be16(p + 10, x.ttsNdl);
    // Bytes 12..15 are single bytes on the device; the word conversion
    // exchanges them in pairs, so the device holds each pair exchanged.
    p[13] = x.setPoint;
    p[12] = x.stopTime;
    // Gas slot 2, for example, stores 8 at byte 15.
    p[15] = static_cast<std::uint8_t>(x.gasSlot * 4);
    p[14] = 0;
    Be16(p + 16, x.status);
    if (s == 22) std::memcpy(p + 18, x.cells.data(), 4);
  }
  // Moves to the next page, wrapping the ring, when the position sits at a page's end. This way
  // the recorded start positions never point at byte PageSize.
  auto normalize = [this] {
    if (writeOffset_ >= PageSize) {
      writeOffset_ = 0;
      if (++writePage_ > layout_.logLast) writePage_ = layout_.logFirst;
    }
  };
  normalize();
  // The configuration start is kept for the index entry, which stores it as a page number and a
  // word offset.
  const int cPage = writePage_, cOff = writeOffset_;
  PutBytes(writePage_, writeOffset_, cfg);
  normalize();
  const int sPage = writePage_, sOff = writeOffset_;
  PutBytes(writePage_, writeOffset_, smp);

  // Index entry, big-endian, times in Unix seconds.
  std::uint8_t e[72];
  // Unset entry bytes get the filler 0x90+i, and byte 0 holds the entry length.
  for (int i = 0; i < 72; ++i) e[i] = static_cast<std::uint8_t>(0x90 + i);
  e[0] = 72;
  e[1] = dive.sampleVersion;
  Be16(e + 2, dive.surfacePressure);
  // The start and end times are shifted by UnixEpochShift as they are stored.
  Be32(e + 4, dive.startTime + UnixEpochShift);
  Be32(e + 8, dive.endTime + UnixEpochShift);
  Be32(e + 12, dive.surfaceSeconds);
  Be32(e + 16, dive.duration);
  Be32(e + 28, static_cast<std::uint32_t>(dive.samples.size()));
  std::uint16_t maxDepth = 0;
  for (const auto& x : dive.samples) maxDepth = x.depthCm > maxDepth ? x.depthCm : maxDepth;
  Be16(e + 34, maxDepth);
  Be16(e + 40, static_cast<std::uint16_t>(index));
  Be16(e + 42, static_cast<std::uint16_t>(sPage));
  Be16(e + 44, static_cast<std::uint16_t>(sOff / 2));
  Be16(e + 66, static_cast<std::uint16_t>(cPage));
  Be16(e + 68, static_cast<std::uint16_t>(cOff / 2));
  e[70] = dive.logFlags;
  e[71] = dive.logInterval;
  // Seven 72-byte entries fill 504 bytes of a page, and the index pages form a ring. Dive 15, for
  // example, goes to page indexFirst + 2 (modulo indexPages) at byte 72.
  const int ipage = layout_.indexFirst + (index / 7) % layout_.indexPages;
  std::memcpy(&PageRef(ipage)[72 * (index % 7)], e, 72);

  places_[index] = {cPage, cOff / 2, sPage, sOff / 2};
  diveCount_ = index + 1;
  WriteState();
  return index;
}

void DR5Image::PatchEntry(int diveIndex, int offset, const std::vector<std::uint8_t>& bytes) {
  // Uses the same page and slot arithmetic as AddDive. offset plus the byte count must stay within
  // the 72-byte entry.
  const int ipage = layout_.indexFirst + (diveIndex / 7) % layout_.indexPages;
  std::memcpy(&PageRef(ipage)[72 * (diveIndex % 7) + offset], bytes.data(), bytes.size());
}

void DR5Image::SetBookmarks(const std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>>& marks) {
  Page p;
  p.fill(0);
  Le32(&p[0], 0x3EB3DC08);
  // Entries are 22 bytes each from byte 4: a little-endian time, a 16-bit value and up to 16 text
  // bytes, zero-padded. Marks past the twentieth are dropped.
  for (std::size_t k = 0; k < marks.size() && k < 20; ++k) {
    std::uint8_t* e = &p[4 + 22 * k];
    Le32(e, std::get<0>(marks[k]));
    Le16(e + 4, std::get<1>(marks[k]));
    const std::string& t = std::get<2>(marks[k]);
    std::memcpy(e + 6, t.data(), t.size() < 16 ? t.size() : 16);
  }
  pages_[layout_.bookmark] = p;
}

void DR5Image::SetCalibration(bool pageA, bool pageB) {
  for (int which = 0; which < 2; ++which) {
    // Each chosen page gets the pattern i*3+which, so A and B differ, with 27314 stored
    // little-endian at byte 504.
    if (!(which == 0 ? pageA : pageB)) continue;
    Page p;
    for (int i = 0; i < PageSize; ++i) p[i] = static_cast<std::uint8_t>(i * 3 + which);
    Le16(&p[504], 27314);
    pages_[which == 0 ? layout_.calA : layout_.calB] = p;
  }
}

void DR5Image::SetSettings(std::uint32_t id) {
  Page p;
  // The pattern i*5 fills the page, and the id is stored big-endian at byte 4.
  for (int i = 0; i < PageSize; ++i) p[i] = static_cast<std::uint8_t>(i * 5);
  Be32(&p[4], id);
  pages_[layout_.settings] = p;
}

void DR5Image::SetDemoCalibration() {
  // The page is built from the start times of dives already added. Only its first PageSize bytes
  // are copied.
  const x1sim::Page x1 = x1sim::DemoCalibrationPage(diveStarts_);
  Page p;
  std::copy(x1.begin(), x1.begin() + PageSize, p.begin());
  pages_[layout_.calA] = p;
}

void DR5Image::SetDemoSettings() { pages_[layout_.settings] = DemoDR5SettingsPage(); }

Page DemoDR5SettingsPage() {
  Page p;
  p.fill(0);
  Be32(&p[4], SettingsId);
  // Gas entries: setpoint, N2, He, switch depth code, enabled; unused
  // entries hold air, switched off.
  auto gas = [&p](std::size_t at, int n2, int mod, bool on) {
    p[at + 1] = static_cast<std::uint8_t>(n2);
    p[at + 3] = static_cast<std::uint8_t>(static_cast<std::int8_t>(mod));
    p[at + 4] = on ? 1 : 0;
  };
  // The layout is ten open-circuit entries at 12, ten diluents at 92 and twenty bailout entries at
  // 172, eight bytes each. Defaults go in first, then entries 0 and 1 are overwritten with the
  // enabled gases.
  for (std::size_t i = 0; i < 10; ++i) gas(12 + 8 * i, 79, 0, false);  // open circuit
  gas(12, 79, -1, true);                                               // air, bottom mix
  gas(20, 50, 7, true);                                                // 50 %, from 21 m
  for (std::size_t i = 0; i < 10; ++i) gas(92 + 8 * i, 79, 0, i == 0);  // diluents: air
  for (std::size_t i = 0; i < 10; ++i) gas(172 + 8 * i, 79, 0, false);  // both bailout sets
  // Packed model block: ZHL-GF with GF 30/85 for all three models.
  for (std::size_t k = 0; k < 3; ++k) {
    // Each byte holds code 4 in the low three bits and GF/5 above them: 4 | 6<<3 is 52 for 30, and
    // 17<<3 is 136 for 85.
    p[332 + k] = static_cast<std::uint8_t>(4 | (30 / 5) << 3);
    p[335 + k] = static_cast<std::uint8_t>(85 / 5 << 3);
  }
  Be16(&p[366], 4000);   // depth alarm 40 m
  Be16(&p[368], 1000);   // ascent alarm 10 m/min
  Be16(&p[370], 2000);   // descent alarm 20 m/min
  Be32(&p[376], 3600);   // run-time alarm one hour
  p[383] = 0;            // Celsius
  p[384] = 0;            // metres
  p[385] = 5;            // EN13319
  p[387] = 0;            // brightness automatic
  p[388] = 0;            // screen top up
  p[389] = 5;            // 10-second samples
  p[391] = 10;           // underwater menu, seconds
  p[393] = 1;            // open circuit
  p[397] = 70;           // starting setpoint 0.70
  Be16(&p[404], 5);      // surface menu, minutes
  Be16(&p[406], 10);     // surface display, minutes
  return p;
}

DR5Image DemoImage(int dives) {
  DR5Image img;
  img.SetDevice(7788, "3.07");
  // Times of the dive table count from 2000-01-01.
  const std::uint32_t first = 640000000u - 86400u * static_cast<std::uint32_t>(dives);
  for (int i = 0; i < dives; ++i) img.AddDive(x1sim::MakeDemoDive(first + 86400u * static_cast<std::uint32_t>(i), 35, i));
  img.SetBookmarks({{4 * 300, 1, "Wreck"}});
  img.SetDemoCalibration();
  img.SetDemoSettings();
  return img;
}

Page DR5Image::GetPage(int page) const {
  auto it = pages_.find(page);
  // A missing page yields a blank copy without being added, which keeps this method const.
  return it == pages_.end() ? BlankPage() : it->second;
}

std::vector<std::uint8_t> DR5Image::FlashFile(bool scrambled) const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(flashPages_) * PageSize);
  // Emits every page from 0 to flashPages_-1, with unset pages as 0xFF, each scrambled with its
  // own page number.
  for (int n = 0; n < flashPages_; ++n) {
    Page p = GetPage(n);
    if (scrambled) ScramblePage(p.data(), static_cast<std::uint16_t>(n));
    std::memcpy(out.data() + static_cast<std::size_t>(n) * PageSize, p.data(), PageSize);
  }
  return out;
}

std::vector<std::uint8_t> DR5Image::DeviceFile(bool scrambled) const {
  // Works on a copy, so record_ stays unscrambled.
  std::array<std::uint8_t, 52> r = record_;
  if (scrambled) ScrambleRecord(r.data());
  return {r.begin(), r.end()};
}

std::string DR5Image::WriteVolume(const std::string& root, const std::string& name, bool scrambled) const {
  const std::string volume = root + "/" + name;
  const std::string data = volume + "/.system/data/";
  // Creates the whole folder chain first and returns the volume path. Filesystem and write errors
  // throw.
  std::filesystem::create_directories(data);
  WriteFile(data + "device.data", DeviceFile(scrambled));
  WriteFile(data + "flash.data", FlashFile(scrambled));
  return volume;
}

}  // namespace dr5vol
