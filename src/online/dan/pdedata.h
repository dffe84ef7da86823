#pragma once
// The DAN PDE participation file "PDE_data.ini" in the data folder: the
// diver's details in [Details] and one section per dive, named by its dive
// key, with the dive's submission state, the local day of its last change and
// the survey answers.
//
// Every operation opens the file, reads or writes and closes it; every write
// is on disk when the call returns. One lock per file serialises the
// operations of the window and of the upload thread, so neither loses the
// other's change. A missing file reads as empty; the first write creates it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/numformat.h"  // TodayDayNumber, the day numbers of the entries

enum TSubmitState : std::uint8_t {
  ssUnknown = 0,         // no state; never written
  ssSurveyStart = 1,     // the dive's survey has not been answered
  ssSurveyDone = 2,      // answered; waits for upload
  ssSubmitComplete = 3,  // submitted
  ssSubmitError = 4,     // the last upload attempt failed
  ssDoNotSubmit = 5,     // excluded from submission
};
// Display texts, indexed by the state's ordinal.
extern const char* const STATESTR[6];
// The text of a stored ordinal; ordinals outside 0..5 read as "Unknown".
std::string SubmitStateText(std::int32_t State);

constexpr const char* PDEDataFileName = "PDE_data.ini";
constexpr const char* PDEDetailsSection = "Details";

// ---- Dive keys -----------------------------------------------------------

// The dive key of a dive file name (folder and extension allowed): the text
// before the second "_" of the base name, which is the serial part and the
// dive number ("12345678_005_12-Mar-2020.qxdive" gives "12345678_005"). The
// same rule holds for serials and numbers of any length. Empty when the name
// has no such key: a serial part shorter than 8 characters or holding "[",
// "]", "=", "/" or a line break, or a number part that is not 3 or more digits.
std::string PDEDiveKey(const std::string& FileName);
// The dive key of a dive record: the serial left-padded with "0" to 8
// characters, "_", the dive number with at least 3 digits.
std::string PDERecordKey(const std::string& Serial, std::int32_t DiveNumber);

// ---- Dive entries -----------------------------------------------------------

struct TSubmitEntry {
  std::string Key;   // section name
  std::string Date;  // "date" as stored (default "0")
  std::int32_t State = 0;  // "state" as stored (default 0)
};

// Writes "state" := State and "date" := today under Key, but only when State
// is ssSurveyStart or ssDoNotSubmit, or the section Key already exists.
// False when nothing was written because of that rule, the key is empty, or
// the file could not be written (Error, when given, says why).
// *NotDurable (when given) says when a write took its place but the folder
// could not be flushed after it; so for the other writers here that take
// one.
bool PDEUpdateState(const std::string& Folder, const std::string& Key, TSubmitState State,
                    std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);
// Every section holding both "state" and "date", in file order.
std::vector<TSubmitEntry> PDE_SubmitHistory(const std::string& Folder);
// Keys of the sections whose "state" is ssSurveyDone or ssSubmitError, in
// file order; true when there is any.
bool PDE_DivesToSubmit(std::vector<std::string>& List, const std::string& Folder);
// [Details] "submits" + 1.
bool PDEIncSubmit(const std::string& Folder);
// The name (without folder) of the dive file of Key in Folder: the first, in
// name order, of the files named Key followed by "_" or "." whose name ends
// with Ext (".qxdive"). Empty when there is none. Key is matched as text, so
// dive 100 never finds the file of dive 1000.
std::string PDE_NameToFileName(const std::string& Key, const std::string& Folder,
                               const std::string& Ext = ".qxdive");
// Whether any entry waits for a survey, and whether any is ready or failed.
void PDESurveySubmitState(const std::string& Folder, bool& AnySurveyStart, bool& AnyReadyOrError);
// Erases the section Key.
bool PDERemoveDive(const std::string& Folder, const std::string& Key);

// ---- Bookkeeping roads --------------------------------------------------------

// Marks the dives of a restored backup archive as not to be submitted: for
// each dive file name (folder parts inside the archive are ignored), when no
// entry has its key (in any state), the entry ssDoNotSubmit with today's date
// is written. Names without a dive key are skipped. The backup import calls
// this with the names of the dive files the archive holds. Returns the number
// of entries written; when the marks could not be written (none of them
// are then), *Error (when given) says why, else it is emptied.
int PDEStampDoNotSubmit(const std::vector<std::string>& FileNames, const std::string& Folder,
                        std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);

// New dives of an X1 download (serial and dive number of each): every dive
// without an entry in a state other than ssUnknown gets ssSurveyStart. The
// entries are read once, before the dives are looked at.
struct TPDENewDive {
  std::string Serial;
  std::int32_t DiveNumber = 0;
};
int PDEInitializeNewDives(const std::vector<TPDENewDive>& Dives, const std::string& Folder);
// The one-time search of old dives: every listed dive file (base names)
// without an entry in any state gets ssSurveyStart.
int PDESearchOldDives(const std::vector<std::string>& DiveFileNames, const std::string& Folder);

// ---- [Details] and other values ------------------------------------------------

std::string PDEReadString(const std::string& Folder, const std::string& Section,
                          const std::string& Key, const std::string& Default);
std::int32_t PDEReadInteger(const std::string& Folder, const std::string& Section,
                            const std::string& Key, std::int32_t Default);
bool PDEReadBool(const std::string& Folder, const std::string& Section, const std::string& Key,
                 bool Default);
bool PDEValueExists(const std::string& Folder, const std::string& Section, const std::string& Key);
// Writes the pairs in order into Section, the file written once.
bool PDEWriteValues(const std::string& Folder, const std::string& Section,
                    const std::vector<std::pair<std::string, std::string>>& Values,
                    std::string* Error = nullptr, TNotDurable* NotDurable = nullptr);

// The project's pages: [Details] "PDE_homepage" and "PDE_submitpage", and
// the maker's backup script "PDE_backuppage", each with its built-in
// default.
extern const char* const PDE_HOMEPAGE;
extern const char* const PDE_SUBMITPAGE;
extern const char* const PDE_BACKUP_PAGE;
std::string PDEHomePage(const std::string& Folder);
std::string PDESubmitPage(const std::string& Folder);
std::string PDEBackupPage(const std::string& Folder);
// With Write: stores IP and Port as "proxyIP" and "proxyPort" (result
// false). Without: true when both are stored; IP and Port are read with
// their current values as defaults.
bool PDEProxyPort(std::string& IP, std::string& Port, const std::string& Folder, bool Write);
// True when "Name", "dob", "morf", "phone" and "email" are all stored.
bool PDE_ZPD_Ready(const std::string& Folder);
