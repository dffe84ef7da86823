#pragma once
// The figures of the dive details list: the text of each column of a
// summary record, the sort keys, the totals and the export lines. No
// windows here; the details window shows what these give.
#include <array>
#include <string>
#include <vector>

#include "data/summaryindex.h"

constexpr int DetailsColumnCount = 18;
extern const std::array<const char*, DetailsColumnCount> DetailsColumnCaptions;
extern const std::array<int, DetailsColumnCount> DetailsColumnWidths;

// Name of a decompression model number ("Gauge mode", "VPM-B", ...); a
// number outside the known models is shown as the number itself.
std::string DetailsModelName(std::int32_t Model);
// The text of column Column (0..17) of a record, as shown and exported.
std::string DetailsColumnText(const TDiveSmry& Smry, int Column);
// Compares two records by the key of Column: negative, 0 or positive as A
// sorts before, with or after B in ascending order. Serials that read as
// hexadecimal numbers compare by value; other serials sort after them, by
// text.
int DetailsCompare(const TDiveSmry& A, const TDiveSmry& B, int Column);
// Sorts rows by Column, ascending or descending; rows that compare equal
// keep their order.
void SortDetailsRows(std::vector<TDiveSmry>& Rows, int Column, bool Ascending);
// The totals message: count of dives and the sum of their dive times, each
// rounded to whole minutes first.
std::string DetailsTotalsText(const std::vector<TDiveSmry>& Rows);
// The export separator for a chosen file: a tab for a name holding ".txt",
// else the list separator ",".
char DetailsExportSeparator(const std::string& FileName);
// The exported file: the captions line, then one line per row in the given
// order; every field is followed by Sep and every line ends with a line
// feed.
std::string DetailsExportText(const std::vector<TDiveSmry>& Rows, char Sep);
