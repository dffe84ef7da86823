/*
 * Converts dive records between host types and their little-endian stored form: the dive header
 * (TDiveData) and each sample (TDiveSeg) at fixed offsets, and a whole dive (TSWDive) as the
 * header followed by its samples. DecodeDiveData, DecodeDiveSeg and TSWDive::Decode check the
 * length before writing and leave their output untouched when it is short. DecodeDiveSegs copies
 * the bytes in one block when the host layout already equals the stored one. Small helpers keep
 * the bail-swap list terminated and the description NUL-ended, and name a sample's gas mix.
 */
#include "data/divedata.h"

#include "core/bytes.h"
#include "core/numformat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

// Float fields are written and read as raw IEEE-754 bit patterns, so the stored form needs a
// 4-byte float and an 8-byte double in that format; otherwise the build stops.
static_assert(sizeof(float) == 4 && sizeof(double) == 8);
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

void PutU8(std::uint8_t* p, std::uint8_t v) { p[0] = v; }

// Air as fractions and partial pressures (0.209 oxygen, 0.791 nitrogen), with every other field at
// TDiveSeg's default.
TDiveSeg MakeMarker() {
  TDiveSeg s;
  s.FO2 = s.InspFO2 = s.PO2 = 0.209f;
  s.FN2 = s.InspFN2 = s.PN2 = 0.791f;
  return s;
}

}  // namespace

const TDiveSeg DiveSegStartEndMarker = MakeMarker();

// The list ends at the first BailSwapEndKind entry; with no such entry, every slot counts.
std::size_t TBailSwap::Count() const {
  std::size_t n = 0;
  while (n < Entries.size() && Entries[n].Kind != BailSwapEndKind) ++n;
  return n;
}

bool TBailSwap::Add(std::int32_t kind, std::int32_t position) {
  const std::size_t n = Count();
  // Room is needed for the new entry and a new terminator after it. With 8 slots and 6 entries, n
  // + 1 = 7 < 8, so slot 6 gets the entry and slot 7 the terminator. With 7 entries the call fails
  // and nothing changes.
  if (n + 1 >= Entries.size()) return false;
  Entries[n] = {kind, position};
  Entries[n + 1] = {BailSwapEndKind, 0};
  return true;
}

std::string TDiveData::DescriptionText() const {
  // Text runs to the first NUL; an array with no NUL gives all its bytes.
  const auto end = std::find(Description.begin(), Description.end(), '\0');
  return std::string(Description.begin(), end);
}

void TDiveData::SetDescription(const std::string& Text) {
  Description.fill('\0');
  // At most DescriptionSize - 1 bytes are copied, so the last byte stays NUL after the fill;
  // longer text is cut off.
  const std::size_t n = std::min(Text.size(), DescriptionSize - 1);
  std::memcpy(Description.data(), Text.data(), n);
}

void EncodeDiveData(const TDiveData& h, std::uint8_t* out) {
  namespace O = DiveDataOfs;
  std::memcpy(out + O::Description, h.Description.data(), DescriptionSize);
  PutLEI32(out + O::LogVersion, h.LogVersion);
  PutLEI32(out + O::DiveNumber, h.DiveNumber);
  PutLEI32(out + O::SampleCount, h.SampleCount);
  PutLEI32(out + O::DepthUnits, h.DepthUnits);
  PutLEI32(out + O::TempUnits, h.TempUnits);
  PutLEI32(out + O::GFLow, h.GFLow);
  PutLEI32(out + O::GFHigh, h.GFHigh);
  PutLEI32(out + O::Conservatism, h.Conservatism);
  PutLEI32(out + O::Model, h.Model);
  const std::size_t n = std::min(h.Serial.size(), SerialMaxLength);
  // The serial is a length byte followed by up to SerialMaxLength characters. The area is zeroed
  // first so bytes past the text are 0, and a longer serial is cut to SerialMaxLength.
  std::memset(out + O::Serial, 0, 1 + SerialMaxLength);
  PutU8(out + O::Serial, static_cast<std::uint8_t>(n));
  std::memcpy(out + O::Serial + 1, h.Serial.data(), n);
  PutLEI32(out + O::SourceModel, h.SourceModel);
  PutLEF64(out + O::StartTime, h.StartTime);
  PutLEF64(out + O::EndTime, h.EndTime);
  PutLEI32(out + O::SurfaceInterval, h.SurfaceInterval);
  PutLEI32(out + O::DiveMinutes, h.DiveMinutes);
  PutLEI32(out + O::BatteryStart, h.BatteryStart);
  PutLEI32(out + O::BatteryEnd, h.BatteryEnd);
  PutLEI16(out + O::CNSStart, h.CNSStart);
  PutLEI16(out + O::CNSEnd, h.CNSEnd);
  PutLEF32(out + O::SurfacePressure, h.SurfacePressure);
  PutLEF32(out + O::MaxDepth, h.MaxDepth);
  PutLE32(out + O::DiveFlags, h.DiveFlags);
  // These two 8-byte fields are always written as 0, whatever the record holds, and DecodeDiveData
  // does not read them.
  PutLE64(out + O::PO2CellArray, 0);
  PutLE64(out + O::BailSwaps, 0);
  PutLE32(out + O::Reserved1, h.Reserved1);
  PutLE32(out + O::Reserved2, h.Reserved2);
}

std::array<std::uint8_t, DiveDataSize> EncodeDiveData(const TDiveData& Header) {
  // Zero-initialised, so any byte that EncodeDiveData does not write stays 0.
  std::array<std::uint8_t, DiveDataSize> a{};
  EncodeDiveData(Header, a.data());
  return a;
}

bool DecodeDiveData(std::span<const std::uint8_t> in, TDiveData& h) {
  namespace O = DiveDataOfs;
  if (in.size() < DiveDataSize) return false;
  const std::uint8_t* p = in.data();
  // Decoding goes into a fresh record that is moved into h only at the end, so fields not read
  // here keep TDiveData's defaults.
  TDiveData r;
  std::memcpy(r.Description.data(), p + O::Description, DescriptionSize);
  r.LogVersion = LEI32(p + O::LogVersion);
  r.DiveNumber = LEI32(p + O::DiveNumber);
  r.SampleCount = LEI32(p + O::SampleCount);
  r.DepthUnits = LEI32(p + O::DepthUnits);
  r.TempUnits = LEI32(p + O::TempUnits);
  r.GFLow = LEI32(p + O::GFLow);
  r.GFHigh = LEI32(p + O::GFHigh);
  r.Conservatism = LEI32(p + O::Conservatism);
  r.Model = LEI32(p + O::Model);
  // A stored length above SerialMaxLength is clamped, so the copy never reads past the serial
  // area.
  const std::size_t n = std::min<std::size_t>(p[O::Serial], SerialMaxLength);
  r.Serial.assign(reinterpret_cast<const char*>(p + O::Serial + 1), n);
  r.SourceModel = LEI32(p + O::SourceModel);
  r.StartTime = LEF64(p + O::StartTime);
  r.EndTime = LEF64(p + O::EndTime);
  r.SurfaceInterval = LEI32(p + O::SurfaceInterval);
  r.DiveMinutes = LEI32(p + O::DiveMinutes);
  r.BatteryStart = LEI32(p + O::BatteryStart);
  r.BatteryEnd = LEI32(p + O::BatteryEnd);
  r.CNSStart = LEI16(p + O::CNSStart);
  r.CNSEnd = LEI16(p + O::CNSEnd);
  r.SurfacePressure = LEF32(p + O::SurfacePressure);
  r.MaxDepth = LEF32(p + O::MaxDepth);
  r.DiveFlags = LE32(p + O::DiveFlags);
  r.Reserved1 = LE32(p + O::Reserved1);
  r.Reserved2 = LE32(p + O::Reserved2);
  h = std::move(r);
  return true;
}

std::array<std::uint8_t, DiveSegSize> EncodeDiveSeg(const TDiveSeg& Sample) {
  std::array<std::uint8_t, DiveSegSize> a{};
  EncodeDiveSeg(Sample, a.data());
  return a;
}

bool DecodeDiveSeg(std::span<const std::uint8_t> in, TDiveSeg& s) {
  namespace O = DiveSegOfs;
  if (in.size() < DiveSegSize) return false;
  const std::uint8_t* p = in.data();
  s.Depth = LEF32(p + O::Depth);
  s.FO2 = LEF32(p + O::FO2);
  s.FN2 = LEF32(p + O::FN2);
  s.FHe = LEF32(p + O::FHe);
  s.SetPoint = LEF32(p + O::SetPoint);
  s.InspFO2 = LEF32(p + O::InspFO2);
  s.InspFN2 = LEF32(p + O::InspFN2);
  s.InspFHe = LEF32(p + O::InspFHe);
  s.PO2 = LEF32(p + O::PO2);
  s.PN2 = LEF32(p + O::PN2);
  s.PHe = LEF32(p + O::PHe);
  s.Ceiling = LEF32(p + O::Ceiling);
  s.Temperature = LEF32(p + O::Temperature);
  s.TTS = LEI32(p + O::TTS);
  s.NDL = LEI32(p + O::NDL);
  s.StopTime = LEI32(p + O::StopTime);
  // A stored byte outside the three kinds is kept as it is, so that a
  // decode/encode round trip keeps the bytes.
  s.Circuit = static_cast<TCircuit>(p[O::Circuit]);
  s.RawStatus = LE32(p + O::RawStatus);
  s.Reserved1 = LE32(p + O::Reserved1);
  s.SampleFlags = LE32(p + O::SampleFlags);
  s.Reserved2 = LE32(p + O::Reserved2);
  s.Reserved3 = LE32(p + O::Reserved3);
  s.Reserved4 = LE32(p + O::Reserved4);
  return true;
}

namespace {
// The stored sample is the record itself on a little-endian machine: every
// field at its stored offset, four bytes each, the circuit one byte with
// three zero bytes after it.
constexpr bool SampleIsStoredForm() {
  namespace O = DiveSegOfs;
  // Only when all of these hold can DecodeDiveSegs copy bytes straight into the records; padding,
  // reordered fields or a big-endian host fall back to field-by-field decoding.
  return std::endian::native == std::endian::little && sizeof(TDiveSeg) == DiveSegSize &&
         offsetof(TDiveSeg, Depth) == O::Depth && offsetof(TDiveSeg, FO2) == O::FO2 &&
         offsetof(TDiveSeg, FN2) == O::FN2 && offsetof(TDiveSeg, FHe) == O::FHe &&
         offsetof(TDiveSeg, SetPoint) == O::SetPoint && offsetof(TDiveSeg, InspFO2) == O::InspFO2 &&
         offsetof(TDiveSeg, InspFN2) == O::InspFN2 && offsetof(TDiveSeg, InspFHe) == O::InspFHe &&
         offsetof(TDiveSeg, PO2) == O::PO2 && offsetof(TDiveSeg, PN2) == O::PN2 && offsetof(TDiveSeg, PHe) == O::PHe &&
         offsetof(TDiveSeg, Ceiling) == O::Ceiling && offsetof(TDiveSeg, Temperature) == O::Temperature &&
         offsetof(TDiveSeg, TTS) == O::TTS && offsetof(TDiveSeg, NDL) == O::NDL &&
         offsetof(TDiveSeg, StopTime) == O::StopTime && offsetof(TDiveSeg, Circuit) == O::Circuit &&
         sizeof(TCircuit) == 1 && offsetof(TDiveSeg, RawStatus) == O::RawStatus &&
         offsetof(TDiveSeg, Reserved1) == O::Reserved1 && offsetof(TDiveSeg, SampleFlags) == O::SampleFlags &&
         offsetof(TDiveSeg, Reserved2) == O::Reserved2 && offsetof(TDiveSeg, Reserved3) == O::Reserved3 &&
         offsetof(TDiveSeg, Reserved4) == O::Reserved4 && std::is_trivially_copyable_v<TDiveSeg>;
}
}  // namespace

void DecodeDiveSegs(std::span<const std::uint8_t> In, std::span<TDiveSeg> Out) {
  if constexpr (SampleIsStoredForm()) {
    // In must hold at least Out.size() * DiveSegSize bytes; neither branch checks its length.
    std::memcpy(static_cast<void*>(Out.data()), In.data(), Out.size() * DiveSegSize);
  } else {
    for (std::size_t i = 0; i < Out.size(); ++i) DecodeDiveSeg(In.subspan(i * DiveSegSize, DiveSegSize), Out[i]);
  }
}

std::vector<std::uint8_t> TSWDive::Encode() const {
  // The header's SampleCount is written from Header, not from Samples.size(); Decode trusts that
  // count, so the two must agree for a round trip.
  std::vector<std::uint8_t> b(SWDiveSize(Samples.size()));
  EncodeDiveData(Header, b.data());
  for (std::size_t i = 0; i < Samples.size(); ++i) EncodeDiveSeg(Samples[i], b.data() + DiveSegOffset(i));
  return b;
}

bool TSWDive::Decode(std::span<const std::uint8_t> block, TSWDive& dive) {
  TDiveData h;
  if (!DecodeDiveData(block, h)) return false;
  // A negative count is rejected before the cast to size_t, where it would become huge.
  if (h.SampleCount < 0) return false;
  const std::size_t n = static_cast<std::size_t>(h.SampleCount);
  // DecodeDiveData has already ensured that block holds DiveDataSize bytes, so the subtraction
  // cannot wrap, and dividing avoids overflowing n * DiveSegSize. Room for 2.5 samples truncates
  // to 2, so a count of 3 fails.
  if ((block.size() - DiveDataSize) / DiveSegSize < n) return false;
  std::vector<TDiveSeg> samples(n);
  for (std::size_t i = 0; i < n; ++i) DecodeDiveSeg(block.subspan(DiveSegOffset(i), DiveSegSize), samples[i]);
  dive.Header = std::move(h);
  dive.Samples = std::move(samples);
  return true;
}

TGasMix Mix(const TDiveSeg& Sample, const TGasMix& Base) {
  // Everything but the three fractions comes from Base; the sample's inspired fractions are not
  // used.
  TGasMix m = Base;
  m.FO2 = Sample.FO2;
  m.FHe = Sample.FHe;
  m.FN2 = Sample.FN2;
  return m;
}

std::string MixStr(const TDiveSeg& Sample) {
  const TGasMix m = Mix(Sample);
  // The comparisons run in extended precision on the double fractions.
  const long double o2 = m.FO2;
  const long double he = m.FHe;
  const long double o2pct = o2 * 100.0L;
  const long double hepct = he * 100.0L;
  std::string s;
  // Order matters. Air is oxygen within 0.002 of 0.209 with no helium: 0.21 gives Air, while 0.22
  // gives "22 Nitrox". Exactly 1.0 gives Oxygen. Helium plus oxygen summing to 1 within 0.001 is
  // HeliOx ("21/79 HeliOx"). Other helium mixes are Triox above 0.209 oxygen ("30/30 Triox"), else
  // Trimix ("18/45 Trimix").
  if (std::fabs(o2 - 0.209L) < 0.002L && he == 0)
    s = "Air";
  else if (o2 == 1.0L && he == 0)
    s = "Oxygen";
  else if (he == 0)
    s = FormatFloat("0.#", static_cast<double>(o2pct)) + " Nitrox";
  else if (std::fabs(he + o2 - 1.0L) < 0.001L)
    s = FormatFloat("0.#", static_cast<double>(o2pct)) + "/" + FormatFloat("0.#", static_cast<double>(hepct)) + " HeliOx";
  else if (o2 > 0.209L)
    s = FormatFloat("0.#", static_cast<double>(o2pct)) + "/" + FormatFloat("0.#", static_cast<double>(hepct)) + " Triox";
  else
    s = FormatFloat("0.#", static_cast<double>(o2pct)) + "/" + FormatFloat("0.#", static_cast<double>(hepct)) + " Trimix";
  // A closed-circuit sample's mix is named as a diluent.
  if (Sample.Circuit == ctClosed) s += " diluent";
  return s;
}
