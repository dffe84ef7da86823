#pragma once
// The dive loader: the one way from a stored dive file to the in-memory dive
// (a TDiveData header followed by TDiveSeg samples, the first and last being
// DiveSegStartEndMarker). It reads the file, unpacks the small form, tells
// the kind of the content apart and converts a raw X1/DR5 or VAZ-3 log.
//
// Every stored dive file is outside input (devices, the cloud, backups,
// imports): no content makes the loader read or write out of bounds, loop
// without end or allocate beyond what the file can describe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/divedata.h"
#include "data/divefile.h"

// LoadToSWDiveFormat: loads the dive file FileName (full path) into Stream,
// replacing its content.
// - Converted dive: True; Stream holds the TSWDive block at position 0;
//   SampleRate is the sample interval in quarter seconds (1..240), DepthPerAtm
//   the depth of water (in the dive's unit) that adds one atmosphere,
//   IsDeviceLog True, IsTDCLog True for a VAZ-3 log.
// - Not converted (internal form, import form, VAZ-3 log counting fewer than
//   3 samples, a log whose sample interval is 0 or longer than a minute, or
//   outside the interval table): False; Stream holds the large form (import
//   form: the stored bytes) unchanged at position 0; SampleRate -1.
// - Small form whose deflate data is corrupt (content shorter than 260
//   bytes): False, Stream empty, SampleRate -1, both flags False.
// - X1/DR5 log shorter than its header says: True with an empty Stream
//   (callers treat that as a failed load); SampleRate and DepthPerAtm are
//   left as they were.
// - A file that cannot be read: throws the file error (std::runtime_error).
// When Header is given, a converted dive's header is also handed over in
// typed form, with its PO2CellArray and BailSwaps blocks: the byte block
// carries those two references as zero bytes, so callers that draw cells or
// circuit changes ask for the header (its other fields equal the block's).
// When FirmwareText is given, a converted dive's firmware text is handed over
// too: the global Firmware holds the text of whichever load ran last in any
// thread, this one that of this load.
bool LoadToSWDiveFormat(TMemoryStream& Stream, const std::string& FileName,
                        std::int32_t& SampleRate, float& DepthPerAtm, bool& IsDeviceLog,
                        bool& IsTDCLog, TDiveData* Header = nullptr,
                        std::string* FirmwareText = nullptr);

// The same on a file's bytes already in memory (what the loader does once it
// has read the file); FileName is used for its name only (kind and VAZ-3
// serial). Content is the file as stored (small, import or large form).
bool LoadToSWDiveFormatFromBytes(std::vector<std::uint8_t> Content, TMemoryStream& Stream,
                                 const std::string& FileName, std::int32_t& SampleRate,
                                 float& DepthPerAtm, bool& IsDeviceLog, bool& IsTDCLog,
                                 TDiveData* Header = nullptr,
                                 std::string* FirmwareText = nullptr);

// The firmware text of the last dive loaded by any thread (X1/DR5: the
// identity text after its first "-"; VAZ-3: "3.05" style), read under the
// lock the loader writes it with. The loader also sets the global Firmware
// (data/folders.h), which the dive window reads on the GUI thread right after
// its own load; loads in other threads write it too, so a reader that must
// not race with them takes the FirmwareText out-value of its own load.
std::string LoaderFirmware();

// The kind of a device log is told by the file name (IsVAZ3FileName of
// data/divefile.h): a name whose first two characters read as a number from
// 18 to 34 holds a VAZ-3 log. Stored files rely on this rule; an X1 or DR5
// log saved under such a serial is told apart by its content
// (ClassifyLargeForm).

// Steps shared by the X1/DR5 and VAZ-3 conversions.
namespace LoaderSteps {

// A gas entry in the device layout (6 bytes: byte 1 nitrogen %, byte 2
// helium %, byte 4 gas set, byte 5 slot).
using TGasEntry = std::array<std::uint8_t, 6>;
constexpr int GasSlots = 30;
// 30 slots, all zero at the start of each load (an empty slot is oxygen).
using TGasTable = std::array<TGasEntry, GasSlots>;

// Depth word (centimetres) and temperature (tenths) into the sample;
// MaxDepth follows the greatest depth.
void DepthAndTemperature(TDiveSeg& Seg, std::uint16_t DepthCm, std::int16_t TempTenths,
                         std::int32_t DepthUnits, float& MaxDepth);
// FO2, FN2 and FHe from a gas entry.
void GasFractions(TDiveSeg& Seg, const TGasEntry& Entry);
// Circuit, set-point, inspired fractions and partial pressures. SetPointByte
// 0 is open circuit, else the set-point in hundredths of an ata.
void InspiredGas(TDiveSeg& Seg, std::uint8_t SetPointByte, bool CellsUsable, float DepthPerAtm,
                 float SurfaceAta);
// Ceiling in whole metres or whole feet from a stop depth in centimetres.
float CeilingFromStopDepth(std::uint16_t StopCm, std::int32_t DepthUnits);
// The circuit-change list of one dive as it is built: a change of kind Kind
// at Position is recorded when it is one (not the main circuit on an empty
// list, not the kind already in force, at most 31 changes).
class TCircuitChanges {
 public:
  explicit TCircuitChanges(TBailSwap& List) : Changes(List), Count(List.Count()) {}
  void Add(std::int32_t Kind, std::int32_t Position);

 private:
  TBailSwap& Changes;
  std::size_t Count;
};

// Fills short breaks of the ceiling during decompression in a TSWDive block
// (header, then whole samples, both markers included): after the first stop,
// a sample without a ceiling that lies at most two minutes before the next
// stop takes that stop's Ceiling, StopTime and TTS. The last logged sample
// is never looked at. Nothing happens below 4 samples or for SampleRate <= 0.
void FillCeilingGaps(std::span<std::uint8_t> Block, std::int32_t SampleRate);

// Writes the samples of a conversion straight into the caller's stream as
// the TSWDive block: room for the header first, then each sample as it is
// made; the header is written last, when its counts are known.
class TSampleWriter {
 public:
  // Reserves room for about Expected samples (a hint, capped).
  TSampleWriter(TMemoryStream& Stream, std::size_t Expected);
  void Append(const TDiveSeg& Seg);
  // Samples appended so far, markers included.
  std::size_t Written() const { return Count; }
  // Runs the ceiling gap filling over the appended samples.
  void FillCeilingGaps(std::int32_t SampleRate);
  void WriteHeader(const TDiveData& Header);

 private:
  TMemoryStream& Out;
  std::size_t Count = 0;
};

// Depth of water per atmosphere for a unit and water type (types outside
// the density table count as fresh water).
float DepthPerAtmFor(std::int32_t DepthUnits, std::uint8_t WaterType);
// Surface pressure in mbar to ata.
float SurfaceAtaFor(float SurfacePressureMbar);
// Samples of one loaded dive, markers included, at most: a block no larger
// than the largest large form that is unpacked at all. No real log comes
// near it (an X1/DR5 log ring of about 2 MB holds some 335,000 basic
// samples), but without it a crafted file of 2-byte empty VAZ-3 records, or
// of 6-byte basic samples, would turn every few bytes it holds into 92 bytes
// of dive: gigabytes from a dive file of a few kilobytes. A log that counts
// more ends, like a log whose data runs out, with the samples written.
constexpr std::size_t MaxLoadedSamples = MaxLargeFormSize / DiveSegSize;

// Sample intervals the dive views can scale: 1..240 quarter seconds.
constexpr bool SampleRateUsable(std::int64_t SampleRate) {
  return SampleRate >= 1 && SampleRate <= 240;
}

}  // namespace LoaderSteps
