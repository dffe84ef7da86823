/*
 * Builds the dive window's texts and figures from a dive header and its samples. BuildSummaryGrid
 * fills a column-major 4 x 3 grid from the per-cell text functions. DetailsLines reads that grid
 * row by row for saving. BuildGasMixes walks the samples between the two marker samples and groups
 * them into distinct mixes, each with a sample count, mean ambient pressure and minutes. The
 * description helpers turn the fixed 256-byte field into UTF-8 text and back. The dive list
 * functions find the dive files in a folder, order them, shorten them for display and read the
 * dive number back out of a shown name.
 */
#include "views/divefigures.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

#include "core/folders.h"
#include "core/numformat.h"
#include "data/divefile.h"
#include "data/export/textexport.h"
#include "data/settingspages.h"

namespace {

// Every occurrence of From in S replaced by To (left to right, no overlap).
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
  std::size_t pos = 0;
  while ((pos = S.find(From, pos)) != std::string::npos) {
    S.replace(pos, From.size(), To);
    // Moving past the inserted text keeps a To that contains From from being replaced again.
    pos += To.size();
  }
  return S;
}

// Checks one sequence at a time. The lead byte's high bits give a length of 2 to 4 and its payload
// bits. Each continuation byte must be 10xxxxxx and adds six more bits to the code point.
bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence that would run past the end of the string is invalid.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the code space.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string CutUtf8(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

// ---- summary grid ---------------------------------------------------------------

std::string RunTimeText(TDateTime Start, TDateTime End, bool ShowTimeSeconds) {
  const double span = End - Start;
  // Whole seconds first: a one-hour dive is 01:00:00 even when the two
  // date-times differ by a hair less than 1/24 in binary, and a dive of
  // 30 min 30 s is the exact half that goes to the even minute.
  const std::int64_t secs = RoundHalfEven(span * 86400.0);
  if (ShowTimeSeconds)
    return "Runtime: " + FormatTwoDigits(secs / 3600) + ":" + FormatTwoDigits(secs / 60 % 60) + ":" + FormatTwoDigits(secs % 60);
  // The minutes are rounded from the whole seconds. So 90 s (1.5 min) and 150 s (2.5 min) both
  // show 2 min.
  return "Runtime: " + std::to_string(RoundHalfEven(static_cast<double>(secs) / 60.0)) + " min";
}

std::string SurfaceIntervalText(std::int32_t S) { return "Surf int: " + SurfaceIntervalSpan(S); }

std::string TDCBatteryLevel(std::int32_t Index) {
  static const char* const levels[] = {"M", "P", "Dead", "25%", "50%", "75%", "100%"};
  // Any index outside 0..6 gives "?".
  if (Index >= 0 && Index < 7) return levels[Index];
  return "?";
}

std::string BatteryText(const TDiveData& H, const TSummaryContext& C) {
  const std::int32_t B = H.BatteryStart;
  const std::int32_t E = H.BatteryEnd;
  if (!C.IsDeviceLog)
    return "Volts: " + FormatFixed(B / 10.0, 1) + " to " + FormatFixed(E / 10.0, 1);
  if (C.IsTDCLog) {
    std::string cell = "-";
    // A start byte of 255 or more leaves the cell as "-".
    if (B < 255) {
      std::string t = (B & 0x80) == 0 ? "1.5v, " : "3.6v, ";
      // Bit 7 picks the voltage text. Bit 6 picks battery B with its level in bits 0–2, otherwise
      // battery A with its level in bits 3–5. For example, 0x4B gives "1.5v, B, 25%".
      const std::int32_t bi = (B & 0x40) != 0 ? (B & 7) : ((B >> 3) & 7);
      t += (B & 0x40) != 0 ? "B, " : "A, ";
      t += TDCBatteryLevel(bi) + "-";
      // Without an end record no end level follows, so the text ends in "-".
      if ((H.DiveFlags & DiveFlagNoEndRecord) == 0) {
        const std::int32_t ei = (E & 0x40) != 0 ? (E & 7) : ((E >> 3) & 7);
        t += TDCBatteryLevel(ei);
      }
      cell = t;
    }
    return cell;
  }
  // For a device model of 0 or below, the cell keeps its earlier text.
  std::string cell = C.PrevBattery;
  if (H.Model > 0) cell = "Battery: " + std::to_string(B) + " to " + std::to_string(E) + "%";
  // Every "255" in the text is replaced, e.g. "Battery: 255 to 80%" becomes "Battery: E to 80%".
  return ReplaceAll(cell, "255", "E");
}

std::string ModelText(const TDiveData& H, bool IsDeviceLog) {
  if (!IsDeviceLog) return "GFLo/Hi: " + std::to_string(H.GFLow) + "/" + std::to_string(H.GFHigh);
  std::string t = "Model: " + ModelStr[H.Model];
  // Model 5 uses its own fixed name in place of ModelStr. Model 4 adds GF low/high, and models 1–3
  // add the conservatism.
  switch (H.Model) {
    case 5:
      return "Model: VPM-B+" + std::to_string(H.Conservatism) + "  GFS" + std::to_string(H.GFHigh);
    case 4:
      return t + " " + std::to_string(H.GFLow) + "/" + std::to_string(H.GFHigh);
    case 1:
    case 2:
    case 3:
      return t + " +" + std::to_string(H.Conservatism);
    default:
      return t;
  }
}

std::string CNSText(const TDiveData& H, const TSummaryContext& C) {
  if (!C.IsDeviceLog)
    return "CNS: " + std::to_string(H.CNSStart) + " to " + std::to_string(H.CNSEnd) + " %";
  std::string cell = C.PrevCNS;
  if (H.Model > 0) {
    if (H.DiveFlags & DiveFlagNoEndRecord)
      cell = "CNS: " + std::to_string(H.CNSStart) + " % to ?";
    else
      cell = "CNS: " + std::to_string(H.CNSStart) + " to " + std::to_string(H.CNSEnd) + " %";
    // For example, "CNS: 255 to 40 %" becomes "CNS: 255+ to 40 %". The text for non-device logs is
    // never replaced.
    return ReplaceAll(cell, "255", "255+");
  }
  // The earlier text was already replaced when it was made.
  return cell;
}

std::string MaxDepthText(float MaxDepth, std::int32_t DepthUnits) {
  return "Max: " + FormatFixed(MaxDepth, 1) + (DepthUnits == 1 ? " ft" : " m");
}

TSummaryGrid BuildSummaryGrid(const TDiveData& H, const TSummaryContext& C) {
  TSummaryGrid g;
  const bool sec = C.ShowTimeSeconds;
  g[0][0] = "Date: " + FormatShortDate(H.StartTime);
  g[0][1] = "Start: " + FormatClockTime(H.StartTime, sec);
  g[0][2] = "End: " + FormatClockTime(H.EndTime, sec);
  g[1][0] = RunTimeText(H.StartTime, H.EndTime, sec);
  g[1][1] = SurfaceIntervalText(H.SurfaceInterval);
  g[1][2] = BatteryText(H, C);
  g[2][0] = MaxDepthText(H.MaxDepth, H.DepthUnits);
  // For non-device logs this cell stays empty, and DetailsLines then skips it.
  if (C.IsDeviceLog) g[2][1] = "Surf Press: " + std::to_string(RoundHalfEven(H.SurfacePressure)) + " mb";
  g[2][2] = "s/n: " + H.Serial;
  g[3][0] = ModelText(H, C.IsDeviceLog);
  g[3][1] = CNSText(H, C);
  g[3][2] = "firmware v: " + (C.IsDeviceLog ? C.Firmware : std::to_string(H.LogVersion));
  return g;
}

// ---- gas mixes ------------------------------------------------------------------

std::int32_t SamplesPerMinuteOf(bool IsDeviceLog, std::int32_t SampleRate) {
  if (!IsDeviceLog) return 6;
  if (SampleRate < 1 || SampleRate > 240) return 0;
  // Integer division: a rate of 40 gives 6 samples per minute and 7 gives 34.
  return 240 / SampleRate;
}

namespace {

// The two comparisons run in extended precision on the widened fractions.
bool MixesDiffer(const TGasMix& a, const TGasMix& b) {
  // A difference of exactly 0.009 counts as neither differing nor matching, so the two tests are
  // not opposites.
  return std::fabs(static_cast<long double>(a.FO2) - b.FO2) > 0.009L ||
         std::fabs(static_cast<long double>(a.FN2) - b.FN2) > 0.009L;
}
bool MixesMatch(const TGasMix& a, const TGasMix& b) {
  return std::fabs(static_cast<long double>(a.FO2) - b.FO2) < 0.009L &&
         std::fabs(static_cast<long double>(a.FN2) - b.FN2) < 0.009L;
}

std::int32_t UsableCount(const std::vector<TDiveSeg>& Samples, std::int32_t SampleCount) {
  if (SampleCount < 0) return 0;
  // The count is held between 0 and the samples present, so the loops below never index past
  // Samples.
  return static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(SampleCount), Samples.size()));
}

}  // namespace

TGasMixList BuildGasMixes(const std::vector<TDiveSeg>& Samples, std::int32_t SampleCount,
                          float SurfacePressure, float DepthPerAtm, bool IsDeviceLog,
                          std::int32_t SampleRate) {
  TGasMixList r;
  // The first change entry stands for the first mix, which starts at sample 1.
  r.MixChanges.push_back(1);
  // The first mix is that of sample 1 (the block always holds it when it
  // holds the two markers, also for a log that counts no samples).
  r.GasMixes.push_back(Samples.size() > 1 ? Mix(Samples[1], GasMixEmpty) : GasMixEmpty);
  // Indexed like GasMixes; a new mix gets its own zero entry.
  std::vector<float> depthSum(1, 0.0f);  // held as the mix's AvgATA would hold it
  std::size_t current = 0;
  const std::int32_t n = UsableCount(Samples, SampleCount);
  // Sample 0 and sample n-1 are left out. With n = 6, the loop runs i = 2..4, counts three samples
  // and adds the depths of samples 1..3.
  for (std::int32_t i = 2; i <= n - 2; ++i) {
    const TGasMix prev = Mix(Samples[static_cast<std::size_t>(i - 1)]);
    const TGasMix cur = Mix(Samples[static_cast<std::size_t>(i)]);
    if (MixesDiffer(prev, cur)) {
      r.MixChanges.push_back(i);
      std::size_t found = r.GasMixes.size();
      for (std::size_t k = 0; k < r.GasMixes.size(); ++k)
        if (MixesMatch(r.GasMixes[k], cur)) found = k;  // the last match wins
      if (found == r.GasMixes.size()) {
        r.GasMixes.push_back(Mix(Samples[static_cast<std::size_t>(i)], GasMixEmpty));
        depthSum.push_back(0.0f);
      }
      // The mix is switched before counting, so sample i-1's depth is added to the mix that starts
      // at i.
      current = found;
    }
    r.GasMixes[current].Samples += 1;
    depthSum[current] += Samples[static_cast<std::size_t>(i - 1)].Depth;
  }
  const std::int32_t perMin = SamplesPerMinuteOf(IsDeviceLog, SampleRate);
  for (std::size_t k = 0; k < r.GasMixes.size(); ++k) {
    TGasMix& m = r.GasMixes[k];
    if (depthSum[k] != 0 && m.Samples != 0 && SurfacePressure != 0 && DepthPerAtm != 0)
      m.AvgATA = static_cast<float>(SurfacePressure / 1013.25 +
                                    (static_cast<double>(depthSum[k]) / m.Samples) / DepthPerAtm);
    else
      m.AvgATA = 0;
    // For example, 90 samples at 6 per minute give 15 minutes.
    m.Minutes = perMin > 0 ? static_cast<float>(static_cast<double>(m.Samples) / perMin) : 0.0f;
  }
  return r;
}

float MaxPartialPressure(const std::vector<TDiveSeg>& Samples, std::int32_t SampleCount) {
  float m = 0;
  const std::int32_t n = UsableCount(Samples, SampleCount);
  for (std::int32_t i = 1; i <= n - 2; ++i) {
    const TDiveSeg& s = Samples[static_cast<std::size_t>(i)];
    // Because m starts at 0, a negative partial pressure never wins.
    m = std::max({m, s.PO2, s.PN2, s.PHe});
  }
  return m;
}

// ---- description ----------------------------------------------------------------

std::string DescriptionFromField(const std::string& FieldBytes) {
  // With no NUL, find returns npos and the min keeps the first 255 bytes.
  return TextFromBytes(FieldBytes.substr(0, std::min<std::size_t>(FieldBytes.find('\0'), 255)));
}

std::string TextFromBytes(const std::string& s) {
  if (ValidUtf8(s)) return s;
  std::string out;
  // Each byte becomes at most two bytes.
  out.reserve(s.size() * 2);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Each high byte becomes U+0080–U+00FF: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string DescriptionForField(const std::string& Utf8Text) {
  if (Utf8Text == "\"\"") return "";
  // Keeps the text before the first NUL; when there is none, min with size keeps the whole text.
  std::string s = Utf8Text.substr(0, std::min(Utf8Text.find('\0'), Utf8Text.size()));
  return CutUtf8(s, 255);
}

std::array<char, 256> DescriptionFieldBytes(const std::string& StoredText) {
  // The array is zero-filled and at most 255 bytes are copied, so the last byte is always NUL.
  std::array<char, 256> f{};
  const std::string s = DescriptionForField(StoredText);
  std::copy(s.begin(), s.end(), f.begin());
  return f;
}

// ---- save details ---------------------------------------------------------------

std::string DetailsDefaultFileName(const std::string& DiveFilePath) { return ExportBaseName(DiveFilePath); }

std::vector<std::string> DetailsLines(const TSummaryGrid& Grid) {
  std::vector<std::string> lines;
  // The grid is [column][row], so the row loop goes outside to read across each row.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col)
      if (!Grid[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)].empty())
        lines.push_back(Grid[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)]);
  return lines;
}

// ---- dive list --------------------------------------------------------------------

std::vector<std::string> ListDiveFiles(const std::string& Folder) {
  // Read with readdir, whose entry kind tells folders apart without a stat
  // for each of tens of thousands of files (a stat only where the kind is
  // unknown or a link, which is followed).
  std::vector<std::string> names;
  DIR* d = ::opendir(Folder.c_str());
  // A folder that cannot be opened gives an empty list.
  if (!d) return names;
  static constexpr std::string_view ext = ".qxdive";
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    // The match is case-sensitive, so ".QXDIVE" is skipped.
    if (!name.ends_with(ext)) continue;
    if (name.find("DemoDive") != std::string_view::npos) continue;
    if (e->d_type == DT_DIR) continue;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      const std::string path = Folder + (Folder.ends_with('/') ? "" : "/") + e->d_name;
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    }
    std::string base(name);
    // Only the first ".qxdive" in the name is removed.
    base.erase(base.find(ext), ext.size());
    names.push_back(std::move(base));
  }
  ::closedir(d);
  // The sort gives byte order, which OrderDiveList keeps among names of the same day.
  std::sort(names.begin(), names.end());
  return names;
}

void OrderDiveList(std::vector<std::string>& Names, bool SortByDate, bool NewDivesFirst) {
  if (SortByDate) {
    std::vector<std::pair<std::int32_t, std::string>> keyed;
    keyed.reserve(Names.size());
    for (std::string& n : Names) {
      std::int32_t day = 0;
      // A name of 13 characters or fewer counts as day 0.
      if (n.size() > 13) {
        try {
          day = DiveFileDate(n.substr(13, 20));
        } catch (const std::exception&) {
          day = 0;
        }
      }
      keyed.emplace_back(day, std::move(n));
    }
    // The sort is stable, so names sharing a day stay in byte order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) Names[i] = std::move(keyed[i].second);
  }
  // The whole list is reversed, so names sharing a day come out in reverse byte order too.
  if (NewDivesFirst) std::reverse(Names.begin(), Names.end());
}

namespace {

bool TwoDigitNumber(const std::string& s, int& v) {
  if (s.size() < 2 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
      !std::isdigit(static_cast<unsigned char>(s[1])))
    return false;
  v = (s[0] - '0') * 10 + (s[1] - '0');
  return true;
}

}  // namespace

std::vector<std::string> DiveListDisplayNames(const std::vector<std::string>& Names) {
  std::vector<std::string> out = Names;
  if (out.empty()) return out;
  // Without "_", the whole first name is the part sought in the others.
  const std::string p = out[0].substr(0, out[0].find('_'));
  bool common = !p.empty();
  // The part may occur anywhere in each name, not only at the start.
  for (std::size_t i = 0; common && i < out.size(); ++i) common = out[i].find(p) != std::string::npos;
  if (common) {
    for (std::string& s : out) {
      const auto u = s.find('_');
      // Names without "_" are kept whole.
      if (u != std::string::npos) s.erase(0, u + 1);
    }
    return out;
  }
  for (std::string& s : out) {
    int v = 0;
    // A name starting with 18 to 35 loses its first four characters.
    if (TwoDigitNumber(s, v) && v >= 18 && v <= 35) s.erase(0, std::min<std::size_t>(4, s.size()));
    const auto nz = s.find_first_not_of('0');
    // A name of zeros only becomes empty. For example, "007_reef" becomes "7_reef" and then "7
    // reef".
    s.erase(0, nz == std::string::npos ? s.size() : nz);
    const auto u = s.find('_');
    if (u != std::string::npos && u >= 1 && u <= 4) s[u] = ' ';  // 1-based position 2 to 5
  }
  return out;
}

bool DiveNumberOfListName(const std::string& Name, std::int32_t& Number, std::string* Text) {
  std::string s = Name;
  // The first check takes the shown form with a space. The second takes a name whose 8-character
  // part ends at the "_".
  if (s.size() >= 2 && s[1] == ' ')
    s.erase(0, 2);
  else if (s.find('_') == 8)
    s.erase(0, 9);
  const std::string t = s.substr(0, s.find('_'));
  if (Text) *Text = t;
  // Nine digits at most keep v within 999,999,999, inside int32.
  if (t.empty() || t.size() > 9) return false;
  std::int32_t v = 0;
  for (const char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  Number = v;
  return true;
}
