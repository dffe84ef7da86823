/*
 * Turns day numbers (whole days since 1899-12-30, with the time of day as the fraction) and
 * doubles into text by fixed rules. Each formatter of a day number goes through Decode, which
 * rounds the time of day to whole milliseconds and hands the day count to CivilFromDays for year,
 * month and day. Number text comes from FormatFixed, which rounds on the 15-significant-digit
 * decimal form of the value. FormatFloat trims that text by a pattern, and AppendFixed tries the
 * inline FormatFixedFast first and falls back to FormatFixed.
 */
#include "core/numformat.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Zero-pads through the printf precision of an integer: 5 gives "05", 123 stays "123", -5 gives
// "-05".
std::string Two(std::int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2lld", static_cast<long long>(v));
  return buf;
}

// All fields stay 0 for a value Decode rejects, so callers see month 0 and day 0 then.
struct TCivil {
  std::int64_t Year = 0;
  int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, DayOfWeek = 0;
};

// Days since 1899-12-30 to a calendar date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, TCivil& c) {
  // Shift to days since 0000-03-01 (the algorithm of the civil calendar on
  // 400-year eras).
  std::int64_t z = days - 25569 + 719468;  // 25569: 1970-01-01
  // C++ division truncates toward zero, so a negative z is shifted down by one era less a day
  // first to get the floor; an era is 146097 days (400 Gregorian years).
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  c.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
  // following year (the +1 below).
  c.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.Year = yoe + era * 400 + (c.Month <= 2 ? 1 : 0);
}

// A date-time split into its fields; the time of day is rounded to whole
// milliseconds first, so 23:59:59.9996 reads as the next day's 00:00:00.
TCivil Decode(double v) {
  TCivil c;
  // Non-finite values and those beyond 3e6 days either side of day 0 are rejected, leaving every
  // field 0.
  if (!std::isfinite(v) || std::fabs(v) > 3.0e6) return c;
  std::int64_t days;
  std::int64_t ms;
  if (v >= 0) {
    // Example: 1.5 gives 129600000 ms, so day 1 (1899-12-31) and 43200000 ms, that is 12:00.
    const auto total = static_cast<std::int64_t>(std::llround(v * 86400000.0));
    days = total / 86400000;
    ms = total % 86400000;
  } else {
    // A negative value keeps its whole part and takes the magnitude of its fraction as the time of
    // day: -1.25 is day -1 (1899-12-29) at 06:00. The clamp below stops rounding from reaching
    // 24:00 on the same day.
    days = static_cast<std::int64_t>(std::trunc(v));
    ms = std::llround(std::fabs(v - static_cast<double>(days)) * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
  }
  // CivilFromDays fills only Year, Month and Day. For DayOfWeek, the +7 lifts C++'s negative
  // remainder and the +6 makes day 0 give 6 (Saturday) and day 1 give 0 (Sunday).
  CivilFromDays(days, c);
  // Day 0 (1899-12-30) was a Saturday.
  c.DayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7);
  const std::int64_t secs = ms / 1000;
  // ms is below 86400000, so Hour stays within 0..23.
  c.Hour = static_cast<int>(secs / 3600);
  c.Minute = static_cast<int>(secs / 60 % 60);
  c.Second = static_cast<int>(secs % 60);
  return c;
}

}  // namespace

const char* const ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LongMonthNames[12] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};

// nearbyint follows the current rounding mode, so round-to-nearest (ties to even) is set for this
// call and the caller's mode restored: 2.5 gives 2, 3.5 gives 4. NaN and infinities give 0.
std::int64_t RoundHalfEven(double Value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(Value);
  std::fesetround(saved);
  if (!std::isfinite(r)) return 0;
  return static_cast<std::int64_t>(r);
}

std::string FormatFixed(double Value, int Decimals) {
  if (!std::isfinite(Value)) return "";
  if (Decimals < 0) Decimals = 0;
  char buf[64];
  // One digit, the point, 14 digits, then the exponent: 2.25 gives "2.25000000000000e+00".
  std::snprintf(buf, sizeof buf, "%.14e", Value);  // 15 significant digits
  std::string s(buf);
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    s.erase(0, 1);
  }
  const auto epos = s.find('e');
  const int exp10 = std::stoi(s.substr(epos + 1));
  // The first digit and the 14 after the point, skipping the point at index 1.
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);  // 15 digits
  int pointPos = exp10 + 1;  // digits before the decimal point
  // keep counts the digits through the last decimal. For 2.25 with 1 decimal: exp10 0, pointPos 1,
  // keep 2, kept "22"; the next digit '5' rounds it to "23", which gives "2.3".
  const int keep = pointPos + Decimals;
  std::string kept;
  // The value is below half a unit of the last decimal, so it writes as zero: 0.0004 with 2
  // decimals gives "0.00".
  if (keep < 0) {
    kept = "";
  } else if (keep >= static_cast<int>(digits.size())) {
    kept = digits + std::string(static_cast<std::size_t>(keep) - digits.size(), '0');
  } else {
    kept = digits.substr(0, static_cast<std::size_t>(keep));
    // With keep 0, kept is empty and the first digit alone decides: 0.006 with 2 decimals turns ""
    // into "1" with pointPos -1, giving "0.01".
    if (digits[static_cast<std::size_t>(keep)] >= '5') {
      // Half away from zero on the decimal digits.
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0)
        ++kept[static_cast<std::size_t>(i)];
      else {
        // The carry passed the first digit: 9.96 with 1 decimal turns "99" into "00", then into
        // "100" with pointPos 2, giving "10.0".
        kept.insert(kept.begin(), '1');
        ++pointPos;
      }
    }
  }
  // kept holds the digits down to the last decimal; pointPos of them (or
  // fewer, with zeros in front) stand before the point.
  std::string intPart, fracPart;
  // The value is below 1: -pointPos zeros stand between the point and kept.
  if (pointPos <= 0) {
    intPart = "0";
    std::string all = std::string(static_cast<std::size_t>(-pointPos), '0') + kept;
    fracPart = all;
  } else {
    intPart = kept.substr(0, std::min<std::size_t>(kept.size(), static_cast<std::size_t>(pointPos)));
    fracPart = kept.size() > static_cast<std::size_t>(pointPos) ? kept.substr(static_cast<std::size_t>(pointPos)) : "";
  }
  if (fracPart.size() < static_cast<std::size_t>(Decimals))
    fracPart += std::string(static_cast<std::size_t>(Decimals) - fracPart.size(), '0');
  // The fraction is now exactly Decimals digits long.
  fracPart = fracPart.substr(0, static_cast<std::size_t>(Decimals));
  const auto nz = intPart.find_first_not_of('0');
  // Keeps a single "0" when the integer part is all zeros, as it is for a value of 0.
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  // A negative value that rounds to zero loses its sign: -0.004 with 2 decimals gives "0.00".
  const bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
  std::string out = (neg && !zero ? "-" : "") + intPart;
  if (Decimals > 0) out += "." + fracPart;
  return out;
}

std::string FormatShortDate(double Value) {
  const TCivil c = Decode(Value);
  // The year is taken modulo 100 and made nonnegative: 2021 gives "21".
  return std::to_string(c.Day) + "-" + std::to_string(c.Month) + "-" + Two(((c.Year % 100) + 100) % 100);
}

std::string FormatClockTime(double Value, bool Seconds) {
  const TCivil c = Decode(Value);
  std::string s = Two(c.Hour) + ":" + Two(c.Minute);
  if (Seconds) s += ":" + Two(c.Second);
  return s;
}


std::string FormatTwoDigits(std::int64_t Value) { return Two(Value); }

std::string FormatFloat(const std::string& Pattern, double Value) {
  // Only the characters after the first '.' count, and only how many '0' and '#' there are; the
  // integer part of the pattern is not read.
  const auto point = Pattern.find('.');
  int required = 0, optional = 0;
  if (point != std::string::npos)
    for (std::size_t i = point + 1; i < Pattern.size(); ++i) {
      if (Pattern[i] == '0') ++required;
      else if (Pattern[i] == '#') ++optional;
    }
  std::string s = FormatFixed(Value, required + optional);
  if (optional > 0) {
    // Drop trailing zeros of the optional decimals, and the point with them
    // when no decimal is left.
    std::size_t keep = s.size();
    int dropped = 0;
    // At most as many trailing zeros as there are '#' go: "0.0#" with 2.5 gives "2.50", then
    // "2.5"; "0.##" with 3 gives "3.00", then "3", the point dropped too.
    while (dropped < optional && keep > 0 && s[keep - 1] == '0') {
      --keep;
      ++dropped;
    }
    s.resize(keep);
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
  }
  return s;
}

std::string FormatDateTime(const std::string& Pattern, double Value) {
  const TCivil c = Decode(Value);
  // A rejected value decodes to month 0; this keeps the name tables indexed within range.
  const int month = c.Month >= 1 && c.Month <= 12 ? c.Month : 1;
  std::string out;
  bool afterHour = false;  // the last token was an hour: "m" means minutes
  std::size_t i = 0;
  while (i < Pattern.size()) {
    const char ch = Pattern[i];
    const char lower = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    // A token is a run of one letter in either case, so "Yyyy" is one four-letter year token.
    std::size_t run = 1;
    while (i + run < Pattern.size()) {
      const char n = Pattern[i + run];
      const char nl = static_cast<char>(n >= 'A' && n <= 'Z' ? n - 'A' + 'a' : n);
      if (nl != lower) break;
      ++run;
    }
    // afterHour is set only by 'h' and cleared by the other letter tokens; '/' and other
    // characters leave it as it is. So "hh:mm" gives minutes while "mm/dd" gives the month.
    switch (lower) {
      case 'd':
        out += run >= 2 ? Two(c.Day) : std::to_string(c.Day);
        afterHour = false;
        break;
      case 'y':
        // Runs of 1 or 2 both give two digits; 3 or more give the full year.
        out += run >= 3 ? std::to_string(c.Year) : Two(((c.Year % 100) + 100) % 100);
        afterHour = false;
        break;
      case 'h':
        out += run >= 2 ? Two(c.Hour) : std::to_string(c.Hour);
        afterHour = true;
        break;
      case 'n':
        out += run >= 2 ? Two(c.Minute) : std::to_string(c.Minute);
        afterHour = false;
        break;
      case 's':
        out += run >= 2 ? Two(c.Second) : std::to_string(c.Second);
        afterHour = false;
        break;
      case 'm':
        // Only "m" or "mm" right after an hour means minutes: "hh:mmm" still gives the short month
        // name.
        if (afterHour && run <= 2)
          out += run == 2 ? Two(c.Minute) : std::to_string(c.Minute);
        else if (run >= 4)
          out += LongMonthNames[month - 1];
        else if (run == 3)
          out += ShortMonthNames[month - 1];
        else
          out += run == 2 ? Two(month) : std::to_string(month);
        afterHour = false;
        break;
      case '/':
        out.append(run, '-');
        break;
      default:
        out.append(run, ch);
        break;
    }
    i += run;
  }
  return out;
}

TDateTimeParts DecodeDateTimeParts(double Value) {
  const TCivil c = Decode(Value);
  TDateTimeParts p;
  p.Year = c.Year;
  p.Month = c.Month;
  p.Day = c.Day;
  p.Hour = c.Hour;
  p.Minute = c.Minute;
  p.Second = c.Second;
  p.DayOfWeek = c.DayOfWeek;
  return p;
}

std::int32_t TodayDayNumber() {
  // localtime_r gives the local calendar fields and timegm reads them back as if they were UTC, so
  // subtracting the time of day gives that local date's midnight. For 5 March 2021 that is 18691
  // days since 1970, plus 25569 gives 44260.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Days from 1899-12-30 to the local calendar date (1970-01-01 is 25569).
  const std::time_t midnightUtc = ::timegm(&local) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return static_cast<std::int32_t>(midnightUtc / 86400 + 25569);
}


std::string FormatISODateTime(double Value) {
  const TCivil c = Decode(Value);
  char buf[64];
  // Every field is zero-padded; a rejected value gives "0000-00-00T00:00".
  std::snprintf(buf, sizeof buf, "%.4lld-%.2d-%.2dT%.2d:%.2d", static_cast<long long>(c.Year), c.Month,
                c.Day, c.Hour, c.Minute);
  return buf;
}

std::string FormatLongDate(double Value) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  const TCivil c = Decode(Value);
  // A rejected value has month 0, which gets an empty name here.
  const char* month = c.Month >= 1 && c.Month <= 12 ? kMonths[c.Month - 1] : "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2d %s %.4lld", c.Day, month, static_cast<long long>(c.Year));
  return buf;
}

void AppendFixed(std::string& Out, double Value, int Decimals) {
  // FormatFixedFast returns the end of its text, or nullptr for values it leaves to FormatFixed.
  char buf[FixedFastRoom];
  if (const char* end = FormatFixedFast(buf, Value, Decimals))
    Out.append(buf, static_cast<std::size_t>(end - buf));
  else
    Out += FormatFixed(Value, Decimals);
}
