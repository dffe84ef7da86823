// libFuzzer target: any bytes as an INI file (the serial map, the submission
// stores). The reader keeps a file it did not change byte for byte, every
// key it lists reads back, and a new key written into any section reads back
// while the lines that were there stay.
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>

#include "core/folders.h"
#include "core/inifile.h"
#include "fuzz_common.h"

using fuzzcommon::Check;

namespace {
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const std::string file = fuzzcommon::Folder() + "store.ini";
  if (!WriteFileAtomic(file, text)) return 0;
  TIniFile ini(file);
  Check(ini.Loaded());
  Check(ini.Text() == text);
  for (const std::string& section : ini.ReadSections()) {
    const auto pairs = ini.ReadSectionValues(section);
    for (const auto& kv : pairs) Check(ini.ReadString(section, kv.first, "\x01") == kv.second);
  }
  ini.SetCacheUpdates(true);
  const auto sections = ini.ReadSections();
  const std::string section = sections.empty() ? std::string("NEW") : sections.front();
  const auto before = ini.ReadSectionValues(section);
  if (ini.WriteString(section, "fuzzkey_qv", "value=with,commas")) {
    Check(ini.ReadString(section, "fuzzkey_qv", "") == "value=with,commas");
    // Names are compared without case: an existing "FuzzKey_QV" is the
    // same value as the one just written.
    for (const auto& kv : before)
      if (!SameName(kv.first, "fuzzkey_qv")) Check(ini.ReadString(section, kv.first, "\x01") == kv.second);
  }
  ini.UpdateFile();
  return 0;
}
