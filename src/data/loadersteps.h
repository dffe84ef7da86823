#pragma once
// The steps the X1/DR5 and the VAZ-3 conversions of the dive loader share
// (data/loader.h has the whole load, data/vaz3log.h the VAZ-3 conversion).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/divedata.h"
#include "data/divefile.h"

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

// Room reserved up front at most: hostile counts must not reserve memory
// the file cannot fill; longer dives grow the stream as they go.
constexpr std::size_t MaxReservedSamples = 1u << 16;

// Sample intervals the dive views can scale: 1..240 quarter seconds.
constexpr bool SampleRateUsable(std::int64_t SampleRate) {
  return SampleRate >= 1 && SampleRate <= 240;
}

}  // namespace LoaderSteps
