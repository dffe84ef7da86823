#pragma once
// Shared helpers of the loader tests: load a large or small form from
// memory, with the byte block checked against the typed dive.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/divedata.h"
#include "data/divefile.h"
#include "data/fixture_builder.h"
#include "data/loader.h"

namespace loadertest {

using fixtures::Bytes;

struct Loaded {
  bool Result = false;
  TMemoryStream Stream;
  std::int32_t SampleRate = 12345;  // a value the loader must overwrite or keep
  float DepthPerAtm = -7.0f;
  bool IsDeviceLog = false;
  bool IsTDCLog = false;
  // The converted dive in typed form: the header handed over by the loader
  // (with its cell and circuit-change blocks) and the samples of the block.
  TSWDive Dive;

  const TDiveData& H() const { return Dive.Header; }
  const TDiveSeg& S(std::size_t i) const { return Dive.Samples.at(i); }
};

// Names that classify the content: a device log under X1Name is an X1/DR5
// log, under Vaz3Name a VAZ-3 log (its first 8 characters give the serial
// 1805-2345).
inline const std::string X1Name = "/data/00012345_005_01-Jan-2000.qxdive";
inline const std::string Vaz3Name = "/data/18052345_007_13-Sep-2020.qxdive";

inline Loaded LoadBytes(const Bytes& Content, const std::string& Name) {
  Loaded l;
  l.Result = LoadToSWDiveFormatFromBytes(Content, l.Stream, Name, l.SampleRate, l.DepthPerAtm,
                                         l.IsDeviceLog, l.IsTDCLog, &l.Dive.Header);
  if (l.Result && l.Stream.size() >= DiveDataSize) {
    // Every sample the block holds (a header counting 0 still has both
    // markers after it).
    const std::size_t n = (l.Stream.size() - DiveDataSize) / DiveSegSize;
    l.Dive.Samples.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      DecodeDiveSeg(std::span<const std::uint8_t>(l.Stream).subspan(DiveSegOffset(i), DiveSegSize),
                    l.Dive.Samples[i]);
  }
  return l;
}

// Loads and checks what holds for every converted dive: the block is the
// encoded typed dive, exactly 385 + 92 x samples bytes, with both markers.
inline Loaded LoadConverted(const Bytes& Content, const std::string& Name) {
  Loaded l = LoadBytes(Content, Name);
  EXPECT_TRUE(l.Result);
  EXPECT_TRUE(l.IsDeviceLog);
  if (!l.Result || l.Stream.empty()) return l;
  EXPECT_EQ(l.Stream, l.Dive.Encode());
  const std::size_t n = l.Dive.Samples.size();
  EXPECT_EQ(l.Stream.size(), SWDiveSize(n));
  EXPECT_GE(n, 2u);
  if (l.H().SampleCount != 0) {
    EXPECT_EQ(static_cast<std::size_t>(l.H().SampleCount), n);
  }
  if (n >= 2) {
    EXPECT_EQ(l.Dive.Samples.front(), DiveSegStartEndMarker);
    EXPECT_EQ(l.Dive.Samples.back(), DiveSegStartEndMarker);
  }
  float maxDepth = 0;
  for (const auto& s : l.Dive.Samples) maxDepth = std::max(maxDepth, s.Depth);
  EXPECT_EQ(l.H().MaxDepth, maxDepth);
  if (l.H().PO2CellArray) {
    EXPECT_EQ(l.H().PO2CellArray->size(), n);
  }
  return l;
}

}  // namespace loadertest
