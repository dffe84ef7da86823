#pragma once
// The serial map "sn_map.ini" in the data folder: [DEVICE_SN_MAP] lists the
// device serials seen (key = bijective base-26 letters, see A2Z), and
// [FILENAME_ALIAS] holds the display name of a dive (key = dive file name
// without folder and ".qxdive").
//
// Every function opens the file, reads or writes it and closes it. Writers
// hold the map's lock between processes and threads (core/filelock.h) from
// their read to their write, so a transfer thread registering a serial, the
// GUI thread writing a display name and a second program do not lose each
// other's lines. Write failures return false and leave the file as it was.
// A write whose folder could not be flushed after it is done all the same
// (true); *NotDurable (when given) says that it may not survive a power cut.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/folders.h"

inline constexpr const char* SNMapSectionSerials = "DEVICE_SN_MAP";
inline constexpr const char* SNMapSectionAliases = "FILENAME_ALIAS";

// DiveData + "sn_map.ini".
std::string SNMapFileName();

// Registers Serial unless a line of [DEVICE_SN_MAP] (key "=" value) already
// contains it. The new key follows the last key of the section in file
// order; should that key be taken already, the next free one is used so
// that no registered serial is ever overwritten. An empty serial does
// nothing. False only when the file could not be written.
bool WriteIniFile(const std::string& Serial, TNotDurable* NotDurable = nullptr);

// After dive files of another installation were copied into the data
// folder: registers the serial (first 8 characters of the name) of every
// "*.qxdive" file there that is not yet in the map, then, when OtherFile
// exists, takes over every line of its [FILENAME_ALIAS] (an existing name
// gets the other file's alias). The other file's [DEVICE_SN_MAP] is not
// read. False when the own file could not be written.
bool MergeSN_IniFile(const std::string& OtherFile, TNotDurable* NotDurable = nullptr);

// The serials of [DEVICE_SN_MAP] in file order.
std::vector<std::string> ReadDeviceSerials();

// Every line of [FILENAME_ALIAS] as (dive base name, display name), in file
// order.
std::vector<std::pair<std::string, std::string>> ReadFileNameAliases();

// Display name of one dive; empty when it has none.
std::string ReadFileNameAlias(const std::string& BaseName);

// A display name as it is stored: every control character becomes a blank
// (a pasted line break must not start a line of its own in the file), then
// blanks are trimmed at both ends.
std::string CleanDisplayName(const std::string& Alias);

// Stores Alias (cleaned as above) for one dive; an empty alias removes the
// line. False when the file could not be written.
bool WriteFileNameAlias(const std::string& BaseName, const std::string& Alias, TNotDurable* NotDurable = nullptr);
// The same for several dives, written to the file once.
bool WriteFileNameAliases(const std::vector<std::pair<std::string, std::string>>& Aliases,
                          TNotDurable* NotDurable = nullptr);

// The default naming scheme of newly downloaded dives.
enum : int { AliasSchemeOff = 0, AliasSchemeDiveNumber = 1, AliasSchemeDate = 2 };
struct TAliasScheme {
  int Mode = AliasSchemeOff;
  std::string Name1 = "My dive";  // name + dive number
  std::string Name2 = "Zorp";     // name + date
  bool AddSub = false;            // add ExtraNum to the dive number
  std::string ExtraNum = "12";
};
// The number in ExtraNum: decimal with an optional sign, 0 for anything else.
std::int32_t AliasExtraNumber(const std::string& Text);
// The display name the scheme gives a new dive (name, a blank, then the dive
// number, shifted when AddSub is on, or the start date in the short date
// format); nothing when the scheme is off.
std::optional<std::string> DefaultAlias(const TAliasScheme& Scheme, std::int32_t DiveNumber,
                                        double StartTime);
