#pragma once
// The text exports of one dive: the table of every sample (tab-separated,
// or comma-separated for ".csv") and the short summary, each a list of
// lines. Numbers use "." and dates the built-in short formats, whatever the
// process locale.
#include <cstdint>
#include <string>
#include <vector>

#include "data/export/loadeddive.h"

using TTextLines = std::vector<std::string>;

// Fills Table and Summary (emptied first) for a loaded dive; FileName is the
// dive file's path (its name gives the summary's dive number). With Csv the
// table's fields are separated by "," instead of tabs.
void MakeDiveText(const TLoadedDive& Dive, const std::string& FileName, bool Csv, TTextLines& Table,
                  TTextLines& Summary);

// The summary lines alone (Summary emptied first).
void MakeDiveSummary(const TLoadedDive& Dive, const std::string& FileName, TTextLines& Summary);

// Loads FileName and fills Table and Summary; false (lists untouched) when
// the dive cannot be loaded. Ext ".csv" (case ignored) gives the
// comma-separated table.
bool MakeTextFile(const std::string& FileName, const std::string& Ext, TTextLines& Table,
                  TTextLines& Summary, const TDiveLoadFn& Load = {});

// The sample table of a loaded dive appended to Out as file content: the
// bytes JoinLines gives for the Table MakeDiveText fills, written without
// a string per line (for exports of many long dives).
void AppendDiveTable(std::string& Out, const TLoadedDive& Dive, bool Csv);

// Loads FileName and gives the content of its two export files: Csv (when
// given) the comma-separated table, Txt (when given) the summary, the bytes
// JoinLines gives for the lists MakeTextFile fills with ".csv". False, both
// untouched, when the dive cannot be loaded. Safe on several threads at once
// when Load is.
bool MakeTextFileContents(const std::string& FileName, std::string* Csv, std::string* Txt,
                          const TDiveLoadFn& Load = {});

// The lines as file content: each followed by one LF.
std::string JoinLines(const TTextLines& Lines);

// The file name without folder and extension (from the last "."), without
// its first nine characters when its first "_" is the ninth character:
// "00732215_042_04-Mar-2021.qxdive" gives "042_04-Mar-2021".
std::string ShortDiveName(const std::string& FileName);

// The dive number text of the summary ("042" for the name above).
std::string SummaryDiveNumberText(const std::string& FileName);

// A surface interval in minutes as text: "45 min", "2h 10m", "3d 11h".
std::string SurfaceIntervalSpan(std::int32_t Minutes);

// The run time text of sample Index for SampleRate quarter seconds per
// sample: "H:NN:S", seconds without a leading zero and "00" on a whole
// minute ("0:01:2", "0:01:00").
std::string SampleRunTime(std::int64_t Index, std::int32_t SampleRate);
// The same text written at Out (room for SampleRunTimeRoom chars); returns
// its end.
inline constexpr std::size_t SampleRunTimeRoom = 64;
char* PutSampleRunTime(char* Out, std::int64_t Index, std::int32_t SampleRate);
