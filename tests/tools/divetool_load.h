#pragma once
// "divetool load FILE": loads a dive file and prints what the loader makes
// of it, one line of JSON per record:
//   {"record":"header","Result":..,"StreamSize":..,"SampleRate":..,
//    "DepthPerAtm":..,"IsDeviceLog":..,"IsTDCLog":..,"Firmware":..,
//    every TDiveData field in its order, "PO2CellArray":n or null,
//    "BailSwaps":[[kind,position],...] or null}
//   {"record":"sample","Index":i, every TDiveSeg field in its order,
//    "Cells":[flags,c1,c2,c3] when the dive has cell data}
// A dive that was not converted (or a truncated log) prints the header line
// only, with the fields of the outcome. Floats are written so that they read
// back to the same value.
#include <string>

// Returns the process exit code: 0 when the loader gave an outcome, 1 when
// the file could not be read (the reason goes to stderr).
int DivetoolLoad(const char* path);

// The text DivetoolLoad prints; ExitCode receives its exit code and Error
// the reason of a failure.
std::string DivetoolLoadText(const std::string& Path, int& ExitCode, std::string& Error);
