// LargeToSmall / SmallToLarge on a 2 MB large form (the size of a full dive
// log ring) against zlib's own raw deflate and inflate of the same bytes.
// The goal: packing and unpacking within 1.2x of zlib alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "data/devicelayouts.h"
#include "data/divefile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A raw X1 log as the device writes it: description, header, identity,
// configuration, one gas, then 18-byte samples of a slowly changing dive
// until the form holds 2 MB.
const Bytes& LargeForm() {
  static const Bytes form = [] {
    Bytes b(256, 0);
    TDiveHeaderStruct h;
    h.SampleVersion = 2;
    h.SurfacePressure = 1013;
    h.LogFlags = 1;
    h.LogInterval = 3;
    const std::size_t samples = (2u * 1024 * 1024 - 256 - 72 - 16 - 36 - 6) / 18;
    h.SampleCount = static_cast<std::uint32_t>(samples);
    const auto hb = EncodeDiveHeader(h);
    b.insert(b.end(), hb.begin(), hb.end());
    const char id[16] = "12345-1.23";
    b.insert(b.end(), id, id + 16);
    Bytes cfg(36, 0);
    cfg[0] = 36, cfg[2] = 3, cfg[3] = 1, cfg[5] = 0x21;
    b.insert(b.end(), cfg.begin(), cfg.end());
    const Bytes gas = {0, 79, 0, 0, 1, 0};
    b.insert(b.end(), gas.begin(), gas.end());
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < samples; ++i) {
      noise = noise * 1664525u + 1013904223u;
      TLogDiveDataStructV1 s;
      s.Depth = static_cast<std::uint16_t>(2500 + 2000 * std::sin(i / 900.0) + (noise >> 29));
      s.Temperature = static_cast<std::int16_t>(180 - s.Depth / 100);
      s.StopDepth = s.Depth > 3000 ? 300 : 0;
      s.TTSNDL = static_cast<std::uint16_t>(((i / 30) % 99) * 4);
      s.GasSlot4 = 0;
      s.Status = static_cast<std::uint16_t>(noise >> 28);
      std::uint8_t raw[18];
      EncodeLogSample(s, false, raw);
      b.insert(b.end(), raw, raw + 18);
    }
    return b;
  }();
  return form;
}

const Bytes& SmallForm() {
  static const Bytes small = [] {
    Bytes s = LargeForm();
    LargeToSmall(s);
    return s;
  }();
  return small;
}

Bytes ZlibDeflate(const Bytes& in) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<std::uint8_t*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

void BM_LargeToSmall(benchmark::State& state) {
  const Bytes& large = LargeForm();
  for (auto _ : state) {
    state.PauseTiming();
    Bytes s = large;
    state.ResumeTiming();
    LargeToSmall(s);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.size()));
}

void BM_ZlibRawDeflate(benchmark::State& state) {
  const Bytes& large = LargeForm();
  for (auto _ : state) {
    Bytes out = ZlibDeflate(large);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.size()));
}

void BM_SmallToLarge(benchmark::State& state) {
  const Bytes& small = SmallForm();
  for (auto _ : state) {
    state.PauseTiming();
    Bytes s = small;
    state.ResumeTiming();
    SmallToLarge(s);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeForm().size()));
}

// zlib alone, told the output size in advance (which unpacking is not).
void BM_ZlibRawInflate(benchmark::State& state) {
  const Bytes deflated = ZlibDeflate(LargeForm());
  const std::size_t size = LargeForm().size();
  for (auto _ : state) {
    Bytes out(size);
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = const_cast<std::uint8_t*>(deflated.data());
    zs.avail_in = static_cast<uInt>(deflated.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_LargeToSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibRawDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallToLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibRawInflate)->Unit(benchmark::kMillisecond);

}  // namespace
