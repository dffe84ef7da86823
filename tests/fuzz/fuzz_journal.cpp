// libFuzzer target: any bytes as an import's journal, which a start reads
// to settle an import a kill cut short. A journal it accepts names no file
// outside the data folder (no "/", NUL, "." or ".."), names an absolute data
// folder, and reads back the same after it is written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/importjournal.h"
#include "fuzz_common.h"

using fuzzcommon::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TImportJournal journal;
  if (!ParseImportJournal(text, journal)) return 0;
  Check(!journal.DataFolder.empty() && journal.DataFolder.front() == '/' && journal.DataFolder.back() == '/');
  Check(journal.DataFolder.find('\0') == std::string::npos);
  for (const auto& n : journal.Names) {
    Check(!n.Base.empty() && n.Base != "." && n.Base != "..");
    Check(n.Base.find('/') == std::string::npos && n.Base.find('\0') == std::string::npos);
  }
  TImportJournal again;
  Check(ParseImportJournal(ImportJournalText(journal), again));
  Check(again == journal);
  return 0;
}
