#pragma once
// The X1's pre-dive check list: the 528-byte page written to X1 page 9548,
// built from the lines the diver typed. Lines hold Latin-1 on the page and
// UTF-8 in the list file "CheckList.txt" of the data folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr std::size_t CheckListPageSize = 528;
constexpr std::size_t CheckListLineCount = 24;
constexpr std::size_t CheckListFieldSize = 20;
constexpr std::size_t CheckListFirstField = 8;
constexpr std::size_t CheckListTextBytes = 19;  // then a NUL
constexpr int CheckListWidthPixels = 120;

using TCheckListPage = std::array<std::uint8_t, CheckListPageSize>;

// The 32-bit header value of the check-list format at offset 0 of a page
// with lines: a constant of the X1's firmware that does not ship with this
// program. It is the settings value "CheckListMarker" (integer); without it
// (absent, or stored as another type) there is none, and no list with lines
// can be sent: a page with any other header would replace the diver's list
// on the device with one the X1 does not take as a check list.
inline constexpr const char* CheckListMarkerValue = "CheckListMarker";
std::optional<std::uint32_t> CheckListMarker();
// What the check-list window says when a list with lines cannot be sent
// for want of the header value: the value is absent, or it is stored but
// not as an integer (for example as text).
extern const char* const CheckListMarkerMissingText;
extern const char* const CheckListMarkerNotIntegerText;
// The one of the two texts that fits what the settings hold now.
const char* CheckListMarkerProblemText();

// One character (a Unicode code point) as the page holds it: the character's
// own byte when it is 32..122 or one of the Latin-1 letters the X1 shows
// (196, 197, 216, 223, 224, 228, 229, 230, 232, 233, 246, 248, 249, 252),
// else a blank.
std::uint8_t CheckListByte(char32_t C);

// The width in pixels of a line of page bytes (Latin-1) in the list's font.
using TCheckListMeasure = std::function<int(const std::string& Latin1)>;

struct TCheckListBuild {
  TCheckListPage Page{};
  // The memo's lines after the character filter and the width cut (UTF-8),
  // one per line given, in order; what the window shows and saves.
  std::vector<std::string> Lines;
};

// Builds the page from the memo's lines (UTF-8): 0xFF everywhere, the header
// value at 0 when there is at least one line, each line filtered character
// by character and cut from its end while wider than 120 pixels; an empty
// result takes no field; the rest is cut to 19 bytes and stored with a NUL
// in the next free field; at most 24 lines reach the page.
TCheckListBuild BuildCheckListPage(const std::vector<std::string>& Lines, const TCheckListMeasure& Width,
                                   std::uint32_t Marker);
