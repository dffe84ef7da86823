// The small form as the benchmarks drive it: the mask words come from a
// shortcut through the generator's state and must equal std::mt19937's
// outputs for every seed; packing must give exactly zlib's raw deflate with
// the mask and tag, and unpacking must give the large form back, for forms
// from a few bytes to the largest dive and for data that deflates very well
// or not at all (buffers sized from a guess must grow correctly).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_dives.h"
#include "core/bytes.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::array<std::uint32_t, 4> ReferenceKeys(std::size_t P) {
  std::mt19937 gen(static_cast<std::uint32_t>(P));
  std::array<std::uint32_t, 4> keys{};
  for (auto& k : keys) k = static_cast<std::uint32_t>((static_cast<std::uint64_t>(gen()) * 2147483647ull) >> 32);
  return keys;
}

TEST(SmallFormMask, KeysEqualTheStandardGeneratorForEverySeed) {
  std::vector<std::size_t> seeds = {0, 1, 2, 3, 4, 5, 16, 265, 1000, 1001, 1002, 1003,
                                    0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu, 5489};
  for (std::size_t p = 6; p < 3000; ++p) seeds.push_back(p);                        // every small size
  for (std::size_t p = 3000; p < 4000000; p += 7919) seeds.push_back(p);           // dive sizes
  for (std::uint64_t p = 1; p < (1ull << 32); p = p * 3 + 1) seeds.push_back(p);    // all bit ranges
  for (const auto p : seeds) ASSERT_EQ(MaskKeys(p), ReferenceKeys(p)) << "P " << p;
}

Bytes ZlibSmallForm(const Bytes& large) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&zs, large.size()));
  zs.next_in = const_cast<std::uint8_t*>(large.data());
  zs.avail_in = static_cast<uInt>(large.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  const std::size_t p = out.size();
  const auto keys = ReferenceKeys(p);
  for (std::size_t k = 0; k < std::min(MaskWordCount(p), p / 4); ++k)
    PutLE32(out.data() + 4 * k, LE32(out.data() + 4 * k) ^ keys[k]);
  out.resize(p + 4);
  PutLE32(out.data() + p, SmallFormTag);
  return out;
}

struct FormCase {
  const char* name;
  Bytes (*make)();
};

Bytes Internal(std::size_t size, std::uint8_t fill) {
  Bytes b(size, fill);
  PutLE32(b.data() + 256, 7);  // an internal form: not a device log
  return b;
}

Bytes Noise(std::size_t size) {
  Bytes b = Internal(size, 0);
  std::mt19937 g(7);
  for (std::size_t i = 300; i < size; ++i) b[i] = static_cast<std::uint8_t>(g());
  return b;
}

const FormCase kForms[] = {
    {"TenMinuteDive", [] { return fixtures::X1LargeForm(benchdives::DiveOf(1, 300)); }},
    {"OneHourDive", [] { return fixtures::X1LargeForm(benchdives::DiveOf(2, 1800)); }},
    {"FourHourDive", [] { return fixtures::X1LargeForm(benchdives::DiveOf(3, 7200)); }},
    {"TwoMegabytesOfZeros", [] { return Internal(2u << 20, 0); }},  // deflates about 1000:1
    {"TwoMegabytesOfNoise", [] { return Noise(2u << 20); }},        // does not deflate
    {"JustAHeader", [] { return Internal(260, 1); }},
};

class SmallFormSizes : public ::testing::TestWithParam<FormCase> {};

TEST_P(SmallFormSizes, PackIsZlibWithTheMaskAndUnpackGivesTheFormBack) {
  const Bytes large = GetParam().make();
  Bytes s = large;
  TPackOutcome o{};
  ASSERT_TRUE(LargeToSmall(s, &o));
  EXPECT_EQ(o, TPackOutcome::Packed);
  EXPECT_EQ(s, ZlibSmallForm(large));
  EXPECT_FALSE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::Unpacked);
  EXPECT_EQ(s, large);
}

INSTANTIATE_TEST_SUITE_P(Forms, SmallFormSizes, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmallFormSizes, AFormTooLargeOrCutShortIsCorrupt) {
  // Cut short: the deflate data ends before its end block.
  Bytes s = ZlibSmallForm(fixtures::X1LargeForm(benchdives::DiveOf(4, 600)));
  s.erase(s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), s.end() - 4);
  TPackOutcome o{};
  EXPECT_FALSE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::Corrupt);
  EXPECT_TRUE(s.empty());
  // Over the largest form a dive file may hold.
  Bytes big = ZlibSmallForm(Internal(MaxLargeFormSize + 1, 0));
  EXPECT_FALSE(SmallToLarge(big, &o));
  EXPECT_EQ(o, TPackOutcome::Corrupt);
}

}  // namespace
