/*
 * Reads the check-list header value from the settings store and turns the diver's UTF-8 lines into
 * the X1's 528-byte check-list page. CheckListMarker yields the value only when it is stored as a
 * 4-byte integer, and CheckListMarkerProblemText picks the refusal text by whether the value
 * exists at all. BuildCheckListPage decodes each line to code points and maps each through
 * CheckListByte. It then trims the line from its end by the measured width and writes the Latin-1
 * bytes into the page, returning the same lines re-encoded as UTF-8 for the window.
 */
#include "devices/checklist.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/settingsstore.h"

const char* const CheckListMarkerMissingText =
    "Check list not sent|The X1 takes a check list only with the header value of its check-list "
    "format, and that value is not set: the settings value \"CheckListMarker\" (integer) is missing. "
    "Set it with\n\n    build/divetool settings set CheckListMarker VALUE\n\nand send the list "
    "again. The list was kept; the check list on the X1 was left as it is.";

const char* const CheckListMarkerNotIntegerText =
    "Check list not sent|The X1 takes a check list only with the header value of its check-list "
    "format, and the stored value cannot be used: the settings value \"CheckListMarker\" is not an "
    "integer. Set it with\n\n    build/divetool settings set CheckListMarker VALUE\n\nand send the list "
    "again. The list was kept; the check list on the X1 was left as it is.";

const char* CheckListMarkerProblemText() {
  TRegistry reg;
  // Only existence decides here: a value that exists but failed CheckListMarker's type or size
  // test counts as not an integer, and a key that cannot be opened counts as missing.
  const bool stored = reg.OpenKeyReadOnly(QVRegistryKey) && reg.ValueExists(CheckListMarkerValue);
  return stored ? CheckListMarkerNotIntegerText : CheckListMarkerMissingText;
}

std::optional<std::uint32_t> CheckListMarker() {
  TRegistry reg;
  // Both the integer type and a data size of exactly 4 bytes are required; anything else yields
  // nullopt.
  if (reg.OpenKeyReadOnly(QVRegistryKey) && reg.GetDataType(CheckListMarkerValue) == rdInteger &&
      reg.GetDataSize(CheckListMarkerValue) == 4)
    return static_cast<std::uint32_t>(reg.ReadInteger(CheckListMarkerValue));
  return std::nullopt;
}

namespace {

// UTF-8 to code points; a byte that does not start a well-formed sequence
// stands for itself (so a stray byte becomes one blank, not several).
std::u32string Decode(const std::string& s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A length of 0 marks a continuation byte or a lead byte 0xF8..0xFF. For example, 0xC3 0xA9
    // gives length 2, and the code point becomes (0x03 << 6) | 0x29 = 0xE9.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the string fails here, before any byte past the end is
    // read.
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    // A bad sequence yields one U+FFFD and moves on by a single byte, so its trailing bytes are
    // examined again as new starts; CheckListByte turns U+FFFD into a blank.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// A Latin-1 byte string back to UTF-8.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Only bytes 0x80..0xFF reach this branch, so two UTF-8 bytes always suffice: 0xE9 becomes
      // 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::uint8_t CheckListByte(char32_t C) {
  static constexpr std::uint8_t letters[] = {196, 197, 216, 223, 224, 228, 229, 230, 232, 233, 246, 248, 249, 252};
  // The range runs from the blank to 'z', so '{', '|', '}' and '~' become blanks.
  if (C >= 32 && C <= 122) return static_cast<std::uint8_t>(C);
  if (C < 256 && std::find(std::begin(letters), std::end(letters), static_cast<std::uint8_t>(C)) != std::end(letters))
    return static_cast<std::uint8_t>(C);
  return ' ';
}

TCheckListBuild BuildCheckListPage(const std::vector<std::string>& Lines, const TCheckListMeasure& Width,
                                   std::uint32_t Marker) {
  TCheckListBuild b;
  // Unused fields keep 0xFF, and a list with no lines leaves the whole page 0xFF with no header.
  b.Page.fill(0xFF);
  if (!Lines.empty()) PutLE32(b.Page.data(), Marker);
  std::size_t field = 0;
  for (const auto& line : Lines) {
    std::string text;
    for (char32_t c : Decode(line)) text.push_back(static_cast<char>(CheckListByte(c)));
    while (!text.empty() && Width && Width(text) > CheckListWidthPixels) text.pop_back();
    // The window's line holds the width-cut text even when the line takes no field or the page
    // keeps only 19 bytes of it.
    b.Lines.push_back(Latin1ToUtf8(text));
    // Empty lines take no field, so later lines move up; lines past the 24th stored still appear
    // in b.Lines.
    if (text.empty() || field >= CheckListLineCount) continue;
    if (text.size() > CheckListTextBytes) text.resize(CheckListTextBytes);
    // Field n starts at 8 + 20n, so the 24th field (n = 23) starts at 468 and ends at 487, inside
    // the 528-byte page.
    std::uint8_t* f = b.Page.data() + CheckListFirstField + CheckListFieldSize * field;
    std::copy(text.begin(), text.end(), f);
    f[text.size()] = 0;
    ++field;
  }
  return b;
}
