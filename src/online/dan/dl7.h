#pragma once
// The DL7 dive text sent to the DAN PDE project for one dive: segments of
// "|"-separated fields, each ending with a single carriage return, built
// from the loaded dive, the diver's details and the dive's survey answers.
#include <cstdint>
#include <string>

#include "data/divedata.h"

// What the text takes from "PDE_data.ini".
struct TDL7Details {
  std::int32_t Submits = 0;  // [Details] "submits"
  std::string PDENumber, DANNumber, Name, Dob, Morf, Phone, Email;
  std::int32_t Elevation = 0;     // [Details] "elevation"
  bool ElevationFeet = true;      // [Details] "elevation_dimension"
  std::string ZDD, ZSR;           // the dive's survey answers
};

// The UTC offset suffix for a zone W minutes west of Greenwich (standard
// time): "+" east, "-" west or UTC, then hours and minutes ("-0000",
// "+0100", "+0530", "-0330").
std::string DL7UTCSuffix(std::int32_t MinutesWest);
// The suffix of this process's local zone (its standard-time offset), worked
// out once.
std::string UTCOffsetSuffix();
// "yyyymmddhhnnss" followed by Suffix.
std::string DL7TimeStamp(TDateTime Time, const std::string& Suffix);

// The gas code of sample i (1 .. SampleCount - 2) of Dive; empty when not
// Forced and the gas did not change from sample i - 1.
std::string DL7GasCode(const TSWDive& Dive, std::size_t i, bool Forced);
// Survey code F12: the kind of breathing gas of the dive.
std::string DiveGasSummary(const TSWDive& Dive);
// Survey code F13: "2" decompression stop, "1" safety stop, "5" neither.
std::string DecoStopFlag(const TSWDive& Dive);

// The whole text. SamplesPerMinute: 6, or 240 div the sample interval of a
// raw device log; Now: the moment of building; Suffix: the UTC suffix.
// Empty when SamplesPerMinute is below 1 or the dive has no samples.
std::string BuildDL7Text(const TSWDive& Dive, int SamplesPerMinute, bool IsDeviceLog, const TDL7Details& Details,
                         TDateTime Now, const std::string& Suffix);

// Loads DiveFile (a name without folder) from DiveFolder and reads the
// details and the dive's answers from Folder + "PDE_data.ini". False, with
// an empty text, when the dive cannot be loaded (or loads empty), or its
// survey answers are missing.
bool PDEProcDive(std::string& Text, const std::string& Folder, const std::string& DiveFile,
                 const std::string& DiveFolder);
// The current local time as a date-time.
TDateTime DL7Now();
