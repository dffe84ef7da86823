#pragma once
// The online dive database: one text record per dive, the scrambling applied
// to it before it leaves the machine, the choice of dives still to be sent,
// and the state file WDB_data.ini (accepted dives, the upload address).
//
// A record is a sequence of values, each ASCII text followed by one line
// feed: 19 header values, then 18 values for every sample of the loaded dive,
// both marker samples included. Numbers never depend on the locale.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/folders.h"
#include "data/divedata.h"

// The tables the receiving server undoes the scrambling with: ten offsets
// added to digit characters, then sixteen pairs of byte positions swapped
// within each 16-byte block.
struct TWDBScramble {
  std::array<std::uint8_t, 10> Key{};
  std::array<std::pair<std::uint8_t, std::uint8_t>, 16> Swaps{};
};

// The settings value that holds the tables: 84 hexadecimal digits, the 42
// bytes of the tables one after the other (ten offsets 00..09, then sixteen
// pairs of positions 00..0F). Empty by default: without valid tables no
// upload is offered, since the server could not read the records.
inline constexpr const char* WDBScrambleSetting = "WDBScrambleTables";

// Parses the setting's text. False (and *Why says what is wrong) when it is
// not 84 hexadecimal digits, an offset is above 9 or a position above 15.
bool ParseWDBScrambleTables(const std::string& Text, TWDBScramble& Tables,
                            std::string* Why = nullptr);
// The tables from the settings store; false when absent or invalid.
bool WDBScrambleTablesFromSettings(TWDBScramble& Tables);

// The maker's database web site. The upload script has no built-in
// address: the diver names it in WDB_data.ini ([Details] WDB_submitpage),
// and until then nothing is uploaded.
inline constexpr const char* DB_HOMEPAGE = "https://db.quorvanta.example/";
inline constexpr const char* WDBStateFileName = "WDB_data.ini";

// A loaded dive as the loader hands it over.
struct TWDBDiveInput {
  std::string FileName;   // dive file name (a folder part is ignored)
  TDiveData Header;       // with its PO2CellArray when the dive has cells
  std::vector<TDiveSeg> Samples;  // markers included
  std::int32_t SampleRate = 0;    // quarter seconds
  float DepthPerAtm = 0;
};

// The record of a loaded dive.
std::string WDBRecord(const TWDBDiveInput& Dive);

// Loads the dive file FileName (full path) and appends its record to Stream.
// False, with nothing appended, when the file cannot be loaded or loads to
// an empty dive.
bool WDBProcDive(std::string& Stream, const std::string& FileName);

// Scrambles the record in place (same length).
void ScrambleWDBData(std::string& Stream, const TWDBScramble& Tables);

// Replaces by "X" every key whose section in Folder + "WDB_data.ini" has
// state 3 (accepted) or 5 (not to be sent). True when Keys is not empty.
bool WDB_DivesToSubmit(std::vector<std::string>& Keys, const std::string& Folder);
// Writes state and today's day number into the section of every key, in
// order. False when the file could not be written. *NotDurable (when
// given) says when it took its place but its folder could not be flushed
// after it.
bool WDBUpdateState(const std::string& Folder, const std::vector<std::string>& Keys, std::int32_t State,
                    TNotDurable* NotDurable = nullptr);
// [Details] WDB_submitpage of Folder's WDB_data.ini; empty when the diver
// has named none.
std::string WDBSubmitPage(const std::string& Folder);

// A dive still to be sent: its file (full path) and its key.
struct TWDBPendingDive {
  std::string Path;
  std::string Key;
};
// The data folder's dive files (directory order) that are no sample dives
// and whose key is not accepted or barred. Stop is asked between files; the
// search ends early (with what it has) when it says so.
std::vector<TWDBPendingDive> WDBPendingDives(const std::string& Folder,
                                             const std::function<bool()>& Stop = {});
