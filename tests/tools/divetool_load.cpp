#include "tools/divetool_load.h"

#include <cstdio>

int DivetoolLoad(const char* /*path*/) {
  std::fprintf(stderr, "load: not available\n");
  return 2;
}
