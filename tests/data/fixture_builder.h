#pragma once
// Fixture builder: lays out whole dives as the bytes that devices, the
// cloud log service and dive files hold, from a table of named fields.
//
//   X1 / DR5   X1Dive: the 72-byte dive header (TDiveHeaderStruct), the
//              identity text, the per-dive configuration block, the gas
//              entries and the samples (basic 6-byte, extended 18-byte or
//              22-byte with oxygen cells).
//              X1HeaderBytes / X1LogBytes give the device's own bytes (the
//              index entry, and the log data as it lies in the log ring:
//              configuration, gases, samples), little-endian for the X1 or
//              big-endian as a DR5 holds them. X1LargeForm gives the raw
//              X1/DR5 kind of dive file (description, header, identity,
//              configuration, gases, samples) as the transfers store it.
//   VAZ-3      Vaz3Dive: the 64-byte header, the 48-byte configuration, the
//              gas table and a list of log records (version marker, data
//              record with the fields that changed, end marker, empty
//              record, or raw words for hostile logs). Vaz3LogBytes gives
//              the log as the cloud service hands it out; Vaz3LargeForm the
//              raw VAZ-3 kind of dive file (256-byte description + log).
//
// Every number is written at its explicit offset; nothing is cast. Counts
// that a file states (sample counts, gas counts, block lengths) default to
// what the table holds and can be overridden to build files that lie.
//
// Helpers pack a large form into the small form, write files, and read and
// write the commented hex text of the hand-checked fixtures.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/devicelayouts.h"
#include "data/vaz3log.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

enum class ByteOrder { Little, Big };

// ---- X1 / DR5 ---------------------------------------------------------------

// The configuration block. For a basic dive (sample format 0) a 4-byte
// block is written of which only WaterType is meaningful.
struct X1Config {
  std::uint8_t Length = 36;     // byte 0: 36 (layouts 1, 2) or 42 (layout 3); bytes written
  std::uint8_t WaterType = 0;   // byte 2: index into WaterDensity
  std::optional<std::uint8_t> GasCount;  // byte 3; default: the number of gas entries
  std::uint8_t Model = 0;       // byte 5 bits 0-3
  std::uint8_t Conservatism = 0;  // byte 5 bits 4-7
  std::uint8_t CNSStart = 0;    // byte 32
  std::uint8_t CNSEnd = 0;      // byte 33
  std::uint8_t Battery34 = 0;   // byte 34 (tenths of a volt)
  std::uint8_t Battery35 = 0;   // byte 35
  std::uint8_t GFLow = 0;       // byte 36 (42-byte layout)
  std::uint8_t GFHigh = 0;      // byte 37 (42-byte layout)
  // Any other byte of the block: (offset, value), applied last.
  std::vector<std::pair<std::size_t, std::uint8_t>> Pokes;
};

struct X1Dive {
  // The index entry. Header.SampleCount is replaced by the number of samples
  // in the table unless KeepSampleCount is set. LogFlags chooses the sample
  // format (bits 0-1), cells (bit 2, with SampleVersion >= 2) and imperial
  // units (bit 7).
  TDiveHeaderStruct Header = DefaultHeader();
  bool KeepSampleCount = false;
  // Identity text at 328: serial, "-", firmware (DR5: then "-DR5"); at most
  // 15 characters are stored, NUL-terminated, in 16 bytes.
  std::string Identity = "12345-1.23";
  std::string Description;  // at most 255 bytes are stored
  X1Config Config;
  std::vector<TLogGasMixStruct> Gases;
  std::vector<TLogDiveDataStructV1> Samples;       // sample formats 1-3
  std::vector<TLogDiveDataStructBT> BasicSamples;  // sample format 0

  static TDiveHeaderStruct DefaultHeader();  // version 2, 1013 mbar, OC, 10 s
};

// One gas entry: nitrogen and helium percent, gas set and slot.
TLogGasMixStruct Gas(int N2, int He, std::uint8_t Set, std::uint8_t Slot);
// One extended sample. Slot is the gas slot (written as slot * 4); TTSNDL is
// in minutes (written * 4).
TLogDiveDataStructV1 Sample(std::uint16_t DepthCm, std::int16_t TempTenths,
                            std::uint8_t Slot = 0, std::uint16_t StopCm = 0,
                            std::uint16_t TTSNDLMinutes = 0, std::uint8_t SetPoint = 0,
                            std::uint8_t StopMinutes = 0, std::uint16_t Status = 0);

// Size of one sample of the dive as stored (6, 18 or 22).
std::size_t X1SampleSize(const X1Dive& Dive);
// The configuration block alone (4 bytes for a basic dive, else Length).
Bytes X1ConfigBytes(const X1Dive& Dive);
// The 72-byte index entry. Big: the DR5 device order, field by field, with
// StartTime and EndTime turned back into Unix seconds.
Bytes X1HeaderBytes(const X1Dive& Dive, ByteOrder Order = ByteOrder::Little);
// One sample in the stored form. Big: each word of the sample swapped (the
// cell bytes stay in their order), as the DR5 holds it.
Bytes X1SampleBytes(const X1Dive& Dive, std::size_t Index, ByteOrder Order = ByteOrder::Little);
// The dive's log data: configuration block, gas entries, samples.
Bytes X1LogBytes(const X1Dive& Dive, ByteOrder Order = ByteOrder::Little);
// The raw X1/DR5 kind of dive file (large form).
Bytes X1LargeForm(const X1Dive& Dive);

// ---- VAZ-3 ------------------------------------------------------------------

struct Vaz3Record {
  enum Kind { Data, Version, End, Empty, Raw };
  Kind RecordKind = Data;
  // Data: (field index, value) in any order; the mask is built from them for
  // the log-data version in force. Fields wider than their size are cut.
  std::vector<std::pair<int, std::uint32_t>> Fields;
  std::uint16_t Word = 0;            // Version: the version; Empty: 0 or 0xFFFF
  std::vector<std::uint16_t> Words;  // Raw: written as they are
};
Vaz3Record Vaz3Data(std::vector<std::pair<int, std::uint32_t>> Fields);
Vaz3Record Vaz3VersionMarker(std::uint16_t Version);
Vaz3Record Vaz3End();
Vaz3Record Vaz3Empty(std::uint16_t Word = 0);
Vaz3Record Vaz3Raw(std::vector<std::uint16_t> Words);

struct Vaz3Dive {
  // Header.Close.SampleCount is replaced by the number of samples the
  // records give (data and empty records, less the first record when it is
  // not a version marker, plus the two markers) unless KeepSampleCount is set.
  TTDCRodirivheader_v4 Header = DefaultHeader();
  bool KeepSampleCount = false;
  TTDCRodirivconfig_v4 Config;
  std::optional<std::uint8_t> GasCount;  // byte 368; default: the number of entries
  std::vector<TLogGasMixStruct> Gases;
  std::vector<Vaz3Record> Records;
  std::string Description;  // at most 255 bytes are stored

  static TTDCRodirivheader_v4 DefaultHeader();  // format 4, OC, 1013 mbar, 10 s
};

// The words of one record under log-data version Version (1 or 2).
std::vector<std::uint16_t> Vaz3RecordWords(const Vaz3Record& Record, std::uint16_t Version);
// The log as the cloud service hands it out (header at byte 0).
Bytes Vaz3LogBytes(const Vaz3Dive& Dive);
// The raw VAZ-3 kind of dive file (large form): description + log.
Bytes Vaz3LargeForm(const Vaz3Dive& Dive);
// The samples the header counts by default (see Vaz3Dive).
std::uint32_t Vaz3DefaultSampleCount(const Vaz3Dive& Dive);

// ---- Files and text ---------------------------------------------------------

// The small form of a large form (through LargeToSmall).
Bytes PackSmall(const Bytes& Large);
// Writes Data to Path (replacing it); throws on failure.
void WriteFile(const std::string& Path, const Bytes& Data);
Bytes ReadFile(const std::string& Path);
// Hex text: pairs of hex digits, whitespace ignored, "#" to the end of a line
// is a comment.
Bytes FromHex(const std::string& Text);
std::string ToHex(const Bytes& Data, std::size_t PerLine = 16);

}  // namespace fixtures
