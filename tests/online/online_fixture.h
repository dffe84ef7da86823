#pragma once
// Shared pieces of the online tests: the scrambling tables the database
// stand-in is told, and dive files built from the X1 fixture layouts.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/fixture_builder.h"
#include "online/wdbdata.h"
#include "peers/online_peer.h"

namespace online_test {

// Tables with every offset and a mix of real swaps, as the test's server
// would hold them.
inline const std::vector<int> kKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
inline const std::vector<std::pair<int, int>> kSwaps = {
    {0, 15}, {1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {6, 9}, {7, 8},
    {0, 1},  {2, 3},  {4, 5},  {6, 7},  {8, 9},  {10, 11}, {12, 13}, {14, 15}};

inline TWDBScramble Tables() {
  TWDBScramble t;
  for (std::size_t i = 0; i < 10; ++i) t.Key[i] = static_cast<std::uint8_t>(kKey[i]);
  for (std::size_t i = 0; i < 16; ++i)
    t.Swaps[i] = {static_cast<std::uint8_t>(kSwaps[i].first),
                  static_cast<std::uint8_t>(kSwaps[i].second)};
  return t;
}

// The same tables as the settings value.
inline std::string TablesSetting() {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  auto put = [&](int v) {
    s += hex[v >> 4];
    s += hex[v & 15];
  };
  for (int v : kKey) put(v);
  for (const auto& [a, b] : kSwaps) {
    put(a);
    put(b);
  }
  return s;
}

// 2021-03-05 09:00:00 on the device clock (seconds since 2000-01-01).
constexpr std::uint32_t kStart = 668250000u;

// Samples of every fixture dive: depths in centimetres, 21.5 degrees.
inline const std::vector<std::uint16_t> kDepthsCm = {150, 1230, 2045, 980};

// Key of the dive number N of the fixture serial.
inline std::string Key(int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "12345678_%03d", number);
  return buf;
}

// Writes a small-form X1 dive file "<key>_05-Mar-2021.qxdive" into Folder.
inline void WriteDive(const std::string& Folder, int number) {
  fixtures::X1Dive d;
  d.Header.StartTime = kStart;
  d.Header.EndTime = kStart + 1800;
  d.Header.DurationSeconds = 1800;
  d.Header.DiveIndex = static_cast<std::uint16_t>(number - 1);
  d.Identity = "12345-1.23";
  d.Gases = {fixtures::Gas(79, 0, 0, 0)};
  for (std::uint16_t cm : kDepthsCm) d.Samples.push_back(fixtures::Sample(cm, 215, 0));
  fixtures::WriteFile(Folder + Key(number) + "_05-Mar-2021.qxdive",
                      fixtures::PackSmall(fixtures::X1LargeForm(d)));
}

}  // namespace online_test
