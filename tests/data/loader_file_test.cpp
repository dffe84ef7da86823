// LoadToSWDiveFormat on real files: the stored forms, the kinds of content
// and what the caller's stream and out-values hold afterwards.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/folders.h"
#include "data/loader_common.h"

using namespace fixtures;
using namespace loadertest;

// Both functions are defined in loader_builder_test.cpp, so this test binary has to be linked with
// that file.
X1Dive HandCheckedX1Dive();      // loader_builder_test.cpp
Vaz3Dive HandCheckedVaz3Dive();  // loader_builder_test.cpp

namespace {

class LoaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qv_loader_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string Write(const std::string& Name, const Bytes& Data) {
    const std::string path = Dir + "/" + Name;
    WriteFile(path, Data);
    return path;
  }

  struct Out {
    bool Result = false;
    // Every out-value starts at a value the loader would not produce (3 bytes of 0x11, 777, 9.5,
    // IsTDCLog true). This lets each test tell whether the loader replaced a value, cleared it or
    // left it alone.
    TMemoryStream Stream = TMemoryStream(3, 0x11);  // earlier content the loader must replace
    std::int32_t SampleRate = 777;
    float DepthPerAtm = 9.5f;
    bool IsDeviceLog = false, IsTDCLog = true;
  };
  Out Load(const std::string& Path) {
    Out o;
    // This overload passes neither a header nor a firmware pointer; tests that need those call
    // LoadToSWDiveFormat themselves.
    o.Result = LoadToSWDiveFormat(o.Stream, Path, o.SampleRate, o.DepthPerAtm, o.IsDeviceLog,
                                  o.IsTDCLog);
    return o;
  }

  std::string Dir;
};

// A dive already in the internal form. The loader is expected to return false and hand it back
// unconverted.
Bytes InternalForm() {
  TSWDive d;
  d.Header.SetDescription("kept as it is");
  d.Header.LogVersion = 2;
  d.Header.SampleCount = 3;
  // SampleCount 3 counts the start and end markers as well as the single real sample between them.
  d.Samples = {DiveSegStartEndMarker, TDiveSeg{}, DiveSegStartEndMarker};
  d.Samples[1].Depth = 12;
  return d.Encode();
}

}  // namespace

TEST_F(LoaderFiles, SmallAndLargeFormsOfADeviceLogLoadAlike) {
  const Bytes large = X1LargeForm(HandCheckedX1Dive());
  // Both file names start with 00, which marks an X1/DR5 log, so the only thing that differs is
  // the stored form.
  const Out packed = Load(Write("00012345_005_01-Jan-2000.qxdive", PackSmall(large)));
  const Out plain = Load(Write("00012345_006_01-Jan-2000.qxdive", large));
  for (const Out* o : {&packed, &plain}) {
    EXPECT_TRUE(o->Result);
    EXPECT_TRUE(o->IsDeviceLog);
    EXPECT_FALSE(o->IsTDCLog);
    EXPECT_EQ(o->SampleRate, 40);
    EXPECT_NEAR(o->DepthPerAtm, 10.337 / 1.025, 1e-5);
    // SWDiveSize(4) covers the table's two samples plus the start and end markers.
    ASSERT_EQ(o->Stream.size(), SWDiveSize(4));
  }
  EXPECT_EQ(packed.Stream, plain.Stream);
  TSWDive d;
  ASSERT_TRUE(TSWDive::Decode(packed.Stream, d));
  EXPECT_EQ(d.Header.DescriptionText(), "Reef");
  EXPECT_EQ(d.Header.Serial, "12345");
  EXPECT_EQ(d.Header.DiveNumber, 5);
  // The table's first sample depth of 3000 arrives in the block as 30.0.
  EXPECT_FLOAT_EQ(d.Samples[1].Depth, 30.0f);
  // Firmware is a global the loader sets. The identity "12345-1.23" gives the serial "12345" and
  // the firmware "1.23" with "-X1" appended, while the dive number 5 comes from "_005_" in the
  // file name.
  EXPECT_EQ(Firmware, "1.23-X1");
}

TEST_F(LoaderFiles, TheFileNameTellsVaz3FromX1) {
  // The same VAZ-3 log under a VAZ-3 name and under an X1 name.
  const Bytes small = PackSmall(Vaz3LargeForm(HandCheckedVaz3Dive()));
  const Out v = Load(Write("18052345_007_13-Sep-2020.qxdive", small));
  EXPECT_TRUE(v.Result);
  EXPECT_TRUE(v.IsTDCLog);
  TSWDive d;
  ASSERT_TRUE(TSWDive::Decode(v.Stream, d));
  // The first 8 characters of the name, 18052345, become the serial "1805-2345" followed by ":
  // VAZ-3".
  EXPECT_EQ(d.Header.Serial, "1805-2345: VAZ-3");

  // Names starting with 17, 35 or 00 are X1/DR5 logs; 18 and 34 VAZ-3 logs.
  // An X1 serial starting with 18..34 is therefore read as a VAZ-3 file.
  for (auto [name, tdc] : std::vector<std::pair<std::string, bool>>{
           {"17999999_001_x.qxdive", false}, {"18000000_001_x.qxdive", true},
           {"34000000_001_x.qxdive", true},  {"35000000_001_x.qxdive", false},
           {"00123456_001_x.qxdive", false}, {"1A000000_001_x.qxdive", false}}) {
    // The content is the same VAZ-3 log every time, so only the first two characters of the name
    // decide IsTDCLog. The name starting with "1A" is not read as a number in 18..34, so it counts
    // as an X1 log.
    const Out o = Load(Write(name, small));
    EXPECT_TRUE(o.IsDeviceLog) << name;
    EXPECT_EQ(o.IsTDCLog, tdc) << name;
  }
}

TEST_F(LoaderFiles, InternalFormIsHandedBackUnchanged) {
  const Bytes internal = InternalForm();
  // Both the large form and its packed small form must hand back the large form unchanged.
  for (const Bytes& stored : {internal, PackSmall(internal)}) {
    const Out o = Load(Write("00012345_001_x.qxdive", stored));
    EXPECT_FALSE(o.Result);
    EXPECT_FALSE(o.IsDeviceLog);
    EXPECT_FALSE(o.IsTDCLog);
    // -1 is the SampleRate every load that does not convert ends with.
    EXPECT_EQ(o.SampleRate, -1);
    EXPECT_EQ(o.Stream, internal);  // the large form
  }
}

TEST_F(LoaderFiles, ImportFormIsHandedBackAsStored) {
  Bytes stored(600, 0x5A);
  const std::uint32_t tag = ImportFormTag;
  // ImportFormTag is written low byte first into the last 4 bytes, 596 to 599, of a 600-byte file.
  for (int i = 0; i < 4; ++i) stored[596 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  const Out o = Load(Write("00012345_001_x.qxdive", stored));
  EXPECT_FALSE(o.Result);
  EXPECT_EQ(o.SampleRate, -1);
  EXPECT_EQ(o.Stream, stored);
}

TEST_F(LoaderFiles, CorruptSmallFormsAndTinyFilesGiveAnEmptyStream) {
  Bytes corrupt = PackSmall(X1LargeForm(HandCheckedX1Dive()));
  // Bytes 8 to size - 5 are flipped, so the first 8 and the last 4 bytes stay intact and the
  // damage lies inside the packed data only.
  for (std::size_t i = 8; i + 4 < corrupt.size(); ++i) corrupt[i] ^= 0x5C;
  Bytes tiny(100, 0xFF);
  // A corrupt small form, a 100-byte file and an empty file must all give the same outcome: false,
  // an empty stream and -1.
  for (const Bytes& stored : {corrupt, tiny, Bytes{}}) {
    const Out o = Load(Write("00012345_001_x.qxdive", stored));
    EXPECT_FALSE(o.Result);
    EXPECT_TRUE(o.Stream.empty());
    EXPECT_EQ(o.SampleRate, -1);
    EXPECT_FALSE(o.IsDeviceLog);
    EXPECT_FALSE(o.IsTDCLog);
  }
}

TEST_F(LoaderFiles, ALogShorterThanItsHeaderSaysGivesTrueWithAnEmptyStream) {
  X1Dive d = HandCheckedX1Dive();
  d.KeepSampleCount = true;
  // The length test fails because 30 samples × 18 bytes = 540 bytes, more than the 436-byte file.
  // The load still returns true, but the stream is empty and SampleRate and DepthPerAtm keep the
  // caller's values.
  d.Header.SampleCount = 30;  // 30 x 18 = 540 bytes > 436
  const Out o = Load(Write("00012345_001_x.qxdive", PackSmall(X1LargeForm(d))));
  EXPECT_TRUE(o.Result);
  EXPECT_TRUE(o.Stream.empty());
  EXPECT_TRUE(o.IsDeviceLog);
  EXPECT_EQ(o.SampleRate, 777);  // not computed yet
  EXPECT_FLOAT_EQ(o.DepthPerAtm, 9.5f);

  // Basic logs are measured at 6 bytes a sample.
  X1Dive b;
  b.Header.LogFlags = 0;
  b.BasicSamples.assign(10, {100, 100, 0});
  b.KeepSampleCount = true;
  b.Header.SampleCount = 100;  // 600 bytes > 256 + 72 + 16 + 4 + 60
  EXPECT_TRUE(Load(Write("00012345_002_x.qxdive", X1LargeForm(b))).Stream.empty());
  // 60 × 6 = 360 bytes fits in the 408-byte file even though only 10 samples are present. The dive
  // therefore gets those 10 samples plus 2 markers, which is SWDiveSize(12).
  b.Header.SampleCount = 60;  // 360 bytes fit the 408-byte file: converted
  const Out ok = Load(Write("00012345_003_x.qxdive", X1LargeForm(b)));
  EXPECT_TRUE(ok.Result);
  EXPECT_EQ(ok.Stream.size(), SWDiveSize(12));  // the 10 samples the file holds
}

TEST_F(LoaderFiles, AFileThatCannotBeReadRaises) {
  Out o;
  // A missing file throws before anything is written, so the stream and SampleRate keep the
  // caller's values.
  EXPECT_THROW(LoadToSWDiveFormat(o.Stream, Dir + "/missing.qxdive", o.SampleRate,
                                  o.DepthPerAtm, o.IsDeviceLog, o.IsTDCLog),
               std::runtime_error);
  EXPECT_EQ(o.Stream, TMemoryStream(3, 0x11));
  EXPECT_EQ(o.SampleRate, 777);
  // A directory given as the path throws as well.
  EXPECT_THROW(LoadToSWDiveFormat(o.Stream, Dir, o.SampleRate, o.DepthPerAtm, o.IsDeviceLog,
                                  o.IsTDCLog),
               std::runtime_error);
}

TEST_F(LoaderFiles, TheTypedHeaderMatchesTheBlockAndCarriesTheBlocks) {
  const std::string path = Write("00012345_001_x.qxdive", X1LargeForm(HandCheckedX1Dive()));
  TMemoryStream s;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool dev = false, tdc = false;
  TDiveData header;
  std::string firmware;
  ASSERT_TRUE(LoadToSWDiveFormat(s, path, rate, perAtm, dev, tdc, &header, &firmware));
  EXPECT_EQ(firmware, "1.23-X1");
  TSWDive dive;
  ASSERT_TRUE(TSWDive::Decode(s, dive));
  EXPECT_EQ(std::span<const std::uint8_t>(s).first(DiveDataSize).size(), DiveDataSize);
  // Encoding both headers compares every field of the header handed out through the pointer with
  // the header decoded from the block.
  EXPECT_EQ(EncodeDiveData(header), EncodeDiveData(dive.Header));  // same fields
  ASSERT_TRUE(header.PO2CellArray);
  // Index 1 is the first real sample, because index 0 is the start marker.
  EXPECT_EQ((*header.PO2CellArray)[1], (PO2Cells{0x77, {0x80, 0x81, 0x82}}));
  ASSERT_TRUE(header.BailSwaps);
  EXPECT_EQ(header.BailSwaps->Entries[0], (TBailSwapEntry{1, 1}));
  // The block carries the two references as zero bytes.
  for (std::size_t i = DiveDataOfs::PO2CellArray; i < DiveDataOfs::Reserved1; ++i)
    EXPECT_EQ(s[i], 0) << i;
}

TEST_F(LoaderFiles, LoadsInSeveralThreadsKeepToTheirOwnDive) {
  // The summary index, uploads and the dive window load at the same time;
  // nothing of one load (log-data version, gas table, firmware) may leak
  // into another.
  Vaz3Dive v1 = HandCheckedVaz3Dive();  // log-data version 1
  const std::string vaz3 = Write("18052345_007_x.qxdive", PackSmall(Vaz3LargeForm(v1)));
  const std::string x1 = Write("00012345_005_x.qxdive", PackSmall(X1LargeForm(HandCheckedX1Dive())));
  TMemoryStream wantV, wantX;
  {
    std::int32_t r;
    float p;
    bool a, b;
    // Reference results are loaded one after the other before any thread starts, and each thread's
    // output is compared against them.
    ASSERT_TRUE(LoadToSWDiveFormat(wantV, vaz3, r, p, a, b));
    ASSERT_TRUE(LoadToSWDiveFormat(wantX, x1, r, p, a, b));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // (i + t) % 2 alternates the file per iteration and offsets the pattern per thread, so VAZ-3
    // and X1 loads run side by side.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const bool useV = (i + t) % 2 == 0;
        TMemoryStream s;
        std::int32_t r = 0;
        float p = 0;
        bool a = false, b = false;
        std::string fw;
        LoadToSWDiveFormat(s, useV ? vaz3 : x1, r, p, a, b, nullptr, &fw);
        // Mismatches are counted in an atomic because four threads increment it; the single
        // EXPECT_EQ after join reports the total.
        if (s != (useV ? wantV : wantX) || fw != (useV ? "3.05" : "1.23-X1")) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The threads race, so LoaderFirmware may end with either file's firmware, but it must be one of
  // the two and not a mix.
  const std::string last = LoaderFirmware();
  EXPECT_TRUE(last == "3.05" || last == "1.23-X1") << last;
}
