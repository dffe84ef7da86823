/*
 * Turns one stored dive into DL7 text. PDEProcDive loads the dive file into the sample format and
 * reads the diver's details and the dive's survey answers from the participation file. It then
 * passes them to BuildDL7Text together with the current time and the local UTC suffix.
 * BuildDL7Text writes header segments, one ZDP line per real sample between the opening and
 * closing markers, then trailer segments whose survey placeholders F07, F08, F12 and F13 are
 * filled in. Gas codes come from DL7GasCode, which compares each sample with the one before it;
 * DiveGasSummary and DecoStopFlag scan the same samples for the dive-wide codes.
 */
#include "online/dan/dl7.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/numformat.h"
#include "data/loader.h"
#include "online/dan/pdedata.h"

namespace {

const char CR = '\r';

// At most Decimals decimals, trailing zeros and a bare point dropped.
std::string AtMost(double v, int Decimals) {
  // Example: FormatFixed(2.50, 2) gives "2.50", trimmed to "2.5"; 3.00 gives "3.00", then "3.",
  // then "3".
  std::string s = FormatFixed(v, Decimals);
  // The point check keeps whole-number results such as "100" from losing their zeros.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.001 at 2 decimals can trim down to "-0"; it is written as
  // plain "0".
  if (s == "-0") s = "0";
  return s;
}

// A zero depth or ceiling leaves the field empty rather than writing "0".
std::string DepthOrEmpty(float v) { return v == 0.0f ? std::string() : AtMost(v, 2); }

std::string Pad3(std::int64_t v) {
  char b[32];
  // Zero-pads to at least three digits: 7 becomes "007", while 1234 stays "1234".
  std::snprintf(b, sizeof b, "%03lld", static_cast<long long>(v));
  return b;
}

// Texts copied from the details must not add fields or segments.
std::string FieldText(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '|' && c != '\r' && c != '\n') out += c;
  return out;
}

void ReplaceFirst(std::string& s, const std::string& code, const std::string& by) {
  const auto p = s.find(code);
  if (p != std::string::npos) s.replace(p, code.size(), by);
}

bool Near(float a, float b, double limit) { return std::fabs(static_cast<double>(a) - b) <= limit; }

}  // namespace

std::string DL7UTCSuffix(std::int32_t MinutesWest) {
  // Example: MinutesWest 300 gives w 300, sign "-", then "05" and "00", so "-0500".
  const std::int32_t w = MinutesWest < 0 ? -MinutesWest : MinutesWest;
  return std::string(MinutesWest < 0 ? "+" : "-") + FormatTwoDigits(w / 60) + FormatTwoDigits(w % 60);
}

std::string UTCOffsetSuffix() {
  // Worked out on the first call only; concurrent first callers wait for it, and later zone
  // changes in the process are not picked up.
  static std::once_flag once;
  static std::string suffix;
  std::call_once(once, [] {
    tzset();
    // After tzset, timezone holds seconds west of UTC; dividing by 60 gives the minutes the suffix
    // builder takes.
    suffix = DL7UTCSuffix(static_cast<std::int32_t>(timezone / 60));
  });
  return suffix;
}

std::string DL7TimeStamp(TDateTime Time, const std::string& Suffix) {
  const TDateTimeParts p = DecodeDateTimeParts(Time);
  char y[16];
  // The year is padded to four digits and the other parts to two each, so the stamp before the
  // suffix is 14 characters for years 0 to 9999.
  std::snprintf(y, sizeof y, "%04lld", static_cast<long long>(p.Year));
  return y + FormatTwoDigits(p.Month) + FormatTwoDigits(p.Day) + FormatTwoDigits(p.Hour) + FormatTwoDigits(p.Minute) +
         FormatTwoDigits(p.Second) + Suffix;
}

TDateTime DL7Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Milliseconds within the current second, kept so the result is not cut to whole seconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // Local wall-clock seconds since 1970, then days since 1899-12-30.
  const double wall = static_cast<double>(timegm(&local)) + static_cast<double>(ms) / 1000.0;
  // 25569 is the day count from 1899-12-30 to 1970-01-01, and 86400 wall seconds add one day.
  return wall / 86400.0 + 25569.0;
}

std::string DL7GasCode(const TSWDive& Dive, std::size_t i, bool Forced) {
  // Sample 0 has no predecessor and an index past the end has no sample, so both give no code.
  if (i == 0 || i >= Dive.Samples.size()) return {};
  const TDiveSeg& c = Dive.Samples[i];
  const TDiveSeg& p = Dive.Samples[i - 1];
  // When not forced, no code is written if O2 and N2 each stay within 0.01 of the previous sample
  // and the setpoints either sum to zero or less, or differ by at most 0.009.
  if (!Forced && Near(c.FO2, p.FO2, 0.01) && Near(c.FN2, p.FN2, 0.01) &&
      (static_cast<double>(c.SetPoint) + p.SetPoint <= 0 || Near(c.SetPoint, p.SetPoint, 0.009)))
    return {};
  // Air: no helium and O2 within 0.0011 of 0.21.
  if (c.FHe <= 0.01f && std::fabs(static_cast<double>(c.FO2) - 0.21) < 0.0011) return "1.21";
  if (c.FO2 >= 0.989f) return "2.99";
  // Nitrox: 2 plus the O2 fraction, so FO2 0.32 gives "2.32".
  if (c.FHe <= 0.01f) return FormatFixed(static_cast<double>(c.FO2) + 2, 2);
  // No nitrogen: 4 plus the O2 fraction, so FO2 0.10 gives "4.10".
  if (c.FN2 <= 0.01f) return FormatFixed(static_cast<double>(c.FO2) + 4, 2);
  // Nitrogen as thousandths of the non-oxygen part: FO2 0.18 and FN2 0.37 give 0.37 / 0.82 * 1000
  // = 451.2.
  const double n2Share = static_cast<double>(c.FN2) / (1.0 - c.FO2) * 1000.0;
  // A closed-circuit sample with a setpoint gives "8." plus the setpoint in hundredths and the N2
  // share, so 1.3 and 451.2 give "8.130451". Forced codes take the "6." form instead.
  if (!Forced && c.Circuit == ctClosed && c.SetPoint > 0)
    return "8." + Pad3(RoundHalfEven(static_cast<double>(c.SetPoint) * 100.0)) + Pad3(RoundHalfEven(n2Share));
  // Otherwise "6." plus O2 in thousandths and the N2 share: FO2 0.18 and share 451.2 give
  // "6.180451".
  return "6." + Pad3(RoundHalfEven(static_cast<double>(c.FO2) * 1000.0)) + Pad3(RoundHalfEven(n2Share));
}

std::string DiveGasSummary(const TSWDive& Dive) {
  std::vector<std::string> kinds;
  // Only real samples are scanned; index 0 and the last index are markers.
  for (std::size_t i = 1; i + 1 < Dive.Samples.size(); ++i) {
    const std::string code = DL7GasCode(Dive, i, false);
    if (code.empty()) continue;
    // The kind is the part before the point, so "6.180451" gives "6" and "2.99" gives "2".
    const std::string kind = code.substr(0, code.find('.'));
    bool seen = false;
    for (const auto& k : kinds) seen = seen || k == kind;
    // The scan stops at the first kind that comes back, so only kinds seen up to that point count.
    if (seen) break;
    kinds.push_back(kind);
  }
  // No gas code at all, or more than one kind, is reported as "6".
  if (kinds.size() != 1) return "6";
  const std::string& k = kinds[0];
  // A single kind maps as 1 to 1, 2 to 2, 4 to 3 and 6 to 4; any other kind, such as 8, gives an
  // empty value.
  if (k == "1") return "1";
  if (k == "2") return "2";
  if (k == "4") return "3";
  if (k == "6") return "4";
  return {};
}

std::string DecoStopFlag(const TSWDive& Dive) {
  // A signed count keeps n - 2 and n - 38 from wrapping for dives with fewer than two samples.
  const std::int64_t n = static_cast<std::int64_t>(Dive.Samples.size());
  // Any real sample with a ceiling counts as a decompression stop.
  for (std::int64_t i = 1; i <= n - 2; ++i)
    if (Dive.Samples[static_cast<std::size_t>(i)].Ceiling > 0) return "2";
  const bool feet = Dive.Header.DepthUnits == 1;
  // The bands are exclusive: 2.9 to 5.9 for metres, and 9.9 to 19 when DepthUnits is 1.
  const float lo = feet ? 9.9f : 2.9f;
  const float hi = feet ? 19.0f : 5.9f;
  int count = 0;
  // Looks back over at most 37 real samples, from n - 2 down to n - 38 but not below 1. More than
  // 18 of them inside the band count as a safety stop.
  for (std::int64_t i = n - 2; i >= std::max<std::int64_t>(1, n - 38); --i) {
    const float d = Dive.Samples[static_cast<std::size_t>(i)].Depth;
    if (d > lo && d < hi) ++count;
  }
  return count > 18 ? "1" : "5";
}

std::string BuildDL7Text(const TSWDive& Dive, int SamplesPerMinute, bool IsDeviceLog, const TDL7Details& Details,
                         TDateTime Now, const std::string& Suffix) {
  const int S = SamplesPerMinute;
  // With fewer than two entries there are only markers. A rate below 1 is refused here, which also
  // keeps 60 / S from dividing by zero.
  if (S < 1 || Dive.Samples.size() < 2) return {};
  const TDiveData& h = Dive.Header;
  // N numbers this submission as one more than the stored submits count.
  const std::string N = std::to_string(static_cast<std::int64_t>(Details.Submits) + 1);
  const std::string D = std::to_string(h.DiveNumber);
  const std::string serial = FieldText(h.Serial);
  const TDiveSeg& first = Dive.Samples[1];
  // The first real sample's circuit picks the FO2 or PO2 label and decides whether its gas code is
  // forced.
  const bool ocLabel = first.Circuit == ctOpen;
  const std::size_t last = Dive.Samples.size() - 1;  // the closing marker

  std::string t;
  t += "FSH|^~<>{}|QVTqx2|ZXL|" + DL7TimeStamp(Now, Suffix) + "|" + CR;
  t += "ZRH|^~<>{}|LVX101|" + serial + "|" + (h.DepthUnits == 1 ? "FSWG" : "MSWG") + "|" +
       (Details.ElevationFeet ? "ThFt" : "ThM") + "|" + (h.TempUnits == 1 ? "F" : "C") + "|" + CR;
  t += "ZPD|" + FieldText(Details.PDENumber) + "|" + serial + "||" + FieldText(Details.DANNumber) + "|" +
       FieldText(Details.Name) + "|||" + FieldText(Details.Dob) + "||" + FieldText(Details.Morf) + "|" + CR;
  t += "ZPA||" + FieldText(Details.Phone) + "||" + FieldText(Details.Email) + "|" + CR;
  t += std::string("ZAR{}") + CR;
  // With markers only there is no sample 1 to describe.
  const std::string firstGas = last >= 2 ? DL7GasCode(Dive, 1, !ocLabel) : std::string();
  // 60 / S is the sample interval in seconds, so 6 samples a minute give "Q10S". Elevation is
  // divided by 1000, so 1500 gives "1.5".
  t += "ZDH|" + N + "|" + D + "|I|Q" + std::to_string(60 / S) + "S|" + DL7TimeStamp(h.StartTime, Suffix) + "|||" +
       (ocLabel ? "FO2" : "PO2") + "|" + firstGas + "|" + AtMost(Details.Elevation / 1000.0, 3) + "|" + CR;
  t += std::string("ZDP{") + CR;
  // Temperatures are stored in tenths; only a raw device log in Fahrenheit units is converted, so
  // 215 becomes 21.5 and then 70.7.
  const bool toF = IsDeviceLog && h.TempUnits == 1;
  for (std::size_t i = 1; i < last; ++i) {
    const TDiveSeg& s = Dive.Samples[i];
    double temp = static_cast<double>(s.Temperature) / 10.0;
    if (toF) temp = temp * 9.0 / 5.0 + 32.0;
    // Time is in minutes from the start: sample 9 at 6 a minute gives "1.50". The flag after "F"
    // is T when the sample is shallower than its ceiling.
    t += "|" + FormatFixed(static_cast<double>(i) / S, 2) + "|" + DepthOrEmpty(s.Depth) + "|" +
         DL7GasCode(Dive, i, false) + "|" + FormatFixed(s.PO2, 2) + "|F|" + (s.Depth < s.Ceiling ? "T" : "F") + "|" +
         DepthOrEmpty(s.Ceiling) + "|" + FormatFixed(temp, 1) + "|" + CR;
  }
  t += std::string("ZDP}") + CR;
  t += "ZDT|" + N + "|" + D + "|" + AtMost(h.MaxDepth, 2) + "|" + DL7TimeStamp(h.EndTime, Suffix) + "|" + CR;
  std::string zdd = Details.ZDD;
  // Each placeholder is replaced at its first occurrence only. F07 is always 3; F08 becomes 11
  // when a gradient-factor high is set, else 12 when a model is set, and otherwise stays as it is.
  ReplaceFirst(zdd, "F07", "3");
  if (h.GFHigh > 0)
    ReplaceFirst(zdd, "F08", "11");
  else if (h.Model > 0)
    ReplaceFirst(zdd, "F08", "12");
  ReplaceFirst(zdd, "F12", DiveGasSummary(Dive));
  ReplaceFirst(zdd, "F13", DecoStopFlag(Dive));
  t += "ZDD|" + N + "|" + D + "|" + zdd + CR;
  t += "ZSR|" + N + "|" + D + "|" + Details.ZSR + CR;
  return t;
}

bool PDEProcDive(std::string& Text, const std::string& Folder, const std::string& DiveFile,
                 const std::string& DiveFolder) {
  // Cleared first, so every false return leaves the text empty.
  Text.clear();
  TMemoryStream stream;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool deviceLog = false, tdc = false;
  try {
    // Any exception while loading counts as a failed load.
    if (!LoadToSWDiveFormat(stream, DiveFolder + DiveFile, rate, perAtm, deviceLog, tdc) || stream.empty())
      return false;
  } catch (...) {
    return false;
  }
  TSWDive dive;
  if (!TSWDive::Decode(stream, dive)) return false;
  // Answers are stored under the key derived from the file name, so a name that gives no key
  // cannot be sent.
  const std::string key = PDEDiveKey(DiveFile);
  if (key.empty()) return false;
  TDL7Details d;
  d.ZDD = PDEReadString(Folder, key, "ZDD", "");
  d.ZSR = PDEReadString(Folder, key, "ZSR", "");
  if (d.ZDD.empty() || d.ZSR.empty()) return false;
  const char* const s = PDEDetailsSection;
  d.Submits = PDEReadInteger(Folder, s, "submits", 0);
  d.PDENumber = PDEReadString(Folder, s, "PDE_number", "");
  d.DANNumber = PDEReadString(Folder, s, "DAN_number", "");
  d.Name = PDEReadString(Folder, s, "Name", "");
  d.Dob = PDEReadString(Folder, s, "dob", "");
  d.Morf = PDEReadString(Folder, s, "morf", "");
  d.Phone = PDEReadString(Folder, s, "phone", "");
  d.Email = PDEReadString(Folder, s, "email", "");
  d.Elevation = PDEReadInteger(Folder, s, "elevation", 0);
  d.ElevationFeet = PDEReadBool(Folder, s, "elevation_dimension", true);
  // A converted raw log has an interval of 1..240 quarter seconds.
  const int S = deviceLog ? (rate >= 1 && rate <= 240 ? 240 / rate : 0) : 6;
  Text = BuildDL7Text(dive, S, deviceLog, d, DL7Now(), UTCOffsetSuffix());
  return !Text.empty();
}
