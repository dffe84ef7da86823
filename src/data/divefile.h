#pragma once
// Dive files: their names, the kinds of their content (the large form), and
// the small form they are stored in (raw deflate, a short mask over its first
// words and a kind tag at the end), with the functions that pack and unpack
// it and wipe temporary copies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/divedata.h"

// A dive file's bytes in memory.
using TMemoryStream = std::vector<std::uint8_t>;

constexpr const char* DiveFileExt = ".qxdive";
// Last four bytes (LongWord, little-endian) of a stored dive file.
constexpr std::uint32_t SmallFormTag = 0x24FE89C1u;   // packed dive file
constexpr std::uint32_t ImportFormTag = 0x61E7AEB5u;  // came from a Windows computer, needs conversion
// Unpacked dive files larger than this are refused: a dive log ring is about
// 2 MB, so anything bigger is a damaged or crafted file.
constexpr std::size_t MaxLargeFormSize = 64u * 1024u * 1024u;

// ---- Names -------------------------------------------------------------------

// A serial that may go into a file name: 1 to 16 ASCII letters or digits
// (device serials are decimal or hexadecimal digits). Anything else
// (separators, "..", NUL, blanks, empty text) is refused.
bool IsValidSerialText(const std::string& Serial);
// The serial part of a name: Serial padded on the left with "0" to at least
// 8 characters; empty when the serial is not valid.
std::string SerialPart(const std::string& Serial);
// The dive key from a dive record: the serial text padded on the left with
// "0" to at least 8 characters, "_", the dive number with at least 3 digits
// ("12345678_005"). Keys name INI sections, not files, so the serial is not
// checked here (a loaded VAZ-3 dive's serial text reads "1805-2345: VAZ-3");
// file names come only from DiveFileName.
std::string DiveKey(const std::string& Serial, std::int32_t DiveNumber);
// The dive key of a file name (folder allowed): the characters before the
// first "_" at or after the 10th character; empty when there is none.
std::string DiveKeyFromFileName(const std::string& FileName);
// The date part "dd-mmm-yyyy" with English month abbreviations
// (12-Mar-2019); empty for a date-time outside years 1..9999 or not finite.
std::string DiveFileDateText(TDateTime Start);
// The one builder of dive file names, used by every writer of dive files:
// serial part + "_" + dive number (at least 3 digits) + "_" + date part +
// ".qxdive", without folder. Returns nothing when the serial is not valid
// (IsValidSerialText), the number is negative or the date cannot be
// written. The VAZ-3 serial
// "1805-2345" is passed without its "-" ("18052345").
std::optional<std::string> DiveFileName(const std::string& Serial, std::int32_t DiveNumber, TDateTime Start);
// The name proposed when a dive's figures or graph are saved to the export
// folder: the file name without folder and without the 20 characters from
// its first "." (nothing cut without a "."); when the rest is longer than 9
// characters and its 9th is "_", the serial and "_" are dropped
// ("0000F123_042_12-Mar-2019.qxdive" gives "042_12-Mar-2019").
std::string ExportBaseName(const std::string& DiveFilePath);
// True when a file name (folder allowed) is a VAZ-3 name: its first two
// characters read as a decimal number from 18 to 34.
bool IsVAZ3FileName(const std::string& FileName);

// ---- Kinds -------------------------------------------------------------------

enum class TStoredForm {
  Small,   // ends with SmallFormTag
  Import,  // ends with ImportFormTag
  Large,   // anything else (an unpacked large form)
};
// Classifies a stored file by its last four bytes (shorter files are Large).
TStoredForm ClassifyStoredFile(std::span<const std::uint8_t> Content);

enum class TLargeKind {
  TooShort,   // under 260 bytes: not a dive (e.g. a corrupt small form unpacked to nothing)
  Internal,   // LongInt at 256 in 0..255: a TSWDive block
  VAZ3Log,    // raw VAZ-3 log (LongInt outside 0..255, VAZ-3 file name)
  DeviceLog,  // raw X1/DR5 log (LongInt outside 0..255, any other name)
};
constexpr std::size_t LargeFormMinSize = 260;
// Classifies a large form by the LongInt at offset 256 and the file name. A
// device log under a VAZ-3 name (first two characters 18 to 34) is a VAZ-3
// log unless it carries no VAZ-3 mark at all (no format 4 header, no version
// marker as first record, no usable sample count) while its X1/DR5 form
// holds (identity text "<digits>-...", a known interval, samples that fit):
// then it is the X1/DR5 log of a device whose serial begins with 18 to 34.
TLargeKind ClassifyLargeForm(std::span<const std::uint8_t> Content, const std::string& FileName);
// True when a large form holds a dive of its kind by its marks, whether or
// not the loader can convert it: a dive block of the internal form (a whole
// header with a sample count, also one cut short that holds fewer samples
// than it counts), an X1/DR5 log with its identity text
// ("<digits>-...", also one cut short or with an interval the loader does not
// know), a VAZ-3 log with any VAZ-3 mark. Text, pictures and other files
// named like a dive carry none of these.
bool IsLargeFormDive(std::span<const std::uint8_t> Content, const std::string& FileName);

// ---- Small form ----------------------------------------------------------------

// How a pack or unpack went.
enum class TPackOutcome {
  Packed,        // LargeToSmall: the stream now holds the small form
  Unpacked,      // SmallToLarge: the stream now holds the large form
  AlreadyTagged, // LargeToSmall: the stream already ends in a tag; unchanged
  ImportForm,    // SmallToLarge: import form; unchanged
  NotPacked,     // SmallToLarge: no small-form tag (already a large form); unchanged
  Corrupt,       // SmallToLarge: deflate data damaged, truncated or too large; stream emptied
  Failed,        // either: zlib or memory failure; stream unchanged
};

// Number of mask words for P bytes of deflate data: ((P - 4) mod 4) + 1 with
// the sign of the dividend kept, limited to the whole words inside the data
// (so 0 for P < 4, and at most P div 4).
std::size_t MaskWordCount(std::size_t P);
// The four mask keys for P bytes of deflate data: MT19937 seeded with P (as a
// 32-bit value), each key (y * 2147483647) >> 32 of the next output y. A new
// generator per call, so concurrent packings never share draws.
std::array<std::uint32_t, 4> MaskKeys(std::size_t P);
// XORs the mask words into the first words of Data (packing and unpacking
// are the same operation).
void ApplyMask(std::span<std::uint8_t> Data);

// Packs a large form into the small form in place. A stream that already
// ends in either tag is left as it is. The result is built in a new buffer
// and swapped in only on success (the old content is wiped); on failure the
// stream is unchanged and false is returned.
bool LargeToSmall(TMemoryStream& Stream, TPackOutcome* Outcome = nullptr);
// Unpacks a small form in place. Returns true only when the stream ends with
// the import tag (it then still needs its import conversion; unchanged).
// - small form: the large form replaces it (Outcome Unpacked), or, when the
//   deflate data is damaged, does not reach its end, or would unpack to more
//   than MaxLargeFormSize bytes, the stream is emptied (Outcome Corrupt);
// - any other ending: unchanged (Outcome NotPacked);
// - zlib or memory failure: unchanged (Outcome Failed).
bool SmallToLarge(TMemoryStream& Stream, TPackOutcome* Outcome = nullptr);
// Packs many large forms one after another and checks packed forms against
// their large forms, keeping zlib's streams and the working buffers from
// one form to the next (reset, not rebuilt). One per thread.
class TPacker {
 public:
  TPacker();
  ~TPacker();  // wipes the unpacked bytes it held
  TPacker(const TPacker&) = delete;
  TPacker& operator=(const TPacker&) = delete;
  // The small form of Large into Small (replacing its content), the same
  // bytes LargeToSmall gives. False, Small empty, when Large already ends
  // in either tag or zlib or memory fails.
  bool Pack(std::span<const std::uint8_t> Large, TMemoryStream& Small);
  // True when SmallToLarge would turn Small into exactly Large: Small ends
  // with the small-form tag, its deflate data end right before the tag and
  // give Large's size with every byte equal. Small is not changed; no
  // unpacked copy is kept beyond the comparison.
  bool UnpacksTo(std::span<const std::uint8_t> Small, std::span<const std::uint8_t> Large);

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

// Overwrites every whole 4-byte word of the stream's memory with
// pseudo-random values, then empties it and releases its memory, so that no
// plain copy of a dive lingers in freed memory.
void WipeStream(TMemoryStream& Stream);
