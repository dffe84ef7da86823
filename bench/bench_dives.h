#pragma once
// The dives the benchmarks work on, made by the test fixture builder.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/fixture_builder.h"

namespace benchdives {

constexpr int SamplesPerDive = 1800;  // one hour at 2 seconds

// A closed-circuit dive of Samples 2-second samples: descent, bottom, a
// decompression ascent with stops, a bail-out and back, cells reporting
// throughout (the shape of a one-hour dive stretched over its length).
inline fixtures::X1Dive DiveOf(int Index, int Samples) {
  using namespace fixtures;
  X1Dive d;
  d.Identity = "12345-1.23";
  d.Header.DiveIndex = static_cast<std::uint16_t>(Index);
  d.Header.LogFlags = 2 | LogFlagsCells;
  d.Header.LogInterval = 3;  // 2 s
  d.Header.StartTime = 600000000u + 86400u * static_cast<std::uint32_t>(Index);
  d.Header.DurationSeconds = static_cast<std::uint32_t>(2 * Samples);
  d.Config.WaterType = 3;
  d.Config.Model = 4;
  d.Config.Length = 42;
  d.Config.GFLow = 30;
  d.Config.GFHigh = 80;
  d.Gases = {Gas(44, 35, 3, 10), Gas(50, 0, 4, 20), Gas(0, 0, 1, 1)};
  // Sensor noise as a device logs it: depth, temperature and cells wander a
  // little from sample to sample (a fixed generator per dive).
  std::uint32_t rnd = 12345u + static_cast<std::uint32_t>(Index);
  auto noise = [&](int range) {
    rnd = rnd * 1103515245u + 12345u;
    return static_cast<int>((rnd >> 16) % static_cast<std::uint32_t>(2 * range + 1)) - range;
  };
  int temp = 180;
  for (int n = 0; n < Samples; ++n) {
    const int i = static_cast<int>(static_cast<long long>(n) * SamplesPerDive / Samples);
    int depth = i < 150 ? i * 30 : i < 1000 ? 4500 - (i % 50) * 4 : 4500 - (i - 1000) * 6;
    depth = std::max(0, depth + noise(6));
    if (i % 20 == 0) temp = std::clamp(temp + noise(2), 60, 250);
    const bool deco = i >= 1000 && i < 1750;
    const std::uint16_t stop =
        deco && (i % 90) > 10 ? static_cast<std::uint16_t>(300 * (1 + (1750 - i) / 250)) : 0;
    const std::uint8_t slot = (i >= 1200 && i < 1260) ? 20 : 10;
    auto s = Sample(static_cast<std::uint16_t>(depth), static_cast<std::int16_t>(temp), slot, stop,
                    static_cast<std::uint16_t>(deco ? 40 - (i - 1000) / 20 : 99 - i / 20),
                    slot == 20 ? 0 : (i < 1400 ? 130 : 140), deco ? static_cast<std::uint8_t>(3 - (i % 90) / 30) : 0);
    s.Cells = {0x70, {static_cast<std::uint8_t>(128 + noise(3)), static_cast<std::uint8_t>(130 + noise(3)),
                      static_cast<std::uint8_t>(131 + noise(3))}};
    d.Samples.push_back(s);
  }
  return d;
}

// A one-hour dive at 2 seconds.
inline fixtures::X1Dive HourDive(int Index) { return DiveOf(Index, SamplesPerDive); }

constexpr int DiveCount = 1000;

// DiveCount one-hour dives as packed dive files in a temporary folder,
// made once per benchmark program.
struct DiveFolder {
  std::string Dir;
  std::vector<std::string> Files;
  DiveFolder() {
    char tmpl[] = "/tmp/qv_bench_dives_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    Dir = tmpl;
    for (int i = 0; i < DiveCount; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/00012345_%03d_01-Jan-2019.qxdive", i + 1);
      Files.push_back(Dir + name);
      fixtures::WriteFile(Files.back(), fixtures::PackSmall(fixtures::X1LargeForm(HourDive(i))));
    }
  }
  ~DiveFolder() { std::filesystem::remove_all(Dir); }
};

inline DiveFolder& Folder() {
  static DiveFolder folder;
  return folder;
}

}  // namespace benchdives
