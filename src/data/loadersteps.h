#pragma once
// The steps the X1/DR5 and the VAZ-3 conversions of the dive loader share
// (data/loader.h has the whole load, data/vaz3log.h the VAZ-3 conversion).
#include <algorithm>
#include <array>
#include <cmath>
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
// MaxDepth follows the greatest depth. Feet are worked out in double: for
// every depth word that gives the Single the extended-precision product
// gives (a test checks all 65,536).
inline void DepthAndTemperature(TDiveSeg& Seg, std::uint16_t DepthCm, std::int16_t TempTenths,
                                std::int32_t DepthUnits, float& MaxDepth) {
  if (DepthUnits == 1)
    Seg.Depth = static_cast<float>(static_cast<double>(DepthCm) * 0.032809);
  else
    Seg.Depth = static_cast<float>(DepthCm) / 100.0f;
  if (Seg.Depth >= MaxDepth) MaxDepth = Seg.Depth;
  Seg.Temperature = static_cast<float>(TempTenths);
}

// FO2, FN2 and FHe from a gas entry.
inline void GasFractions(TDiveSeg& Seg, const TGasEntry& Entry) {
  const auto n2 = static_cast<std::int8_t>(Entry[1]);
  const auto he = static_cast<std::int8_t>(Entry[2]);
  const auto o2 = static_cast<std::uint8_t>(100 - n2 - he);
  Seg.FN2 = static_cast<float>(n2) / 100.0f;
  Seg.FHe = static_cast<float>(he) / 100.0f;
  Seg.FO2 = static_cast<float>(o2) / 100.0f;
}

// Circuit, set-point, inspired fractions and partial pressures from the
// sample's depth and gas fractions. SetPointByte 0 is open circuit, else the
// set-point in hundredths of an ata. (Inline: it runs once per sample.)
inline void InspiredGas(TDiveSeg& Seg, std::uint8_t SetPointByte, bool CellsUsable,
                        float DepthPerAtm, float SurfaceAta) {
  const float a = Seg.Depth / DepthPerAtm + SurfaceAta;
  if (SetPointByte == 0) {
    Seg.Circuit = ctOpen;
    Seg.SetPoint = -1.0f;
    Seg.InspFO2 = Seg.FO2;
    Seg.InspFN2 = Seg.FN2;
    Seg.InspFHe = Seg.FHe;
    Seg.PO2 = a * Seg.InspFO2;
    Seg.PN2 = a * Seg.InspFN2;
    Seg.PHe = a * Seg.InspFHe;
    return;
  }
  Seg.Circuit = ctClosed;
  Seg.SetPoint = static_cast<float>(SetPointByte) / 100.0f;
  Seg.InspFN2 = 0;
  Seg.InspFHe = 0;
  const float inert = Seg.FHe + Seg.FN2;
  // Below the set-point's depth the loop holds the set-point; the inert
  // part of the diluent shrinks in proportion.
  auto reduce = [&] {
    Seg.InspFO2 = Seg.SetPoint / a;
    if (inert > 0) {
      const float extra = Seg.InspFO2 - Seg.FO2;
      Seg.InspFN2 = Seg.FN2 - extra * Seg.FN2 / inert;
      Seg.InspFHe = Seg.FHe - extra * Seg.FHe / inert;
    }
  };
  if (CellsUsable) {
    if (Seg.SetPoint < a)
      reduce();
    else
      Seg.InspFO2 = 1.0f;
    Seg.PO2 = Seg.SetPoint;
  } else {
    if (inert <= 0)
      Seg.InspFO2 = 1.0f;
    else if (Seg.SetPoint < a)
      reduce();
    else
      Seg.InspFO2 = 1.0f;
    Seg.PO2 = Seg.InspFO2 == 1.0f ? a : Seg.SetPoint;
  }
  Seg.PN2 = a * Seg.InspFN2;
  Seg.PHe = a * Seg.InspFHe;
}

// Ceiling in whole metres or whole feet from a stop depth in centimetres
// (feet in double, as for the depth).
inline float CeilingFromStopDepth(std::uint16_t StopCm, std::int32_t DepthUnits) {
  if (DepthUnits == 1)
    return static_cast<float>(std::trunc((static_cast<double>(StopCm) + 5.0) * 0.032809));
  return static_cast<float>(StopCm / 100);
}

// The circuit-change list of one dive as it is built: a change of kind Kind
// at Position is recorded when it is one (not the main circuit on an empty
// list, not the kind already in force, at most 31 changes).
class TCircuitChanges {
 public:
  explicit TCircuitChanges(TBailSwap& List) : Changes(List), Count(List.Count()) {}
  // True when the change was recorded.
  bool Add(std::int32_t Kind, std::int32_t Position);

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

// The same filling as a walk over the samples in their order, for a
// conversion that fills as it writes: Next is called for each sample once
// it is written whole, from the first logged sample (I = 1) up to the one
// before the last logged sample, only when the dive has at least 4 samples
// and SampleRate > 0. Each run of zero-ceiling samples after the first stop
// is settled when the stop that ends it is met: the samples of the run at
// most two minutes before it take that stop's values. (They lie before
// that stop, where no later step looks.) Ceilings come from unsigned stop
// depths, so they are never negative.
class TCeilingGaps {
 public:
  explicit TCeilingGaps(std::int32_t SampleRate);
  void Next(std::uint8_t* Block, std::int64_t I, float Ceiling) {
    if (!DecoStarted) {
      DecoStarted = Ceiling > 0;
      return;
    }
    if (Ceiling == 0) {
      if (RunStart < 0) RunStart = I;
      return;
    }
    if (RunStart >= 0) Fill(Block, std::max(RunStart, I - W), I);
    RunStart = -1;
  }

 private:
  // Samples From .. I - 1 take the Ceiling, TTS and StopTime of sample I.
  static void Fill(std::uint8_t* Block, std::int64_t From, std::int64_t I);
  std::int64_t W;  // samples in two minutes
  bool DecoStarted = false;
  std::int64_t RunStart = -1;  // first sample of the current zero run
};

// Writes the samples of a conversion straight into the caller's stream as
// the TSWDive block: room for the header first, then each sample as it is
// made; the header is written last, when its counts are known.
class TSampleWriter {
 public:
  // Makes room for about Expected samples (a hint, capped).
  TSampleWriter(TMemoryStream& Stream, std::size_t Expected);
  void Append(const TDiveSeg& Seg) {
    if (Out.size() < Used + DiveSegSize) Grow();
    EncodeDiveSeg(Seg, Out.data() + Used);
    Used += DiveSegSize;
    ++Count;
  }
  // Room for Samples more samples, for a conversion that writes them in
  // place: they are written whole at the returned place (which the next
  // call may move) and then counted with Commit.
  std::uint8_t* Room(std::size_t Samples);
  void Commit(std::size_t Samples) {
    Used += Samples * DiveSegSize;
    Count += Samples;
  }
  // The block as written so far (moved by Append and Room).
  std::uint8_t* Block() { return Out.data(); }
  // Samples appended so far, markers included.
  std::size_t Written() const { return Count; }
  // Runs the ceiling gap filling over the appended samples.
  void FillCeilingGaps(std::int32_t SampleRate);
  // Writes the header; the stream then ends after the last sample (call it
  // last).
  void WriteHeader(const TDiveData& Header);

 private:
  void Grow();
  TMemoryStream& Out;
  std::size_t Used = 0;  // bytes written: header room and samples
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
