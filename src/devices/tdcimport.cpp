/*
 * Builds the queries sent to the cloud log service and writes the files from its binary reply into
 * the dive data folder. TDCTokenQuery asks, per serial, for dives from the number TDC_NextDiveFile
 * finds next in the folder. TDCImportReply then walks the reply's sections and keeps only those
 * for serials that were asked for. Each dive record, with any description already on disk, and
 * each configuration block is packed and written atomically. A malformed length stops the import
 * with Complete false, and the lines collected in the result tell the diver what was done.
 */
#include "devices/tdcimport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/bytes.h"
#include "data/divefile.h"
#include "core/folders.h"
#include "devices/tdcaccess.h"

namespace {

// A CFG block is saved only when it starts with this marker followed by the value 4.
constexpr std::uint32_t ConfigMarker = 0xCC1111CCu;
// A section starts with a 3-byte kind, a 9-byte serial and, at byte 12, the 4-byte length L. LOG
// sections need the full 20-byte head before their index, while CFG blocks begin at byte 16.
constexpr std::size_t HeadSize = 20;
// Each index entry holds three 32-bit values: dive number, record offset and record size.
constexpr std::size_t IndexEntrySize = 12;
// A dive file holds these 256 description bytes followed by the record.
constexpr std::size_t DescSize = 256;
// The next-dive search stops after this many missing numbers in a row.
constexpr int NextDiveGiveUp = 20;

std::uint32_t U32(const std::string& b, std::uint64_t at) {
  // Reads a little-endian value; the caller must ensure that at+4 does not exceed the size.
  return LE32(reinterpret_cast<const std::uint8_t*>(b.data() + at));
}

std::string Number3(std::uint32_t n) {
  char buf[16];
  // Pads to at least three digits: 7 gives "007" and 1234 stays "1234".
  std::snprintf(buf, sizeof buf, "%03u", n);
  return buf;
}

// Writes bytes through a temporary file renamed into place. A file in place
// whose folder could not be flushed after it is saved all the same; Lines
// then say (after the line of the file) that it may not survive a power
// cut, and the import goes on.
bool SaveFile(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string& what,
              std::vector<std::string>& Lines) {
  TNotDurable notDurable;
  if (!WriteFileAtomic(path, std::string(bytes.begin(), bytes.end()), -1, nullptr, &notDurable)) return false;
  if (notDurable)
    Lines.push_back("Error: The " + what + " " + NotDurableWords(notDurable.Errno) + ". The data folder is " +
                    notDurable.Folder + ".");
  return true;
}

// The description of an existing dive file, so that fetching a dive again
// does not lose what the diver wrote about it (zeros when there is none).
std::array<std::uint8_t, DescSize> ExistingDescription(const std::string& path) {
  std::array<std::uint8_t, DescSize> desc{};
  std::error_code ec;
  // A missing file yields an all-zero description.
  if (!std::filesystem::is_regular_file(path, ec)) return desc;
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return desc;  // unreadable: the new file starts without a description
  TMemoryStream s(bytes.begin(), bytes.end());
  TPackOutcome outcome = TPackOutcome::Failed;
  if (SmallToLarge(s, &outcome)) return desc;  // import form: its text is not readable here
  // Copies only when the stream holds at least the 256 description bytes.
  if ((outcome == TPackOutcome::Unpacked || outcome == TPackOutcome::NotPacked) &&
      s.size() >= DescSize)
    std::copy_n(s.begin(), DescSize, desc.begin());
  WipeStream(s);
  return desc;
}

bool Packed(TMemoryStream& s) {
  TPackOutcome outcome = TPackOutcome::Failed;
  // True only when packing ran and left the stream packed or already tagged.
  return LargeToSmall(s, &outcome) &&
         (outcome == TPackOutcome::Packed || outcome == TPackOutcome::AlreadyTagged);
}

}  // namespace

std::string TDCQueryEncode(const std::string& Value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Letters, digits and "-._~" pass through unchanged. Every other byte, including each byte of a
  // UTF-8 letter, becomes % and two upper-case hex digits, so a space gives "%20".
  for (unsigned char c : Value) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string TDCRegisterQuery(const std::vector<std::string>& Serials,
                             const std::vector<std::string>& OwnerNames) {
  // units carries the serial count. Names are numbered separately from 1, so the two lists may
  // differ in length.
  std::string q = "register=1&units=" + std::to_string(Serials.size());
  for (size_t i = 0; i < Serials.size(); ++i)
    q += "&sn_" + std::to_string(i + 1) + "=" + TDCQueryEncode(Serials[i]);
  for (size_t j = 0; j < OwnerNames.size(); ++j)
    q += "&name_" + std::to_string(j + 1) + "=" + TDCQueryEncode(OwnerNames[j]);
  return q;
}

std::optional<std::string> TDCTokenQuery(
    const std::string& Token, const std::vector<std::string>& Serials,
    const std::function<std::int32_t(const std::string&)>& NextDive) {
  // A token that is not 32 letters or digits yields no query at all.
  if (!TDCIsValidToken(Token)) return std::nullopt;
  std::string q = "user_token=" + TDCQueryEncode(Token);
  for (const auto& s : Serials) {
    // The NextDive callback, when given, replaces the folder search.
    const std::int32_t next = NextDive ? NextDive(s) : TDC_NextDiveFile(s);
    // Each serial becomes its own key, carrying the next dive number to fetch.
    q += "&" + TDCQueryEncode(s) + "=" + std::to_string(next);
  }
  return q;
}

std::int32_t TDC_NextDiveFile(const std::string& Serial, const std::string& Folder) {
  const std::string folder = Folder.empty() ? DiveData : Folder;
  const std::string prefix = TDCSerial8(Serial) + "_";
  // One listing of the folder: the numbers n whose file name is exactly
  // prefix + n (at least three digits, no extra leading zeros) + "_" ...
  std::set<std::uint32_t> present;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A match needs the prefix and at least 8 more characters, ending in the 7-character
    // DiveFileExt.
    if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.size() < 7 || name.compare(name.size() - 7, 7, DiveFileExt) != 0) continue;
    const auto us = name.find('_', prefix.size());
    if (us == std::string::npos) continue;
    const std::string digits = name.substr(prefix.size(), us - prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto n = static_cast<std::uint32_t>(std::stoul(digits));
    // Only the canonical spelling counts: "007" gives 7, and Number3(7) is "007", so it is kept;
    // "0007" also gives 7 but fails the comparison and is skipped.
    if (Number3(n) == digits) present.insert(n);
  }
  std::int32_t result = 1;
  int misses = 0;
  // Walks up from 1, keeping one past the last number found, until 20 misses in a row. Example:
  // for {1,2,3,30}, the result is 4 after 3; numbers 4 to 23 miss 20 times, so the walk stops and
  // 30 is never reached. An empty folder gives 1.
  for (std::int32_t n = 1; misses < NextDiveGiveUp && n < INT32_MAX; ++n) {
    if (present.count(static_cast<std::uint32_t>(n))) {
      result = n + 1;
      misses = 0;
    } else {
      ++misses;
    }
  }
  return result;
}

TTDCImportResult TDCImportReply(const std::string& Reply, const std::vector<std::string>& Asked,
                                const std::string& Folder) {
  TTDCImportResult r;
  // Adds the not-understood line and returns a copy of r with Complete false, keeping the lines
  // and counts gathered so far.
  auto malformed = [&r] {
    r.Lines.push_back(TDCReplyNotUnderstood);
    r.Complete = false;
    return r;
  };
  const std::uint64_t size = Reply.size();
  if (size < 4) return malformed();
  // The reply holds a 4-byte section count, then count 4-byte lengths, then the sections back to
  // back. The 64-bit arithmetic keeps 4 + 4×count from overflowing.
  const std::uint64_t count = U32(Reply, 0);
  if (4 + 4 * count > size) return malformed();
  std::uint64_t start = 4 + 4 * count;
  bool imported = false;

  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t len = U32(Reply, 4 + 4 * k);
    // start never exceeds size, so size - start cannot wrap.
    if (len > size - start) return malformed();
    const std::uint64_t sec = start;
    start += len;

    // Sections of other kinds are passed over whatever their length; only
    // the three known kinds carry the full head.
    const std::string kind = len >= 3 ? Reply.substr(sec, 3) : std::string();
    // Unknown kinds, including sections shorter than 3 bytes, are skipped.
    if (kind != "LOG" && kind != "CFG" && kind != "PO2") continue;
    if (len < HeadSize) return malformed();
    const std::string sent = TDCSectionSerial(Reply.substr(sec + 3, 9));
    if (sent.empty()) {
      r.Lines.push_back("Skipped data with an unknown s/n.");
      continue;
    }
    // The first asked serial with the same numbers matches, so "1803-22" matches a section sent as
    // "1803-0022".
    const auto asked = std::find_if(Asked.begin(), Asked.end(),
                                    [&sent](const std::string& a) { return TDCSameSerial(a, sent); });
    if (asked == Asked.end()) {
      r.Lines.push_back("Skipped data for s/n " + sent + ": not asked for.");
      continue;
    }
    // Files go under the serial as it was asked for, the form the search
    // for the next dive number uses.
    const std::string sn9 = *asked;
    const std::string sn8 = TDCSerial8(sn9);
    const std::uint64_t L = U32(Reply, sec + 12);

    if (kind == "LOG") {
      // The index of length L must fit after the 20-byte head.
      if (L > len - HeadSize) return malformed();
      const std::uint64_t entries = L / IndexEntrySize;
      const std::int64_t recordsFrom = static_cast<std::int64_t>(HeadSize + L);
      std::int64_t recStart = recordsFrom;
      std::uint32_t prevOffset = 0;
      for (std::uint64_t e = 0; e < entries; ++e) {
        const std::uint64_t at = sec + HeadSize + e * IndexEntrySize;
        const std::uint32_t number = U32(Reply, at);
        const std::uint32_t offset = U32(Reply, at + 4);
        const std::uint32_t recSize = U32(Reply, at + 8);
        // The first record sits right after the index whatever its offset. Each later record moves
        // by the offset difference from the previous entry: offsets 100 then 160 put the second
        // record 60 bytes after the first.
        if (e > 0) recStart += static_cast<std::int64_t>(offset) - static_cast<std::int64_t>(prevOffset);
        prevOffset = offset;
        // The record start must lie in the records area inside the section, so reading its first
        // byte stays in range.
        if (recStart < recordsFrom || static_cast<std::uint64_t>(recStart) >= len) return malformed();
        const std::uint64_t rec = sec + static_cast<std::uint64_t>(recStart);
        // A record that is no dive ends the section before its size is used.
        if (static_cast<unsigned char>(Reply[rec]) != 4) break;
        // At least 20 bytes are needed because bytes 8 to 11 and byte 19 are read. The number must
        // also fit in a signed 32-bit value.
        if (recSize < 20 || static_cast<std::uint64_t>(recStart) + recSize > len ||
            number > static_cast<std::uint32_t>(INT32_MAX))
          return malformed();
        const std::uint32_t startSecs = U32(Reply, rec + 8);
        const auto utcOffset = static_cast<std::int8_t>(static_cast<unsigned char>(Reply[rec + 19]));
        // Seconds since the Unix epoch become a TDateTime, in which the epoch is day 25569. The
        // signed UTC offset counts 15-minute steps (1/96 day), so 4 adds one hour.
        const TDateTime when = 25569.0 + startSecs / 86400.0 + utcOffset / 96.0;
        const auto name = DiveFileName(sn8, static_cast<std::int32_t>(number), when);
        if (!name) return malformed();
        r.Lines.push_back("Imported dive: " + sn9 + "_" + Number3(number));
        const std::string path = Folder + *name;
        // Keeps a description already written for this dive when the dive is fetched again.
        const auto desc = ExistingDescription(path);
        TMemoryStream content(DescSize + recSize);
        std::copy(desc.begin(), desc.end(), content.begin());
        std::memcpy(content.data() + DescSize, Reply.data() + rec, recSize);
        // The content is wiped whether or not the save succeeded.
        const bool ok = Packed(content) && SaveFile(path, content, "dive file " + *name, r.Lines);
        WipeStream(content);
        // A failed dive save ends the whole import; files written earlier stay in place.
        if (!ok) {
          r.Lines.push_back("Error: could not save the dive file " + *name + ".");
          r.Complete = false;
          return r;
        }
        imported = true;
        ++r.DivesWritten;
      }
    } else if (kind == "CFG") {
      // L must fit in the section after its first 16 bytes, where the block begins.
      if (L > len - 16) return malformed();
      if (L >= 8 && U32(Reply, sec + 16) == ConfigMarker && U32(Reply, sec + 20) == 4) {
        TMemoryStream block(Reply.begin() + static_cast<std::ptrdiff_t>(sec + 16),
                            Reply.begin() + static_cast<std::ptrdiff_t>(sec + 16 + L));
        const std::string name = sn8 + ".qxconfig";
        // Durability warnings are collected apart so that they come after the "Imported Config
        // data" line.
        std::vector<std::string> notDurable;
        if (!Packed(block) || !SaveFile(Folder + name, block, "configuration file " + name, notDurable)) {
          r.Lines.push_back("Error: could not save the configuration file " + name + ".");
          r.Complete = false;
          return r;
        }
        r.Lines.push_back("Imported Config data: " + sn9);
        r.Lines.insert(r.Lines.end(), notDurable.begin(), notDurable.end());
      }
    } else {
      // PO2 sections are only reported; nothing is saved for them.
      r.Lines.push_back("Imported PO2 data: " + sn9);
    }
  }
  // Added whenever no dive file was written, even when a configuration file was saved.
  if (!imported) r.Lines.push_back("No new dives.  Upload more from VAZ-3");
  return r;
}
