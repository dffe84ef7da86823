#include "data/divedata.h"

#include "core/bytes.h"
#include "core/numformat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

static_assert(sizeof(float) == 4 && sizeof(double) == 8);
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

namespace {

// Signed, 64-bit and floating-point fields on top of the 16/32-bit readers.
void PutU8(std::uint8_t* p, std::uint8_t v) { p[0] = v; }
void PutU64(std::uint8_t* p, std::uint64_t v) {
  PutLE32(p, static_cast<std::uint32_t>(v));
  PutLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
void PutI16(std::uint8_t* p, std::int16_t v) { PutLE16(p, static_cast<std::uint16_t>(v)); }
void PutI32(std::uint8_t* p, std::int32_t v) { PutLE32(p, static_cast<std::uint32_t>(v)); }
void PutF32(std::uint8_t* p, float v) { PutLE32(p, std::bit_cast<std::uint32_t>(v)); }
void PutF64(std::uint8_t* p, double v) { PutU64(p, std::bit_cast<std::uint64_t>(v)); }

std::uint64_t GetU64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LE32(p)) | (static_cast<std::uint64_t>(LE32(p + 4)) << 32);
}
std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(LE16(p)); }
std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LE32(p)); }
float GetF32(const std::uint8_t* p) { return std::bit_cast<float>(LE32(p)); }
double GetF64(const std::uint8_t* p) { return std::bit_cast<double>(GetU64(p)); }


TDiveSeg MakeMarker() {
  TDiveSeg s;
  s.FO2 = s.InspFO2 = s.PO2 = 0.209f;
  s.FN2 = s.InspFN2 = s.PN2 = 0.791f;
  return s;
}

}  // namespace

const TDiveSeg DiveSegStartEndMarker = MakeMarker();

std::size_t TBailSwap::Count() const {
  std::size_t n = 0;
  while (n < Entries.size() && Entries[n].Kind != BailSwapEndKind) ++n;
  return n;
}

bool TBailSwap::Add(std::int32_t kind, std::int32_t position) {
  const std::size_t n = Count();
  if (n + 1 >= Entries.size()) return false;
  Entries[n] = {kind, position};
  Entries[n + 1] = {BailSwapEndKind, 0};
  return true;
}

std::string TDiveData::DescriptionText() const {
  const auto end = std::find(Description.begin(), Description.end(), '\0');
  return std::string(Description.begin(), end);
}

void TDiveData::SetDescription(const std::string& Text) {
  Description.fill('\0');
  const std::size_t n = std::min(Text.size(), DescriptionSize - 1);
  std::memcpy(Description.data(), Text.data(), n);
}

void EncodeDiveData(const TDiveData& h, std::uint8_t* out) {
  namespace O = DiveDataOfs;
  std::memcpy(out + O::Description, h.Description.data(), DescriptionSize);
  PutI32(out + O::LogVersion, h.LogVersion);
  PutI32(out + O::DiveNumber, h.DiveNumber);
  PutI32(out + O::SampleCount, h.SampleCount);
  PutI32(out + O::DepthUnits, h.DepthUnits);
  PutI32(out + O::TempUnits, h.TempUnits);
  PutI32(out + O::GFLow, h.GFLow);
  PutI32(out + O::GFHigh, h.GFHigh);
  PutI32(out + O::Conservatism, h.Conservatism);
  PutI32(out + O::Model, h.Model);
  const std::size_t n = std::min(h.Serial.size(), SerialMaxLength);
  std::memset(out + O::Serial, 0, 1 + SerialMaxLength);
  PutU8(out + O::Serial, static_cast<std::uint8_t>(n));
  std::memcpy(out + O::Serial + 1, h.Serial.data(), n);
  PutI32(out + O::SourceModel, h.SourceModel);
  PutF64(out + O::StartTime, h.StartTime);
  PutF64(out + O::EndTime, h.EndTime);
  PutI32(out + O::SurfaceInterval, h.SurfaceInterval);
  PutI32(out + O::DiveMinutes, h.DiveMinutes);
  PutI32(out + O::BatteryStart, h.BatteryStart);
  PutI32(out + O::BatteryEnd, h.BatteryEnd);
  PutI16(out + O::CNSStart, h.CNSStart);
  PutI16(out + O::CNSEnd, h.CNSEnd);
  PutF32(out + O::SurfacePressure, h.SurfacePressure);
  PutF32(out + O::MaxDepth, h.MaxDepth);
  PutLE32(out + O::DiveFlags, h.DiveFlags);
  PutU64(out + O::PO2CellArray, 0);
  PutU64(out + O::BailSwaps, 0);
  PutLE32(out + O::Reserved1, h.Reserved1);
  PutLE32(out + O::Reserved2, h.Reserved2);
}

std::array<std::uint8_t, DiveDataSize> EncodeDiveData(const TDiveData& Header) {
  std::array<std::uint8_t, DiveDataSize> a{};
  EncodeDiveData(Header, a.data());
  return a;
}

bool DecodeDiveData(std::span<const std::uint8_t> in, TDiveData& h) {
  namespace O = DiveDataOfs;
  if (in.size() < DiveDataSize) return false;
  const std::uint8_t* p = in.data();
  TDiveData r;
  std::memcpy(r.Description.data(), p + O::Description, DescriptionSize);
  r.LogVersion = GetI32(p + O::LogVersion);
  r.DiveNumber = GetI32(p + O::DiveNumber);
  r.SampleCount = GetI32(p + O::SampleCount);
  r.DepthUnits = GetI32(p + O::DepthUnits);
  r.TempUnits = GetI32(p + O::TempUnits);
  r.GFLow = GetI32(p + O::GFLow);
  r.GFHigh = GetI32(p + O::GFHigh);
  r.Conservatism = GetI32(p + O::Conservatism);
  r.Model = GetI32(p + O::Model);
  const std::size_t n = std::min<std::size_t>(p[O::Serial], SerialMaxLength);
  r.Serial.assign(reinterpret_cast<const char*>(p + O::Serial + 1), n);
  r.SourceModel = GetI32(p + O::SourceModel);
  r.StartTime = GetF64(p + O::StartTime);
  r.EndTime = GetF64(p + O::EndTime);
  r.SurfaceInterval = GetI32(p + O::SurfaceInterval);
  r.DiveMinutes = GetI32(p + O::DiveMinutes);
  r.BatteryStart = GetI32(p + O::BatteryStart);
  r.BatteryEnd = GetI32(p + O::BatteryEnd);
  r.CNSStart = GetI16(p + O::CNSStart);
  r.CNSEnd = GetI16(p + O::CNSEnd);
  r.SurfacePressure = GetF32(p + O::SurfacePressure);
  r.MaxDepth = GetF32(p + O::MaxDepth);
  r.DiveFlags = LE32(p + O::DiveFlags);
  r.Reserved1 = LE32(p + O::Reserved1);
  r.Reserved2 = LE32(p + O::Reserved2);
  h = std::move(r);
  return true;
}

void EncodeDiveSeg(const TDiveSeg& s, std::uint8_t* out) {
  namespace O = DiveSegOfs;
  PutF32(out + O::Depth, s.Depth);
  PutF32(out + O::FO2, s.FO2);
  PutF32(out + O::FN2, s.FN2);
  PutF32(out + O::FHe, s.FHe);
  PutF32(out + O::SetPoint, s.SetPoint);
  PutF32(out + O::InspFO2, s.InspFO2);
  PutF32(out + O::InspFN2, s.InspFN2);
  PutF32(out + O::InspFHe, s.InspFHe);
  PutF32(out + O::PO2, s.PO2);
  PutF32(out + O::PN2, s.PN2);
  PutF32(out + O::PHe, s.PHe);
  PutF32(out + O::Ceiling, s.Ceiling);
  PutF32(out + O::Temperature, s.Temperature);
  PutI32(out + O::TTS, s.TTS);
  PutI32(out + O::NDL, s.NDL);
  PutI32(out + O::StopTime, s.StopTime);
  PutLE32(out + O::Circuit, 0);
  PutU8(out + O::Circuit, static_cast<std::uint8_t>(s.Circuit));
  PutLE32(out + O::RawStatus, s.RawStatus);
  PutLE32(out + O::Reserved1, s.Reserved1);
  PutLE32(out + O::SampleFlags, s.SampleFlags);
  PutLE32(out + O::Reserved2, s.Reserved2);
  PutLE32(out + O::Reserved3, s.Reserved3);
  PutLE32(out + O::Reserved4, s.Reserved4);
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
  s.Depth = GetF32(p + O::Depth);
  s.FO2 = GetF32(p + O::FO2);
  s.FN2 = GetF32(p + O::FN2);
  s.FHe = GetF32(p + O::FHe);
  s.SetPoint = GetF32(p + O::SetPoint);
  s.InspFO2 = GetF32(p + O::InspFO2);
  s.InspFN2 = GetF32(p + O::InspFN2);
  s.InspFHe = GetF32(p + O::InspFHe);
  s.PO2 = GetF32(p + O::PO2);
  s.PN2 = GetF32(p + O::PN2);
  s.PHe = GetF32(p + O::PHe);
  s.Ceiling = GetF32(p + O::Ceiling);
  s.Temperature = GetF32(p + O::Temperature);
  s.TTS = GetI32(p + O::TTS);
  s.NDL = GetI32(p + O::NDL);
  s.StopTime = GetI32(p + O::StopTime);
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

std::vector<std::uint8_t> TSWDive::Encode() const {
  std::vector<std::uint8_t> b(SWDiveSize(Samples.size()));
  EncodeDiveData(Header, b.data());
  for (std::size_t i = 0; i < Samples.size(); ++i) EncodeDiveSeg(Samples[i], b.data() + DiveSegOffset(i));
  return b;
}

bool TSWDive::Decode(std::span<const std::uint8_t> block, TSWDive& dive) {
  TDiveData h;
  if (!DecodeDiveData(block, h)) return false;
  if (h.SampleCount < 0) return false;
  const std::size_t n = static_cast<std::size_t>(h.SampleCount);
  if ((block.size() - DiveDataSize) / DiveSegSize < n) return false;
  std::vector<TDiveSeg> samples(n);
  for (std::size_t i = 0; i < n; ++i) DecodeDiveSeg(block.subspan(DiveSegOffset(i), DiveSegSize), samples[i]);
  dive.Header = std::move(h);
  dive.Samples = std::move(samples);
  return true;
}

TGasMix Mix(const TDiveSeg& Sample, const TGasMix& Base) {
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
  if (Sample.Circuit == ctClosed) s += " diluent";
  return s;
}
