// Dive file forms: names and keys, the kinds of stored and large forms, and
// the small form (raw deflate, mask, tag) with its packing and unpacking.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "data/divefile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns a hex string into bytes, two digits per byte, skipping spaces. Letters are lowercased by
// OR-ing 0x20, so "F5" and "f5" read alike. Each step takes a pair, so the digits between spaces
// must come in pairs.
Bytes Hex(const char* s) {
  Bytes b;
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (; *s; ++s) {
    if (*s == ' ') continue;
    b.push_back(static_cast<std::uint8_t>(nib(s[0]) * 16 + nib(s[1])));
    ++s;
  }
  return b;
}

// Appends the parts in order into one buffer, which is how the vectors are built from their
// pieces.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The published vector: 256 zero bytes and 00 02 F5 03 as one stored
// deflate block, masked and tagged.
Bytes VectorLarge() { return Concat({Bytes(256, 0), Hex("0002F503")}); }
// 8 masked bytes, 253 zero bytes, the 4 data bytes and the 4-byte tag make 269 bytes, of which P =
// 265 are masked deflate data.
Bytes VectorSmall() {
  return Concat({Hex("185ACFB9 3159B108"), Bytes(253, 0), Hex("0002F503"), Hex("C189FE24")});
}

// Raw deflate with zlib at a chosen level and strategy: a foreign encoder as
// far as the small form is concerned.
Bytes RawDeflate(const Bytes& in, int level, int strategy, std::size_t pieces = 1) {
  // Value-initialised so zlib's allocator fields are null and zlib uses its defaults.
  z_stream zs{};
  // Window bits of -15 make zlib write a raw deflate stream with no header or checksum, and memory
  // level 9 is zlib's largest.
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  // deflateBound covers a single finishing call, and the extra 64 bytes per piece leave room for
  // what each full flush adds.
  Bytes out(deflateBound(&zs, in.size()) + 64 * pieces);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // Ceiling division spreads the input over the pieces: 70000 bytes in 3 pieces gives a step of
  // 23334, so the pieces are 23334, 23334 and 23332 bytes.
  const std::size_t step = in.empty() ? 0 : (in.size() + pieces - 1) / pieces;
  std::size_t done = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t n = std::min(step, in.size() - done);
    zs.next_in = const_cast<std::uint8_t*>(in.data() + done);
    zs.avail_in = static_cast<uInt>(n);
    done += n;
    const bool last = i + 1 == pieces;
    // Full flushes between pieces give block runs with reset history, and only the last call
    // finishes the stream.
    deflate(&zs, last ? Z_FINISH : Z_FULL_FLUSH);
  }
  // total_out counts the bytes written, so the unused slack of the bound is dropped.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Deflate data to small form the way any writer must: mask, then tag.
Bytes SmallFromDeflate(Bytes deflated) {
  // Masking comes before the tag is appended, so the tag itself stays unmasked.
  ApplyMask(deflated);
  return Concat({deflated, Hex("C189FE24")});
}

// Seeded, so every run builds the same data. Compressible bytes take only the values 0, 17, 34 and
// 51, while the other kind takes any byte.
Bytes Random(std::size_t n, std::uint32_t seed, bool compressible) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(compressible ? (g() % 4) * 17 : g());
  return b;
}

TEST(FormatsSmallForm, PublishedVectorUnpacks) {
  Bytes s = VectorSmall();
  ASSERT_EQ(s.size(), 269u);
  TPackOutcome o{};
  // A successful unpack returns false, and the outcome carries the result.
  EXPECT_FALSE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::Unpacked);
  EXPECT_EQ(s, VectorLarge());
}

TEST(FormatsSmallForm, PublishedVectorIsBuiltByTheMask) {
  // P = 265 gives W = 2 and these two keys.
  EXPECT_EQ(MaskWordCount(265), 2u);
  // The keys depend only on P, so these values hold for every call with 265.
  const auto keys = MaskKeys(265);
  EXPECT_EQ(keys[0], 0x42CE5E19u);
  EXPECT_EQ(keys[1], 0x08B159CFu);
  // Every key stays at or below 2147483646, that is 2^31 - 2.
  for (auto k : keys) EXPECT_LE(k, 2147483646u);
  // A five-byte stored-block header before the 260 large-form bytes gives the 265 bytes the keys
  // were taken for. Masking and tagging it must reproduce the published small form exactly.
  const Bytes stored = Concat({Hex("0104 01FBFE"), VectorLarge()});
  EXPECT_EQ(SmallFromDeflate(stored), VectorSmall());
}

TEST(FormatsSmallForm, OwnPackingUnpacksToTheVector) {
  Bytes s = VectorLarge();
  TPackOutcome o{};
  // Packing returns true and leaves the small form in the buffer in place of the large one.
  ASSERT_TRUE(LargeToSmall(s, &o));
  EXPECT_EQ(o, TPackOutcome::Packed);
  EXPECT_EQ(Bytes(s.end() - 4, s.end()), Hex("C189FE24"));
  EXPECT_FALSE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::Unpacked);
  EXPECT_EQ(s, VectorLarge());
}

TEST(FormatsSmallForm, MaskWordCount) {
  struct Case {
    // The cases fit W = min(P mod 4 + 1, floor(P / 4)). For P = 1003 that is 3 + 1 = 4, for P = 11
    // it is cut to the 2 whole words present, and below 4 nothing is masked.
    std::size_t p, w;
  } cases[] = {{1001, 2}, {1000, 1}, {1003, 4}, {1002, 3}, {265, 2}, {4, 1}, {5, 1},
               {6, 1},    {7, 1},    {8, 1},    {11, 2},   {15, 3},  {16, 1}, {3, 0},
               {2, 0},    {1, 0},    {0, 0}};
  // 5, 6, 7, 11 and 15 have fewer whole words than the rule's count: only the
  // words inside the data are masked.
  for (const auto& c : cases) EXPECT_EQ(MaskWordCount(c.p), c.w) << "P " << c.p;
}

TEST(FormatsSmallForm, MaskDependsOnNothingButP) {
  const auto before = MaskKeys(1001);
  std::mt19937 other(12345);
  // Advancing an unrelated generator and reseeding std::rand would change the keys if they drew on
  // shared random state.
  for (int i = 0; i < 1000; ++i) other();
  std::srand(99);
  (void)std::rand();
  EXPECT_EQ(MaskKeys(1001), before);
  std::array<std::uint32_t, 4> fromThread{};
  // Computing the keys on another thread must give the same result too.
  std::thread t([&] { fromThread = MaskKeys(1001); });
  t.join();
  EXPECT_EQ(fromThread, before);
  EXPECT_NE(MaskKeys(1002), before);
}

TEST(FormatsSmallForm, RoundTripOfManySizes) {
  std::set<std::size_t> wordsSeen;
  bool sawTiny = false, sawUnder4 = false;
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 64; ++n) sizes.push_back(n);
  // Sizes around 256 and 4096, plus large ones, push the packed length P through each word count
  // from 0 to 4.
  for (std::size_t n : {255, 256, 259, 260, 261, 1000, 4095, 4096, 65537, 300001}) sizes.push_back(n);
  for (std::size_t n : sizes) {
    for (bool compressible : {true, false}) {
      const Bytes large = Random(n, static_cast<std::uint32_t>(n), compressible);
      // Random data may end in a tag; such input is not Large and packing would leave it alone, so
      // it is skipped.
      if (ClassifyStoredFile(large) != TStoredForm::Large) continue;  // ends in a tag by chance
      Bytes s = large;
      ASSERT_TRUE(LargeToSmall(s)) << n;
      // P is the packed size without the 4-byte tag.
      const std::size_t p = s.size() - 4;
      wordsSeen.insert(MaskWordCount(p));
      sawTiny |= p < 16;
      sawUnder4 |= p < 4;
      TPackOutcome o{};
      EXPECT_FALSE(SmallToLarge(s, &o));
      ASSERT_EQ(o, TPackOutcome::Unpacked) << n;
      ASSERT_EQ(s, large) << "size " << n << (compressible ? " compressible" : " random");
    }
  }
  // Each of the five word counts must have come up at least once across the sizes.
  EXPECT_EQ(wordsSeen, (std::set<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(sawTiny);
  EXPECT_TRUE(sawUnder4);  // the empty large form deflates to 2 bytes
}

TEST(FormatsSmallForm, HighlyCompressibleFormsRoundTrip) {
  // Far more than four times the packed size: the output outgrows its first
  // buffer and is joined from several.
  for (std::size_t n : {100000u, 3000000u}) {
    Bytes large(n, 0);
    // Mostly zeros with one byte set every 4099 positions, so deflate shrinks it far below an
    // eighth.
    for (std::size_t i = 0; i < n; i += 4099) large[i] = static_cast<std::uint8_t>(i);
    Bytes s = large;
    ASSERT_TRUE(LargeToSmall(s));
    // The packed form, tag included, is under one eighth of the original.
    EXPECT_LT(s.size() * 8, n);
    TPackOutcome o{};
    SmallToLarge(s, &o);
    ASSERT_EQ(o, TPackOutcome::Unpacked);
    EXPECT_EQ(s, large);
  }
}

TEST(FormatsSmallForm, ForeignEncodersAreRead) {
  const Bytes large = Random(70000, 7, true);
  struct Enc {
    int level, strategy;
    std::size_t pieces;
  } encoders[] = {{0, Z_DEFAULT_STRATEGY, 1}, {1, Z_FIXED, 1}, {9, Z_DEFAULT_STRATEGY, 5},
                  {6, Z_HUFFMAN_ONLY, 3},     {4, Z_RLE, 1}};
  // Level 0 writes stored blocks and Z_FIXED fixed codes. Five and three pieces add full-flush
  // boundaries, and Z_HUFFMAN_ONLY and Z_RLE limit matching. Each is a stream shape the unpacker
  // must accept.
  for (const auto& e : encoders) {
    Bytes s = SmallFromDeflate(RawDeflate(large, e.level, e.strategy, e.pieces));
    TPackOutcome o{};
    SmallToLarge(s, &o);
    ASSERT_EQ(o, TPackOutcome::Unpacked) << "level " << e.level;
    EXPECT_EQ(s, large) << "level " << e.level;
  }
}

TEST(FormatsSmallForm, RepackingGivesTheSameBytes) {
  Bytes s = Random(50000, 3, true);
  ASSERT_TRUE(LargeToSmall(s));
  const Bytes packed = s;
  SmallToLarge(s);
  // Packing is deterministic: unpacking and packing again must give the identical bytes.
  ASSERT_TRUE(LargeToSmall(s));
  EXPECT_EQ(s, packed);
}

TEST(FormatsSmallForm, TaggedStreamsAreLeftAlone) {
  for (const char* tag : {"C189FE24", "B5AEE761"}) {
    const Bytes in = Concat({Random(100, 1, false), Hex(tag)});
    Bytes s = in;
    TPackOutcome o{};
    // Input already ending in either tag returns true and stays byte for byte the same.
    EXPECT_TRUE(LargeToSmall(s, &o));
    EXPECT_EQ(o, TPackOutcome::AlreadyTagged);
    EXPECT_EQ(s, in);
  }
  // Import form: unpacking reports it and changes nothing.
  const Bytes import = Concat({Random(100, 2, false), Hex("B5AEE761")});
  Bytes s = import;
  TPackOutcome o{};
  // ImportForm is reported with a true return, unlike Unpacked.
  EXPECT_TRUE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::ImportForm);
  EXPECT_EQ(s, import);
  // A large form stays as it is.
  s = VectorLarge();
  EXPECT_FALSE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::NotPacked);
  EXPECT_EQ(s, VectorLarge());
  // Fewer than four bytes cannot hold a tag, so even bytes equal to the tag's first byte stay
  // untouched as NotPacked.
  for (std::size_t n = 0; n < 4; ++n) {
    Bytes tiny(n, 0xC1);
    EXPECT_FALSE(SmallToLarge(tiny, &o));
    EXPECT_EQ(o, TPackOutcome::NotPacked);
    EXPECT_EQ(tiny.size(), n);
  }
}

TEST(FormatsSmallForm, TruncatedDataIsCorrupt) {
  const Bytes large = Random(20000, 11, true);
  Bytes packed = large;
  ASSERT_TRUE(LargeToSmall(packed));
  const std::size_t p = packed.size() - 4;
  // Unmask once to get the plain deflate data, then write every truncation
  // as a correctly masked and tagged small form.
  Bytes deflated(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(p));
  // Applying the mask for the same P removes it. Each truncation is then masked again for its own
  // length k, since the keys depend on P.
  ApplyMask(deflated);
  // Every cut from 0 to 64 bytes is tried, then every 37th.
  for (std::size_t k = 0; k < p; k += (k < 64 ? 1 : 37)) {
    Bytes s = SmallFromDeflate(Bytes(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(k)));
    TPackOutcome o{};
    EXPECT_FALSE(SmallToLarge(s, &o));
    EXPECT_EQ(o, TPackOutcome::Corrupt) << "cut at " << k;
    // A corrupt stream leaves the buffer empty, not partly filled.
    EXPECT_TRUE(s.empty());
  }
  // The tag alone: no deflate data at all.
  Bytes s = Hex("C189FE24");
  TPackOutcome o{};
  EXPECT_FALSE(SmallToLarge(s, &o));
  EXPECT_EQ(o, TPackOutcome::Corrupt);
}

TEST(FormatsSmallForm, FlippedBitsNeverCrash) {
  const Bytes large = Random(3000, 5, true);
  Bytes packed = large;
  ASSERT_TRUE(LargeToSmall(packed));
  const std::size_t p = packed.size() - 4;
  std::mt19937 g(1);
  for (int i = 0; i < 600; ++i) {
    Bytes s = packed;
    // The first 256 flips cover each bit of the first 32 bytes in order. The rest are drawn from
    // the P masked bytes, never from the tag.
    const std::size_t bit = i < 256 ? static_cast<std::size_t>(i) : g() % (p * 8);
    s[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    TPackOutcome o{};
    EXPECT_FALSE(SmallToLarge(s, &o));
    // A flip may still decode, to other bytes, so only the outcome is checked.
    ASSERT_TRUE(o == TPackOutcome::Unpacked || o == TPackOutcome::Corrupt);
    if (o == TPackOutcome::Corrupt) {
      EXPECT_TRUE(s.empty());
    }
  }
}

TEST(FormatsSmallForm, OverLargeFormIsRefused) {
  // Deflate compresses zeros about a thousandfold: a small file that would
  // unpack to more than the limit.
  Bytes s(MaxLargeFormSize + 1, 0);
  ASSERT_TRUE(LargeToSmall(s));
  // The limit does not stop packing, and the packed form stays under 200000 bytes.
  EXPECT_LT(s.size(), 200000u);
  TPackOutcome o{};
  EXPECT_FALSE(SmallToLarge(s, &o));
  // Going over the limit while unpacking reports Corrupt and empties the buffer.
  EXPECT_EQ(o, TPackOutcome::Corrupt);
  EXPECT_TRUE(s.empty());
}

TEST(FormatsSmallForm, EightThreadsPackTheSameInput) {
  const Bytes large = Random(200000, 21, true);
  std::vector<Bytes> results(8, large);
  std::vector<std::thread> threads;
  // Each thread packs its own copy, and all results must match byte for byte.
  for (auto& r : results) threads.emplace_back([&r] { LargeToSmall(r); });
  for (auto& t : threads) t.join();
  for (auto& r : results) {
    EXPECT_EQ(r, results[0]);
    Bytes s = r;
    SmallToLarge(s);
    EXPECT_EQ(s, large);
  }
}

TEST(FormatsSmallForm, WipeStreamEmptiesAndReleases) {
  Bytes s(1001, 0xAA);
  WipeStream(s);
  EXPECT_TRUE(s.empty());
  // Capacity 0 shows the storage was released, not just cleared.
  EXPECT_EQ(s.capacity(), 0u);
  Bytes none;
  // An empty buffer is accepted as well.
  WipeStream(none);
  EXPECT_TRUE(none.empty());
}

TEST(FormatsDiveFileKinds, StoredFormByItsLastFourBytes) {
  // Only the last four bytes decide: the small tag, the import tag, or anything else as Large.
  EXPECT_EQ(ClassifyStoredFile(VectorSmall()), TStoredForm::Small);
  EXPECT_EQ(ClassifyStoredFile(Hex("00 B5AEE761")), TStoredForm::Import);
  EXPECT_EQ(ClassifyStoredFile(VectorLarge()), TStoredForm::Large);
  // Three bytes cannot hold a tag, so even a tag prefix is Large, and so is an empty file.
  EXPECT_EQ(ClassifyStoredFile(Hex("C189FE")), TStoredForm::Large);
  EXPECT_EQ(ClassifyStoredFile(Bytes{}), TStoredForm::Large);
}

TEST(FormatsDiveFileKinds, LargeFormByLongIntAt256AndName) {
  // 385 zero bytes with 5 or 255 at offset 256 read as Internal under both names.
  Bytes internal(385, 0);
  internal[256] = 5;
  EXPECT_EQ(ClassifyLargeForm(internal, "00001234_001_01-Jan-2020.qxdive"), TLargeKind::Internal);
  internal[256] = 255;
  EXPECT_EQ(ClassifyLargeForm(internal, "18052345_001_01-Jan-2020.qxdive"), TLargeKind::Internal);
  // The vector's bytes 256 to 259 are 00 02 F5 03. Read little-endian as one int, this is not an
  // Internal value, so the file name then chooses DeviceLog or VAZ3Log.
  Bytes device = VectorLarge();  // surface pressure 1013 at 258
  EXPECT_EQ(ClassifyLargeForm(device, "/data/00001234_001_01-Jan-2020.qxdive"), TLargeKind::DeviceLog);
  EXPECT_EQ(ClassifyLargeForm(device, "/data/18052345_001_01-Jan-2020.qxdive"), TLargeKind::VAZ3Log);
  device[256] = 0, device[257] = 1, device[258] = 0, device[259] = 0;  // 256
  // 256 and -1 both give DeviceLog under a non-VAZ-3 name, so neither counts as Internal.
  EXPECT_EQ(ClassifyLargeForm(device, "x"), TLargeKind::DeviceLog);
  device[256] = 0xFF, device[257] = 0xFF, device[258] = 0xFF, device[259] = 0xFF;  // -1
  EXPECT_EQ(ClassifyLargeForm(device, "x"), TLargeKind::DeviceLog);
  // 259 bytes stop one short of the int at 256, while the 260-byte vector above is classified.
  EXPECT_EQ(ClassifyLargeForm(Bytes(259, 0), "x"), TLargeKind::TooShort);
  EXPECT_EQ(ClassifyLargeForm(Bytes{}, "x"), TLargeKind::TooShort);
}

TEST(FormatsDiveFileNames, VAZ3NameTest) {
  struct Case {
    const char* name;
    bool vaz3;
  } cases[] = {{"18052345_012_06-Jun-2022.qxdive", true},
               {"34000000_001_01-Jan-2020.qxdive", true},
               {"17999999_001_01-Jan-2020.qxdive", false},
               {"35000000_001_01-Jan-2020.qxdive", false},
               {"00001234_001_01-Jan-2020.qxdive", false},
               {"/home/d/.quorvanta/divedata/20000001_001_01-Jan-2020.qxdive", true},
               {"/18/00001234_001.qxdive", false},
               {"2", false},
               {"", false},
               {"1x", false},
               {" 2", false},
               {"DemoDive_001.qxdive", false}};
  // 18052345, 20000001 and 34000000 fall inside, while 17999999 and 35000000 fall outside. Only
  // the base name is read, so a "/18/" folder does not count. Empty, one-digit and space-led names
  // fail.
  for (const auto& c : cases) EXPECT_EQ(IsVAZ3FileName(c.name), c.vaz3) << c.name;
}

TEST(FormatsDiveFileNames, NameBuilder) {
  // Days since 30-Dec-1899; the .75 is a time of day, which the name drops.
  const TDateTime mar12_2019 = 43536.75;
  struct Case {
    const char* serial;
    std::int32_t number;
    const char* want;
  } cases[] = {
      {"1234", 5, "00001234_005_12-Mar-2019.qxdive"},
      {"12345678", 42, "12345678_042_12-Mar-2019.qxdive"},
      {"0000F123", 42, "0000F123_042_12-Mar-2019.qxdive"},
      {"3000123456", 1234, "3000123456_1234_12-Mar-2019.qxdive"},
      {"18052345", 12, "18052345_012_12-Mar-2019.qxdive"},
      {"7", 0, "00000007_000_12-Mar-2019.qxdive"},
  };
  // Serials under eight characters are padded with zeros and longer ones kept. Numbers get at
  // least three digits, and hex letters pass.
  for (const auto& c : cases) {
    const auto name = DiveFileName(c.serial, c.number, mar12_2019);
    ASSERT_TRUE(name.has_value()) << c.serial;
    EXPECT_EQ(*name, c.want);
  }
  // Serials that could leave the data folder or make an odd name are refused.
  const std::string bad[] = {"", "../etc", "a/b", "..", std::string("12\0" "34", 5), "12 34", "1805-2345",
                             "12345678901234567", "\xC3\xA9t\xC3\xA9", "12\\34", "*"};
  // Each bad serial is refused alike by the check, the builder and SerialPart.
  for (const auto& s : bad) {
    EXPECT_FALSE(IsValidSerialText(s)) << s;
    EXPECT_FALSE(DiveFileName(s, 1, mar12_2019).has_value()) << s;
    EXPECT_EQ(SerialPart(s), "");
  }
  // A negative number, NaN and a date far past 31-Dec-9999 all give no name.
  EXPECT_FALSE(DiveFileName("1234", -1, mar12_2019).has_value());
  EXPECT_FALSE(DiveFileName("1234", 1, std::nan("")).has_value());
  EXPECT_FALSE(DiveFileName("1234", 1, 1e12).has_value());
}

TEST(FormatsDiveFileNames, DatePartUsesEnglishMonths) {
  struct Case {
    TDateTime t;
    const char* want;
  } cases[] = {{0, "30-Dec-1899"},       {36526, "01-Jan-2000"},      {36526.999999, "01-Jan-2000"},
               {36557, "01-Feb-2000"},   {36585, "29-Feb-2000"},      {36617, "01-Apr-2000"},
               {36647, "01-May-2000"},   {36678, "01-Jun-2000"},      {36708, "01-Jul-2000"},
               {36739, "01-Aug-2000"},   {36770, "01-Sep-2000"},      {36800, "01-Oct-2000"},
               {36831, "01-Nov-2000"},   {36861, "01-Dec-2000"},      {43902, "12-Mar-2020"},
               {2958465, "31-Dec-9999"}, {-693593, "01-Jan-0001"}};
  // Fractions are cut, not rounded, so 36526.999999 stays 01-Jan-2000. The range runs from -693593
  // to 2958465, and 2958466 gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(DiveFileDateText(c.t), c.want) << c.t;
  EXPECT_EQ(DiveFileDateText(2958466), "");
}

TEST(FormatsDiveFileNames, DiveKeys) {
  EXPECT_EQ(DiveKey("12345678", 5), "12345678_005");
  // The serial is padded to eight characters and the number keeps its four digits.
  EXPECT_EQ(DiveKey("1234", 1234), "00001234_1234");
  EXPECT_EQ(DiveKey("1805-2345: VAZ-3", 12), "1805-2345: VAZ-3_012");  // a loaded VAZ-3 dive's serial
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {{"12345678_005_12-Mar-2020.qxdive", "12345678_005"},
               {"/d/00001234_1234_12-Mar-2020.qxdive", "00001234_1234"},
               {"12345678_005", ""},
               {"short", ""},
               {"12345678_", ""}};
  // A name needs a part after the number, so a bare key or a cut name yields an empty key.
  for (const auto& c : cases) EXPECT_EQ(DiveKeyFromFileName(c.name), c.key) << c.name;
  // Both ways give the same key for every name the builder writes.
  for (std::int32_t n : {1, 99, 100, 1000, 65535}) {
    const auto name = DiveFileName("4321", n, 43902);
    ASSERT_TRUE(name);
    EXPECT_EQ(DiveKeyFromFileName(*name), DiveKey("4321", n));
  }
}

}  // namespace
