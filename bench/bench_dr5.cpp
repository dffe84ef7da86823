// A DR5 download of 500 dives from a folder laid out as a DR5 volume (files
// scrambled with the test scheme), from the copy of the two files to the last
// saved dive, next to its floor: packing the same 500 dives with zlib alone
// (raw deflate), writing each to a file and flushing once. The two sides run
// one after the other in each round; the goal is the download within 1.5
// times the floor.
//
// The transfer's three fixed pauses (20 + 200 + 20 ms, once per transfer) are
// left out of the measured download; they are printed beside the result.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
benchrounds::TRatio Ratio;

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

// The floor: zlib's raw deflate of each dive, one file each, one flush.
void PackWriteFlush(const Volume& v) {
  std::vector<std::uint8_t> out;
  int n = 0;
  for (const auto& img : v.images) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&zs, img.size()));
    zs.next_in = const_cast<std::uint8_t*>(img.data());
    zs.avail_in = static_cast<uInt>(img.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    const std::size_t size = zs.total_out;
    deflateEnd(&zs);
    std::ofstream(v.floorDir + std::to_string(n++) + ".z", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(size));
  }
  const int fd = ::open(v.floorDir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

void BM_DR5DownloadAgainstFloor(benchmark::State& state) {
  static Volume v;
  for (auto _ : state) {
    Volume::Clear(v.dirs.data());
    if (!Download(v)) state.SkipWithError("not every dive was saved");
    v.TakeImages();
    for (int r = 0; r < Rounds; ++r) {
      Volume::Clear(v.dirs.data());
      Volume::Clear(v.floorDir);
      ::sync();  // neither side pays for the other's clearing
      bool all = true;
      const double download = benchrounds::TimeMs([&] { all = Download(v); });
      if (!all) state.SkipWithError("not every dive was saved");
      const double floor = benchrounds::TimeMs([&] { PackWriteFlush(v); });
      Ratio.Add(download, floor);
      state.SetIterationTime(download / 1000);
    }
  }
  state.counters["dives"] = Dives;
}
BENCHMARK(BM_DR5DownloadAgainstFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  Rounds = benchrounds::TakeRounds(argc, argv, Rounds);
  return benchrounds::RunBenchmarks(argc, argv, [&] {
    Ratio.Print("DR5 download of " + std::to_string(Dives) + " dives", "download",
                "zlib pack + write + one flush", 1.5);
    std::printf("The transfer adds 240 ms of fixed pauses, left out above.\n");
  });
}
