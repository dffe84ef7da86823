// A DR5 download of 500 dives from a folder laid out as a DR5 volume (files
// scrambled with the test scheme), from the copy of the two files to the last
// saved dive, next to its floor: packing the same 500 dives with zlib alone
// (raw deflate with one stream kept from dive to dive, the mask and the tag:
// the bytes the download saves, bench_floor.h), writing each to a file and
// flushing the file system once. The two sides run one after the other in
// each round, the floor first in every other round; the goal is the
// download within 1.5 times the floor. Beside it, the same floor that also
// copies the volume's two files into a folder (one read and one write each,
// made durable by the same flush), as the download copies them first.
//
// The transfer's three fixed pauses (20 + 200 + 20 ms, once per transfer) are
// left out of the measured download; they are printed beside the result.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_floor.h"
#include "bench_rounds.h"
#include "core/folders.h"
#include "data/divefile.h"
#include "devices/downloadengine.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "peers/dr5vol.h"
#include "peers/dr5vol_testdirs.h"
#include "peers/dr5vol_transfer.h"

namespace fs = std::filesystem;

namespace {

constexpr int Dives = 500;
int Rounds = 5;
// Set when the floor does not give the program's bytes: the run fails.
bool FloorDiffers = false;
benchrounds::TRatio Ratio, RatioWithCopy;

struct Volume {
  dr5vol::TestDirs dirs;
  std::string path;
  std::string floorDir;
  std::vector<TMemoryStream> images;  // the large forms the download saves
  Volume() {
    dr5vol::DR5Image img;
    for (int i = 0; i < Dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 3600u * i, 30, i));
    img.SetBookmarks({{40, 2, "Mark"}});
    img.SetCalibration(true, true);
    img.SetSettings();
    path = img.WriteVolume(dirs.volumes(), "DR5");
    floorDir = dirs.data() + "../floor/";
    fs::create_directories(floorDir);
  }
  static void Clear(const std::string& dir) {
    for (auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }
  // The dives as the download saved them, back in the large form.
  void TakeImages() {
    images.clear();
    for (auto& e : fs::directory_iterator(dirs.data())) {
      if (e.path().extension() != ".qxdive") continue;
      std::string bytes;
      ReadFileBytes(e.path().string(), bytes);
      TMemoryStream s(bytes.begin(), bytes.end());
      SmallToLarge(s);
      images.push_back(std::move(s));
    }
  }
};

bool Download(Volume& v) {
  dr5vol::SilentReporter rep;
  return dr5vol::TransferFromTestVolume(v.path, v.dirs.data(), rep).NewDives.size() ==
         static_cast<std::size_t>(Dives);
}

// The floor: each dive packed with zlib alone, one file each, one flush;
// with Copy, the volume's two files copied first.
bool PackWriteFlush(const Volume& v, bool Copy) {
  static benchfloor::TPack pack;  // its stream and buffer kept, as the download keeps its own
  static std::vector<std::uint8_t> buffer;
  bool ok = true;
  if (Copy)
    for (const char* name : {DR5DeviceFileName, DR5FlashFileName}) {
      std::size_t size = 0;
      if (!benchfloor::ReadWhole((v.path + DR5LogFolder + name).c_str(), buffer, size) ||
          !benchfloor::WriteNew(v.floorDir + name, buffer.data(), size))
        ok = false;
    }
  int n = 0;
  for (const auto& img : v.images) {
    pack.Pack(img.data(), img.size());
    if (!benchfloor::WriteNew(v.floorDir + std::to_string(n++) + ".z", pack.Data(), pack.Size())) ok = false;
  }
  return benchfloor::FlushFileSystem(v.floorDir) && ok;
}

// The floor packs as the download does: the same bytes as the saved files.
bool FloorMatchesDownload(const Volume& v) {
  benchfloor::TPack pack;
  std::size_t same = 0;
  for (auto& e : fs::directory_iterator(v.dirs.data())) {
    if (e.path().extension() != ".qxdive") continue;
    std::string saved;
    ReadFileBytes(e.path().string(), saved);
    TMemoryStream large(saved.begin(), saved.end());
    SmallToLarge(large);
    pack.Pack(large.data(), large.size());
    if (pack.Size() == saved.size() && std::memcmp(pack.Data(), saved.data(), saved.size()) == 0) ++same;
  }
  return same == static_cast<std::size_t>(Dives);
}

void BM_DR5DownloadAgainstFloor(benchmark::State& state) {
  static Volume v;
  for (auto _ : state) {
    Volume::Clear(v.dirs.data());
    if (!Download(v)) state.SkipWithError("not every dive was saved");
    v.TakeImages();
    if (!FloorMatchesDownload(v)) {
      FloorDiffers = true;
      state.SkipWithError("the floor does not pack as the download does");
      break;
    }
    for (int r = 0; r < Rounds; ++r) {
      Volume::Clear(v.dirs.data());
      Volume::Clear(v.floorDir);
      ::sync();  // neither side pays for the other's clearing
      bool all = true, written = true;
      double floor = 0, withCopy = 0;
      auto floors = [&] {
        floor = benchrounds::TimeMs([&] { written = PackWriteFlush(v, false) && written; });
        Volume::Clear(v.floorDir);
        ::sync();
        withCopy = benchrounds::TimeMs([&] { written = PackWriteFlush(v, true) && written; });
      };
      if (r % 2 == 0) floors();
      const double download = benchrounds::TimeMs([&] { all = Download(v); });
      if (r % 2 == 1) floors();
      if (!all) state.SkipWithError("not every dive was saved");
      if (!written) state.SkipWithError("the floor could not write its files");
      Ratio.Add(download, floor);
      RatioWithCopy.Add(download, withCopy);
      state.SetIterationTime(download / 1000);
    }
  }
  state.counters["dives"] = Dives;
}
BENCHMARK(BM_DR5DownloadAgainstFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  const int rc = benchrounds::RunBenchmarks(argc, argv, [&] {
    Ratio.Print("DR5 download of " + std::to_string(Dives) + " dives", "download",
                "zlib pack (one stream kept) + write + one flush", 1.5);
    RatioWithCopy.Print("DR5 download of " + std::to_string(Dives) + " dives", "download",
                        "copy of the two files + zlib pack + write + one flush", 1.5);
    std::printf("The transfer adds 240 ms of fixed pauses, left out above.\n");
  });
  return rc != 0 ? rc : FloorDiffers ? 1 : 0;
}
