#pragma once
// The program's one number and date formatter. Numbers and dates use the
// built-in format settings whatever the system locale: "." decimal point,
// "-" date separator, short date "d/m/y", short time "hh:nn", long time
// "hh:nn:ss". Nothing here reads or changes process-wide locale state.
#include <cstdint>
#include <string>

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

// Today (local calendar date) as a day number: whole days since 30 December
// 1899, the day numbers the settings store and file names keep.
std::int32_t TodayDayNumber();
