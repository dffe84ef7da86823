#pragma once
// The in-memory dive: a fixed 385-byte header (TDiveData) followed by
// SampleCount fixed 92-byte samples (TDiveSeg), the first and the last being
// the marker sample DiveSegStartEndMarker. The same bytes are also a storage
// format (a dive file may hold them), so the byte layout is fixed field by
// field below. The typed records are what code works with; EncodeX/DecodeX
// convert them to and from the exact bytes. Sample i starts at the odd
// offset 385 + 92 * i, so a byte block is never cast to these structs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bytes.h"

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// Breathing circuit of a sample (one byte in the stored form).
enum TCircuit : std::uint8_t { ctOpen = 0, ctClosed = 1, ctNone = 2 };

// One sample's oxygen-cell data: flags, then the PO2 of cells 1..3 in
// hundredths of an ata. Bits 0..3 of Flags tell which cells are present.
struct PO2Cells {
  std::uint8_t Flags = 0;
  std::array<std::uint8_t, 3> Cell{};  // Cell[k] is cell k + 1
  bool operator==(const PO2Cells&) const = default;
};
constexpr std::size_t PO2CellsSize = 4;
// One entry per sample of the dive, indexed like the samples; the entries of
// the two marker samples are all zero.
using TPO2Array = std::vector<PO2Cells>;

// One circuit change: kind 0 main circuit, 1 bail-out set 1, 2 bail-out set
// 2, and the sample position where it happens.
struct TBailSwapEntry {
  std::int32_t Kind = 0;
  std::int32_t Position = 0;
  bool operator==(const TBailSwapEntry&) const = default;
};
constexpr std::int32_t BailSwapEndKind = 255;  // ends the list
constexpr std::size_t BailSwapCapacity = 32;   // so at most 31 changes
// The list ends at the first entry whose Kind is 255.
struct TBailSwap {
  std::array<TBailSwapEntry, BailSwapCapacity> Entries{};
  TBailSwap() { Entries[0].Kind = BailSwapEndKind; }
  // Number of entries before the end mark (at most 31 in a well-formed list).
  std::size_t Count() const;
  // Appends (kind, position) and marks the next entry as the end; false when
  // the list already holds 31 changes.
  bool Add(std::int32_t kind, std::int32_t position);
};

// Sizes of the stored records.
constexpr std::size_t DiveDataSize = 385;
constexpr std::size_t DiveSegSize = 92;
constexpr std::size_t DescriptionSize = 256;
constexpr std::size_t SerialMaxLength = 16;

// The header. PO2CellArray and BailSwaps are separate blocks made by the
// loader; the header shares their ownership, so they are released together
// with the last copy of the dive that refers to them. In the stored form they
// occupy 8 bytes each, written as zero and ignored when read (their values
// meant something only in the process that loaded the dive).
struct TDiveData {
  std::array<char, DescriptionSize> Description{};  // NUL-terminated text
  std::int32_t LogVersion = 0;    // version byte of the source log, 0..255
  std::int32_t DiveNumber = 0;
  std::int32_t SampleCount = 0;   // samples that follow, markers included
  std::int32_t DepthUnits = 0;    // 0 metres, 1 feet
  std::int32_t TempUnits = 0;     // 0 Celsius, 1 Fahrenheit (display only)
  std::int32_t GFLow = 0;
  std::int32_t GFHigh = 0;
  std::int32_t Conservatism = 0;
  std::int32_t Model = 0;         // index into the model names
  std::string Serial;             // at most 16 characters
  std::int32_t SourceModel = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  std::int32_t SurfaceInterval = 0;  // minutes
  std::int32_t DiveMinutes = 0;
  std::int32_t BatteryStart = 0;
  std::int32_t BatteryEnd = 0;
  std::int16_t CNSStart = 0;
  std::int16_t CNSEnd = 0;           // 255: no end value
  float SurfacePressure = 0;         // mbar
  float MaxDepth = 0;                // DepthUnits
  std::uint32_t DiveFlags = 0;       // bit 31: end record missing
  std::shared_ptr<TPO2Array> PO2CellArray;  // or null
  std::shared_ptr<TBailSwap> BailSwaps;     // or null
  std::uint32_t Reserved1 = 0;
  std::uint32_t Reserved2 = 0;

  // The description as text: the bytes up to the first NUL.
  std::string DescriptionText() const;
  // Sets the description: at most 255 bytes of Text, the rest zero.
  void SetDescription(const std::string& Text);
};
constexpr std::uint32_t DiveFlagNoEndRecord = 0x80000000u;

// One sample.
struct TDiveSeg {
  float Depth = 0;        // DepthUnits
  float FO2 = 0;          // fractions 0..1 of the gas breathed (CC: diluent)
  float FN2 = 0;
  float FHe = 0;
  float SetPoint = 0;     // ata on closed circuit, -1 open, 0 basic/marker
  float InspFO2 = 0;
  float InspFN2 = 0;
  float InspFHe = 0;
  float PO2 = 0;          // ata
  float PN2 = 0;
  float PHe = 0;
  float Ceiling = 0;      // whole metres or feet, 0 = no stop
  float Temperature = 0;  // tenths of a degree Celsius
  std::int32_t TTS = 0;   // minutes
  std::int32_t NDL = 0;
  std::int32_t StopTime = 0;
  TCircuit Circuit = ctOpen;
  std::uint32_t RawStatus = 0;
  std::uint32_t Reserved1 = 0;
  std::uint32_t SampleFlags = 0;
  std::uint32_t Reserved2 = 0;
  std::uint32_t Reserved3 = 0;
  std::uint32_t Reserved4 = 0;
  bool operator==(const TDiveSeg&) const = default;
};

// The surface point breathing air at 1 ata that opens and closes every dive.
extern const TDiveSeg DiveSegStartEndMarker;

// Byte offsets of the header fields in the stored form.
namespace DiveDataOfs {
constexpr std::size_t Description = 0;
constexpr std::size_t LogVersion = 256;
constexpr std::size_t DiveNumber = 260;
constexpr std::size_t SampleCount = 264;
constexpr std::size_t DepthUnits = 268;
constexpr std::size_t TempUnits = 272;
constexpr std::size_t GFLow = 276;
constexpr std::size_t GFHigh = 280;
constexpr std::size_t Conservatism = 284;
constexpr std::size_t Model = 288;
constexpr std::size_t Serial = 292;  // length byte, then 16 characters
constexpr std::size_t SourceModel = 309;
constexpr std::size_t StartTime = 313;
constexpr std::size_t EndTime = 321;
constexpr std::size_t SurfaceInterval = 329;
constexpr std::size_t DiveMinutes = 333;
constexpr std::size_t BatteryStart = 337;
constexpr std::size_t BatteryEnd = 341;
constexpr std::size_t CNSStart = 345;
constexpr std::size_t CNSEnd = 347;
constexpr std::size_t SurfacePressure = 349;
constexpr std::size_t MaxDepth = 353;
constexpr std::size_t DiveFlags = 357;
constexpr std::size_t PO2CellArray = 361;
constexpr std::size_t BailSwaps = 369;
constexpr std::size_t Reserved1 = 377;
constexpr std::size_t Reserved2 = 381;
static_assert(Reserved2 + 4 == DiveDataSize);
}  // namespace DiveDataOfs

// Byte offsets of the sample fields within one 92-byte sample.
namespace DiveSegOfs {
constexpr std::size_t Depth = 0;
constexpr std::size_t FO2 = 4;
constexpr std::size_t FN2 = 8;
constexpr std::size_t FHe = 12;
constexpr std::size_t SetPoint = 16;
constexpr std::size_t InspFO2 = 20;
constexpr std::size_t InspFN2 = 24;
constexpr std::size_t InspFHe = 28;
constexpr std::size_t PO2 = 32;
constexpr std::size_t PN2 = 36;
constexpr std::size_t PHe = 40;
constexpr std::size_t Ceiling = 44;
constexpr std::size_t Temperature = 48;
constexpr std::size_t TTS = 52;
constexpr std::size_t NDL = 56;
constexpr std::size_t StopTime = 60;
constexpr std::size_t Circuit = 64;  // one byte, 65..67 zero
constexpr std::size_t RawStatus = 68;
constexpr std::size_t Reserved1 = 72;
constexpr std::size_t SampleFlags = 76;
constexpr std::size_t Reserved2 = 80;
constexpr std::size_t Reserved3 = 84;
constexpr std::size_t Reserved4 = 88;
static_assert(Reserved4 + 4 == DiveSegSize);
}  // namespace DiveSegOfs

// Offset of sample i in a TSWDive block.
constexpr std::size_t DiveSegOffset(std::size_t i) { return DiveDataSize + DiveSegSize * i; }

// Exact byte forms. Encode writes exactly DiveDataSize / DiveSegSize bytes at
// Out (the caller provides the room). Decode needs at least that many bytes
// and returns false (leaving the record untouched) when fewer are given.
// A decoded header has no PO2CellArray and no BailSwaps; a serial length
// byte above 16 is read as 16.
void EncodeDiveData(const TDiveData& Header, std::uint8_t* Out);
bool DecodeDiveData(std::span<const std::uint8_t> In, TDiveData& Header);
bool DecodeDiveSeg(std::span<const std::uint8_t> In, TDiveSeg& Sample);
std::array<std::uint8_t, DiveDataSize> EncodeDiveData(const TDiveData& Header);
std::array<std::uint8_t, DiveSegSize> EncodeDiveSeg(const TDiveSeg& Sample);
// (Inline: the loader writes every sample through it.)
inline void EncodeDiveSeg(const TDiveSeg& s, std::uint8_t* out) {
  namespace O = DiveSegOfs;
  PutLEF32(out + O::Depth, s.Depth);
  PutLEF32(out + O::FO2, s.FO2);
  PutLEF32(out + O::FN2, s.FN2);
  PutLEF32(out + O::FHe, s.FHe);
  PutLEF32(out + O::SetPoint, s.SetPoint);
  PutLEF32(out + O::InspFO2, s.InspFO2);
  PutLEF32(out + O::InspFN2, s.InspFN2);
  PutLEF32(out + O::InspFHe, s.InspFHe);
  PutLEF32(out + O::PO2, s.PO2);
  PutLEF32(out + O::PN2, s.PN2);
  PutLEF32(out + O::PHe, s.PHe);
  PutLEF32(out + O::Ceiling, s.Ceiling);
  PutLEF32(out + O::Temperature, s.Temperature);
  PutLEI32(out + O::TTS, s.TTS);
  PutLEI32(out + O::NDL, s.NDL);
  PutLEI32(out + O::StopTime, s.StopTime);
  PutLE32(out + O::Circuit, 0);
  out[O::Circuit] = static_cast<std::uint8_t>(s.Circuit);
  PutLE32(out + O::RawStatus, s.RawStatus);
  PutLE32(out + O::Reserved1, s.Reserved1);
  PutLE32(out + O::SampleFlags, s.SampleFlags);
  PutLE32(out + O::Reserved2, s.Reserved2);
  PutLE32(out + O::Reserved3, s.Reserved3);
  PutLE32(out + O::Reserved4, s.Reserved4);
}
// Out.size() samples stored one after another from the start of In (which
// holds at least Out.size() * DiveSegSize bytes): as DecodeDiveSeg each, in
// one copy where the stored form is the record's own memory layout.
void DecodeDiveSegs(std::span<const std::uint8_t> In, std::span<TDiveSeg> Out);

// A loaded dive: the header and its samples (Samples.size() is what the
// block holds; a well-formed dive has Header.SampleCount == Samples.size()).
struct TSWDive {
  TDiveData Header;
  std::vector<TDiveSeg> Samples;

  // The block: header, then the samples. Header.SampleCount is written as
  // it stands.
  std::vector<std::uint8_t> Encode() const;
  // Reads a block. SampleCount samples are read; false (Dive untouched) when
  // the block is shorter than the header, SampleCount is negative or the
  // block holds fewer samples than SampleCount.
  static bool Decode(std::span<const std::uint8_t> Block, TSWDive& Dive);
};
// Size of a block of n samples.
constexpr std::size_t SWDiveSize(std::size_t SampleCount) { return DiveSegOffset(SampleCount); }

// A breathing mix. The fractions come from a sample through Mix; Samples,
// AvgATA and Minutes are filled by whoever counts the uses.
struct TGasMix {
  double FO2 = 0;
  double FHe = 0;
  double FN2 = 0;
  std::int32_t Samples = 0;
  float AvgATA = 0;
  float Minutes = 0;
  bool operator==(const TGasMix&) const = default;
};
inline constexpr TGasMix GasMixEmpty{};

// The mix of a sample: its fractions widened to double, the other fields as
// the caller set them in Base (callers start from GasMixEmpty).
TGasMix Mix(const TDiveSeg& Sample, const TGasMix& Base = GasMixEmpty);
// Name of the gas of a sample: "Air", "Oxygen", "32 Nitrox",
// "21/35 Triox", ..., with " diluent" on closed circuit. The decimal
// separator is always ".", whatever the process locale.
std::string MixStr(const TDiveSeg& Sample);
