// dr5vol: a DR5 volume folder with demo dives, for trying the program
// without a dive computer.
//   dr5vol [--dives N] FOLDER
// Writes FOLDER/.system/data/flash.data and device.data as a DR5 mounts
// them. The files are not scrambled (the maker's scheme does not ship with
// the program), so the program reads them with its built-in scheme "plain"
// and the record check value printed at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "peers/peer_args.h"
#include "peers/dr5vol.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: dr5vol [--dives N] FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int dives = 2;
  std::string folder;
  if (!peers::ParseDivesAndPath(argc, argv, dives, folder)) return Usage();
  std::filesystem::path p = std::filesystem::absolute(folder).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();

  const dr5vol::DR5Image img = dr5vol::DemoImage(dives);
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  const std::string written = img.WriteVolume(p.parent_path().string(), p.filename().string(), false);
  if (!std::filesystem::exists(written + "/.system/data/flash.data")) {
    std::fprintf(stderr, "dr5vol: cannot write %s\n", written.c_str());
    return 1;
  }
  std::printf("DR5 volume with %d dives written to %s (scheme plain, record check %u).\n", dives,
              written.c_str(), static_cast<unsigned>(dr5vol::TestRecordCheck));
  return 0;
}
