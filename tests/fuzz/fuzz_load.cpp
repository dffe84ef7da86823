// libFuzzer target: any bytes as a stored dive file, through SmallToLarge and
// the whole loader. The first byte chooses the file name (even: an X1/DR5
// name, odd: a VAZ-3 name), the rest is the file. Besides the sanitizers'
// findings, an outcome that breaks the loader's promises is a finding too.
#include <cstddef>
#include <cstdint>
#include <span>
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
  TDiveData header;
  bool result = false;
  try {
    result = LoadToSWDiveFormatFromBytes(content, stream, name, rate, perAtm, device, tdc, &header);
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
  Check(stream.size() >= SWDiveSize(2) && (stream.size() - DiveDataSize) % DiveSegSize == 0);
  const std::size_t n = (stream.size() - DiveDataSize) / DiveSegSize;
  Check(header.SampleCount == 0 || static_cast<std::size_t>(header.SampleCount) == n);
  Check(rate >= 1 && rate <= 240);
  const std::span<const std::uint8_t> block(stream);
  TDiveSeg first, last;
  Check(DecodeDiveSeg(block.subspan(DiveSegOffset(0), DiveSegSize), first));
  Check(DecodeDiveSeg(block.subspan(DiveSegOffset(n - 1), DiveSegSize), last));
  Check(first == DiveSegStartEndMarker && last == DiveSegStartEndMarker);
  if (header.PO2CellArray) Check(header.PO2CellArray->size() == n);
  if (header.BailSwaps) Check(header.BailSwaps->Count() <= 31);
  TDiveData back;
  Check(DecodeDiveData(block, back) && back.SampleCount == header.SampleCount);
  return 0;
}
