#pragma once
// Gas consumption: the diver's tank list (gasmixes.dat), each dive's tank
// choices per mix (gasmixselect.dat) and the surface air consumption (SAC)
// of a mix worked out from a tank and the gauge readings at start and end.
//
// gasmixes.dat: headerless 32-byte records, little-endian:
//   0  1   name length (0..15)      16  4  Size, IEEE single
//   1  15  name characters          20  1  DoubleTanks (0 or 1)
//                                   21  3  zero
//                                   24  4  FillPressure, IEEE single
//                                   28  4  Flags
// gasmixselect.dat: headerless 52-byte records: the tank record, then
//   FileKey (u32), DiveNo (i32), MixIndex (i32), StartPressure and
//   EndPressure (IEEE singles). A dive's old records are cleared in place
//   (FileKey and DiveNo 0) and its new ones appended, so the file only grows.
// Only whole records are read; both files are rewritten through a temporary
// file renamed into place.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/folders.h"
#include "data/divedata.h"

// Flag bits of TTankSize::Flags.
constexpr std::uint32_t TankSizeCuFt = 0x01;    // Size: cubic feet of gas when full
constexpr std::uint32_t TankSizeLitres = 0x02;  // Size: litres of water volume
constexpr std::uint32_t TankFillPsi = 0x04;     // FillPressure in psi
constexpr std::uint32_t TankFillBar = 0x08;     // FillPressure in bar
constexpr std::uint32_t TankSACCuFt = 0x10;     // show the SAC in cubic feet per minute
constexpr std::uint32_t TankSACLitres = 0x20;   // show the SAC in litres per minute

struct TTankSize {
  std::string Name;  // at most 15 bytes
  float Size = 0;
  bool DoubleTanks = false;
  float FillPressure = 0;
  std::uint32_t Flags = 0;
  bool operator==(const TTankSize&) const = default;
};

struct TTankSelect {
  TTankSize Tank;
  std::uint32_t FileKey = 0;
  std::int32_t DiveNo = 0;  // 0: a cleared record
  std::int32_t MixIndex = 0;
  float StartPressure = 0;
  float EndPressure = 0;
  bool operator==(const TTankSelect&) const = default;
};

constexpr std::size_t TankSizeRecordSize = 32;
constexpr std::size_t TankSelectRecordSize = 52;
constexpr std::size_t TankNameMax = 15;
// Litres per cubic foot and psi per bar, as the figures use them.
constexpr double LitresPerCuFt = 28.3168;
constexpr double PsiPerBar = 14.5078;

std::array<std::uint8_t, TankSizeRecordSize> EncodeTankSize(const TTankSize& Tank);
TTankSize DecodeTankSize(std::span<const std::uint8_t, TankSizeRecordSize> In);
std::array<std::uint8_t, TankSelectRecordSize> EncodeTankSelect(const TTankSelect& Select);
TTankSelect DecodeTankSelect(std::span<const std::uint8_t, TankSelectRecordSize> In);

// Every whole record of the file; a missing file gives none. A file that
// exists but cannot be read throws std::runtime_error.
std::vector<TTankSize> ReadTankList(const std::string& FileName);
std::vector<TTankSelect> ReadTankSelections(const std::string& FileName);
// Writes the records; an empty tank list is saved as no file at all. False
// with *Error when the file could not be written (the old one stays).
// *NotDurable (when given) says when the file took its place but its folder
// could not be flushed after it.
bool WriteTankList(const std::string& FileName, const std::vector<TTankSize>& Tanks,
                   std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);
bool WriteTankSelections(const std::string& FileName, const std::vector<TTankSelect>& Selections,
                         std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);

// The key of a dive's choices, from its file name (folder allowed): the
// first 8 characters read as hexadecimal (the sample dives' "DemoDive" as
// "def0d1Ae") and the dive number between the first and the second "_".
// Nothing when the name does not have that form, so that dives never share
// (and clear) each other's records.
struct TTankDiveKey {
  std::uint32_t FileKey = 0;
  std::int32_t DiveNo = 0;
  bool operator==(const TTankDiveKey&) const = default;
};
std::optional<TTankDiveKey> TankDiveKey(const std::string& DiveFileName);

// Clears (FileKey and DiveNo 0) every record of the dive in All and appends
// Rows with the dive's key.
void ReplaceDiveSelections(std::vector<TTankSelect>& All, const TTankDiveKey& Key,
                           const std::vector<TTankSelect>& Rows);

// The SAC text of a mix: "= 12.0 lpm", or with TankSACCuFt "= 0.40 cuft/m".
// Empty unless End < Start and the mix has a mean ambient pressure; also
// empty for input no tank can have (size, fill pressure or minutes not
// above 0), which would divide by zero. Readings above 400 (either) are
// psi, otherwise bar.
std::string CalculateMixSAC(const TTankSize& Tank, double StartPressure, double EndPressure,
                            const TGasMix& Mix);
// Why a row cannot give a figure, in words for the panel; empty when
// CalculateMixSAC can work it out or when nothing is wrong (equal readings).
std::string MixSACProblem(const TTankSize& Tank, double StartPressure, double EndPressure,
                          const TGasMix& Mix);

// The tank list's line: "Name, <fill rounded>, cu.ft/min" ("ltr/min", or
// nothing for neither SAC unit).
std::string TankListLine(const TTankSize& Tank);
// A mix's label in the panel: "32", "18/45".
std::string MixLabelText(const TGasMix& Mix);
// A stored pressure as the panel shows it ("0.#": 200, 200.3).
std::string PressureText(double Pressure);
// A pressure typed in the panel: digits with at most one ".", nothing else;
// nothing when the text is not such a number ("", ".", "1.2.3").
std::optional<double> ParsePressure(const std::string& Text);

// One row of a dive's gas panel as the diver left it: the mix's label,
// whether a tank of the list is chosen (or else the name of a stored tank
// the list no longer holds, which the row still shows), and the readings as
// typed.
struct TTankRowEntry {
  std::string Mix;
  bool TankChosen = false;
  std::string Start, End;
  std::string GoneTank;
};
// What keeps a dive's tank choices from being saved (they are saved only
// when every row has its tank and two readable readings): one line per
// incomplete row, such as "Mix 50 (row 2): no tank chosen, no end
// pressure"; none when every row is complete.
std::vector<std::string> IncompleteTankRows(const std::vector<TTankRowEntry>& Rows);

// Input checks of the tank list dialog.
enum TInArg : unsigned { iaNums = 1, iaFloat = 2, iaNeg = 4, iaSlash = 8, iaNonZero = 16 };
// Checks Text for the field named FieldWord ("Tank Size", "Fill Press").
// An empty text is first taken as "1" (Text is updated). Returns the error
// text ("Invalid character in - Tank Size", "Incomplete value in  - Fill
// Press"), empty when the text is acceptable.
std::string CheckInputText(std::string& Text, unsigned Args, const std::string& FieldWord);
// The name a new tank takes: Text with "x2" for a twin set; while a list
// line equals it, whatever stands from its "(" on is replaced by "(n)", n
// counting from 2. Cut to 15 bytes.
std::string NewTankName(const std::string& Text, bool DoubleTanks, const std::vector<std::string>& Lines);
