#include "data/export/textexport.h"

#include <algorithm>
#include <cctype>

#include "core/numformat.h"
#include "data/settingspages.h"

namespace {

// "h:mm:00" of a minute count.
std::string MinutesClock(std::int32_t Minutes) {
  const std::int32_t m = Minutes % 60;
  return std::to_string(Minutes / 60) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + ":00";
}

std::string F1(double v) { return FormatFixed(v, 1); }
std::string F2(double v) { return FormatFixed(v, 2); }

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

}  // namespace

std::string SurfaceIntervalSpan(std::int32_t I) {
  if (I >= 0 && I <= 120) return std::to_string(I) + " min";
  if (I >= 121 && I <= 4319) return std::to_string(I / 60) + "h " + std::to_string(I % 60) + "m";
  return std::to_string(I / 1440) + "d " + std::to_string((I / 60) % 24) + "h";
}

std::string SampleRunTime(std::int64_t i, std::int32_t SampleRate) {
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
  return std::to_string(H) + ":" + FormatTwoDigits(N) + ":" + (wholeMinute ? "00" : std::to_string(S));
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

  std::string header = "Depth\tRunTime\tNDLTime\tStopD\tStopT\tEndDeco\tCC\tMix_O2\tMix_He\tMix_N2\tSetPt\t"
                       "pp_O2\tpp_He\tpp_N2\tIn_fO2\tIn_fHe\tIn_fN2\tWtrT";
  if (cells) header += "\tPO2_C1\tPO2_C2\tPO2_C3";
  Table.reserve(S.size() + 1);
  Table.push_back(header);
  for (std::size_t i = 0; i < S.size(); ++i) {
    const TDiveSeg& s = S[i];
    double water = s.Temperature / 10.0;
    if (H.TempUnits > 0) water = water / 5 * 9 + 32;
    std::string line;
    line.reserve(160);
    line += F1(s.Depth) + "\t" + SampleRunTime(static_cast<std::int64_t>(i), interval) + "\t" +
            std::to_string(s.NDL) + "\t" + F1(s.Ceiling) + "\t" + MinutesClock(s.StopTime) + "\t" +
            MinutesClock(s.TTS) + "\t" + std::to_string(static_cast<int>(s.Circuit));
    for (const float v : {s.FO2, s.FHe, s.FN2, s.SetPoint, s.PO2, s.PHe, s.PN2, s.InspFO2, s.InspFHe, s.InspFN2})
      line += "\t" + F2(v);
    line += "\t" + F1(water);
    if (cells) {
      const PO2Cells c = i < H.PO2CellArray->size() ? (*H.PO2CellArray)[i] : PO2Cells{};
      for (const std::uint8_t v : c.Cell) line += "\t" + F2(v * 0.01);
    }
    Table.push_back(std::move(line));
  }
  if (Csv)
    for (std::string& line : Table) std::replace(line.begin(), line.end(), '\t', ',');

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
  Summary.push_back("Max: " + F1(H.MaxDepth) + (H.DepthUnits == 1 ? " ft" : " m"));
  if (H.Model > 0)
    Summary.push_back("Battery: " + std::to_string(H.BatteryStart) + " to " + std::to_string(H.BatteryEnd) + "%");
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
