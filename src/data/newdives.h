#pragma once
// A dive saved by the last transfer: the record the transfers fill and the
// processing after a download, the display names and the uploads read.
#include <cstdint>
#include <string>

#include "data/divedata.h"

struct TNewDiveUpload {
  std::int32_t DiveNumber = 0;  // device dive index + 1
  std::string Serial;           // the transfer's SerialText
  TDiveData Header;             // header of the saved dive as the loader makes it
  std::string FileName;         // base name, no folder, no extension
};
