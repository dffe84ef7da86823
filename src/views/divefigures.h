#pragma once
// The figures of the dive window that need no window: the texts of the
// twelve-cell summary grid, the list of gas mixes breathed with their mean
// ambient pressure and minutes, the greatest partial pressure, the
// description field's text form, and the "Save details" lines.
//
// Numbers and dates use the built-in format settings whatever the system
// locale: "." decimal point, "-" date separator, short date "d/m/y", short
// time "hh:nn", long time "hh:nn:ss".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/numformat.h"
#include "data/divedata.h"

// ---- summary grid ---------------------------------------------------------------

// What the grid needs beside the dive header.
struct TSummaryContext {
  bool IsDeviceLog = true;
  bool IsTDCLog = false;
  bool ShowTimeSeconds = false;
  std::string Firmware;       // firmware text the loader set for this dive
  std::string PrevBattery;    // the battery cell's earlier text (empty in a new window)
  std::string PrevCNS;        // the CNS cell's earlier text
};

// Cells addressed [column][row], 4 columns by 3 rows.
using TSummaryGrid = std::array<std::array<std::string, 3>, 4>;

std::string RunTimeText(TDateTime Start, TDateTime End, bool ShowTimeSeconds);
std::string SurfaceIntervalText(std::int32_t Minutes);
std::string BatteryText(const TDiveData& Header, const TSummaryContext& Context);
std::string ModelText(const TDiveData& Header, bool IsDeviceLog);
std::string CNSText(const TDiveData& Header, const TSummaryContext& Context);
std::string MaxDepthText(float MaxDepth, std::int32_t DepthUnits);
// The VAZ-3 battery level texts, index 0..6; index 7 has none ("?").
std::string TDCBatteryLevel(std::int32_t Index);

TSummaryGrid BuildSummaryGrid(const TDiveData& Header, const TSummaryContext& Context);

// ---- gas mixes ------------------------------------------------------------------

struct TGasMixList {
  std::vector<std::int32_t> MixChanges;  // sample indices where the mix changes; [0] = 1
  std::vector<TGasMix> GasMixes;         // distinct mixes, in order of first use
};

// Samples per minute of a dive: 240 div SampleRate for device logs, 6 for
// the internal form; 0 when the interval is outside 1..240 quarter seconds.
std::int32_t SamplesPerMinuteOf(bool IsDeviceLog, std::int32_t SampleRate);

// The mixes of the samples 1 .. Count-2, Count being the header's sample
// count limited to the samples given. Mixes differ when FO2 or FN2 differ
// by more than 0.009; a mix matches a listed one when both are within 0.009
// (strictly). Each mix gets its samples, mean ambient pressure (0 when the
// depth sum, the samples or the surface pressure are 0) and minutes (0 when
// the samples per minute cannot be worked out).
TGasMixList BuildGasMixes(const std::vector<TDiveSeg>& Samples, std::int32_t SampleCount,
                          float SurfacePressure, float DepthPerAtm, bool IsDeviceLog,
                          std::int32_t SampleRate);

// Greatest PO2, PN2 or PHe of samples 1 .. Count-2 (0 when there are none).
float MaxPartialPressure(const std::vector<TDiveSeg>& Samples, std::int32_t SampleCount);

// ---- description ----------------------------------------------------------------

// Bytes as UTF-8 text: valid UTF-8 is kept, anything else is read as
// Latin-1.
std::string TextFromBytes(const std::string& Bytes);
// The stored description field (bytes up to the first NUL, at most 255) as
// UTF-8 text: valid UTF-8 is kept, anything else is read as Latin-1.
std::string DescriptionFromField(const std::string& FieldBytes);
// The text to store: a text of exactly two double quotes counts as empty;
// at most 255 bytes, cut at a character boundary.
std::string DescriptionForField(const std::string& Utf8Text);
// The 256-byte field for a stored text (NUL-padded).
std::array<char, 256> DescriptionFieldBytes(const std::string& StoredText);

// ---- save details ---------------------------------------------------------------

// Default file name of "Save details": the dive file name without folder and
// without the 20 characters from its first "."; a leading 8-character serial
// and "_" are dropped.
std::string DetailsDefaultFileName(const std::string& DiveFilePath);
// Every non-empty cell, row by row, left to right.
std::vector<std::string> DetailsLines(const TSummaryGrid& Grid);

// ---- dive list --------------------------------------------------------------------

// Base names (no folder, the first ".qxdive" and what follows it up to 7
// characters removed) of the dive files in Folder: every entry that is not
// a folder and whose name ends in ".qxdive", sample dives ("DemoDive" in the
// name) left out, in byte order of the names so that the list does not
// depend on the order in which the file system returns them.
std::vector<std::string> ListDiveFiles(const std::string& Folder);
// The list order: with SortByDate by ascending day number of the date part
// (characters 14 to 33; names sharing a day keep their order; a name without
// a readable date counts as day 0), then reversed with NewDivesFirst.
void OrderDiveList(std::vector<std::string>& Names, bool SortByDate, bool NewDivesFirst);
// The texts shown for the names: without the common serial part when every
// name holds the first name's serial, else each name shortened on its own.
std::vector<std::string> DiveListDisplayNames(const std::vector<std::string>& Names);
// The dive number of a listed name; false (Number untouched, *Text the part
// that is no number) when it cannot be read.
bool DiveNumberOfListName(const std::string& Name, std::int32_t& Number, std::string* Text = nullptr);
