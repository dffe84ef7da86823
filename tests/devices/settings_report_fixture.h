#pragma once
// Small settings images written field by field, the way the devices lay them
// out: X1 images little-endian, DR5 images big-endian with the identifier
// already turned little-endian (as the DR5 copy stores it).
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "data/settingspages.h"

class SettingsFixture {
 public:
  // An X1 image: the 528 bytes of a page (zero unless set) followed by the
  // 0xFF tail of the 740-byte image, with the given layout identifier.
  static SettingsFixture X1(std::uint32_t id) {
    SettingsFixture f(X1UserSettingsSize, false);
    std::fill(f.Bytes.begin(), f.Bytes.begin() + X1SettingsPageSize, 0);
    f.U32LE(SettingsIdOffset, id);
    return f;
  }
  // A DR5 image of 424 bytes, zero unless set, with the DR5 identifier.
  static SettingsFixture DR5() {
    SettingsFixture f(DR5UserSettingsSize, true);
    std::fill(f.Bytes.begin(), f.Bytes.end(), 0);
    f.U32LE(SettingsIdOffset, DR5Settings_ID);
    return f;
  }

  SettingsFixture& U8(std::size_t at, int v) {
    Bytes.at(at) = static_cast<std::uint8_t>(v);
    return *this;
  }
  // A Word in the image's own byte order.
  SettingsFixture& Word(std::size_t at, std::uint16_t v) {
    if (BigEndian) {
      U8(at, v >> 8);
      U8(at + 1, v & 0xFF);
    } else {
      U8(at, v & 0xFF);
      U8(at + 1, v >> 8);
    }
    return *this;
  }
  // A LongWord in the image's own byte order.
  SettingsFixture& Long(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      const int shift = BigEndian ? 8 * (3 - i) : 8 * i;
      U8(at + static_cast<std::size_t>(i), static_cast<int>((v >> shift) & 0xFF));
    }
    return *this;
  }
  SettingsFixture& U32LE(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(at + static_cast<std::size_t>(i), (v >> (8 * i)) & 0xFF);
    return *this;
  }
  // One enabled gas entry: setpoint, nitrogen, helium, switch-depth code.
  SettingsFixture& Gas(std::size_t tableAt, int entry, int sp, int n2, int he, int mod) {
    const std::size_t at = tableAt + static_cast<std::size_t>(entry) * TGasStructSize;
    U8(at, sp).U8(at + 1, n2).U8(at + 2, he).U8(at + 3, mod).U8(at + 4, 1);
    return *this;
  }
  SettingsFixture& Block(std::size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) U8(at++, b);
    return *this;
  }

  std::span<const std::uint8_t> Span() const { return Bytes; }

  std::vector<std::uint8_t> Bytes;
  bool BigEndian;

 private:
  SettingsFixture(std::size_t n, bool bigEndian) : Bytes(n, 0xFF), BigEndian(bigEndian) {}
};

// Joins report lines, each ended by a carriage return as the report ends them.
inline std::string ReportLines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r";
  return s;
}
