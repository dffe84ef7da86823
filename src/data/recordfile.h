#pragma once
// Headerless files of fixed-size records (the bookmark store, the tank
// list, the tank choices): whole records in file order, whatever their
// layout; the record codecs are the callers'.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/folders.h"

// Every whole record of FileName decoded by Decode(span of N bytes), in
// file order. A missing file holds none; a trailing part shorter than a
// record (a write cut short elsewhere) is left out. A file that exists but
// cannot be read throws std::runtime_error.
template <std::size_t N, typename T, typename Decode>
std::vector<T> ReadRecordFile(const std::string& FileName, Decode decode) {
  std::vector<T> out;
  std::string data;
  bool notFound = false;
  std::string err;
  if (!ReadFileBytes(FileName, data, &notFound, &err)) {
    if (notFound) return out;
    throw std::runtime_error("Cannot read " + FileName + ": " + err);
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t off = 0; off + N <= data.size(); off += N)
    out.push_back(decode(std::span<const std::uint8_t, N>(p + off, N)));
  return out;
}

// The records encoded one after the other (Encode returns a byte array).
template <typename T, typename Encode>
std::string EncodeRecords(const std::vector<T>& List, Encode encode) {
  std::string data;
  for (const T& r : List) {
    const auto rec = encode(r);
    data.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  return data;
}
