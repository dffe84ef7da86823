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

  dr5vol::DR5Image img;
  img.SetDevice(7788, "3.07");
  // Times of the dive table count from 2000-01-01.
  const std::uint32_t first = 640000000u - 86400u * static_cast<std::uint32_t>(dives);
  for (int i = 0; i < dives; ++i) img.AddDive(x1sim::MakeDive(first + 86400u * i, 35, i));
  img.SetBookmarks({{4 * 300, 1, "Wreck"}});
  img.SetCalibration(true, false);
  img.SetSettings();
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
