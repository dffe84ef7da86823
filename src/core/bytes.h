#pragma once
// 16- and 32-bit fields at explicit offsets of a byte block, in little-endian
// (LE) or big-endian (BE) order. Layouts read and write their fields through
// these instead of casting blocks to structs.
#include <bit>
#include <cstdint>
#include <cstring>

// On a little-endian host a field is a plain unaligned load or store (one
// instruction, which also keeps the callers small enough to inline); on any
// other host it is put together byte by byte.
inline std::uint16_t LE16(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LE32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint16_t BE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

inline std::uint32_t BE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
    return;
  }
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Signed, 64-bit and IEEE 754 fields on top of the above.
inline std::int16_t LEI16(const std::uint8_t* p) { return static_cast<std::int16_t>(LE16(p)); }
inline std::int32_t LEI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LE32(p)); }
inline std::uint64_t LE64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LE32(p)) | (static_cast<std::uint64_t>(LE32(p + 4)) << 32);
}
inline float LEF32(const std::uint8_t* p) { return std::bit_cast<float>(LE32(p)); }
inline double LEF64(const std::uint8_t* p) { return std::bit_cast<double>(LE64(p)); }

inline void PutLEI16(std::uint8_t* p, std::int16_t v) { PutLE16(p, static_cast<std::uint16_t>(v)); }
inline void PutLEI32(std::uint8_t* p, std::int32_t v) { PutLE32(p, static_cast<std::uint32_t>(v)); }
inline void PutLE64(std::uint8_t* p, std::uint64_t v) {
  PutLE32(p, static_cast<std::uint32_t>(v));
  PutLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void PutLEF32(std::uint8_t* p, float v) { PutLE32(p, std::bit_cast<std::uint32_t>(v)); }
inline void PutLEF64(std::uint8_t* p, double v) { PutLE64(p, std::bit_cast<std::uint64_t>(v)); }
