#pragma once
// Flash and log layouts of the X1 and DR5 dive computers: the flash state,
// the device records, the 72-byte dive header of the dive index, the per-dive
// configuration block, gas entries and samples, the page table by flash chip,
// the device clock, the numeric tables and a few small helpers.
//
// The X1 holds every multi-byte value little-endian, the DR5 big-endian. The
// typed records below hold host values; the decoders read the bytes at
// explicit offsets (LE for the X1 and for raw dive files, BE field by field
// for DR5 device data). Every table lookup whose index comes from a device
// is bounded: out-of-range indexes give the documented fallback instead of
// reading past the table.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/bytes.h"
#include "data/divedata.h"

// ---- Pages ----------------------------------------------------------------

constexpr std::size_t X1PageSize = 528;   // flash chips 1 and 2
constexpr std::size_t DR5PageSize = 512;  // flash chip 3
constexpr std::uint16_t DeviceRecordPage = 8888;  // page number of the device record

// Flash chip of the connected device: 0 until a transfer sets it, 1 or 2 for
// the X1, 3 for the DR5. Written by the transfer thread that runs, read
// after it has ended; atomic so that the read is never a data race.
extern std::atomic<std::int32_t> Flash_Chip;

// Rows of the page table.
enum : std::uint16_t {
  FP_FirstIndexPage = 0,
  FP_IndexPageCount = 1,
  FP_LastIndexPage = 2,
  FP_FirstLogPage = 3,
  FP_LogPageCount = 4,
  FP_LastLogPage = 5,
  FP_BookmarkPage = 8,
  FP_PO2CalPageA = 9,   // calibration files with suffix "o"
  FP_PO2CalPageB = 10,  // calibration files with suffix "f"
  FP_SettingsPage = 16,
  FP_PageSize = 17,
};
constexpr std::size_t FlashPageRows = 18;
// The page table: row * 3 words, columns chip 1, chip 2, chip 3.
extern const std::array<std::uint16_t, FlashPageRows * 3> FlashPageTable;

// The entry of Row for the current Flash_Chip (chip 2 the second column,
// chip 3 the third, any other value the first). A row above 17 gives 0.
std::uint16_t Flash_Page_Constant(std::uint16_t Row);
// The same for a given chip, without touching the global.
std::uint16_t Flash_Page_ConstantFor(std::int32_t Chip, std::uint16_t Row);

// Dive index: dive index i (0-based) lies in slot i mod 7 of index page
// row 0 + ((i div 7) mod row 1), at byte 72 * slot.
constexpr std::size_t DiveHeadersPerPage = 7;
std::uint16_t DiveIndexPage(std::uint32_t DiveIndex);
std::uint16_t DiveIndexPageFor(std::int32_t Chip, std::uint32_t DiveIndex);
constexpr std::size_t DiveIndexSlot(std::uint32_t DiveIndex) { return DiveIndex % DiveHeadersPerPage; }
constexpr std::size_t DiveIndexByteOffset(std::uint32_t DiveIndex) { return 72 * DiveIndexSlot(DiveIndex); }
// True when the index ring no longer holds dive 0 once dive DiveIndex is
// stored (DiveIndex >= 7 * row 1).
bool DiveIndexRingWrapped(std::uint32_t DiveIndex);

// Log ring: pages row 3 .. row 5; a page beyond row 5 continues at row 3.
// LogRingPage brings any page number at or above row 3 into the ring
// (subtracting row 4 as often as needed); a page below row 3 is returned
// unchanged.
std::int64_t LogRingPage(std::int64_t Page);
std::int64_t LogRingPageFor(std::int32_t Chip, std::int64_t Page);
// The page after Page in ring order.
std::int64_t NextLogPage(std::int64_t Page);
// A flash byte address.
constexpr std::uint64_t FlashAddress(std::uint64_t Page, std::uint64_t Offset, std::uint64_t PageSize) {
  return Page * PageSize + Offset;
}

// ---- Device records -------------------------------------------------------

// Flash state (12 bytes; X1 page 0 from byte 4, DR5 page 0 from byte 24).
struct TFlashStateStruct {
  std::array<std::uint16_t, 4> Unused{};
  std::uint16_t DiveCount = 0;       // the newest dive has index DiveCount - 1
  std::uint16_t FlashSignature = 0;  // X1 0xFA30..0xFA3E, DR5 0xC39B
};
constexpr std::size_t FlashStateSize = 12;
constexpr std::size_t X1FlashStateOffset = 4;
constexpr std::size_t DR5FlashStateOffset = 24;
constexpr std::uint16_t X1FlashSignatureLow = 0xFA30;
constexpr std::uint16_t X1FlashSignatureHigh = 0xFA3E;
constexpr std::uint16_t DR5FlashSignature = 0xC39B;
// Decode from the 12 record bytes (LE) / DR5 device order (BE). False when
// fewer than 12 bytes are given.
bool DecodeFlashState(std::span<const std::uint8_t> In, TFlashStateStruct& Out);
bool DecodeFlashStateBE(std::span<const std::uint8_t> In, TFlashStateStruct& Out);
void EncodeFlashState(const TFlashStateStruct& In, std::uint8_t* Out);  // 12 bytes, LE

// X1 device record (34 bytes, little-endian).
struct TDeviceDataStruct {
  std::uint32_t Unused0 = 0;
  std::uint32_t Unused4 = 0;
  std::array<char, 4> DeviceFirmware{};    // firmware version text
  std::array<char, 8> DeviceSerialText{};  // serial (non-digits are dropped by the transfer)
  std::uint32_t Unused20 = 0;
  std::int16_t HardwareVersion = 0;
  std::uint16_t FlashVariant = 0;          // word at 26, see Flash_Chip
  std::array<std::uint16_t, 3> Unused28{};
};
constexpr std::size_t DeviceDataSize = 34;
bool DecodeDeviceData(std::span<const std::uint8_t> In, TDeviceDataStruct& Out);
void EncodeDeviceData(const TDeviceDataStruct& In, std::uint8_t* Out);  // 34 bytes, LE
// The chip an X1 device record selects: 2 when the hardware version is above
// 54 and below 100 and the word at byte 26 is 7, otherwise 1.
std::int32_t X1FlashChip(const TDeviceDataStruct& Device);

// DR5 device record (52 bytes, big-endian on the device).
struct TDeviceDataStruct_DR5 {
  std::uint32_t Unused0 = 0;
  std::uint32_t Unused4 = 0;
  std::array<char, 4> DeviceFirmware{};
  std::array<char, 8> Unused12{};
  std::uint32_t DeviceSerialNumber = 0;  // shown in decimal
  std::int16_t HardwareVersion = 0;      // the device adds 1024
  std::uint16_t RecordCheck = 0;         // fixed check value of the record format
  std::array<std::uint16_t, 4> Unused28{};
  std::array<std::uint8_t, 16> Unused36{};  // four LongWords, kept in device order
};
constexpr std::size_t DeviceDataDR5Size = 52;
// Decodes the device's big-endian record field by field.
bool DecodeDeviceDataDR5(std::span<const std::uint8_t> In, TDeviceDataStruct_DR5& Out);

// One dive's index entry (72 bytes; at offsets 256..327 of a raw dive file).
struct TDiveHeaderStruct {
  std::uint8_t Unused0 = 0;
  std::uint8_t SampleVersion = 0;      // log version; 1 = extended samples always 18 bytes
  std::uint16_t SurfacePressure = 0;   // mbar
  std::uint32_t StartTime = 0;         // device seconds since 2000-01-01
  std::uint32_t EndTime = 0;
  std::uint32_t SurfaceSeconds = 0;
  std::uint32_t DurationSeconds = 0;
  std::array<std::uint32_t, 2> Unused20{};
  std::uint32_t SampleCount = 0;
  std::uint16_t Unused32 = 0;
  std::uint16_t MaxDepth = 0;          // centimetres (the loader uses the samples instead)
  std::array<std::uint16_t, 2> Unused36{};
  std::uint16_t DiveIndex = 0;         // 0-based
  std::uint16_t SampleStartPage = 0;
  std::uint16_t SampleStartOffset = 0; // in 2-byte words
  std::array<std::uint16_t, 4> Unused46{};
  std::array<std::int16_t, 6> Unused54{};
  std::uint16_t ConfigPage = 0;
  std::uint16_t ConfigOffset = 0;      // in 2-byte words
  std::uint8_t LogFlags = 0;
  std::uint8_t LogInterval = 0;        // index into DataLogIntervalFloat
};
constexpr std::size_t DiveHeaderSize = 72;
// Seconds between 1970-01-01 and 2000-01-01: the DR5 logs Unix seconds.
constexpr std::uint32_t DR5EpochShift = 946684800u;
// Little-endian, as the X1 holds it and raw dive files store it.
bool DecodeDiveHeader(std::span<const std::uint8_t> In, TDiveHeaderStruct& Out);
void EncodeDiveHeader(const TDiveHeaderStruct& In, std::uint8_t* Out);  // 72 bytes
std::array<std::uint8_t, DiveHeaderSize> EncodeDiveHeader(const TDiveHeaderStruct& In);
// The DR5's big-endian entry, field by field; StartTime and EndTime are
// turned from Unix seconds into device seconds since 2000-01-01 (times
// before 2000 wrap as unsigned 32-bit values, as the device data would).
bool DecodeDiveHeaderDR5(std::span<const std::uint8_t> In, TDiveHeaderStruct& Out);

// LogFlags bits.
constexpr std::uint8_t LogFlagsDiveTypeMask = 0x03;  // also the sample format
constexpr std::uint8_t LogFlagsCells = 0x04;         // samples carry oxygen-cell data
constexpr std::uint8_t LogFlagsImperial = 0x80;      // feet and Fahrenheit
// Sample format / dive type: 0 bottom timer (basic samples), 1 open
// circuit, 2 closed circuit, 3 semi-closed.
constexpr std::uint8_t SampleFormat(std::uint8_t LogFlags) { return LogFlags & LogFlagsDiveTypeMask; }

// ---- Per-dive configuration and gas entries -------------------------------

constexpr std::size_t LogDiveConfigSize1 = 36;  // TLogDiveConfigStruct_1
constexpr std::size_t LogDiveConfigSize2 = 36;  // TLogDiveConfigStruct_2
constexpr std::size_t LogDiveConfigSize3 = 42;  // TLogDiveConfigStruct_3
constexpr std::size_t LogDiveConfigSizeBasic = 4;

// The bytes of a configuration block that the system reads (all three
// layouts; the block is read byte by byte, so its byte order does not
// matter). A basic-format dive stores a 4-byte block of which only
// WaterType is read.
struct TLogDiveConfig {
  std::uint8_t Length = 0;        // byte 0: 36 or 42
  std::uint8_t WaterType = 0;     // byte 2: index into WaterDensity
  std::uint8_t GasCount = 0;      // byte 3: gas entries after the block
  std::uint8_t ModelByte = 0;     // byte 5: bits 0-3 model, 4-7 conservatism
  std::uint8_t CNSStart = 0;      // byte 32
  std::uint8_t CNSEnd = 0;        // byte 33
  std::uint8_t Battery34 = 0;     // byte 34
  std::uint8_t Battery35 = 0;     // byte 35
  std::uint8_t GFLow = 0;         // byte 36 (42-byte layout)
  std::uint8_t GFHigh = 0;        // byte 37 (42-byte layout)
  std::uint8_t Model() const { return ModelByte & 0x0F; }
  std::uint8_t Conservatism() const { return ModelByte >> 4; }
};
namespace LogDiveConfigOfs {
constexpr std::size_t Length = 0;
constexpr std::size_t WaterType = 2;
constexpr std::size_t GasCount = 3;
constexpr std::size_t ModelByte = 5;
constexpr std::size_t CNSStart = 32;
constexpr std::size_t CNSEnd = 33;
constexpr std::size_t Battery34 = 34;
constexpr std::size_t Battery35 = 35;
constexpr std::size_t GFLow = 36;
constexpr std::size_t GFHigh = 37;
}  // namespace LogDiveConfigOfs
// Reads the configuration bytes from In (the block and whatever follows it).
// Basic: only WaterType (byte 2) is read. Otherwise each byte is read when In
// holds it and is 0 otherwise. False when In is shorter than 4 bytes.
bool DecodeLogDiveConfig(std::span<const std::uint8_t> In, bool Basic, TLogDiveConfig& Out);

// Gas entry (TLogGasMixStruct / TLogGasStruct, 6 bytes).
struct TLogGasMixStruct {
  std::uint8_t Unused0 = 0;
  std::int8_t Nitrogen = 0;  // percent
  std::int8_t Helium = 0;    // percent
  std::int8_t Use = 0;       // not read by the loader (switch depth code)
  std::uint8_t GasSet = 0;   // 0 BT, 1 OC, 2 SCR, 3 CCR, 4 bail-out 1, 5 bail-out 2
  std::uint8_t Slot = 0;     // 0..29
  bool operator==(const TLogGasMixStruct&) const = default;
};
using TLogGasStruct = TLogGasMixStruct;
constexpr std::size_t LogGasMixSize = 6;
constexpr std::size_t GasSlotCount = 30;
bool DecodeLogGasMix(std::span<const std::uint8_t> In, TLogGasMixStruct& Out);
void EncodeLogGasMix(const TLogGasMixStruct& In, std::uint8_t* Out);  // 6 bytes
// Oxygen percent of an entry: 100 - nitrogen - helium, taken as an
// unsigned byte.
std::uint8_t GasOxygenPercent(const TLogGasMixStruct& Gas);

// ---- Samples --------------------------------------------------------------

constexpr std::size_t LogSampleBasicSize = 6;
constexpr std::size_t LogSampleExtendedSize = 18;
constexpr std::size_t LogSampleCellsSize = 22;
constexpr std::size_t LogSampleOverlaySize = 60;  // TLogDiveDataStruct

// Basic sample (TLogDiveDataStructBT / TLogDiveDataStructBTV2, 6 bytes).
struct TLogDiveDataStructBT {
  std::uint16_t Depth = 0;        // centimetres
  std::int16_t Temperature = 0;   // tenths of a degree
  std::uint16_t Unused4 = 0;
};
using TLogDiveDataStructBTV2 = TLogDiveDataStructBT;

// Extended sample (TLogDiveDataStructV1 / TLogDiveDataStructV2, 18 bytes),
// and with oxygen-cell data (TLogDiveDataSPStruct, 22 bytes: Cells valid).
struct TLogDiveDataStructV1 {
  std::uint16_t Depth = 0;          // 0: centimetres
  std::int16_t Temperature = 0;     // 2: tenths of a degree
  std::array<std::uint16_t, 2> Unused4{};
  std::uint16_t StopDepth = 0;      // 8: ceiling, centimetres
  std::uint16_t TTSNDL = 0;         // 10: minutes * 4 (TTS with a stop due, else NDL)
  std::uint8_t SetPoint = 0;        // 12: hundredths of an ata, 0 = open circuit
  std::uint8_t StopTime = 0;        // 13: minutes
  std::uint8_t GasSlot4 = 0;        // 14: slot * 4
  std::uint8_t Unused15 = 0;
  std::uint16_t Status = 0;         // 16: copied to RawStatus
  PO2Cells Cells;                   // 18..21, 22-byte samples only
  std::uint8_t GasSlot() const { return GasSlot4 >> 2; }
};
using TLogDiveDataStructV2 = TLogDiveDataStructV1;
using TLogDiveDataSPStruct = TLogDiveDataStructV1;

// Sample size: 6 for format 0; else 18 when SampleVersion is 1, else 22 with
// LogFlags bit 2 and 18 without.
std::size_t LogSampleSize(std::uint8_t SampleVersion, std::uint8_t LogFlags);
// (The two decoders are inline: the loader reads every sample through them.)
inline bool DecodeLogSampleBT(std::span<const std::uint8_t> In, TLogDiveDataStructBT& Out) {
  if (In.size() < LogSampleBasicSize) return false;
  Out.Depth = LE16(In.data());
  Out.Temperature = static_cast<std::int16_t>(LE16(In.data() + 2));
  Out.Unused4 = LE16(In.data() + 4);
  return true;
}
void EncodeLogSampleBT(const TLogDiveDataStructBT& In, std::uint8_t* Out);  // 6 bytes
// Decodes an 18-byte sample, or a 22-byte one (with Cells) when In holds 22
// bytes and WithCells is set. False when In is too short.
inline bool DecodeLogSample(std::span<const std::uint8_t> In, bool WithCells, TLogDiveDataStructV1& Out) {
  if (In.size() < (WithCells ? LogSampleCellsSize : LogSampleExtendedSize)) return false;
  const std::uint8_t* p = In.data();
  TLogDiveDataStructV1 s;
  s.Depth = LE16(p);
  s.Temperature = static_cast<std::int16_t>(LE16(p + 2));
  s.Unused4[0] = LE16(p + 4);
  s.Unused4[1] = LE16(p + 6);
  s.StopDepth = LE16(p + 8);
  s.TTSNDL = LE16(p + 10);
  s.SetPoint = p[12];
  s.StopTime = p[13];
  s.GasSlot4 = p[14];
  s.Unused15 = p[15];
  s.Status = LE16(p + 16);
  if (WithCells) {
    s.Cells.Flags = p[18];
    s.Cells.Cell = {p[19], p[20], p[21]};
  }
  Out = s;
  return true;
}
// Writes 18 bytes, or 22 with WithCells.
void EncodeLogSample(const TLogDiveDataStructV1& In, bool WithCells, std::uint8_t* Out);

// ---- Tables ---------------------------------------------------------------

// Sample interval in seconds by LogInterval 0..7.
extern const std::array<double, 8> DataLogIntervalFloat;
// The same intervals in quarter seconds.
extern const std::array<std::uint8_t, 8> LogPeriodDivider;
// Water density by water type 0..5.
extern const std::array<float, 6> WaterDensity;

// Bounded lookups. An interval index above 7 has no interval: 0 is returned
// (0.0 / 0), which callers treat as "no usable interval". A water type above
// 5 reads as fresh water, 1.000, the density of types 0 and 5.
double DataLogIntervalAt(std::uint32_t LogInterval);
std::uint8_t LogPeriodDividerAt(std::uint32_t LogInterval);
float WaterDensityAt(std::uint32_t WaterType);

// ---- Clock and helpers ----------------------------------------------------

// Device seconds since 2000-01-01 00:00 to a date-time (no time zone).
TDateTime RTCSecToDateTime(std::uint32_t Seconds);

// 1 shl N; N of 32 or more gives 0.
std::uint32_t Bit(std::uint8_t N);
// "BT", "OC", "SCR", "CCR", "Bail 1", "Bail 2"; other values empty.
std::string GasSetStr(std::uint8_t Set);
// "OC 1".."OC 10", "CCR 1".."CCR 10", "Bail_1 1".."Bail_1 5", "Bail_2 1"...
std::string MixSelectStr(std::uint8_t Slot);
// -1 "BottomMix", 0 "ppAuto", else the switch depth ("60ft" / "18m").
std::string MixUseStr(std::int8_t Use, std::uint8_t Imperial);
// Binary digits, most significant first.
std::string BinStr(std::uint16_t Value);
std::string BinStr(std::uint8_t Value);
// Hours:minutes:seconds of Samples samples at interval index Interval, no
// leading zeros ("1:0:0"); an interval index above 7 counts as 0 seconds.
std::string RunTimeStr(std::int32_t Samples, std::int32_t Interval);
// A 528-byte-page address to 3696-byte sectors of 7 pages.
void Flash_ConvertToSST(std::uint16_t& Page, std::uint16_t& Offset);
// Kept for callers of the device module; it does nothing.
void ExpandTDCLogDataSequential(void* Data);
