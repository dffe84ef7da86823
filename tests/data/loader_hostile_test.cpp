// Hostile dive files: every stored dive file is outside input. Each case
// must give a defined outcome, never a read or write out of bounds (the
// sanitizer build runs these too), a hang or an unbounded allocation.
#include <gtest/gtest.h>

#include <functional>

#include "data/loader_common.h"

using namespace fixtures;
using namespace loadertest;

X1Dive HandCheckedX1Dive();      // loader_builder_test.cpp
Vaz3Dive HandCheckedVaz3Dive();  // loader_builder_test.cpp

namespace {

// What holds for every outcome.
void CheckDefined(const Loaded& l, const Bytes& Content) {
  // For a load that did not convert, the stream is either empty or exactly Content. The caller
  // passes the large form here even when the packed form was loaded, so a handed-back small file
  // must come back unpacked.
  if (!l.Result) {
    EXPECT_EQ(l.SampleRate, -1);
    if (!l.Stream.empty()) {
      EXPECT_EQ(l.Stream, Content);
    }
    return;
  }
  // Result true with an empty stream is the outcome of an X1/DR5 log that fails its length test,
  // and nothing more is checked for it.
  if (l.Stream.empty()) return;  // a truncated X1/DR5 log
  EXPECT_EQ(l.Stream, l.Dive.Encode());
  const std::size_t n = l.Dive.Samples.size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(l.Stream.size(), SWDiveSize(n));
  // A header SampleCount of 0 is accepted; any other value must equal the decoded sample count,
  // markers included.
  EXPECT_TRUE(l.H().SampleCount == 0 || static_cast<std::size_t>(l.H().SampleCount) == n);
  EXPECT_EQ(l.Dive.Samples.front(), DiveSegStartEndMarker);
  EXPECT_EQ(l.Dive.Samples.back(), DiveSegStartEndMarker);
  if (l.H().PO2CellArray) {
    EXPECT_EQ(l.H().PO2CellArray->size(), n);
  }
  if (l.H().BailSwaps) {
    // However many circuit changes a log holds, at most 31 bail-swap entries may be handed out.
    EXPECT_LE(l.H().BailSwaps->Count(), 31u);
  }
  // Every converted dive must end with a sample rate between 1 and 240; the interval cases below
  // that would go outside this range are expected not to convert.
  EXPECT_GE(l.SampleRate, 1);
  EXPECT_LE(l.SampleRate, 240);
}

enum class Expect { Converted, NotConverted, TruncatedEmpty };

struct HostileCase {
  const char* Name;
  std::function<Bytes()> Make;
  std::string FileName;
  Expect Outcome;
  // SampleCount includes the start and end markers, so 2 means no sample came from the log.
  std::int32_t Samples;  // SampleCount of a converted dive; -1 to skip
};

// One gas and KeepSampleCount, so the stated Count is written as given whatever the records hold.
Vaz3Dive Log(std::vector<Vaz3Record> Records, std::uint32_t Count) {
  Vaz3Dive d;
  d.Gases = {Gas(79, 0, 1, 0)};
  d.Records = std::move(Records);
  d.KeepSampleCount = true;
  d.Header.Close.SampleCount = Count;
  return d;
}

Vaz3Record Depth(std::uint32_t Cm) { return Vaz3Data({{tdc_data_depth, Cm}}); }

// Both the full and the basic samples are filled, so the same helper serves logs with full samples
// and Flags 0 logs with 6-byte basic ones. Sample i has depth 100 + i.
X1Dive X1(std::size_t Samples, std::uint8_t Flags = 1) {
  X1Dive d;
  d.Header.LogFlags = Flags;
  d.Gases = {Gas(79, 0, 1, 0)};
  for (std::size_t i = 0; i < Samples; ++i) {
    d.Samples.push_back(Sample(static_cast<std::uint16_t>(100 + i), 100));
    d.BasicSamples.push_back({static_cast<std::uint16_t>(100 + i), 100, 0});
  }
  return d;
}

// Every byte is zero except this word, so the same bytes can be loaded under a VAZ-3 name and
// under an X1 name. At 261 bytes the two names give different outcomes.
Bytes WithDeviceTag(std::size_t Size) {
  Bytes b(Size, 0);
  b[258] = 0xF5;  // surface pressure 1013 in the word at 258
  b[259] = 0x03;
  return b;
}

const std::vector<HostileCase>& Cases() {
  static const std::vector<HostileCase> cases = {
      // -- VAZ-3 record loop and counts --
      {"vaz3 version marker at record number = count",
       [] {
         // SampleCount 4 means two samples: the version markers count toward the stated count of
         // 4, so the loop ends after the second marker.
         return Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(100), Depth(200),
                                   Vaz3VersionMarker(2), Depth(300), Depth(400), Depth(500),
                                   Vaz3End()},
                                  4));
       },
       Vaz3Name, Expect::Converted, 4},
      {"vaz3 version markers only up to the count, then data",
       [] {
         // The three version markers use up the stated count of 3, so none of the depth records
         // becomes a sample and only the two markers remain.
         return Vaz3LargeForm(Log({Vaz3VersionMarker(2), Vaz3VersionMarker(2),
                                   Vaz3VersionMarker(2), Depth(100), Depth(200), Depth(300)},
                                  3));
       },
       Vaz3Name, Expect::Converted, 2},
      {"vaz3 count 0xFFFFFFFF with three records",
       [] { return Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1), Depth(2), Depth(3)}, 0xFFFFFFFFu)); },
       Vaz3Name, Expect::Converted, 5},
      {"vaz3 count 0x80000001 and no records",
       [] { return Vaz3LargeForm(Log({}, 0x80000001u)); }, Vaz3Name, Expect::Converted, 2},
      {"vaz3 end marker early",
       [] { return Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1), Vaz3End(), Depth(2)}, 10)); },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 no end marker, fewer records than counted",
       [] { return Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1), Depth(2)}, 50)); },
       Vaz3Name, Expect::Converted, 4},
      {"vaz3 record running past the end of the file",
       [] {
         // The three bytes appended start a record that the file cannot hold. It is dropped, and
         // the two depths before it give SampleCount 4.
         Bytes b = Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1), Depth(2)}, 50));
         b.push_back(0xFF);  // mask 0x00FF needs 24 bytes of fields
         b.push_back(0x00);
         b.push_back(0x12);
         return b;
       },
       Vaz3Name, Expect::Converted, 4},
      {"vaz3 odd byte at the end",
       [] {
         Bytes b = Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1)}, 50));
         b.push_back(0x20);
         return b;
       },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 mask bits beyond the field table",
       [] {
         // 0xE010 sets mask bits that have no field in the table. The record is still read and
         // becomes one sample.
         return Vaz3LargeForm(Log({Vaz3VersionMarker(1), Vaz3Raw({0xE010, 250}), Vaz3End()}, 3));
       },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 unknown log-data version",
       [] {
         // A version number the loader does not know still converts, with one sample.
         return Vaz3LargeForm(Log({Vaz3VersionMarker(77), Vaz3Raw({0x0020, 250}), Vaz3End()}, 3));
       },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 version marker cut after its first word",
       [] {
         Bytes b = Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1)}, 50));
         b.push_back(0x1A);
         b.push_back(0xDA);
         return b;
       },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 255 gas entries stated, none present",
       [] {
         // The stated 255 gas entries would move the log start far past the 400 bytes kept, so no
         // record is read and only the markers remain.
         Vaz3Dive d = Log({Vaz3VersionMarker(2), Depth(1)}, 3);
         d.GasCount = 255;
         Bytes b = Vaz3LargeForm(d);
         b.resize(400);  // the log would start at 1900
         return b;
       },
       Vaz3Name, Expect::Converted, 2},
      {"vaz3 40 gas entries",
       [] {
         Vaz3Dive d = Log({Vaz3VersionMarker(2),
                           Vaz3Data({{tdc_data_depth, 100}, {tdc_data_mixselect, 35}}),
                           Vaz3End()},
                          3);
         d.Gases.clear();
         // 40 entries, so mixselect 35 points past the 30 entries the loader keeps;
         // MoreThanThirtyVaz3GasEntriesKeepTheFirstThirty checks what such a slot gives.
         for (std::uint8_t k = 0; k < 40; ++k) d.Gases.push_back(Gas(k, 0, 1, k));
         return Vaz3LargeForm(d);
       },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 header only, 64 bytes of it", [] {
         Bytes b = Vaz3LargeForm(Log({}, 5));
         // Only 256 + 64 bytes are kept, so the file ends right after the header and the dive has
         // only its two markers.
         b.resize(256 + 64);
         return b;
       },
       Vaz3Name, Expect::Converted, 2},
      {"vaz3 short file: count unreadable", [] { return WithDeviceTag(261); }, Vaz3Name,
       Expect::NotConverted, -1},
      {"vaz3 file name shorter than the serial",
       [] { return Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(1)}, 3)); }, "/x/19",
       Expect::Converted, 3},
      {"vaz3 water type and mode outside the tables",
       [] {
         Vaz3Dive d = Log({Vaz3VersionMarker(2), Depth(1000)}, 3);
         // A water type, dive mode and units outside their tables must still convert.
         d.Config.WaterType = 200;
         d.Header.Open.DiveMode = 9;
         d.Header.Open.Units = 0xFF;
         return Vaz3LargeForm(d);
       },
       Vaz3Name, Expect::Converted, 3},
      {"vaz3 sample interval 0", [] {
         Vaz3Dive d = Log({Vaz3VersionMarker(2), Depth(1)}, 3);
         // An interval of 0 seconds cannot give a SampleRate of at least 1, so the file is handed
         // back unconverted.
         d.Header.Open.SampleInterval = 0;
         return Vaz3LargeForm(d);
       },
       Vaz3Name, Expect::NotConverted, -1},
      {"vaz3 sample interval 255 s", [] {
         Vaz3Dive d = Log({Vaz3VersionMarker(2), Depth(1)}, 3);
         // 255 seconds is past the 240 that CheckDefined allows, so this file is not converted
         // either.
         d.Header.Open.SampleInterval = 255;
         return Vaz3LargeForm(d);
       },
       Vaz3Name, Expect::NotConverted, -1},

      // -- X1 / DR5 --
      {"x1 length test overflowing 32 bits (18-byte samples)",
       [] {
         X1Dive d = X1(3);
         d.KeepSampleCount = true;
         // In 32-bit arithmetic this product would wrap to 6 and seem to fit the file; the
         // expected empty stream requires the length test to be done without that wrap.
         d.Header.SampleCount = 0x0E38E38Fu;  // x 18 = 2^32 + 6
         return X1LargeForm(d);
       },
       X1Name, Expect::TruncatedEmpty, -1},
      {"x1 length test overflowing 32 bits (6-byte samples)",
       [] {
         X1Dive d = X1(3, 0);
         d.KeepSampleCount = true;
         // The same wrap for 6-byte basic samples: a 32-bit product would leave only 2 bytes.
         d.Header.SampleCount = 0x2AAAAAABu;  // x 6 = 2^32 + 2
         return X1LargeForm(d);
       },
       X1Name, Expect::TruncatedEmpty, -1},
      {"x1 count 0xFFFFFFFF", [] {
         X1Dive d = X1(3);
         d.KeepSampleCount = true;
         d.Header.SampleCount = 0xFFFFFFFFu;
         return X1LargeForm(d);
       },
       X1Name, Expect::TruncatedEmpty, -1},
      {"x1 22-byte samples passing the 18-byte test but ending early",
       [] {
         X1Dive d = X1(10, 1 | LogFlagsCells);
         d.KeepSampleCount = true;
         // The length test at 18 bytes a sample passes, but the file holds only 10 samples of 22
         // bytes. Conversion stops at the end of the file and gives 10 + 2 = 12.
         d.Header.SampleCount = 25;  // 450 bytes fit the file; 25 x 22 do not
         return X1LargeForm(d);
       },
       X1Name, Expect::Converted, 12},
      {"x1 configuration length 255 and gas count 255",
       [] {
         X1Dive d = X1(30);
         // Config byte 0 is overwritten with a length of 255 and byte 3 with a gas count of 255.
         // The resulting sample count is not checked.
         d.Config.Pokes = {{0, 255}, {3, 255}};
         return X1LargeForm(d);
       },
       X1Name, Expect::Converted, -1},
      {"x1 configuration length 0",
       [] {
         X1Dive d = X1(4);
         // A config length of 0 still converts all 4 samples, giving 6 with the markers.
         d.Config.Pokes = {{0, 0}};
         return X1LargeForm(d);
       },
       X1Name, Expect::Converted, 6},
      {"x1 gas slots and sample slots beyond the table",
       [] {
         X1Dive d = X1(0, 2);
         // Gas slots 30 and 255 and sample slots 63, 30 and 29 test lookups past the table;
         // SlotsBeyondTheTableBreathePureOxygen checks what each slot gives.
         d.Gases = {Gas(79, 0, 1, 30), Gas(50, 0, 4, 255), Gas(44, 35, 3, 29)};
         d.Samples = {Sample(1000, 100, 63, 0, 0, 120), Sample(1000, 100, 30, 0, 0, 120),
                      Sample(1000, 100, 29, 0, 0, 120)};
         return X1LargeForm(d);
       },
       X1Name, Expect::Converted, 5},
      {"x1 interval index beyond the table",
       [] {
         X1Dive d = X1(3);
         // An interval index of 8 is past the interval table, so the file is not converted; index
         // 255 below gives the same outcome.
         d.Header.LogInterval = 8;
         return X1LargeForm(d);
       },
       X1Name, Expect::NotConverted, -1},
      {"x1 interval index 255",
       [] {
         X1Dive d = X1(3);
         d.Header.LogInterval = 255;
         return X1LargeForm(d);
       },
       X1Name, Expect::NotConverted, -1},
      {"x1 water type beyond the table",
       [] {
         X1Dive d = X1(3);
         d.Config.WaterType = 6;
         return X1LargeForm(d);
       },
       X1Name, Expect::Converted, 5},
      {"x1 identity without NUL", [] {
         X1Dive d = X1(2);
         Bytes b = X1LargeForm(d);
         // Bytes 328 to 343 hold the 16-byte identity. Filling all of them with 'A' leaves no
         // terminating NUL, and the load must still convert.
         for (std::size_t i = 328; i < 344; ++i) b[i] = 'A';
         return b;
       },
       X1Name, Expect::Converted, 4},
      {"x1 short file: header cut at 261 bytes", [] { return WithDeviceTag(261); }, X1Name,
       Expect::Converted, 0},
      {"x1 file ending inside the configuration block",
       [] {
         Bytes b = X1LargeForm(X1(0));
         // The config block starts at 344, so a 350-byte file ends inside it and the dive keeps no
         // samples.
         b.resize(350);
         return b;
       },
       X1Name, Expect::Converted, 0},
      {"x1 cc dive alternating circuits 200 times",
       [] {
         X1Dive d = X1(0, 2);
         d.Gases = {Gas(44, 35, 3, 10), Gas(79, 0, 4, 20)};
         for (int i = 0; i < 200; ++i)
           d.Samples.push_back(Sample(1000, 100, i % 2 ? 20 : 10, 0, 0, 120));
         return X1LargeForm(d);
       },
       X1Name, Expect::Converted, 202},
      {"x1 every byte 0xFF after the tag",
       [] {
         Bytes b = X1LargeForm(X1(20));
         // Everything from 256 on becomes 0xFF, including the sample count at 256 + 28, so the
         // length test fails.
         std::fill(b.begin() + 256, b.end(), 0xFF);
         return b;
       },
       X1Name, Expect::TruncatedEmpty, -1},
  };
  return cases;
}

// The parameter is an index into Cases(), which is built once as a function-local static.
class HostileFiles : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileFiles, GiveADefinedOutcome) {
  const HostileCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.Name);
  const Bytes content = c.Make();
  // Each case is loaded both as built and packed, and both forms must give the same outcome
  // against the large form.
  for (const Bytes& stored : {content, PackSmall(content)}) {
    const Loaded l = LoadBytes(stored, c.FileName);
    CheckDefined(l, content);
    switch (c.Outcome) {
      case Expect::Converted:
        EXPECT_TRUE(l.Result);
        ASSERT_FALSE(l.Stream.empty());
        if (c.Samples >= 0) {
          EXPECT_EQ(l.H().SampleCount, c.Samples);
        }
        break;
      case Expect::NotConverted:
        EXPECT_FALSE(l.Result);
        EXPECT_EQ(l.Stream, content);
        break;
      case Expect::TruncatedEmpty:
        EXPECT_TRUE(l.Result);
        EXPECT_TRUE(l.Stream.empty());
        break;
    }
  }
}

// Test names come from the case names with every character other than a letter or digit replaced
// by '_'. The cast to unsigned char keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& info) {
                           std::string n = Cases()[info.param].Name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(HostileFiles, SlotsBeyondTheTableBreathePureOxygen) {
  // The case is found by its exact name, so renaming it makes the ASSERT_NE below fail.
  const HostileCase* c = nullptr;
  for (const auto& k : Cases())
    if (std::string(k.Name) == "x1 gas slots and sample slots beyond the table") c = &k;
  ASSERT_NE(c, nullptr);
  const Loaded l = LoadConverted(c->Make(), X1Name);
  EXPECT_FLOAT_EQ(l.S(1).FO2, 1.0f);  // slot 63
  EXPECT_FLOAT_EQ(l.S(2).FO2, 1.0f);  // slot 30: its entry was not kept
  EXPECT_FLOAT_EQ(l.S(3).FO2, 0.21f);
  // Slot 29 holds an entry whose slot byte makes it bail-out set 2.
  ASSERT_EQ(l.H().BailSwaps->Count(), 1u);
  EXPECT_EQ(l.H().BailSwaps->Entries[0], (TBailSwapEntry{2, 2}));
}

TEST(HostileFiles, MoreThanThirtyVaz3GasEntriesKeepTheFirstThirty) {
  Vaz3Dive d = Log({Vaz3VersionMarker(2), Vaz3Data({{tdc_data_mixselect, 29}}),
                    Vaz3Data({{tdc_data_mixselect, 35}}), Vaz3End()},
                   4);
  d.Gases.clear();
  // Entry k has 50 + k / 2 percent nitrogen. Entry 29 gives 50 + 14 = 64, so 0.64, and entry 35 is
  // past the 30 kept entries and falls back to slot 0, giving 50, so 0.50.
  for (std::uint8_t k = 0; k < 40; ++k) d.Gases.push_back(Gas(50 + k / 2, 0, 1, k));
  const Loaded l = LoadConverted(Vaz3LargeForm(d), Vaz3Name);
  EXPECT_FLOAT_EQ(l.S(1).FN2, 0.64f);  // entry 29
  EXPECT_FLOAT_EQ(l.S(2).FN2, 0.50f);  // entry 35 was not kept: slot 0
}

TEST(HostileFiles, WaterTypesBeyondTheTableCountAsFreshWater) {
  Vaz3Dive d = Log({Vaz3VersionMarker(2), Depth(100)}, 3);
  d.Config.WaterType = 6;
  // 10.337 is also the depth per atmosphere for a VAZ-3 log whose water type is past the table.
  EXPECT_FLOAT_EQ(LoadConverted(Vaz3LargeForm(d), Vaz3Name).DepthPerAtm, 10.337f);
}

// A small file may unpack to a large form of up to 64 MiB, and every 2-byte
// empty VAZ-3 record or 6-byte basic sample in it would make a 92-byte
// sample: a log that claims more samples than a loaded dive may hold ends
// with the samples written up to that bound.
TEST(HostileFiles, ADiveHoldsAtMostMaxLoadedSamples) {
  using LoaderSteps::MaxLoadedSamples;
  const std::size_t beyond = MaxLoadedSamples + 10;
  Bytes vaz3 = Vaz3LargeForm(Log({Vaz3VersionMarker(2), Depth(100)}, 0xFFFFFFFFu));
  // The count 0xFFFFFFFF never stops the loop, so these 2 × beyond zero bytes are beyond empty
  // records, each of which would become a sample.
  vaz3.resize(vaz3.size() + 2 * beyond, 0);  // empty records
  X1Dive basic = X1(0, 0);
  basic.KeepSampleCount = true;
  basic.Header.SampleCount = static_cast<std::uint32_t>(beyond);
  Bytes x1 = X1LargeForm(basic);
  // The file is sized exactly for beyond basic samples, so the length test passes and only the cap
  // can stop the samples.
  x1.resize(256 + 72 + 16 + 4 + 6 * beyond, 0);  // zero basic samples
  const struct {
    const char* Kind;
    const Bytes& Content;
    const std::string& Name;
  } cases[] = {{"vaz3", vaz3, Vaz3Name}, {"x1 basic", x1, X1Name}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    // Only the ends of the block are decoded: the dive is large.
    TMemoryStream stream;
    std::int32_t rate = 0;
    float perAtm = 0;
    bool device = false, tdc = false;
    TDiveData header;
    ASSERT_TRUE(LoadToSWDiveFormatFromBytes(c.Content, stream, c.Name, rate, perAtm, device, tdc,
                                            &header));
    // The header count and the block size are both capped at MaxLoadedSamples, markers included.
    EXPECT_EQ(header.SampleCount, static_cast<std::int32_t>(MaxLoadedSamples));
    ASSERT_EQ(stream.size(), SWDiveSize(MaxLoadedSamples));
    const std::span<const std::uint8_t> block(stream);
    TDiveSeg first, last;
    ASSERT_TRUE(DecodeDiveSeg(block.subspan(DiveSegOffset(1), DiveSegSize), first));
    ASSERT_TRUE(DecodeDiveSeg(block.subspan(DiveSegOffset(MaxLoadedSamples - 1), DiveSegSize), last));
    // The VAZ-3 depth of 100 is read back as 1.0, while the zero basic samples give 0.
    EXPECT_FLOAT_EQ(first.Depth, c.Kind[0] == 'v' ? 1.0f : 0.0f);
    // The last slot under the cap holds the end marker, so the cap counts both markers.
    EXPECT_EQ(last, DiveSegStartEndMarker);
  }
}

// A log cut at every byte, and so at every record and sample boundary: the
// samples before the cut load as they do from the whole file.
TEST(Truncation, Vaz3LogCutAnywhereKeepsTheRecordsBeforeTheCut) {
  Vaz3Dive d = HandCheckedVaz3Dive();
  // The end record is removed so that the 12 depth records are not cut off by it.
  d.Records.pop_back();
  for (int i = 0; i < 12; ++i)
    d.Records.push_back(Vaz3Data({{tdc_data_depth, 100u * i}, {tdc_data_stop_ndl_time, 0x81},
                                  {tdc_data_stopdepth, i % 3 ? 0u : 300u}}));
  d.Records.push_back(Vaz3Empty());
  d.Records.push_back(Vaz3End());
  const Bytes whole = Vaz3LargeForm(d);
  const Loaded full = LoadConverted(whole, Vaz3Name);
  // 17 = 2 depth records from the hand-checked dive + 12 added + 1 empty record + 2 markers.
  ASSERT_EQ(full.H().SampleCount, 17);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const Loaded l = LoadBytes(part, Vaz3Name);
    CheckDefined(l, part);
    if (cut <= 288) {  // no interval or no sample count before the cut
      EXPECT_FALSE(l.Result);
      continue;
    }
    ASSERT_TRUE(l.Result);
    const std::size_t n = l.Dive.Samples.size();
    ASSERT_LE(n, 17u);
    // Only the inner samples are compared; the markers sit at both ends whatever the cut.
    for (std::size_t i = 1; i + 1 < n; ++i) {
      EXPECT_EQ(l.S(i).Depth, full.S(i).Depth) << i;
      EXPECT_EQ(l.S(i).FO2, full.S(i).FO2) << i;
    }
  }
}

TEST(Truncation, X1LogCutAnywhereIsTruncatedOrEndsEarly) {
  X1Dive d = HandCheckedX1Dive();
  for (int i = 0; i < 10; ++i) {
    auto s = Sample(static_cast<std::uint16_t>(2000 + 10 * i), 150, 10, 0, 0, 120);
    s.Cells = {0x70, {120, 121, 122}};
    d.Samples.push_back(s);
  }
  const Bytes whole = X1LargeForm(d);
  const Loaded full = LoadConverted(whole, X1Name);
  // 14 = the table's 2 samples + the 10 added + 2 markers.
  ASSERT_EQ(full.H().SampleCount, 14);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const Loaded l = LoadBytes(part, X1Name);
    CheckDefined(l, part);
    // Cuts below 260 give a file too short to convert.
    if (cut < 260) {
      EXPECT_FALSE(l.Result);
      continue;
    }
    // The length test (18 bytes a sample against the whole file) passes at
    // every cut from here, so the dive ends where the samples do.
    ASSERT_TRUE(l.Result);
    ASSERT_FALSE(l.Stream.empty());
    // Whole samples before the cut, then the end marker.
    const std::size_t samplesStart = 256 + 72 + 16 + 36 + 12;
    // 392 is where the samples start. A cut at 460 keeps (460 − 392) / 22 = 3 whole samples, and
    // anything past the 12 samples is ignored by the min below.
    const std::size_t whole22 = cut > samplesStart ? (cut - samplesStart) / 22 : 0;
    ASSERT_EQ(l.Dive.Samples.size(), std::min<std::size_t>(whole22, 12) + 2);
    // Every whole sample before the cut must equal the sample at the same index in the full load.
    for (std::size_t i = 1; i + 1 < l.Dive.Samples.size(); ++i) EXPECT_EQ(l.S(i), full.S(i)) << i;
  }
}

}  // namespace
