// The loader's output pinned bit for bit: a table of dives of every kind the
// conversion tells apart (sample format, sample layout, cells, units, water,
// interval, model, VAZ-3 mode) with many varied samples each, whose whole
// result (every byte of the block, the cell and circuit-change blocks, the
// out-values and the firmware text) must hash to the value recorded for it.
// A faster loader must give exactly what the straightforward one gave.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "data/loader_common.h"
#include "data/loadersteps.h"

using namespace fixtures;
using namespace loadertest;

namespace {

// Sensor-like noise: a fixed generator per dive.
struct TNoise {
  std::uint32_t State;
  std::uint32_t Next() {
    State = State * 1103515245u + 12345u;
    return State >> 8;
  }
  int In(int Lo, int Hi) { return Lo + static_cast<int>(Next() % std::uint32_t(Hi - Lo + 1)); }
  bool Chance(int Percent) { return In(0, 99) < Percent; }
};

// FNV-1a over everything a load hands back.
struct THash {
  std::uint64_t H = 14695981039346656037ull;
  void Bytes(const void* P, std::size_t N) {
    for (std::size_t i = 0; i < N; ++i) {
      H ^= static_cast<const std::uint8_t*>(P)[i];
      H *= 1099511628211ull;
    }
  }
  template <class T>
  void Value(const T& V) {
    Bytes(&V, sizeof V);
  }
};

struct TDiveCase {
  const char* Name;
  std::uint8_t LogFlags;       // format bits 0-1, cells bit 2, imperial bit 7
  std::uint8_t SampleVersion;
  std::uint8_t LogInterval;
  std::uint8_t WaterType;
  std::uint8_t Model;
  const char* Identity;
  int Samples;
  std::uint64_t Digest;
};

// The gas table of every extended dive: diluents with and without inert
// gas, a bail-out in each of the circuit-kind ranges, bytes that wrap, and
// an entry whose slot lies beyond the table.
std::vector<TLogGasMixStruct> Gases() {
  return {Gas(44, 35, 3, 3),  Gas(79, 0, 1, 0),  Gas(0, 0, 3, 7),     Gas(50, 0, 4, 20),
          Gas(20, 0, 5, 25),  Gas(30, 50, 2, 29), Gas(200, 90, 1, 12), Gas(10, 10, 1, 40)};
}

// Slots the samples choose from: filled ones, empty ones (oxygen) and ones
// beyond the table.
constexpr std::uint8_t SlotChoices[] = {3, 3, 3, 0, 7, 20, 25, 29, 12, 5, 30, 63};

X1Dive MakeX1(const TDiveCase& C, std::uint32_t Seed) {
  X1Dive d;
  d.Identity = C.Identity;
  d.Description = std::string("pinned ") + C.Name;
  d.Header.SampleVersion = C.SampleVersion;
  d.Header.LogFlags = C.LogFlags;
  d.Header.LogInterval = C.LogInterval;
  d.Header.SurfacePressure = static_cast<std::uint16_t>(980 + Seed % 60);
  d.Header.StartTime = 600000000u + Seed;
  d.Header.EndTime = d.Header.StartTime + 3600;
  d.Header.DurationSeconds = 3600;
  d.Header.SurfaceSeconds = 7201;
  d.Header.DiveIndex = static_cast<std::uint16_t>(Seed);
  d.Config.WaterType = C.WaterType;
  d.Config.Model = C.Model;
  d.Config.Conservatism = 2;
  d.Config.Length = 42;
  d.Config.GFLow = 35;
  d.Config.GFHigh = 75;
  d.Config.Battery34 = 36;
  d.Config.Battery35 = 41;
  d.Config.CNSStart = 4;
  d.Config.CNSEnd = 27;
  TNoise rnd{Seed};
  int depth = 0, temp = 150, stop = 0;
  std::uint8_t slot = 3, setPoint = 0;
  PO2Cells cells{0x70, {128, 130, 131}};
  for (int n = 0; n < C.Samples; ++n) {
    // Depth wanders over the whole word now and then, else in small steps.
    depth = rnd.Chance(3) ? rnd.In(0, 65535) : std::clamp(depth + rnd.In(-40, 60), 0, 65535);
    temp = std::clamp(temp + rnd.In(-3, 3), -400, 400);
    if (rnd.Chance(8)) stop = rnd.Chance(40) ? 0 : rnd.In(0, 40) * 150 + rnd.In(0, 3);
    if (rnd.Chance(5)) slot = SlotChoices[rnd.In(0, std::size(SlotChoices) - 1)];
    if (rnd.Chance(5)) setPoint = rnd.Chance(25) ? 0 : static_cast<std::uint8_t>(rnd.In(1, 255));
    if (rnd.Chance(6)) cells.Flags = static_cast<std::uint8_t>(rnd.In(0, 255));
    for (auto& c : cells.Cell) c = static_cast<std::uint8_t>(std::clamp(c + rnd.In(-3, 3), 0, 255));
    if (C.LogFlags % 4 == 0) {
      TLogDiveDataStructBT b;
      b.Depth = static_cast<std::uint16_t>(depth);
      b.Temperature = static_cast<std::int16_t>(temp);
      b.Unused4 = static_cast<std::uint16_t>(rnd.Next());
      d.BasicSamples.push_back(b);
      continue;
    }
    const std::uint16_t ttsNdl = rnd.Chance(3) ? 16383 : static_cast<std::uint16_t>(rnd.In(0, 999));
    auto s = Sample(static_cast<std::uint16_t>(depth), static_cast<std::int16_t>(temp), slot,
                    static_cast<std::uint16_t>(stop), ttsNdl, setPoint,
                    static_cast<std::uint8_t>(stop ? rnd.In(0, 9) : 0),
                    static_cast<std::uint16_t>(rnd.Next()));
    s.GasSlot4 = static_cast<std::uint8_t>(s.GasSlot4 | rnd.In(0, 3));  // low bits are not the slot
    s.Unused4 = {static_cast<std::uint16_t>(rnd.Next()), static_cast<std::uint16_t>(rnd.Next())};
    s.Unused15 = static_cast<std::uint8_t>(rnd.Next());
    s.Cells = cells;
    d.Samples.push_back(s);
  }
  if (C.LogFlags % 4 != 0) d.Gases = Gases();
  return d;
}

// Every kind of X1/DR5 dive the conversion branches on. The digests were
// taken from the loader as it converted each sample step by step.
const TDiveCase X1Cases[] = {
    {"basic metric", 0x00, 2, 3, 1, 0, "12345-1.23", 700, 0x997bcbc5d760d0deull},
    {"basic imperial", 0x80, 2, 5, 2, 0, "12345-1.23", 700, 0xb9e43ae3daffb89eull},
    {"open circuit metric", 0x01, 2, 3, 3, 1, "12345-1.23", 900, 0xaebff1f43c08fcfeull},
    {"open circuit imperial", 0x81, 2, 4, 4, 2, "12345-1.23", 900, 0x52f84782ca2467ffull},
    {"closed circuit cells metric", 0x06, 2, 3, 3, 4, "12345-1.23", 1200, 0x3ceb6e80d71ad49eull},
    {"closed circuit cells imperial", 0x86, 2, 1, 5, 5, "12345-1.05-DR5", 1200, 0xb2a2f3be58710ff9ull},
    {"closed circuit no cells", 0x02, 2, 5, 0, 4, "12345-1.23", 1200, 0xc87971e13115c209ull},
    {"closed circuit version 1", 0x06, 1, 6, 2, 3, "77777-0.9", 1000, 0x4770692b688de516ull},
    {"semi-closed cells", 0x07, 3, 3, 1, 5, "12345-2.0-DR5", 1000, 0x89d8017a87c0ca73ull},
    {"semi-closed water type beyond the table", 0x03, 2, 7, 9, 7, "12345-1.23", 800, 0xdaab0287aaede446ull},
    {"open circuit cells 1-second", 0x05, 2, 0, 3, 1, "12345-1.23", 900, 0xda4db6b2cd17ac3cull},
};

struct TVaz3Case {
  const char* Name;
  std::uint8_t DiveMode;  // 0 bottom timer, 1 open, 2 semi-closed, 3 closed
  std::uint8_t Units;
  std::uint8_t Flags;     // bit 0: cells
  std::uint16_t Interval;
  int Records;
  std::uint64_t Digest;
};

Vaz3Dive MakeVaz3(const TVaz3Case& C, std::uint32_t Seed) {
  Vaz3Dive d;
  d.Header.Open.DiveMode = C.DiveMode;
  d.Header.Open.Units = C.Units;
  d.Header.Open.Flags = C.Flags;
  d.Header.Open.SampleInterval = C.Interval;
  d.Header.Open.SurfacePressure = static_cast<std::uint16_t>(990 + Seed % 40);
  d.Description = std::string("pinned ") + C.Name;
  d.Gases = {Gas(79, 0, 1, 0),  Gas(44, 35, 3, 2), Gas(50, 0, 4, 2), Gas(20, 0, 5, 2),
             Gas(0, 0, 3, 11),  Gas(60, 10, 2, 1), Gas(68, 0, 1, 1)};
  d.Records = {Vaz3VersionMarker(2)};
  TNoise rnd{Seed};
  int depth = 0;
  for (int n = 0; n < C.Records; ++n) {
    if (rnd.Chance(4)) {
      d.Records.push_back(Vaz3Empty());
      continue;
    }
    std::vector<std::pair<int, std::uint32_t>> f;
    depth = rnd.Chance(3) ? rnd.In(0, 65535) : std::clamp(depth + rnd.In(-40, 60), 0, 65535);
    f.push_back({tdc_data_depth, static_cast<std::uint32_t>(depth)});
    if (rnd.Chance(30)) f.push_back({tdc_data_temp, static_cast<std::uint32_t>(rnd.In(0, 65535))});
    if (rnd.Chance(10))
      f.push_back({tdc_data_stopdepth, static_cast<std::uint32_t>(rnd.Chance(40) ? 0 : rnd.In(0, 6000))});
    if (rnd.Chance(10)) f.push_back({tdc_data_stop_ndl_time, rnd.Next() & 0xFF});
    if (rnd.Chance(10)) f.push_back({tdc_data_tts_time, rnd.Next() & 0xFFFF});
    if (rnd.Chance(5)) f.push_back({tdc_data_ppo2, rnd.Chance(25) ? 0u : rnd.Next() & 0xFF});
    if (rnd.Chance(5)) f.push_back({tdc_data_mixselect, static_cast<std::uint32_t>(rnd.In(0, 12))});
    if (rnd.Chance(4)) f.push_back({tdc_data_bail_stops, rnd.Next() & 0xC0});
    if (rnd.Chance(10)) f.push_back({tdc_data_po2data, rnd.Next() * 7919u});
    if (rnd.Chance(5)) f.push_back({tdc_data_errorflag, rnd.Next()});
    d.Records.push_back(Vaz3Data(f));
  }
  d.Records.push_back(Vaz3End());
  return d;
}

const TVaz3Case Vaz3Cases[] = {
    {"VAZ-3 bottom timer", 0, 0x00, 0, 10, 400, 0x6b8a5bb3c292a076ull},
    {"VAZ-3 open circuit metric", 1, 0x00, 0, 10, 600, 0x5e508ea3034c2484ull},
    {"VAZ-3 open circuit imperial cells", 1, 0x11, 1, 4, 600, 0x9aefc7a3df899ff3ull},
    {"VAZ-3 semi-closed", 2, 0x00, 1, 2, 600, 0xcb29c5b31edf1ea2ull},
    {"VAZ-3 closed circuit cells metric", 3, 0x00, 1, 10, 900, 0x6dd3f468e30ba786ull},
    {"VAZ-3 closed circuit imperial no cells", 3, 0x11, 0, 5, 900, 0xa4dbcc3bb6a62683ull},
};

// Hashes everything a load hands back: its result, the out-values, the
// stream, the firmware text and the header's cell and circuit-change blocks.
std::uint64_t DigestOf(bool Ok, std::int32_t Rate, float PerAtm, bool Device, bool Tdc,
                       const TMemoryStream& Stream, const TDiveData& Header,
                       const std::string& Firmware) {
  THash h;
  h.Value(Ok);
  h.Value(Rate);
  h.Value(std::bit_cast<std::uint32_t>(PerAtm));
  h.Value(Device);
  h.Value(Tdc);
  const std::uint64_t size = Stream.size();
  h.Value(size);
  h.Bytes(Stream.data(), Stream.size());
  h.Bytes(Firmware.data(), Firmware.size());
  if (Header.PO2CellArray) {
    h.Value(std::uint64_t(Header.PO2CellArray->size()));
    for (const PO2Cells& c : *Header.PO2CellArray) {
      h.Value(c.Flags);
      h.Bytes(c.Cell.data(), c.Cell.size());
    }
  }
  if (Header.BailSwaps)
    for (const auto& e : Header.BailSwaps->Entries) {
      h.Value(e.Kind);
      h.Value(e.Position);
    }
  return h.H;
}

// Loads Content through the in-memory entry into Stream (which may hold an
// earlier dive) and hashes what the load hands back.
std::uint64_t LoadDigest(const Bytes& Content, const std::string& Name, TMemoryStream& Stream,
                         std::size_t* SampleCount = nullptr) {
  std::int32_t rate = 12345;
  float perAtm = -7.0f;
  bool device = false, tdc = false;
  TDiveData header;
  std::string firmware = "none";
  const bool ok = LoadToSWDiveFormatFromBytes(Content, Stream, Name, rate, perAtm, device, tdc,
                                              &header, &firmware);
  if (SampleCount) *SampleCount = Stream.size() >= DiveDataSize ? (Stream.size() - DiveDataSize) / DiveSegSize : 0;
  return DigestOf(ok, rate, perAtm, device, tdc, Stream, header, firmware);
}

// The same through the file entry, from the file Path.
std::uint64_t LoadFileDigest(const std::string& Path, TMemoryStream& Stream) {
  std::int32_t rate = 12345;
  float perAtm = -7.0f;
  bool device = false, tdc = false;
  TDiveData header;
  std::string firmware = "none";
  const bool ok = LoadToSWDiveFormat(Stream, Path, rate, perAtm, device, tdc, &header, &firmware);
  return DigestOf(ok, rate, perAtm, device, tdc, Stream, header, firmware);
}

struct TPinned {
  std::string Name;
  Bytes Content;
  std::string FileName;
  std::uint64_t Digest;
};

std::vector<TPinned> AllPinned() {
  std::vector<TPinned> v;
  std::uint32_t seed = 1;
  for (const auto& c : X1Cases) v.push_back({c.Name, X1LargeForm(MakeX1(c, seed++)), X1Name, c.Digest});
  for (const auto& c : Vaz3Cases)
    v.push_back({c.Name, Vaz3LargeForm(MakeVaz3(c, seed++)), Vaz3Name, c.Digest});
  return v;
}

}  // namespace

TEST(LoaderPinned, EveryKindOfDiveLoadsToTheRecordedBytes) {
  for (const TPinned& p : AllPinned()) {
    TMemoryStream s;
    std::size_t samples = 0;
    const std::uint64_t got = LoadDigest(p.Content, p.FileName, s, &samples);
    EXPECT_GT(samples, 300u) << p.Name;  // the dive converted, with its samples
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(got));
    EXPECT_EQ(got, p.Digest) << p.Name << ": got " << hex;
  }
}

// A stream kept between loads (holding a longer dive, a shorter one, or
// bytes that are not a dive at all) ends up exactly as a new one would.
TEST(LoaderPinned, AStreamKeptBetweenDivesGivesWhatANewOneGives) {
  const std::vector<TPinned> all = AllPinned();
  TMemoryStream kept(3 * SWDiveSize(1500), 0xA5);
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < all.size(); ++i) {
      const TPinned& p = all[pass == 0 ? i : all.size() - 1 - i];
      TMemoryStream fresh;
      EXPECT_EQ(LoadDigest(p.Content, p.FileName, kept), LoadDigest(p.Content, p.FileName, fresh))
          << p.Name << " pass " << pass;
    }
}

// Through the file entry too: dive files loaded one after the other by one
// thread into one stream give what the in-memory entry gives for each, in
// small and large form, next to files it does not convert (internal form)
// and a dive larger than the buffer the file entry keeps between loads.
TEST(LoaderPinned, FilesLoadedOneAfterTheOtherMatchTheInMemoryLoad) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv_loader_pinned_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<TPinned> all = AllPinned();
  Bytes internal = all[2].Content;
  internal[256] = 5;  // a LongInt 0..255 at 256: the internal form, not converted
  internal[257] = internal[258] = internal[259] = 0;
  all.insert(all.begin() + 3, {"internal form", internal, X1Name, 0});
  TDiveCase big = X1Cases[4];
  big.Samples = 70000;  // some 1.5 MB in large form
  all.insert(all.begin() + 6, {"a dive of 1.5 MB", X1LargeForm(MakeX1(big, 99)), X1Name, 0});
  all.push_back(all[0]);  // and a small one after it
  TMemoryStream kept;
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < all.size(); ++i) {
      const TPinned& p = all[i];
      const std::string base = std::filesystem::path(p.FileName).filename().string();
      // The kind goes by the first two characters of the name: keep them.
      const std::string named = (dir / (base.substr(0, 8) + "_" + std::to_string(i) + ".qxdive")).string();
      WriteFile(named, (i + pass) % 2 ? PackSmall(p.Content) : p.Content);
      TMemoryStream fresh;
      EXPECT_EQ(LoadFileDigest(named, kept), LoadDigest(p.Content, named, fresh)) << p.Name;
      EXPECT_EQ(kept, fresh) << p.Name;
    }
  std::filesystem::remove_all(dir);
}

// Depths and ceilings in feet are worked out in double: for every depth word
// that gives the Single the extended-precision product gives.
TEST(LoaderPinned, FeetInDoubleEqualExtendedPrecisionForEveryWord) {
  for (std::uint32_t w = 0; w <= 0xFFFF; ++w) {
    TDiveSeg seg{};
    float maxDepth = 0;
    LoaderSteps::DepthAndTemperature(seg, static_cast<std::uint16_t>(w), 0, 1, maxDepth);
    const float depth = static_cast<float>(static_cast<long double>(w) * 0.032809L);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(seg.Depth), std::bit_cast<std::uint32_t>(depth)) << w;
    const float ceiling =
        static_cast<float>(std::trunc((static_cast<long double>(w) + 5.0L) * 0.032809L));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(LoaderSteps::CeilingFromStopDepth(static_cast<std::uint16_t>(w), 1)),
              std::bit_cast<std::uint32_t>(ceiling))
        << w;
  }
}

// The table is only worth its digests while its dives reach every branch of
// the sample steps: open, closed and bottom-timer samples; set-points held,
// not reachable and without usable cells; diluents without inert gas;
// circuit changes; and ceilings filled in short breaks.
TEST(LoaderPinned, TheTableReachesEveryBranchOfTheSampleSteps) {
  int open = 0, none = 0, reduced = 0, heldByCells = 0, ambient = 0, noInert = 0, filled = 0;
  std::size_t mostChanges = 0;
  std::uint32_t seed = 1;
  for (const auto& c : X1Cases) {
    const X1Dive d = MakeX1(c, seed++);
    const Loaded l = LoadConverted(X1LargeForm(d), X1Name);
    if (l.H().BailSwaps) mostChanges = std::max(mostChanges, l.H().BailSwaps->Count());
    for (std::size_t i = 1; i + 1 < l.Dive.Samples.size(); ++i) {
      const TDiveSeg& s = l.S(i);
      none += s.Circuit == ctNone;
      open += s.Circuit == ctOpen;
      if (s.Circuit == ctClosed) {
        reduced += s.InspFO2 != 1.0f;
        heldByCells += s.InspFO2 == 1.0f && s.PO2 == s.SetPoint;
        ambient += s.InspFO2 == 1.0f && s.PO2 != s.SetPoint;
        noInert += s.FN2 + s.FHe <= 0;
      }
      if (!d.Samples.empty() && d.Samples[i - 1].StopDepth == 0 && s.Ceiling > 0) ++filled;
    }
  }
  EXPECT_GT(none, 100);
  EXPECT_GT(open, 100);
  EXPECT_GT(reduced, 100);
  EXPECT_GT(heldByCells, 10);
  EXPECT_GT(ambient, 10);
  EXPECT_GT(noInert, 10);
  EXPECT_GT(filled, 10);
  EXPECT_GE(mostChanges, 5u);
}
