#pragma once
// VAZ-3 dive logs as the cloud log service stores them behind the 256-byte
// description of a dive file: a 64-byte dive header, a 48-byte dive
// configuration, a gas table and a run of packed log records. Each data
// record carries a field mask and only the fields that changed since the
// record before, so decoding keeps the last value of every field.
//
// All numbers are little-endian; records are encoded and decoded field by
// field at explicit offsets (never by casting bytes to structs).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "data/divedata.h"
#include "data/divefile.h"

// File offsets of the parts of a raw VAZ-3 dive file.
constexpr std::size_t TDCHeaderOffset = 256;
constexpr std::size_t TDCConfigOffset = 320;
constexpr std::size_t TDCGasCountOffset = 368;
constexpr std::size_t TDCGasTableOffset = 370;
constexpr std::size_t TDCGasEntrySize = 6;

// Start of the packed log records: just after the gas table, rounded up to a
// whole 4-byte word from the start of the file.
constexpr std::size_t TDCLogStart(std::size_t GasCount) {
  return (TDCGasTableOffset + TDCGasEntrySize * GasCount + 3) / 4 * 4;
}

// Dive header, opening part (24 bytes) and closing part (40 bytes).
struct TTDCRodirivheader_v4_open {
  std::uint8_t Format = 4;            // 0: copied to LogVersion
  std::uint8_t DiveMode = 0;          // 1: 0 bottom timer, 1 OC, 2 SCR, 3 CCR
  std::uint16_t SurfacePressure = 0;  // 2: mbar
  std::uint32_t DiveNumber = 0;       // 4: the device's dive number
  std::uint32_t StartTime = 0;        // 8: Unix seconds (UTC)
  std::uint32_t SurfaceSeconds = 0;   // 12: surface interval before the dive
  std::uint8_t SampleInterval = 0;    // 16: seconds
  std::uint8_t Units = 0;             // 17: bits 4-7 depth unit, bits 0-3 temperature unit
  std::uint8_t Flags = 0;             // 18: bit 0 the log carries oxygen-cell data
  std::int8_t UTCOffset = 0;          // 19: quarter hours
  std::uint8_t CNSStart = 0;          // 20: percent
  std::uint8_t BatteryStart = 0;      // 21: battery code
  std::uint16_t FirmwareVersion = 0;  // 22: version x 100
  static constexpr std::size_t Size = 24;
};

struct TTDCRodirivheader_v4_close {
  std::uint32_t EndTime = 0;          // 24: Unix seconds (UTC)
  std::uint32_t DurationSeconds = 0;  // 28: seconds
  std::uint32_t SampleCount = 0;      // 32: samples of the converted dive, markers included
  std::uint32_t Unused36 = 0;
  std::uint16_t Unused40 = 0;
  std::uint16_t EndRecordMissing = 0;  // 42: 0xFFFF when the end record is missing
  std::array<std::uint16_t, 3> Unused44{};
  std::array<std::int16_t, 2> Unused50{};
  std::uint16_t Unused54 = 0;
  std::array<std::int16_t, 2> Unused56{};
  std::uint8_t CNSEnd = 0;      // 60: percent
  std::uint8_t BatteryEnd = 0;  // 61: battery code
  std::uint16_t Unused62 = 0;
  static constexpr std::size_t Size = 40;
};

struct TTDCRodirivheader_v4 {
  TTDCRodirivheader_v4_open Open;
  TTDCRodirivheader_v4_close Close;
  static constexpr std::size_t Size = 64;
  // p must hold Size bytes.
  static TTDCRodirivheader_v4 Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

// Model settings: five groups of four bytes, of which the first byte of each
// is read (model, conservatism, GF low, GF high, surfacing GF).
struct TTDCModelSettings {
  std::array<std::array<std::uint8_t, 4>, 5> Groups{};
  std::uint8_t Model() const { return Groups[0][0]; }
  std::uint8_t Conservatism() const { return Groups[1][0]; }
  std::uint8_t GFLow() const { return Groups[2][0]; }
  std::uint8_t GFHigh() const { return Groups[3][0]; }
  std::uint8_t GFSurface() const { return Groups[4][0]; }
};

// Dive configuration (48 bytes at file offset 320). Only the water type and
// the model settings are read; the other bytes keep their place and width.
struct TTDCRodirivconfig_v4 {
  std::array<std::uint8_t, 4> Bytes0{};
  std::array<std::uint16_t, 4> Words4{};  // words at 4, 6, 8, 10
  std::array<std::uint8_t, 2> Bytes12{};
  std::array<std::uint8_t, 7> Bytes14{};
  std::int8_t Short21 = 0;
  std::uint8_t WaterType = 0;  // 22: index into WaterDensity
  std::uint8_t Byte23 = 0;
  TTDCModelSettings ModelSettings;  // 24..43
  std::array<std::uint8_t, 4> Bytes44{};
  static constexpr std::size_t Size = 48;
  static TTDCRodirivconfig_v4 Decode(const std::uint8_t* p);
  void Encode(std::uint8_t* p) const;
};

// Field indexes of a data record (TTDClogdata).
enum TTDClogdata : int {
  tdc_data_errorflag = 0,
  tdc_data_sensors = 1,
  tdc_data_po2data = 2,
  tdc_data_add_lost_mix = 3,
  tdc_data_temp = 4,
  tdc_data_depth = 5,
  tdc_data_stopdepth = 6,
  tdc_data_lastmenu = 7,
  tdc_data_gf_new = 8,
  tdc_data_tts_time = 9,
  tdc_data_stop_ndl_time = 10,
  tdc_data_ppo2 = 11,
  tdc_data_mixselect = 12,
  tdc_data_bail_stops = 13,
  tdc_data_type_size = 14,
};
constexpr int TDCLogFieldCount = 15;

// Field sizes in bytes by field index, for log-data versions 1 and 2.
extern const std::array<std::uint8_t, TDCLogFieldCount> TDC_LogData_Field_Size_V1;
extern const std::array<std::uint8_t, TDCLogFieldCount> TDC_LogData_Field_Size_V2;

// Record words with a meaning of their own.
constexpr std::uint16_t TDCVersionMarker = 0xDA1A;
constexpr std::uint16_t TDCEndMarker = 0xDA2A;

// Four bytes readable as the different integer widths (little-endian).
struct TUnion32 {
  std::array<std::uint8_t, 4> b{};
  std::uint32_t LongWord() const { return LE32(b.data()); }
  std::int32_t LongInt() const { return static_cast<std::int32_t>(LongWord()); }
  std::uint16_t Word(int i = 0) const { return LE16(b.data() + 2 * i); }
  std::int16_t SmallInt(int i = 0) const { return static_cast<std::int16_t>(Word(i)); }
  std::uint8_t Byte(int i = 0) const { return b[i]; }
  std::int8_t ShortInt(int i = 0) const { return static_cast<std::int8_t>(b[i]); }
};

// The decoded fields of a log, one entry per field index. A 4-byte field
// fills its entry, a 2-byte field its low word, a 1-byte field its low byte;
// the rest of an entry keeps its previous bytes.
using TTDCRodiRivDataStructV2 = std::array<TUnion32, TDCLogFieldCount>;

// The log-data version assumed until a log's first version marker.
constexpr std::uint16_t TDCDefaultLogVersion = 2;

// Decodes the record at Data, of which Avail bytes lie inside the file.
// Returns the record's first word; Words receives the record's length in
// 2-byte words (the caller advances by it). Fields not in the record keep
// their values. A version marker sets Version (the log-data version of the
// log being decoded; each decoding keeps its own, so concurrent decodings
// never share it). Mask bits that name no field are ignored.
// When the record does not lie wholly within Avail bytes, nothing is
// changed, Words is 0 and the result is the first word (0 when not even that
// fits): the log ends there.
std::uint16_t TDCLogDataReadFields(const std::uint8_t* Data, std::size_t Avail,
                                   TTDCRodiRivDataStructV2& Fields, std::uint16_t& Words,
                                   std::uint16_t& Version);

// The VAZ-3 conversion of the dive loader (see data/loader.h for the whole
// load). File/Size: the large form (description, then the raw log).
// FileName: the dive file's name (its first 8 characters make the serial).
// Converted: true; Stream holds the TSWDive block, Header its typed header
// with the PO2CellArray and BailSwaps blocks; SampleRate, DepthPerAtm and
// FirmwareText are set. False: not converted (a count below 3 samples, or a
// sample interval the views cannot scale); nothing is touched.
// When the records run out before the header's count (end marker early,
// records past the end of the file), the dive ends with the samples written:
// SampleCount is that number + 2 and the last sample is the marker.
bool TDCLogToSWDive(const std::uint8_t* File, std::size_t Size, const std::string& FileName,
                    TMemoryStream& Stream, TDiveData& Header, std::int32_t& SampleRate,
                    float& DepthPerAtm, std::string& FirmwareText);
