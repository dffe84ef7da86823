// libFuzzer target: the log image parser over images made from any bytes.
// An image is 131,088 to 131,200 bytes, longer than the inputs the fuzzer
// makes, so the input is laid over the image again and again from a place
// its first bytes choose (the rest stays erased, 0xFF); the first byte
// also chooses whether the final block stands at its place. Any result
// code is fine; reading outside the image is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/logimage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 3) return 0;
  const std::size_t size = LogImageMinSize + Data[1] % (LogImageMaxSize - LogImageMinSize + 1);
  std::vector<std::uint8_t> image(size, 0xFF);
  const std::size_t start = (static_cast<std::size_t>(Data[2]) * 512) % size;
  const std::uint8_t* body = Data + 3;
  const std::size_t n = Size - 3;
  if (n > 0)
    for (std::size_t i = start; i < size; ++i) image[i] = body[(i - start) % n];
  if ((Data[0] & 1) == 0) {
    image[LogFinalOffset] = 0xFF;
    image[LogFinalOffset + 1] = 0xFD;
  }
  std::vector<TSWRodiRiv> dives;
  std::string serial;
  const std::int32_t code = ProcLogImage(std::move(image), dives, serial);
  if (code == LogParsed && dives.empty()) __builtin_trap();
  for (const auto& d : dives)
    if (d.Samples.size() < 2 || d.Header.SampleCount != static_cast<std::int32_t>(d.Samples.size())) __builtin_trap();
  return 0;
}
