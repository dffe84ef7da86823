/*
 * Builds archives and reads folders for backup and import tests. MakeArchive writes an ordinary
 * deflated zip through libzip. TRawEntry, Stored, ZeroBomb and RawZip assemble a zip byte by byte,
 * so each entry's name, declared size, CRC and Unix mode can be set freely. Files and Named read
 * back what a test left in a folder.
 */
#pragma once
// Archives and folder listings for the backup and import tests (GoogleTest).
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/shell_testdir.h"

namespace backuptest {

using TEntries = std::vector<std::pair<std::string, std::string>>;
using TFolder = std::map<std::string, std::string>;

// A zip archive of the entries, deflated.
inline void MakeArchive(const std::string& path, const TEntries& entries) {
  // ASSERT macros in a void helper return from the helper only, not from the calling test.
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    // With freep 0, libzip neither copies nor frees the buffer, so each data string must outlive
    // zip_close. It does, because entries is held by the caller.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// A hand-made zip archive, so that entries can carry the names, attributes
// and sizes a hostile archive would.
struct TRawEntry {
  std::string Name;
  std::string Data;            // stored as given (Deflated: already raw deflate)
  bool Deflated = false;
  // Written into both headers as given, so it need not match what Data really unpacks to.
  std::uint32_t UnpackedSize;  // declared size
  std::uint32_t Crc;
  // Unix file type and permission bits, stored in the upper 16 bits of the central entry's
  // external attributes. The default is a regular file with mode 644.
  std::uint32_t UnixMode = 0100644;
};

inline TRawEntry Stored(const std::string& name, const std::string& data, std::uint32_t mode = 0100644) {
  // The CRC is taken over the real data, and the declared size equals its length.
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  return {name, data, false, static_cast<std::uint32_t>(data.size()), crc, mode};
}

// Size bytes of zeros as raw deflate, with their CRC.
inline TRawEntry ZeroBomb(const std::string& name, std::uint64_t size) {
  z_stream s{};
  // Window bits of -15 produce raw deflate with no zlib header or trailer, which is what zip
  // method 8 stores.
  deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::vector<char> buf(1 << 16);
  uLong crc = crc32(0, nullptr, 0);
  // Zeros are fed at most 1 MiB at a time, with the CRC updated per chunk. The last chunk flushes
  // with Z_FINISH.
  for (std::uint64_t left = size; left > 0;) {
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), n);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // Output is drained until deflate leaves room in the buffer, meaning it has taken all input
    // given, or has finished on the final chunk.
    do {
      s.next_out = reinterpret_cast<Bytef*>(buf.data());
      s.avail_out = static_cast<uInt>(buf.size());
      deflate(&s, flush);
      out.append(buf.data(), buf.size() - s.avail_out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  return {name, out, true, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(crc), 0100644};
}

inline std::string RawZip(const std::vector<TRawEntry>& entries) {
  auto le16 = [](std::string& s, unsigned v) {
    std::uint8_t b[2];
    PutLE16(b, static_cast<std::uint16_t>(v));
    s.append(reinterpret_cast<char*>(b), 2);
  };
  auto le32 = [](std::string& s, std::uint32_t v) {
    std::uint8_t b[4];
    PutLE32(b, v);
    s.append(reinterpret_cast<char*>(b), 4);
  };
  std::string out, central;
  for (const auto& e : entries) {
    // The local header's offset is kept for the central directory entry that points back to it.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const unsigned method = e.Deflated ? 8 : 0;
    le32(out, 0x04034b50); le16(out, 20); le16(out, 0); le16(out, method);
    le16(out, 0); le16(out, 0x5021);  // 2020-01-01 00:00
    le32(out, e.Crc); le32(out, static_cast<std::uint32_t>(e.Data.size())); le32(out, e.UnpackedSize);
    le16(out, static_cast<unsigned>(e.Name.size())); le16(out, 0);
    out += e.Name;
    out += e.Data;
    // The high byte 3 marks the entry as made on Unix, so readers take the mode from the external
    // attributes.
    le32(central, 0x02014b50); le16(central, (3 << 8) | 20); le16(central, 20); le16(central, 0);
    le16(central, method); le16(central, 0); le16(central, 0x5021);
    le32(central, e.Crc); le32(central, static_cast<std::uint32_t>(e.Data.size())); le32(central, e.UnpackedSize);
    le16(central, static_cast<unsigned>(e.Name.size())); le16(central, 0); le16(central, 0);
    le16(central, 0); le16(central, 0); le32(central, e.UnixMode << 16); le32(central, offset);
    central += e.Name;
  }
  // The central directory follows all local entries, and the end record gives its entry counts,
  // size and offset, with no archive comment.
  const auto cdOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  le32(out, 0x06054b50); le16(out, 0); le16(out, 0);
  le16(out, static_cast<unsigned>(entries.size())); le16(out, static_cast<unsigned>(entries.size()));
  le32(out, static_cast<std::uint32_t>(central.size())); le32(out, cdOffset); le16(out, 0);
  return out;
}

// Every regular file of a folder (not below) with its content.
inline TFolder Files(const std::string& dir) {
  TFolder m;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) m[e.path().filename().string()] = shelltest::ReadAll(e.path().string());
  return m;
}

// Names in a folder that start with prefix.
inline std::vector<std::string> Named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code form means a missing folder yields an empty list instead of throwing.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // rfind anchored at position 0 is true only when prefix starts the name.
    if (n.rfind(prefix, 0) == 0) out.push_back(n);
  }
  return out;
}

}  // namespace backuptest
