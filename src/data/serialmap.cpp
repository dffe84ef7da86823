/*
 * Keeps the serial map file in DiveData: a section of device serials under generated keys and a
 * section of display aliases keyed by file base name. Each writer takes a TFileLock on the map,
 * reads it into a TIniFile with cached updates, changes it, and writes once through UpdateIni,
 * which also passes on whether the folder could be flushed. The readers open the file without the
 * lock. DefaultAlias and AliasExtraNumber build the default alias from a scheme, a dive number or
 * a start time.
 */
#include "data/serialmap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "core/filelock.h"
#include "core/folders.h"
#include "core/inifile.h"
#include "core/numformat.h"

namespace {

bool KeyTaken(const TIniFile& ini, const std::string& key) {
  return ini.ValueExists(SNMapSectionSerials, key);
}

// A2Z(n), or the next free key after it.
std::string FreeKeyFrom(const TIniFile& ini, std::int32_t n) {
  // Keys start at A2Z(1), so a lower n is raised to it; the loop then skips every key already in
  // the serials section.
  if (n < 1) n = 1;
  while (KeyTaken(ini, A2Z(n))) ++n;
  return A2Z(n);
}

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Names of the regular "*.qxdive" files of a folder, sorted so that the
// order of new keys does not depend on the directory's order.
std::vector<std::string> DiveFileNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  static const std::string ext = ".qxdive";
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    // The name must be longer than the extension, so a file called just ".qxdive" is skipped.
    if (n.size() <= ext.size() || n.compare(n.size() - ext.size(), ext.size(), ext) != 0) continue;
    struct stat st{};
    // The folder is joined with no separator added, so it must already end with one. Entries that
    // cannot be stat'ed or are not regular files are left out.
    if (::stat((folder + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool FileExists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string SNMapFileName() { return DiveData + "sn_map.ini"; }

namespace {

// Writes what Ini holds (changes cached or not yet written) and passes on
// whether its folder could be flushed after it.
bool UpdateIni(TIniFile& Ini, TNotDurable* NotDurable) {
  const bool ok = Ini.UpdateFile();
  // Flush status is noted only after a successful write.
  if (ok && NotDurable) NotDurable->Note(Ini.NotDurable());
  return ok;
}

}  // namespace

bool WriteIniFile(const std::string& Serial, TNotDurable* NotDurable) {
  // An empty serial is taken as already stored.
  if (Serial.empty()) return true;
  TFileLock lock(SNMapFileName());
  TIniFile ini(SNMapFileName());
  const auto lines = ini.ReadSectionValues(SNMapSectionSerials);
  for (const auto& kv : lines)
    if ((kv.first + "=" + kv.second).find(Serial) != std::string::npos) return true;
  // The new key is searched from just after the last key in file order, not after the largest one.
  const std::int32_t last = lines.empty() ? 0 : Z2A(lines.back().first);
  ini.SetCacheUpdates(true);
  ini.WriteString(SNMapSectionSerials, FreeKeyFrom(ini, last + 1), Serial);
  return UpdateIni(ini, NotDurable);
}

bool MergeSN_IniFile(const std::string& OtherFile, TNotDurable* NotDurable) {
  TFileLock lock(SNMapFileName());
  TIniFile ini(SNMapFileName());
  ini.SetCacheUpdates(true);

  std::vector<std::string> serials;
  for (const auto& kv : ini.ReadSectionValues(SNMapSectionSerials)) serials.push_back(kv.second);
  // Only the serials from index k on are new and get written below.
  const std::size_t k = serials.size();

  for (const std::string& name : DiveFileNames(DiveData)) {
    // The serial is the name's first 8 characters; a name too short to hold
    // one (its extension would be taken for it) is no dive file of ours.
    if (name.size() < 8 + 7) continue;
    const std::string serial = name.substr(0, 8);
    if (std::find(serials.begin(), serials.end(), serial) == serials.end())
      serials.push_back(serial);
  }
  // The search for a free key starts at the serial's position in the list plus one, and
  // FreeKeyFrom moves past keys that are taken.
  for (std::size_t i = k; i < serials.size(); ++i)
    ini.WriteString(SNMapSectionSerials,
                    FreeKeyFrom(ini, static_cast<std::int32_t>(i + 1)), serials[i]);

  // Aliases from the other file overwrite same-named aliases here. A missing other file only skips
  // this step.
  if (FileExists(OtherFile)) {
    TIniFile other(OtherFile);
    for (const auto& kv : other.ReadSectionValues(SNMapSectionAliases))
      ini.WriteString(SNMapSectionAliases, kv.first, kv.second);
  }
  return UpdateIni(ini, NotDurable);
}

std::vector<std::string> ReadDeviceSerials() {
  std::vector<std::string> out;
  for (const auto& kv : TIniFile(SNMapFileName()).ReadSectionValues(SNMapSectionSerials))
    out.push_back(kv.second);
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadFileNameAliases() {
  return TIniFile(SNMapFileName()).ReadSectionValues(SNMapSectionAliases);
}

std::string ReadFileNameAlias(const std::string& BaseName) {
  return TIniFile(SNMapFileName()).ReadString(SNMapSectionAliases, BaseName, "");
}

std::string CleanDisplayName(const std::string& Alias) {
  std::string s = Alias;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return TrimBlanks(s);
}

bool WriteFileNameAlias(const std::string& BaseName, const std::string& Alias, TNotDurable* NotDurable) {
  return WriteFileNameAliases({{BaseName, Alias}}, NotDurable);
}

bool WriteFileNameAliases(const std::vector<std::pair<std::string, std::string>>& Aliases,
                          TNotDurable* NotDurable) {
  if (Aliases.empty()) return true;
  TFileLock lock(SNMapFileName());
  TIniFile ini(SNMapFileName());
  ini.SetCacheUpdates(true);
  for (const auto& [name, value] : Aliases) {
    const std::string alias = CleanDisplayName(value);
    // An alias that is empty after cleaning deletes the entry instead of storing a blank.
    if (alias.empty())
      ini.DeleteKey(SNMapSectionAliases, name);
    else
      ini.WriteString(SNMapSectionAliases, name, alias);
  }
  return UpdateIni(ini, NotDurable);
}

std::int32_t AliasExtraNumber(const std::string& Text) {
  const std::string t = TrimBlanks(Text);
  std::size_t i = 0;
  bool negative = false;
  // The result is 0 for a bare sign, an empty string or any non-digit.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= t.size()) return 0;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
    // The cap is one past INT32_MAX so that "-2147483648" still parses. The range check below then
    // turns "2147483648" into 0.
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<std::int32_t>(v);
}

std::optional<std::string> DefaultAlias(const TAliasScheme& Scheme, std::int32_t DiveNumber,
                                        double StartTime) {
  if (Scheme.Mode == AliasSchemeDiveNumber) {
    // The sum is taken in 64 bits, so a large offset cannot overflow it. For example, dive 12 with
    // AddSub and ExtraNum "-2" gives Name1 + " 10".
    std::int64_t n = DiveNumber;
    if (Scheme.AddSub) n += AliasExtraNumber(Scheme.ExtraNum);
    return Scheme.Name1 + " " + std::to_string(n);
  }
  if (Scheme.Mode == AliasSchemeDate) return Scheme.Name2 + " " + FormatShortDate(StartTime);
  return std::nullopt;
}
