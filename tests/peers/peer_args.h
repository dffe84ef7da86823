#pragma once
// The command line the peer programs share: "[--dives N] PATH".
#include <cstdlib>
#include <string>

namespace peers {

// False for anything else; N must lie in 1..500 (dives keeps its default
// when --dives is not given).
inline bool ParseDivesAndPath(int argc, char** argv, int& dives, std::string& path) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dives" && i + 1 < argc) {
      dives = std::atoi(argv[++i]);
      if (dives < 1 || dives > 500) return false;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return false;
    }
  }
  return !path.empty();
}

}  // namespace peers
