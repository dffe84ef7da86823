#include "data/loadersteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "data/devicelayouts.h"

namespace LoaderSteps {

void DepthAndTemperature(TDiveSeg& Seg, std::uint16_t DepthCm, std::int16_t TempTenths,
                         std::int32_t DepthUnits, float& MaxDepth) {
  if (DepthUnits == 1)
    Seg.Depth = static_cast<float>(static_cast<long double>(DepthCm) * 0.032809L);
  else
    Seg.Depth = static_cast<float>(DepthCm) / 100.0f;
  if (Seg.Depth >= MaxDepth) MaxDepth = Seg.Depth;
  Seg.Temperature = static_cast<float>(TempTenths);
}

void GasFractions(TDiveSeg& Seg, const TGasEntry& Entry) {
  const auto n2 = static_cast<std::int8_t>(Entry[1]);
  const auto he = static_cast<std::int8_t>(Entry[2]);
  const auto o2 = static_cast<std::uint8_t>(100 - n2 - he);
  Seg.FN2 = static_cast<float>(n2) / 100.0f;
  Seg.FHe = static_cast<float>(he) / 100.0f;
  Seg.FO2 = static_cast<float>(o2) / 100.0f;
}

void InspiredGas(TDiveSeg& Seg, std::uint8_t SetPointByte, bool CellsUsable, float DepthPerAtm,
                 float SurfaceAta) {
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

float CeilingFromStopDepth(std::uint16_t StopCm, std::int32_t DepthUnits) {
  if (DepthUnits == 1)
    return static_cast<float>(
        std::trunc((static_cast<long double>(StopCm) + 5.0L) * 0.032809L));
  return static_cast<float>(StopCm / 100);
}

void TCircuitChanges::Add(std::int32_t Kind, std::int32_t Position) {
  if (Count == 0 && Kind == 0) return;
  if (Count > 0 && Changes.Entries[Count - 1].Kind == Kind) return;
  if (Count >= BailSwapCapacity - 1) return;
  Changes.Entries[Count] = {Kind, Position};
  Changes.Entries[Count + 1].Kind = BailSwapEndKind;
  ++Count;
}

namespace {

float GetF32(const std::uint8_t* p) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(p[i]) << (8 * i);
  return std::bit_cast<float>(u);
}

}  // namespace

void FillCeilingGaps(std::span<std::uint8_t> Block, std::int32_t SampleRate) {
  if (Block.size() < DiveDataSize) return;
  const std::int64_t count = static_cast<std::int64_t>((Block.size() - DiveDataSize) / DiveSegSize);
  if (count < 4 || SampleRate <= 0) return;
  auto seg = [&](std::int64_t i) { return Block.data() + DiveSegOffset(static_cast<std::size_t>(i)); };
  // Samples in two minutes, halves to even (the default rounding mode).
  const std::int64_t w = static_cast<std::int64_t>(std::nearbyint(120.0 / (SampleRate * 0.25)));
  const std::int64_t last = count - 3;
  // A sample without a ceiling is filled when the next stop (up to the
  // sample before the last) lies at most w samples ahead. Walking forward,
  // each run of zero samples after the first stop is settled when the stop
  // that ends it is met: its last w samples take that stop's values. (The
  // filled samples lie before that stop, where no later sample looks.)
  // Ceilings come from unsigned stop depths, so they are never negative.
  bool decoStarted = false;
  std::int64_t runStart = -1;  // first sample of the current zero run
  for (std::int64_t i = 1; i <= last; ++i) {
    const float c = GetF32(seg(i) + DiveSegOfs::Ceiling);
    if (!decoStarted) {
      if (c > 0) decoStarted = true;
      continue;
    }
    if (c == 0) {
      if (runStart < 0) runStart = i;
      continue;
    }
    if (runStart >= 0) {
      for (std::int64_t k = std::max(runStart, i - w); k < i; ++k) {
        std::memcpy(seg(k) + DiveSegOfs::Ceiling, seg(i) + DiveSegOfs::Ceiling, 4);
        std::memcpy(seg(k) + DiveSegOfs::TTS, seg(i) + DiveSegOfs::TTS, 4);
        std::memcpy(seg(k) + DiveSegOfs::StopTime, seg(i) + DiveSegOfs::StopTime, 4);
      }
    }
    runStart = -1;
  }
}

TSampleWriter::TSampleWriter(TMemoryStream& Stream, std::size_t Expected) : Out(Stream) {
  Out.clear();
  Out.reserve(SWDiveSize(std::min(Expected, MaxReservedSamples)));
  Out.resize(DiveDataSize);
}

void TSampleWriter::Append(const TDiveSeg& Seg) {
  const std::size_t at = Out.size();
  Out.resize(at + DiveSegSize);
  EncodeDiveSeg(Seg, Out.data() + at);
  ++Count;
}

void TSampleWriter::FillCeilingGaps(std::int32_t SampleRate) {
  LoaderSteps::FillCeilingGaps(Out, SampleRate);
}

void TSampleWriter::WriteHeader(const TDiveData& Header) { EncodeDiveData(Header, Out.data()); }

float DepthPerAtmFor(std::int32_t DepthUnits, std::uint8_t WaterType) {
  const long double perAtm = DepthUnits == 1 ? 33.914L : 10.337L;
  return static_cast<float>(perAtm / static_cast<long double>(WaterDensityAt(WaterType)));
}

float SurfaceAtaFor(float SurfacePressureMbar) {
  return static_cast<float>(static_cast<double>(SurfacePressureMbar) / 1013.25);
}

}  // namespace LoaderSteps
