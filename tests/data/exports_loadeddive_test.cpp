// Loading a dive for an export: the samples come out of the loader's block
// exactly as the one-sample decoder reads them, whether the block is copied
// in one piece or read field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/export/loadeddive.h"
#include "data/exports_dives.h"
#include "data/loader.h"

using namespace exporttest;

namespace {

// Every field set, with the awkward values: a NaN, negative counts, a
// circuit byte outside the three kinds, high bits in the flag words.
std::vector<TDiveSeg> OddSamples() {
  std::vector<TDiveSeg> v;
  for (int i = 0; i < 5; ++i) {
    TDiveSeg s;
    s.Depth = 1.5f + static_cast<float>(i);
    s.FO2 = 0.209f;
    s.FN2 = i == 1 ? std::numeric_limits<float>::quiet_NaN() : 0.791f;
    s.FHe = -0.0f;
    s.SetPoint = -1.0f;
    s.InspFO2 = 0.25f;
    s.InspFN2 = 1e-30f;
    s.InspFHe = 3e38f;
    s.PO2 = 1.3f;
    s.PN2 = 2.5f;
    s.PHe = 0.0f;
    s.Ceiling = 3.0f;
    s.Temperature = -10.0f * static_cast<float>(i);
    s.TTS = -7 * i;
    s.NDL = 0x7FFFFFFF;
    s.StopTime = -1;
    s.Circuit = static_cast<TCircuit>(i == 2 ? 7 : i % 3);
    s.RawStatus = 0xBEEF0000u + static_cast<std::uint32_t>(i);
    s.Reserved1 = 0x80000000u;
    s.SampleFlags = 0xF8;
    s.Reserved2 = 3;
    s.Reserved3 = 4;
    s.Reserved4 = 0xFFFFFFFFu;
    v.push_back(s);
  }
  return v;
}

// Samples compared by their stored bytes (a NaN is not equal to itself).
std::vector<std::array<std::uint8_t, DiveSegSize>> Stored(const std::vector<TDiveSeg>& Samples) {
  std::vector<std::array<std::uint8_t, DiveSegSize>> out;
  for (const TDiveSeg& s : Samples) out.push_back(EncodeDiveSeg(s));
  return out;
}

}  // namespace

TEST(ExportLoadedDive, ManySamplesDecodeAsOneAtATime) {
  const std::vector<TDiveSeg> samples = OddSamples();
  std::vector<std::uint8_t> block;
  for (const TDiveSeg& s : samples) {
    const auto b = EncodeDiveSeg(s);
    block.insert(block.end(), b.begin(), b.end());
  }
  std::vector<TDiveSeg> one(samples.size()), many(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    ASSERT_TRUE(DecodeDiveSeg(std::span(block).subspan(i * DiveSegSize, DiveSegSize), one[i]));
  DecodeDiveSegs(block, many);
  EXPECT_EQ(Stored(many), Stored(one));
  EXPECT_EQ(Stored(many), Stored(samples));
  EXPECT_EQ(many[2].Circuit, static_cast<TCircuit>(7));  // kept as stored
  EXPECT_TRUE(std::isnan(many[1].FN2));
}

TEST(ExportLoadedDive, ARealDiveLoadsAsTheLoaderStoredIt) {
  TempDir data;
  for (const fixtures::X1Dive& dive : {MetricDive(), ImperialCellDive()}) {
    const std::string path = WriteDive(data.Path(), "00732215_042_04-Mar-2021", dive);
    TLoadedDive loaded;
    ASSERT_TRUE(LoadDiveForExport(path, loaded));
    TMemoryStream stream;
    std::int32_t rate = 0;
    float perAtm = 0;
    bool device = false, tdc = false;
    ASSERT_TRUE(LoadToSWDiveFormat(stream, path, rate, perAtm, device, tdc));
    TSWDive decoded;
    ASSERT_TRUE(TSWDive::Decode(stream, decoded));
    EXPECT_EQ(Stored(loaded.Dive.Samples), Stored(decoded.Samples));
    EXPECT_EQ(loaded.Dive.Header.SampleCount, static_cast<std::int32_t>(decoded.Samples.size()));
    EXPECT_EQ(loaded.SampleRate, rate);
  }
}
