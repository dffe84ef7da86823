// libFuzzer target: any bytes as the settings file. Besides the sanitizers'
// findings, a text the store accepts must read back to the same store once
// it has written it (what it writes it can read, and nothing changes on a
// second round).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settingsstore.h"
#include "fuzz_common.h"

using fuzzcommon::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  std::string once;
  if (!ParseSettingsText(text, &once)) return 0;
  std::string twice;
  Check(ParseSettingsText(once, &twice));
  Check(twice == once);
  return 0;
}
