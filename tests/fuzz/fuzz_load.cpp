// libFuzzer target: any bytes as a stored dive file, through SmallToLarge and
// the whole loader. The first byte chooses the file name (even: an X1/DR5
// name, odd: a VAZ-3 name), the rest is the file. Besides the sanitizers'
// findings, an outcome that breaks the loader's promises is a finding too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/divedata.h"
#include "data/divefile.h"
#include "data/loader.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::string name = (Data[0] & 1) ? "/data/18052345_007_13-Sep-2020.qxdive"
                                         : "/data/00012345_005_01-Jan-2000.qxdive";
  std::vector<std::uint8_t> content(Data + 1, Data + Size);
  TMemoryStream stream;
  std::int32_t rate = 12345;
  float perAtm = 0;
  bool device = false, tdc = false;
  TSWDive dive;
  bool result = false;
  try {
    result = LoadToSWDiveFormatFromBytes(content, stream, name, rate, perAtm, device, tdc, &dive);
  } catch (const std::exception&) {
    return 0;  // a zlib or memory failure reaches the caller as an exception
  }
  if (!result) {
    Check(rate == -1);
    return 0;
  }
  Check(device);
  if (stream.empty()) {  // a truncated X1/DR5 log
    Check(!tdc);
    return 0;
  }
  const std::size_t n = dive.Samples.size();
  Check(n >= 2);
  Check(stream.size() == SWDiveSize(n));
  Check(dive.Header.SampleCount == 0 || static_cast<std::size_t>(dive.Header.SampleCount) == n);
  Check(rate >= 1 && rate <= 240);
  Check(dive.Samples.front() == DiveSegStartEndMarker && dive.Samples.back() == DiveSegStartEndMarker);
  if (dive.Header.PO2CellArray) Check(dive.Header.PO2CellArray->size() == n);
  if (dive.Header.BailSwaps) Check(dive.Header.BailSwaps->Count() <= 31);
  TSWDive back;
  Check(TSWDive::Decode(stream, back) || dive.Header.SampleCount == 0);
  return 0;
}
