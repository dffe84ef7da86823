#include "data/export/textexport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/numformat.h"
#include "data/settingspages.h"

namespace {

char* PutInt(char* P, std::int64_t Value) { return std::to_chars(P, P + 24, Value).ptr; }

// "h:mm:00" of a minute count (a negative count keeps its "0" in front of
// the minutes, as a plain "below 10" test gives it).
char* PutMinutesClock(char* P, std::int32_t Minutes) {
  const std::int32_t m = Minutes % 60;
  P = PutInt(P, Minutes / 60);
  *P++ = ':';
  if (m < 10) *P++ = '0';
  P = PutInt(P, m);
  std::memcpy(P, ":00", 3);
  return P + 3;
}

// FormatFixed(Value, Decimals) at P; the rare value the fast formatter
// leaves to the full one goes through it.
template <int Decimals>
char* PutFixed(char* P, double Value) {
  if (char* e = numformat_detail::FixedFast<Decimals>(P, Value)) return e;
  const std::string t = FormatFixed(Value, Decimals);
  std::memcpy(P, t.data(), t.size());
  return P + t.size();
}

std::string ModelLine(const TDiveData& H) {
  std::string t = "Model: " + ModelStr[H.Model];
  switch (H.Model) {
    case 5: return t + " " + std::to_string(H.Conservatism) + " / " + std::to_string(H.GFHigh);
    case 4: return t + " " + std::to_string(H.GFLow) + "/" + std::to_string(H.GFHigh);
    case 1:
    case 2:
    case 3: return t + " +" + std::to_string(H.Conservatism);
    default: return t;
  }
}

constexpr const char* kTableHeader =
    "Depth\tRunTime\tNDLTime\tStopD\tStopT\tEndDeco\tCC\tMix_O2\tMix_He\tMix_N2\tSetPt\t"
    "pp_O2\tpp_He\tpp_N2\tIn_fO2\tIn_fHe\tIn_fN2\tWtrT";
constexpr const char* kCellsHeader = "\tPO2_C1\tPO2_C2\tPO2_C3";
// Room one row needs at most: 23 numbers of at most FixedFastRoom chars
// (a longer one comes only from values near 1e9 and beyond, see PutRow)
// and the clock texts.
constexpr std::size_t kRowRoom = 40 * FixedFastRoom;

// Whether a sample's numbers all fit the row's room: a float beyond 1e15
// would give FormatFixed a longer text (none comes from a dive file, whose
// fields are 8- and 16-bit numbers, but the room is kept for any input).
bool RowFits(const TDiveSeg& s) {
  for (const float v : {s.Depth, s.Ceiling, s.FO2, s.FHe, s.FN2, s.SetPoint, s.PO2, s.PHe, s.PN2, s.InspFO2,
                        s.InspFHe, s.InspFN2, s.Temperature})
    if (!(std::fabs(v) < 1e15f)) return false;
  return true;
}

// The texts of the numbers of the row before, per column: consecutive
// samples repeat most of their values (mixes, set-points, cells), whose
// text is then copied instead of made again.
struct TColumnTexts {
  static constexpr int Columns = 23;
  struct TEntry {
    double Value = 0;
    bool Set = false;
    std::uint8_t Length = 0;
    char Text[FixedFastRoom] = {};
  };
  TEntry Entry[Columns];

  template <int Decimals>
  char* Put(char* P, int Column, double Value) {
    TEntry& e = Entry[Column];
    if (e.Set && e.Value == Value) {
      std::memcpy(P, e.Text, FixedFastRoom);  // fixed size: one quick copy
      return P + e.Length;
    }
    char* end = PutFixed<Decimals>(P, Value);
    const auto length = static_cast<std::size_t>(end - P);
    if (length <= FixedFastRoom) {
      std::memcpy(e.Text, P, length);
      e.Value = Value;
      e.Length = static_cast<std::uint8_t>(length);
      e.Set = true;
    } else {
      e.Set = false;
    }
    return end;
  }
};

// The run time texts of a dive's samples (PutSampleRunTime) made without
// division by a run-time variable and without the rounding mode: the
// samples per minute M and the interval are known for the whole dive.
class TRunClock {
 public:
  explicit TRunClock(std::int32_t Interval) : interval_(Interval) {
    const std::int64_t m = RoundHalfEven(240.0 / Interval);
    exact_ = m > 0 && m * Interval == 240;
    m_ = exact_ ? m : 1;
  }
  char* Put(char* P, std::int64_t I) {
    if (!exact_) return PutSampleRunTime(P, I, interval_);
    const std::int64_t perHour = m_ * 60;
    const std::int64_t h = I / perHour, inHour = I - h * perHour;
    const std::int64_t n = inHour / m_, k = inHour - n * m_;
    P = PutInt(P, h);
    *P++ = ':';
    *P++ = numformat_detail::kDigitPairs[n * 2];  // 0..59: two digits
    *P++ = numformat_detail::kDigitPairs[n * 2 + 1];
    *P++ = ':';
    if (k == 0) {
      *P++ = '0';
      *P++ = '0';
      return P;
    }
    // nearest(k x interval / 4), halves to even, in whole numbers.
    const std::int64_t quarters = k * interval_, q = quarters / 4, r = quarters % 4;
    return PutInt(P, q + (r > 2 || (r == 2 && (q & 1)) ? 1 : 0));
  }

 private:
  std::int32_t interval_;
  std::int64_t m_ = 1;
  bool exact_ = false;
};

// The table row of sample I at P (no line end); Sep separates the fields.
char* PutRow(char* P, const TLoadedDive& L, std::size_t I, TRunClock& Clock, TColumnTexts& Texts, char Sep) {
  const TDiveData& H = L.Dive.Header;
  const TDiveSeg& s = L.Dive.Samples[I];
  double water = s.Temperature / 10.0;
  if (H.TempUnits > 0) water = water / 5 * 9 + 32;
  P = Texts.Put<1>(P, 0, s.Depth);
  *P++ = Sep;
  P = Clock.Put(P, static_cast<std::int64_t>(I));
  *P++ = Sep;
  P = PutInt(P, s.NDL);
  *P++ = Sep;
  P = Texts.Put<1>(P, 1, s.Ceiling);
  *P++ = Sep;
  P = PutMinutesClock(P, s.StopTime);
  *P++ = Sep;
  P = PutMinutesClock(P, s.TTS);
  *P++ = Sep;
  P = PutInt(P, static_cast<int>(s.Circuit));
  int column = 2;
  for (const float v : {s.FO2, s.FHe, s.FN2, s.SetPoint, s.PO2, s.PHe, s.PN2, s.InspFO2, s.InspFHe, s.InspFN2}) {
    *P++ = Sep;
    P = Texts.Put<2>(P, column++, v);
  }
  *P++ = Sep;
  P = Texts.Put<1>(P, column++, water);
  if (H.PO2CellArray) {
    const PO2Cells c = I < H.PO2CellArray->size() ? (*H.PO2CellArray)[I] : PO2Cells{};
    for (const std::uint8_t v : c.Cell) {
      *P++ = Sep;
      P = Texts.Put<2>(P, column++, v * 0.01);
    }
  }
  return P;
}

// The row of sample I as text (for a sample whose numbers do not fit the
// fixed room, through the full formatter).
std::string RowText(const TLoadedDive& L, std::size_t I, std::int32_t Interval, char Sep) {
  std::string row;
  if (RowFits(L.Dive.Samples[I])) {
    char buf[kRowRoom];
    TRunClock clock(Interval);
    TColumnTexts texts;
    row.assign(buf, PutRow(buf, L, I, clock, texts, Sep));
    return row;
  }
  const TDiveData& H = L.Dive.Header;
  const TDiveSeg& s = L.Dive.Samples[I];
  double water = s.Temperature / 10.0;
  if (H.TempUnits > 0) water = water / 5 * 9 + 32;
  const std::string sep(1, Sep);
  char clock[3 * 24];
  row = FormatFixed(s.Depth, 1) + sep + SampleRunTime(static_cast<std::int64_t>(I), Interval) + sep +
        std::to_string(s.NDL) + sep + FormatFixed(s.Ceiling, 1) + sep;
  row.append(clock, PutMinutesClock(clock, s.StopTime));
  row += sep;
  row.append(clock, PutMinutesClock(clock, s.TTS));
  row += sep + std::to_string(static_cast<int>(s.Circuit));
  for (const float v : {s.FO2, s.FHe, s.FN2, s.SetPoint, s.PO2, s.PHe, s.PN2, s.InspFO2, s.InspFHe, s.InspFN2})
    row += sep + FormatFixed(v, 2);
  row += sep + FormatFixed(water, 1);
  if (H.PO2CellArray) {
    const PO2Cells c = I < H.PO2CellArray->size() ? (*H.PO2CellArray)[I] : PO2Cells{};
    for (const std::uint8_t v : c.Cell) row += sep + FormatFixed(v * 0.01, 2);
  }
  return row;
}

std::string TableHeader(bool Cells, char Sep) {
  std::string header = kTableHeader;
  if (Cells) header += kCellsHeader;
  std::replace(header.begin(), header.end(), '\t', Sep);
  return header;
}

}  // namespace

std::string SurfaceIntervalSpan(std::int32_t I) {
  if (I >= 0 && I <= 120) return std::to_string(I) + " min";
  if (I >= 121 && I <= 4319) return std::to_string(I / 60) + "h " + std::to_string(I % 60) + "m";
  return std::to_string(I / 1440) + "d " + std::to_string((I / 60) % 24) + "h";
}

char* PutSampleRunTime(char* Out, std::int64_t i, std::int32_t SampleRate) {
  const std::int32_t interval = SampleRate > 0 ? SampleRate : 10;
  const std::int64_t M = RoundHalfEven(240.0 / interval);
  std::int64_t H, N, S;
  bool wholeMinute;
  if (M > 0 && M * interval == 240) {
    H = i / (M * 60);
    N = (i % (M * 60)) / M;
    S = RoundHalfEven(static_cast<double>(i % M) * interval * 0.25);
    wholeMinute = i % M == 0;
  } else {
    // Intervals that do not divide a minute: the elapsed time itself.
    const std::int64_t t = RoundHalfEven(static_cast<double>(i) * interval * 0.25);
    H = t / 3600;
    N = t % 3600 / 60;
    S = t % 60;
    wholeMinute = S == 0;
  }
  char* p = PutInt(Out, H);
  *p++ = ':';
  // At least two digits, as FormatTwoDigits ("%.2d") writes them.
  if (N < 0) *p++ = '-';
  if (N > -10 && N < 10) *p++ = '0';
  p = PutInt(p, N < 0 ? -N : N);
  *p++ = ':';
  if (wholeMinute) {
    *p++ = '0';
    *p++ = '0';
    return p;
  }
  return PutInt(p, S);
}

std::string SampleRunTime(std::int64_t i, std::int32_t SampleRate) {
  char buf[SampleRunTimeRoom];
  return std::string(buf, PutSampleRunTime(buf, i, SampleRate));
}

std::string ShortDiveName(const std::string& FileName) {
  std::string name = FileNameOnly(FileName);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.find('_') == 8) name.erase(0, 9);
  return name;
}

std::string SummaryDiveNumberText(const std::string& FileName) {
  std::string name = FileNameOnly(FileName);
  name = name.substr(0, name.find('.'));
  if (name.size() >= 2 && name[1] == ' ')
    name.erase(0, 2);
  else if (name.find('_') == 8)
    name.erase(0, 9);
  return name.substr(0, name.find('_'));
}

void MakeDiveText(const TLoadedDive& L, const std::string& FileName, bool Csv, TTextLines& Table,
                  TTextLines& Summary) {
  const TDiveData& H = L.Dive.Header;
  const std::vector<TDiveSeg>& S = L.Dive.Samples;
  const std::int32_t interval = L.SampleRate > 0 ? L.SampleRate : 10;
  const bool cells = H.PO2CellArray != nullptr;
  Table.clear();
  Summary.clear();

  const char sep = Csv ? ',' : '\t';
  Table.reserve(S.size() + 1);
  Table.push_back(TableHeader(cells, sep));
  for (std::size_t i = 0; i < S.size(); ++i) Table.push_back(RowText(L, i, interval, sep));
  MakeDiveSummary(L, FileName, Summary);
}

void MakeDiveSummary(const TLoadedDive& L, const std::string& FileName, TTextLines& Summary) {
  const TDiveData& H = L.Dive.Header;
  Summary.clear();
  Summary.push_back("s/n: " + H.Serial);
  Summary.push_back("Dive: " + SummaryDiveNumberText(FileName));
  Summary.push_back("Date: " + FormatShortDate(H.StartTime));
  Summary.push_back("Start: " + FormatClockTime(H.StartTime, false));
  Summary.push_back("Runtime: " + std::to_string(RoundHalfEven((H.EndTime - H.StartTime) * 1440.0)) + " min");
  Summary.push_back("End: " + FormatClockTime(H.EndTime, false));
  Summary.push_back("Surf int: " + SurfaceIntervalSpan(H.SurfaceInterval));
  Summary.push_back("Surf Press: " + std::to_string(RoundHalfEven(H.SurfacePressure)) + " mb");
  Summary.push_back(ModelLine(H));
  if (H.Model > 0)
    Summary.push_back("CNS: " + std::to_string(H.CNSStart) + " to " + std::to_string(H.CNSEnd) + " %");
  Summary.push_back("Max: " + FormatFixed(H.MaxDepth, 1) + (H.DepthUnits == 1 ? " ft" : " m"));
  if (H.Model > 0)
    Summary.push_back("Battery: " + std::to_string(H.BatteryStart) + " to " + std::to_string(H.BatteryEnd) + "%");
}

bool MakeTextFileContents(const std::string& FileName, std::string* Csv, std::string* Txt, const TDiveLoadFn& Load) {
  // Kept by the thread, so that dive after dive reuses the sample storage.
  thread_local TLoadedDive d;
  // A summary alone needs the header, not the samples decoded.
  const bool ok = Load ? Load(FileName, d) : (Csv ? LoadDiveForExport(FileName, d) : LoadDiveHeaderForExport(FileName, d));
  if (!ok) return false;
  if (Csv) {
    Csv->clear();
    AppendDiveTable(*Csv, d, true);
  }
  if (Txt) {
    TTextLines summary;
    MakeDiveSummary(d, FileName, summary);
    *Txt = JoinLines(summary);
  }
  return true;
}

bool MakeTextFile(const std::string& FileName, const std::string& Ext, TTextLines& Table, TTextLines& Summary,
                  const TDiveLoadFn& Load) {
  TLoadedDive d;
  const bool ok = Load ? Load(FileName, d) : LoadDiveForExport(FileName, d);
  if (!ok) return false;
  std::string ext = Ext;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  MakeDiveText(d, FileName, ext == ".csv", Table, Summary);
  return true;
}

void AppendDiveTable(std::string& Out, const TLoadedDive& L, bool Csv) {
  const std::vector<TDiveSeg>& S = L.Dive.Samples;
  const std::int32_t interval = L.SampleRate > 0 ? L.SampleRate : 10;
  const char sep = Csv ? ',' : '\t';
  Out += TableHeader(L.Dive.Header.PO2CellArray != nullptr, sep);
  Out += '\n';
  // Rows are written straight into the text's own storage, grown ahead in
  // large steps; the few it ends up not using are cut off at the end.
  std::size_t used = Out.size();
  TRunClock clock(interval);
  TColumnTexts texts;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (!RowFits(S[i])) {
      Out.resize(used);
      Out += RowText(L, i, interval, sep);
      Out += '\n';
      used = Out.size();
      continue;
    }
    if (Out.size() - used < kRowRoom + 1) Out.resize(std::max(used + 64 * kRowRoom, Out.size() * 3 / 2));
    char* const start = Out.data() + used;
    char* p = PutRow(start, L, i, clock, texts, sep);
    *p++ = '\n';
    used += static_cast<std::size_t>(p - start);
  }
  Out.resize(used);
}

std::string JoinLines(const TTextLines& Lines) {
  std::string out;
  std::size_t n = 0;
  for (const std::string& l : Lines) n += l.size() + 1;
  out.reserve(n);
  for (const std::string& l : Lines) {
    out += l;
    out += '\n';
  }
  return out;
}
