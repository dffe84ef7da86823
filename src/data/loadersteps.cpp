#include "data/loadersteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "data/devicelayouts.h"

namespace LoaderSteps {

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
  // The room for the expected samples is made once (no growth per sample).
  // A stream kept from an earlier dive mostly has it already: its old bytes
  // are not wiped first, as every byte up to the last sample is written
  // (each sample whole, the header last) and what lies beyond is cut off
  // before anyone reads the stream.
  const std::size_t room = SWDiveSize(std::min(Expected, MaxReservedSamples));
  if (Out.size() < room) Out.resize(room);
  Used = DiveDataSize;
}

void TSampleWriter::Grow() { Out.resize(std::max(Used + DiveSegSize, 2 * Out.size())); }

void TSampleWriter::FillCeilingGaps(std::int32_t SampleRate) {
  Out.resize(Used);
  LoaderSteps::FillCeilingGaps(Out, SampleRate);
}

void TSampleWriter::WriteHeader(const TDiveData& Header) {
  Out.resize(Used);
  EncodeDiveData(Header, Out.data());
}

float DepthPerAtmFor(std::int32_t DepthUnits, std::uint8_t WaterType) {
  const long double perAtm = DepthUnits == 1 ? 33.914L : 10.337L;
  return static_cast<float>(perAtm / static_cast<long double>(WaterDensityAt(WaterType)));
}

float SurfaceAtaFor(float SurfacePressureMbar) {
  return static_cast<float>(static_cast<double>(SurfacePressureMbar) / 1013.25);
}

}  // namespace LoaderSteps
