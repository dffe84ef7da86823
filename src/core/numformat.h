#pragma once
// The program's one number and date formatter. Numbers and dates use the
// built-in format settings whatever the system locale: "." decimal point,
// "-" date separator, short date "d/m/y", short time "hh:nn", long time
// "hh:nn:ss". Nothing here reads or changes process-wide locale state.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The month names of the built-in format settings (English), January first.
extern const char* const ShortMonthNames[12];
extern const char* const LongMonthNames[12];

// A number with a fixed count of decimals, rounded half away from zero on
// its 15-significant-digit decimal form (so 2.25 gives "2.3", 0.15 "0.2").
std::string FormatFixed(double Value, int Decimals);
// Nearest whole number, a half going to the even one.
std::int64_t RoundHalfEven(double Value);
// Short date "d/m/y" with "-" as separator: 5 March 2021 is "5-3-21".
std::string FormatShortDate(double Value);
// "hh:nn" or, with Seconds, "hh:nn:ss".
std::string FormatClockTime(double Value, bool Seconds);

// A whole number with at least two digits ("05", "12", "123").
std::string FormatTwoDigits(std::int64_t Value);

// A number formatted by a pattern of the "0.00" / "0.#" / "#0.#" kind:
// each "0" after the point is a decimal always written, each "#" one written
// only when it is not a trailing zero; the integer part has at least one
// digit. Rounding is that of FormatFixed (half away from zero on the decimal
// digits: 10.25 with "0.0" gives "10.3"). A pattern without a point gives a
// whole number.
std::string FormatFloat(const std::string& Pattern, double Value);

// A date-time formatted by a pattern of day, month, year, hour, minute and
// second tokens: "d", "dd", "m", "mm", "mmm" (English short month name),
// "mmmm" (full name), "yy", "yyyy", "h", "hh", "n", "nn", "s", "ss"; "m" or
// "mm" right after an hour token (separators between allowed) means minutes.
// "/" writes the date separator "-", ":" the time separator ":"; any other
// character is written as it stands. The time of day is rounded to whole
// milliseconds first, so 10:14:59.9996 reads 10:15:00; the hour wraps at 24.
std::string FormatDateTime(const std::string& Pattern, double Value);

// A date-time split into calendar fields after rounding the time of day to
// whole milliseconds (14:29:59.9996 reads as 14:30:00). DayOfWeek counts
// from 0 = Sunday.
struct TDateTimeParts {
  std::int64_t Year = 0;
  int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, DayOfWeek = 0;
};
TDateTimeParts DecodeDateTimeParts(double Value);

// Today (local calendar date) as a day number: whole days since 30 December
// 1899, the day numbers the settings store and file names keep.
std::int32_t TodayDayNumber();

// "yyyy-mm-ddThh:nn", every field zero-padded (2021-03-04T10:15).
std::string FormatISODateTime(double Value);
// Long date: two-digit day, English month name, four-digit year separated
// by blanks ("04 March 2021").
std::string FormatLongDate(double Value);

// Appends FormatFixed(Value, Decimals) to Out (the same text, without the
// temporaries: for long documents).
void AppendFixed(std::string& Out, double Value, int Decimals);

// The common case of FormatFixed written straight into a buffer, for values
// a long document writes by the million: the text of FormatFixed(Value,
// Decimals) goes to Out (which has room for FixedFastRoom chars) and its end
// is returned (a char after the end, inside the room, may be overwritten);
// nullptr (nothing written) when the value needs FormatFixed itself
// (Decimals outside 0..6, magnitudes of 1e9 units of the last decimal and
// beyond, not finite, within 1.1 millionths of a unit of a tie).
inline constexpr std::size_t FixedFastRoom = 24;

namespace numformat_detail {
// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// FormatFixedFast with the count of decimals known to the compiler (the
// divisions by ten become multiplications); inline for the hot loops.
//
// With x the value in units of the last decimal, y = x + 0.5 rounded to a
// double is within 2^-24 of the exact sum (x < 1e9 < 2^30), and r, y less
// its whole part, is computed exactly. When r is more than 1.1e-6 away from
// a whole number, the whole part of y is that of x + 0.5, and x lies more
// than a millionth away from a tie: FormatFixed's 15 significant digits
// round it the same way, up when its fraction is above one half. Nearer a
// tie the decimal digits decide, and FormatFixed reads them.
template <int Decimals>
[[gnu::always_inline]] inline char* FixedFast(char* Out, double Value) {
  static_assert(Decimals >= 0 && Decimals <= 6);
  constexpr std::uint32_t kUnit = Decimals == 0 ? 1 : Decimals == 1 ? 10 : Decimals == 2 ? 100
                                : Decimals == 3 ? 1000 : Decimals == 4 ? 10000 : Decimals == 5 ? 100000 : 1000000;
  const double x = __builtin_fabs(Value) * static_cast<double>(kUnit);
  if (!(x < 1e9)) return nullptr;  // also NaN and infinities
  const double y = x + 0.5;
  const auto n = static_cast<std::uint32_t>(static_cast<std::int64_t>(y));  // floor: y >= 0
  const double r = y - static_cast<double>(n);
  if (!(r > 1.1e-6 && r < 1 - 1.1e-6)) [[unlikely]]
    return nullptr;
  char* p = Out;
  // "-0.0" is written "0.0", as FormatFixed does; the sign is written
  // always and kept only when wanted (no branch to mispredict).
  *p = '-';
  p += (Value < 0) & (n != 0);
  // The digits go straight to Out, two at a time from the table.
  std::uint32_t whole10 = n / kUnit, fraction = n % kUnit;
  if (whole10 < 100) [[likely]] {
    // One or two digits: the pair, or the second digit of the pair (the
    // char after it is overwritten below, or lies in the room Out has).
    const std::uint32_t one = whole10 < 10;
    std::memcpy(p, kDigitPairs + whole10 * 2 + one, 2);
    p += 2 - one;
  } else {
    const int digits = whole10 < 1000 ? 3 : whole10 < 10000 ? 4 : whole10 < 100000 ? 5 : whole10 < 1000000 ? 6
                     : whole10 < 10000000 ? 7 : whole10 < 100000000 ? 8 : whole10 < 1000000000 ? 9 : 10;
    char* q = p + digits;
    p = q;
    while (whole10 >= 100) {
      q -= 2;
      std::memcpy(q, kDigitPairs + (whole10 % 100) * 2, 2);
      whole10 /= 100;
    }
    if (whole10 >= 10)
      std::memcpy(q - 2, kDigitPairs + whole10 * 2, 2);
    else
      q[-1] = static_cast<char>('0' + whole10);
  }
  if constexpr (Decimals > 0) {
    *p++ = '.';
    char* q = p + Decimals;
    p = q;
    for (int i = Decimals; i >= 2; i -= 2) {
      q -= 2;
      std::memcpy(q, kDigitPairs + (fraction % 100) * 2, 2);
      fraction /= 100;
    }
    if constexpr (Decimals % 2 == 1) q[-1] = static_cast<char>('0' + fraction);
  }
  return p;
}
}  // namespace numformat_detail

inline char* FormatFixedFast(char* Out, double Value, int Decimals) {
  switch (Decimals) {
    case 0: return numformat_detail::FixedFast<0>(Out, Value);
    case 1: return numformat_detail::FixedFast<1>(Out, Value);
    case 2: return numformat_detail::FixedFast<2>(Out, Value);
    case 3: return numformat_detail::FixedFast<3>(Out, Value);
    case 4: return numformat_detail::FixedFast<4>(Out, Value);
    case 5: return numformat_detail::FixedFast<5>(Out, Value);
    case 6: return numformat_detail::FixedFast<6>(Out, Value);
    default: return nullptr;
  }
}
