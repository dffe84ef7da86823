// libFuzzer target: any bytes as a reply of the VAZ-3 cloud log service,
// imported into an empty data folder. An import that stops early says why
// in its last line; every file it writes lies in that folder and is a dive
// file or a configuration file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/tdcimport.h"
#include "fuzz_common.h"

using fuzzcommon::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string reply(reinterpret_cast<const char*>(Data), Size);
  const TTDCImportResult r = TDCImportReply(reply, {"1805-2345", "2001-0042"}, fuzzcommon::Folder());
  Check(!r.Lines.empty());
  if (!r.Complete) Check(r.Lines.back().rfind("Error", 0) == 0);
  // Every file lies in the folder and is a dive or configuration file.
  const std::string& folder = fuzzcommon::Folder();
  fuzzcommon::ForEachEntry(folder, [&](const std::string& n) {
    Check(n.ends_with(".qxdive") || n.ends_with(".qxconfig"));
    ::unlink((folder + n).c_str());
  });
  return 0;
}
