#pragma once
// Helpers shared by the X1 and DR5 transfer tests: what a transfer posted and
// produced, the checks on its closing message and line order, stand-in files
// for stored dives, and unpacking a saved dive file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/divefile.h"
#include "devices/downloadengine.h"
#include "x1_testutil.h"

namespace transfertest {

// What one transfer posted and produced.
struct TransferLog {
  TTransferResult result;
  std::vector<x1test::Posted> posted;
  std::vector<std::string> lines;

  bool Has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
  int Index(const std::string& l) const {
    auto it = std::find(lines.begin(), lines.end(), l);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
  }
  std::vector<int> Numbers() const {
    std::vector<int> n;
    for (auto& d : result.NewDives) n.push_back(d.DiveNumber);
    return n;
  }
  // Takes what the collector has received so far.
  void TakePosted(x1test::Collector& c) {
    c.Pump();
    posted = c.got;
    lines = c.Lines();
  }
};

// The closed state arrives exactly once, on msg, as the last message of that
// message number, carrying closedLine.
inline void ExpectClosedLast(const std::vector<x1test::Posted>& posted, int msg, int closedState,
                             const std::string& closedLine) {
  int closed = 0;
  const x1test::Posted* last = nullptr;
  for (auto& p : posted) {
    if (p.msg != msg) continue;
    last = &p;
    if (p.lparam == closedState) ++closed;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(last->lparam, closedState);
  EXPECT_EQ(last->text, closedLine);
}

// Expects the lines in this order (others may lie between them).
inline void ExpectInOrder(const TransferLog& r, const std::vector<std::string>& lines) {
  int last = -1;
  for (const auto& l : lines) {
    const int at = r.Index(l);
    EXPECT_GT(at, last) << "missing or out of order: " << l;
    if (at >= 0) last = at;
  }
}

// Places empty stand-in files for stored dive numbers (only names count).
inline void Store(const std::string& folder, const std::string& serial8, const std::vector<int>& numbers) {
  for (int n : numbers) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d_01-Jan-2019.qxdive", serial8.c_str(), n);
    std::ofstream(folder + name) << "x";
  }
}

// The dive image of a saved file.
inline std::vector<std::uint8_t> Unpack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SmallToLarge(s);
  return s;
}

// One row of a table of which dives are new.
struct Scenario {
  const char* name;
  int dives;
  std::vector<int> stored;
  std::vector<int> expectNumbers;
  std::vector<std::string> expectLines;
  bool bookmarkRead;
};

}  // namespace transfertest
