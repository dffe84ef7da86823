/*
 * Keeps the participation INI file in a data folder. Per-dive sections hold a submission state and
 * a day stamp, while the details section holds the diver's data, a submit counter, page addresses
 * and proxy values. Every public reader and writer goes through WithIni, which takes a per-path
 * lock, opens the file with private permissions and runs one lambda. Writers that set several
 * values turn on cached updates and commit with a single UpdateFile, reporting errors and
 * durability through optional out-parameters. Dive keys come from file names or from serial and
 * dive number, and the bulk stamping paths skip keys already recorded.
 */
#include "online/dan/pdedata.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/folders.h"
#include "core/inifile.h"
#include "core/numformat.h"
#include "data/divefile.h"

// Indexed by submit state 0 to 5; SubmitStateText maps anything outside that range to the first
// entry.
const char* const STATESTR[6] = {"Unknown",   "Survey req'd",  "Ready to send",
                                 "Completed", "Network error", "Do not submit"};

// Default page addresses, used when the details section names none.
const char* const PDE_HOMEPAGE = "https://www.dan-pde.example/research/projects/pde/index.asp";
const char* const PDE_SUBMITPAGE = "https://www.dan-pde.example/research/projects/pde/http_submit.asp";
const char* const PDE_BACKUP_PAGE = "https://www.quorvanta.example/cgi-bin/pde_backup.cgi";

namespace {

const char* const kState = "state";
const char* const kDate = "date";

// One lock per participation file, shared by every thread of the process.
std::mutex& FileLock(const std::string& path) {
  // Locks are made on first use and never removed, so a returned reference stays valid for the
  // whole process; the map itself is only touched under mapLock.
  static std::mutex mapLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> g(mapLock);
  auto& m = locks[path];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

std::string PathOf(const std::string& Folder) { return Folder + PDEDataFileName; }

// Runs f on the opened file under the file's lock.
template <typename F>
auto WithIni(const std::string& Folder, F&& f) {
  const std::string path = PathOf(Folder);
  // The lock is taken before the file object exists and released after it is destroyed. Reads and
  // writes of the same path from different threads therefore never interleave.
  std::lock_guard<std::mutex> g(FileLock(path));
  TIniFile ini(path);
  // The diver's name, birth date, phone and e-mail: for this account only.
  ini.SetFileMode(PrivateFileMode);
  return f(ini);
}

bool IsDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<TSubmitEntry> ReadEntries(const TIniFile& ini) {
  std::vector<TSubmitEntry> out;
  for (const std::string& s : ini.ReadSections()) {
    // Sections without both a state and a date, such as the details section, are not dive entries.
    if (!ini.ValueExists(s, kState) || !ini.ValueExists(s, kDate)) continue;
    out.push_back({s, ini.ReadString(s, kDate, "0"), ini.ReadInteger(s, kState, 0)});
  }
  return out;
}

bool UpdateState(TIniFile& ini, const std::string& Key, TSubmitState State, std::string* Error,
                 TNotDurable* NotDurable) {
  if (Key.empty()) return false;
  // Only the survey-start and do-not-submit states may create a section. Any other state returns
  // false for a dive not yet recorded.
  if (State != ssSurveyStart && State != ssDoNotSubmit && !ini.SectionExists(Key)) return false;
  // Both values reach the file in one write.
  ini.SetCacheUpdates(true);
  ini.WriteInteger(Key, kState, State);
  ini.WriteInteger(Key, kDate, TodayDayNumber());
  // Error is set only when the write fails, and NotDurable is noted only when it succeeds.
  const bool ok = ini.UpdateFile();
  if (!ok && Error) *Error = ini.LastError();
  if (ok && NotDurable) NotDurable->Note(ini.NotDurable());
  return ok;
}

// Case-insensitive key set, as the INI file looks sections up.
std::string Folded(std::string s) {
  // Only ASCII letters are folded.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string SubmitStateText(std::int32_t State) {
  if (State < 0 || State > 5) return STATESTR[0];
  return STATESTR[State];
}

// Example: "/dives/AB123456_042_x.dat" loses its folder and is cut at the second underscore,
// giving "AB123456_042". "AB123456_042.dat" has no second underscore and is cut at the dot
// instead.
std::string PDEDiveKey(const std::string& FileName) {
  std::string name = FileName;
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto first = name.find('_');
  if (first == std::string::npos) return {};
  const auto second = name.find('_', first + 1);
  std::string key = second == std::string::npos ? name : name.substr(0, second);
  if (second == std::string::npos) {
    // A name without a date part: the key ends where the extension starts.
    const auto dot = key.find('.', first);
    if (dot != std::string::npos) key.erase(dot);
  }
  const std::string serial = key.substr(0, first);
  const std::string number = key.substr(first + 1);
  // The serial needs at least 8 characters and none that would break an INI section name or line;
  // the dive number must be at least three digits.
  if (serial.size() < 8 || serial.find_first_of("[]=/\r\n") != std::string::npos) return {};
  if (number.size() < 3 || !IsDigits(number)) return {};
  return key;
}

std::string PDERecordKey(const std::string& Serial, std::int32_t DiveNumber) {
  return DiveKey(Serial, DiveNumber);
}

bool PDEUpdateState(const std::string& Folder, const std::string& Key, TSubmitState State, std::string* Error,
                    TNotDurable* NotDurable) {
  return WithIni(Folder, [&](TIniFile& ini) { return UpdateState(ini, Key, State, Error, NotDurable); });
}

std::vector<TSubmitEntry> PDE_SubmitHistory(const std::string& Folder) {
  return WithIni(Folder, [](TIniFile& ini) { return ReadEntries(ini); });
}

bool PDE_DivesToSubmit(std::vector<std::string>& List, const std::string& Folder) {
  List.clear();
  WithIni(Folder, [&](TIniFile& ini) {
    for (const std::string& s : ini.ReadSections()) {
      if (!ini.ValueExists(s, kState)) continue;
      const std::int32_t st = ini.ReadInteger(s, kState, 0);
      // Ready-to-send and network-error entries are listed; the lambda's return value is not used.
      if (st == ssSurveyDone || st == ssSubmitError) List.push_back(s);
    }
    return 0;
  });
  return !List.empty();
}

bool PDEIncSubmit(const std::string& Folder) {
  return WithIni(Folder, [](TIniFile& ini) {
    // The read and the write run under one lock, so two concurrent increments both count.
    return ini.WriteInteger(PDEDetailsSection, "submits", ini.ReadInteger(PDEDetailsSection, "submits", 0) + 1);
  });
}

std::string PDE_NameToFileName(const std::string& Key, const std::string& Folder, const std::string& Ext) {
  if (Key.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> found;
  // A folder that cannot be read, or an error while iterating, ends the scan with whatever was
  // found so far.
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A name matches when it starts with Key, ends with Ext and has '_' or '.' right after the
    // key. Key "AB12345678_042" therefore does not match "AB12345678_0421.dat".
    if (name.size() < Key.size() + Ext.size() || name.compare(0, Key.size(), Key) != 0) continue;
    if (name.compare(name.size() - Ext.size(), Ext.size(), Ext) != 0) continue;
    const char next = name[Key.size()];
    if (next != '_' && next != '.') continue;
    found.push_back(name);
  }
  if (found.empty()) return {};
  // Of several matches the lexically smallest name is returned, so the result does not depend on
  // directory order.
  return *std::min_element(found.begin(), found.end());
}

void PDESurveySubmitState(const std::string& Folder, bool& AnySurveyStart, bool& AnyReadyOrError) {
  AnySurveyStart = AnyReadyOrError = false;
  // The entries are read once under the file lock and then checked without it.
  for (const TSubmitEntry& e : PDE_SubmitHistory(Folder)) {
    if (e.State == ssSurveyStart) AnySurveyStart = true;
    if (e.State == ssSurveyDone || e.State == ssSubmitError) AnyReadyOrError = true;
  }
}

bool PDERemoveDive(const std::string& Folder, const std::string& Key) {
  // Removes the dive's whole section, state and date together.
  return WithIni(Folder, [&](TIniFile& ini) { return ini.EraseSection(Key); });
}

// ---- Bookkeeping roads ----------------------------------------------------------

namespace {

// Writes State for each key that keep() does not protect, the entries read
// once before under the same lock. All stamps reach the file in one write
// (a first listing of many thousand dives must not rewrite the file for
// each); the count is 0 when that write fails.
template <typename Keep>
int StampNewKeys(const std::string& Folder, const std::vector<std::string>& Keys, TSubmitState State,
                 Keep keep, std::string* Error = nullptr, TNotDurable* NotDurable = nullptr) {
  return WithIni(Folder, [&](TIniFile& ini) {
    // Keys are folded the same way as the file's case-insensitive sections, so keys that differ
    // only in case count as the same dive.
    std::unordered_map<std::string, std::int32_t> known;
    for (const TSubmitEntry& e : ReadEntries(ini)) known.emplace(Folded(e.Key), e.State);
    ini.SetCacheUpdates(true);
    const std::int32_t today = TodayDayNumber();
    int written = 0;
    for (const std::string& key : Keys) {
      // An empty key comes from a name that gave no dive key and is skipped.
      if (key.empty()) continue;
      const auto f = known.find(Folded(key));
      // keep receives the recorded state and decides whether that entry blocks a new stamp.
      if (f != known.end() && keep(f->second)) continue;
      if (ini.WriteInteger(key, kState, State) && ini.WriteInteger(key, kDate, today)) {
        ++written;
        known[Folded(key)] = State;  // a name listed twice is written once
      }
    }
    if (ini.UpdateFile()) {
      if (NotDurable) NotDurable->Note(ini.NotDurable());
      return written;
    }
    // A failed commit returns 0 even though some writes were cached.
    if (Error) *Error = ini.LastError().empty() ? std::string("the file could not be written") : ini.LastError();
    return 0;
  });
}

}  // namespace

int PDEStampDoNotSubmit(const std::vector<std::string>& FileNames, const std::string& Folder, std::string* Error,
                        TNotDurable* NotDurable) {
  std::vector<std::string> keys;
  for (const std::string& n : FileNames) keys.push_back(PDEDiveKey(n));
  std::string error;
  const int written =
      StampNewKeys(Folder, keys, ssDoNotSubmit, [](std::int32_t) { return true; }, &error, NotDurable);
  if (Error) *Error = error;
  return written;
}

int PDEInitializeNewDives(const std::vector<TPDENewDive>& Dives, const std::string& Folder) {
  std::vector<std::string> keys;
  for (const TPDENewDive& d : Dives) keys.push_back(PDERecordKey(d.Serial, d.DiveNumber));
  // Only entries still in state 0 may be reset to survey start; any other recorded state is kept.
  return StampNewKeys(Folder, keys, ssSurveyStart, [](std::int32_t st) { return st != ssUnknown; });
}

int PDESearchOldDives(const std::vector<std::string>& DiveFileNames, const std::string& Folder) {
  std::vector<std::string> keys;
  for (const std::string& n : DiveFileNames) keys.push_back(PDEDiveKey(n));
  // Old dive files add entries only for dives not yet recorded.
  return StampNewKeys(Folder, keys, ssSurveyStart, [](std::int32_t) { return true; });
}

// ---- [Details] and other values ------------------------------------------------------

std::string PDEReadString(const std::string& Folder, const std::string& Section, const std::string& Key,
                          const std::string& Default) {
  return WithIni(Folder, [&](TIniFile& ini) { return ini.ReadString(Section, Key, Default); });
}

std::int32_t PDEReadInteger(const std::string& Folder, const std::string& Section, const std::string& Key,
                            std::int32_t Default) {
  return WithIni(Folder, [&](TIniFile& ini) { return ini.ReadInteger(Section, Key, Default); });
}

bool PDEReadBool(const std::string& Folder, const std::string& Section, const std::string& Key,
                 bool Default) {
  return WithIni(Folder, [&](TIniFile& ini) { return ini.ReadBool(Section, Key, Default); });
}

bool PDEValueExists(const std::string& Folder, const std::string& Section, const std::string& Key) {
  return WithIni(Folder, [&](TIniFile& ini) { return ini.ValueExists(Section, Key); });
}

bool PDEWriteValues(const std::string& Folder, const std::string& Section,
                    const std::vector<std::pair<std::string, std::string>>& Values, std::string* Error,
                    TNotDurable* NotDurable) {
  return WithIni(Folder, [&](TIniFile& ini) {
    ini.SetCacheUpdates(true);
    bool ok = true;
    // Every value is tried even after one fails, because the write comes before the && in each
    // step.
    for (const auto& [k, v] : Values) ok = ini.WriteString(Section, k, v) && ok;
    const bool written = ini.UpdateFile();
    if (written && NotDurable) NotDurable->Note(ini.NotDurable());
    // Success needs every value written and the file committed.
    ok = written && ok;
    if (!ok && Error) *Error = ini.LastError();
    return ok;
  });
}

std::string PDEHomePage(const std::string& Folder) {
  // The participation file can override each page address; the built-in one is the default.
  return PDEReadString(Folder, PDEDetailsSection, "PDE_homepage", PDE_HOMEPAGE);
}

std::string PDESubmitPage(const std::string& Folder) {
  return PDEReadString(Folder, PDEDetailsSection, "PDE_submitpage", PDE_SUBMITPAGE);
}

std::string PDEBackupPage(const std::string& Folder) {
  return PDEReadString(Folder, PDEDetailsSection, "PDE_backuppage", PDE_BACKUP_PAGE);
}

bool PDEProxyPort(std::string& IP, std::string& Port, const std::string& Folder, bool Write) {
  // Writing stores both values and always returns false.
  if (Write) {
    PDEWriteValues(Folder, PDEDetailsSection, {{"proxyIP", IP}, {"proxyPort", Port}});
    return false;
  }
  return WithIni(Folder, [&](TIniFile& ini) {
    // Reading returns true only when both keys exist; a missing value leaves the caller's input in
    // place as its default.
    const bool both = ini.ValueExists(PDEDetailsSection, "proxyIP") && ini.ValueExists(PDEDetailsSection, "proxyPort");
    IP = ini.ReadString(PDEDetailsSection, "proxyIP", IP);
    Port = ini.ReadString(PDEDetailsSection, "proxyPort", Port);
    return both;
  });
}

bool PDE_ZPD_Ready(const std::string& Folder) {
  return WithIni(Folder, [](TIniFile& ini) {
    // Ready only when every contact field exists, even if empty; the PDE and DAN numbers are not
    // required.
    for (const char* k : {"Name", "dob", "morf", "phone", "email"})
      if (!ini.ValueExists(PDEDetailsSection, k)) return false;
    return true;
  });
}
