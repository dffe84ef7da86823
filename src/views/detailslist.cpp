/*
 * Turns dive summary records into what the details list shows: the text of each column, a sort key
 * per column, a totals message and export text. Columns are numbered 0 to 17, and the same number
 * picks the caption, the width, the case in DetailsColumnText and the case in DetailsCompare.
 * SortDetailsRows orders rows with DetailsCompare, and DetailsExportText writes the captions line
 * followed by DetailsColumnText for every column of every row. No state is shared between calls.
 */
#include "views/detailslist.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/numformat.h"

// Indexed by column number in the same order as the switch cases below; export writes them, in
// this order, as its header line.
const std::array<const char*, DetailsColumnCount> DetailsColumnCaptions = {
    "Serial #", "#",       "Date", "Time", "Depth", "Dive time", "Model", "Cons", "Circuit",
    "fO2",      "fHe",     "fN2",  "TTS",  "1st stop", "CNS %",  "mb",    "Temp", "Description"};
const std::array<int, DetailsColumnCount> DetailsColumnWidths = {
    50, 35, 85, 60, 50, 70, 60, 50, 50, 40, 40, 40, 40, 60, 50, 50, 50, 500};

namespace {

// A fraction to a whole percent, rounded half to even, so 0.5 gives 50.
std::int64_t Percent(float Fraction) { return RoundHalfEven(100.0 * static_cast<double>(Fraction)); }

// The serial as a hexadecimal number, or nothing when it is not one.
std::optional<std::uint64_t> HexSerial(const std::string& s) {
  // More than 16 hex digits would overflow 64 bits, and an empty serial is not a number.
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // For example, "1A" gives 1 * 16 + 10 = 26.
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

template <typename T>
int Cmp(const T& a, const T& b) {
  // A three-way result built from operator< alone.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The part after the whole number; with the whole number as days (as cases 2, 3 and 5 use it),
// times 86400 it is the second of the day.
double Frac(double v) { return v - std::trunc(v); }

// Compares byte by byte, folding only ASCII A-Z; when one string is a prefix of the other, the
// shorter sorts first, so "abc" comes before "ABCD".
int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto lower = [](char c) {
      return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    const unsigned char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return Cmp(a.size(), b.size());
}

}  // namespace

std::string DetailsModelName(std::int32_t Model) {
  static const char* const names[] = {"Gauge mode", "VPM-B",  "VPM-B/E",
                                      "VPM-B/FBO",  "ZHL-GF", "VPM-B + GFS"};
  // A model outside 0..5, such as 7, is shown as "7".
  if (Model >= 0 && Model <= 5) return names[Model];
  return std::to_string(Model);
}

std::string DetailsColumnText(const TDiveSmry& s, int Column) {
  // For models 4 and 5 the value holds two numbers, in its low and high 16 bits: 0x00550014 gives
  // "20/85" for model 4.
  const auto conserve = static_cast<std::uint32_t>(s.Conserve);
  switch (Column) {
    case 0: return s.Serial;
    case 1: return std::to_string(s.DiveNumber);
    case 2: return FormatDateTime("dd mmm yyyy", s.StartTime);
    case 3: return FormatDateTime("hh:nn:ss", s.StartTime);
    case 4: return FormatFloat(s.Units == 1 ? "0.0" : "0.00", s.MaxDepth);
    case 5: return FormatDateTime("hh:nn:ss", s.DiveTime);
    case 6: return DetailsModelName(s.Model);
    case 7:
      if (s.Model == 5) return std::to_string(conserve & 0xFFFF) + " / " + std::to_string(conserve >> 16);
      if (s.Model == 4) return std::to_string(conserve & 0xFFFF) + "/" + std::to_string(conserve >> 16);
      return std::to_string(s.Conserve);
    case 8:
      // Gauge mode, or any model number below 0, shows "none" whatever the circuit.
      if (s.Model <= 0) return "none";
      if (s.Circuit == 0) return "OC";
      if (s.Circuit == 1) return "CCR";
      return "none";
    case 9: return s.Model == 0 ? "-" : std::to_string(Percent(s.FO2));
    case 10: return s.FHe <= 0 ? "-" : std::to_string(Percent(s.FHe));
    case 11: return s.FN2 <= 0 ? "-" : std::to_string(Percent(s.FN2));
    case 12: return s.MaxTTS < 1 ? "-" : std::to_string(s.MaxTTS);
    case 13: return s.FirstStop <= 0 ? "-" : FormatFloat("0.#", s.FirstStop);
    case 14:
      return s.Model == 0 ? "-"
                          : std::to_string(static_cast<std::int64_t>(s.CNS_To) - s.CNS_From);
    case 15: return FormatFloat("0.#", s.Elevation);
    case 16: return FormatFloat("0.0", s.Temperature);
    case 17: return s.Comments;
    default: return {};
  }
}

int DetailsCompare(const TDiveSmry& a, const TDiveSmry& b, int Column) {
  switch (Column) {
    case 0: {
      const auto x = HexSerial(a.Serial), y = HexSerial(b.Serial);
      if (x && y) return Cmp(*x, *y);
      // Only one of the two serials parses; a serial that is not a number compares by
      // case-sensitive text, unlike the description column.
      if (x != y) return x ? -1 : 1;  // numbers first
      return Cmp(a.Serial, b.Serial);
    }
    case 1: return Cmp(a.DiveNumber, b.DiveNumber);
    // By whole day only, so dives on one day compare equal and the stable sort keeps their order.
    case 2: return Cmp(std::trunc(a.StartTime), std::trunc(b.StartTime));
    case 3: return Cmp(RoundHalfEven(Frac(a.StartTime) * 86400), RoundHalfEven(Frac(b.StartTime) * 86400));
    case 4:
      // Depths compare to the hundredth, truncated.
      return Cmp(std::trunc(100.0 * static_cast<double>(a.MaxDepth)),
                 std::trunc(100.0 * static_cast<double>(b.MaxDepth)));
    case 5: return Cmp(RoundHalfEven(Frac(a.DiveTime) * 86400), RoundHalfEven(Frac(b.DiveTime) * 86400));
    case 6: return Cmp(a.Model, b.Model);
    case 7: return Cmp(a.Conserve, b.Conserve);
    case 8: return Cmp(a.Circuit, b.Circuit);
    case 9: return Cmp(Percent(a.FO2), Percent(b.FO2));
    case 10: return Cmp(Percent(a.FHe), Percent(b.FHe));
    case 11: return Cmp(Percent(a.FN2), Percent(b.FN2));
    case 12: return Cmp(a.MaxTTS, b.MaxTTS);
    case 13: return Cmp(RoundHalfEven(a.FirstStop), RoundHalfEven(b.FirstStop));
    case 14:
      return Cmp(static_cast<std::int64_t>(a.CNS_To) - a.CNS_From,
                 static_cast<std::int64_t>(b.CNS_To) - b.CNS_From);
    // Percent here gives hundredths of these values, not a percentage.
    case 15: return Cmp(Percent(a.Elevation), Percent(b.Elevation));
    case 16: return Cmp(Percent(a.Temperature), Percent(b.Temperature));
    case 17: return CompareText(a.Comments, b.Comments);
    default: return 0;
  }
}

void SortDetailsRows(std::vector<TDiveSmry>& Rows, int Column, bool Ascending) {
  std::stable_sort(Rows.begin(), Rows.end(), [&](const TDiveSmry& a, const TDiveSmry& b) {
    // Descending swaps the arguments rather than negating the result, so equal rows still compare
    // false and keep their order.
    return Ascending ? DetailsCompare(a, b, Column) < 0 : DetailsCompare(b, a, Column) < 0;
  });
}

std::string DetailsTotalsText(const std::vector<TDiveSmry>& Rows) {
  std::int64_t minutes = 0;
  // Days times 1440 gives minutes, each dive rounded before summing; 125 minutes in all give 2
  // hours and 5 minutes.
  for (const TDiveSmry& s : Rows) minutes += RoundHalfEven(s.DiveTime * 60 * 24);
  return "Dive time summary|Total dives:  " + std::to_string(Rows.size()) + "\nTotal time:  " +
         std::to_string(minutes / 60) + "h:" + FormatTwoDigits(minutes % 60) + "min";
}

char DetailsExportSeparator(const std::string& FileName) {
  // Matches ".txt" anywhere in the name, so "a.txt.csv" also gets a tab.
  return FileName.find(".txt") != std::string::npos ? '\t' : ',';
}

std::string DetailsExportText(const std::vector<TDiveSmry>& Rows, char Sep) {
  std::string out;
  // Each caption, the last one included, is followed by the separator.
  for (const char* c : DetailsColumnCaptions) (out += c) += Sep;
  out += '\n';
  for (const TDiveSmry& s : Rows) {
    for (int c = 0; c < DetailsColumnCount; ++c) (out += DetailsColumnText(s, c)) += Sep;
    out += '\n';
  }
  return out;
}
