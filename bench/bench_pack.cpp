// LargeToSmall / SmallToLarge against zlib's own raw deflate and inflate of
// the same bytes, on the large forms of a 10-minute, a 1-hour and a 4-hour
// dive and on 2 MB (the size of a full dive log ring). Each round times a
// batch of each of the four one after the other. The goals: packing within
// 1.05 times zlib alone, unpacking within 1.1 times zlib's inflate with a
// stream kept from one form to the next.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include "data/devicelayouts.h"
#include "data/divefile.h"
#include "bench_dives.h"
#include "bench_rounds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A raw X1 log as the device writes it: description, header, identity,
// configuration, one gas, then 18-byte samples of a slowly changing dive
// until the form holds 2 MB.
Bytes TwoMegabyteForm() {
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

// zlib alone, told the output size in advance (which unpacking is not),
// with one stream kept from call to call (reset, not rebuilt).
Bytes ZlibInflate(const Bytes& deflated, std::size_t size) {
  Bytes out(size);
  static z_stream zs = [] {
    z_stream z{};
    inflateInit2(&z, -15);
    return z;
  }();
  inflateReset(&zs);
  zs.next_in = const_cast<std::uint8_t*>(deflated.data());
  zs.avail_in = static_cast<uInt>(deflated.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  return out;
}

int Rounds = 7;

struct Form {
  std::string name;
  Bytes large;
  benchrounds::TRatio pack, unpack;
};

std::vector<Form>& Forms() {
  static std::vector<Form> forms = [] {
    std::vector<Form> f;
    f.push_back({"10-minute dive", fixtures::X1LargeForm(benchdives::DiveOf(1, 300)), {}, {}});
    f.push_back({"1-hour dive", fixtures::X1LargeForm(benchdives::DiveOf(2, 1800)), {}, {}});
    f.push_back({"4-hour dive", fixtures::X1LargeForm(benchdives::DiveOf(3, 7200)), {}, {}});
    f.push_back({"2 MB form", TwoMegabyteForm(), {}, {}});
    return f;
  }();
  return forms;
}

// Times Batch packings and unpackings of a form and zlib's of the same bytes,
// each call of one side next to one of the other so that both meet the same
// load; the copies each call consumes are made before the clock starts.
void Round(Form& f, std::size_t batch) {
  using benchrounds::TimeMs;
  Bytes small = f.large;
  LargeToSmall(small);
  const Bytes deflated = ZlibDeflate(f.large);
  double pack = 0, deflate = 0, unpack = 0, inflate = 0;
  // Each side's result is freed inside its own timing, as zlib's is.
  for (std::size_t i = 0; i < batch; ++i) {
    Bytes w = f.large;
    pack += TimeMs([&] {
      LargeToSmall(w);
      Bytes().swap(w);
    });
    deflate += TimeMs([&] { benchmark::DoNotOptimize(ZlibDeflate(f.large).data()); });
  }
  f.pack.Add(pack, deflate);
  for (std::size_t i = 0; i < batch; ++i) {
    Bytes w = small;
    unpack += TimeMs([&] {
      SmallToLarge(w);
      Bytes().swap(w);
    });
    inflate += TimeMs([&] { benchmark::DoNotOptimize(ZlibInflate(deflated, f.large.size()).data()); });
  }
  f.unpack.Add(unpack, inflate);
}

void BM_PackAndUnpackAgainstZlib(benchmark::State& state) {
  for (auto _ : state) {
    for (int r = 0; r < Rounds; ++r)
      for (auto& f : Forms()) Round(f, std::max<std::size_t>(4, (16u << 20) / f.large.size()));
  }
}
BENCHMARK(BM_PackAndUnpackAgainstZlib)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    for (const auto& f : Forms()) {
      const std::string what = f.name + " (" + std::to_string(f.large.size()) + " bytes)";
      f.pack.Print("Pack " + what, "LargeToSmall", "zlib raw deflate", 1.05);
      f.unpack.Print("Unpack " + what, "SmallToLarge", "zlib raw inflate", 1.1);
    }
  });
}
