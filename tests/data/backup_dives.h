#pragma once
// Dive files that open, for the backup and import tests: an import skips an
// entry named like a dive that holds none, so archives carry real ones.
#include <cstdint>
#include <string>

#include "data/fixture_builder.h"

namespace backuptest {

// A dive file in the small form; Seed makes the contents differ.
inline std::string DiveBytes(int Seed, int Samples = 20) {
  fixtures::X1Dive d;
  for (int i = 0; i < Samples; ++i)
    d.Samples.push_back(fixtures::Sample(static_cast<std::uint16_t>(100 + Seed * 7 + i), 210));
  const auto bytes = fixtures::PackSmall(fixtures::X1LargeForm(d));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace backuptest
