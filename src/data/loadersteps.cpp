#include "data/loadersteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "data/devicelayouts.h"

namespace LoaderSteps {

bool TCircuitChanges::Add(std::int32_t Kind, std::int32_t Position) {
  if (Count == 0 && Kind == 0) return false;
  if (Count > 0 && Changes.Entries[Count - 1].Kind == Kind) return false;
  if (Count >= BailSwapCapacity - 1) return false;
  Changes.Entries[Count] = {Kind, Position};
  Changes.Entries[Count + 1].Kind = BailSwapEndKind;
  ++Count;
  return true;
}

void FillCeilingGaps(std::span<std::uint8_t> Block, std::int32_t SampleRate) {
  if (Block.size() < DiveDataSize) return;
  const std::int64_t count = static_cast<std::int64_t>((Block.size() - DiveDataSize) / DiveSegSize);
  if (count < 4 || SampleRate <= 0) return;
  // A sample without a ceiling is filled when the next stop (up to the
  // sample before the last) lies at most two minutes ahead.
  TCeilingGaps gaps(SampleRate);
  for (std::int64_t i = 1; i <= count - 3; ++i)
    gaps.Next(Block.data(), i,
              LEF32(Block.data() + DiveSegOffset(static_cast<std::size_t>(i)) + DiveSegOfs::Ceiling));
}

TCeilingGaps::TCeilingGaps(std::int32_t SampleRate)
    // Samples in two minutes, halves to even (the default rounding mode).
    : W(static_cast<std::int64_t>(std::nearbyint(120.0 / (SampleRate * 0.25)))) {}

void TCeilingGaps::Fill(std::uint8_t* Block, std::int64_t From, std::int64_t I) {
  auto seg = [&](std::int64_t i) { return Block + DiveSegOffset(static_cast<std::size_t>(i)); };
  for (std::int64_t k = From; k < I; ++k) {
    std::memcpy(seg(k) + DiveSegOfs::Ceiling, seg(I) + DiveSegOfs::Ceiling, 4);
    std::memcpy(seg(k) + DiveSegOfs::TTS, seg(I) + DiveSegOfs::TTS, 4);
    std::memcpy(seg(k) + DiveSegOfs::StopTime, seg(I) + DiveSegOfs::StopTime, 4);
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

std::uint8_t* TSampleWriter::Room(std::size_t Samples) {
  if (Out.size() < Used + Samples * DiveSegSize) Out.resize(Used + Samples * DiveSegSize);
  return Out.data() + Used;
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
