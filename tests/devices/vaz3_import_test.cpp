// Importing replies of the VAZ-3 cloud log service: dive files named, packed
// and loadable, configuration files, the lines reported, and replies that
// lie about their own lengths or name hostile serial numbers.
#include <gtest/gtest.h>

#include "data/divefile.h"
#include "data/loader.h"
#include "devices/tdcimport.h"
#include "peers/cloudlog_fixtures.h"

using namespace cloudtest;

namespace {

// Each import is given these two serials; sections naming any other serial are skipped with a
// line.
const std::vector<std::string> Asked{"1803-0022", "1803-0023"};
// Base start time; with a zone offset of 0 its files are dated 01-Mar-2019.
const std::uint32_t March1 = UnixTime(2019, 3, 1, 10, 0);

// A stored file's large form.
TMemoryStream Unpacked(const std::string& path) {
  const std::string text = ReadText(path);
  TMemoryStream s(text.begin(), text.end());
  // The outcome starts as Failed, so a call that never sets it fails the expectation below.
  TPackOutcome o = TPackOutcome::Failed;
  SmallToLarge(s, &o);
  EXPECT_EQ(o, TPackOutcome::Unpacked) << path;
  return s;
}

// ok needs both loading and decoding to succeed; tdc is the flag the loader returns when it takes
// the file for a VAZ-3 dive.
struct Load {
  bool ok = false;
  bool tdc = false;
  TSWDive dive;
};
Load LoadFile(const std::string& path) {
  Load l;
  TMemoryStream stream;
  std::int32_t rate = 0;
  float perAtm = 0;
  bool device = false;
  // Because of &&, Decode runs only when the load succeeded, so l.dive stays default on a failed
  // load.
  l.ok = LoadToSWDiveFormat(stream, path, rate, perAtm, device, l.tdc) &&
         TSWDive::Decode(stream, l.dive);
  return l;
}

class Vaz3Import : public ::testing::Test {
 protected:
  TempHome home;
  // Every import in this fixture writes into its own temporary data folder and asks for the
  // serials in Asked.
  TTDCImportResult Import(const std::string& reply) { return TDCImportReply(reply, Asked, home.data); }
};

TEST_F(Vaz3Import, DivesAndConfigurationAreStoredAndReported) {
  // The checks below read this record back as five samples with a maximum depth of 25.0 and
  // samples 10.0 and 12.0, so 2500 is read back as 25.0 and 1000 as 10.0.
  const Bytes rec13 = CloudRecord(13, March1, 0, {1000, 2500, 1200});
  const Bytes rec14 = CloudRecord(14, March1 + 86400, 0, {800, 1800});
  const Bytes cfg = ConfigBlock();
  // Log, configuration and PO2 sections of one serial: the PO2 section gets a line but writes no
  // file of its own.
  const auto r = Import(Reply({LogSection("1803-0022", {{13, rec13}, {14, rec14}}),
                               CfgSection("1803-0022", cfg), PO2Section("1803-0022")}));
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.DivesWritten, 2);
  EXPECT_EQ(r.Lines, (std::vector<std::string>{
                         "Imported dive: 1803-0022_013", "Imported dive: 1803-0022_014",
                         "Imported Config data: 1803-0022", "Imported PO2 data: 1803-0022"}));
  // The configuration file is named after the serial alone, with .qxconfig; dive files add number
  // and date.
  EXPECT_EQ(home.DataFiles(),
            (std::set<std::string>{"18030022_013_01-Mar-2019.qxdive", "18030022_014_02-Mar-2019.qxdive",
                                   "18030022.qxconfig"}));

  // The stored form: small form of an empty description and the record.
  const std::string path13 = home.data + "18030022_013_01-Mar-2019.qxdive";
  const std::string raw = ReadText(path13);
  // At least four bytes are needed before the stored form can be classified.
  ASSERT_GE(raw.size(), 4u);
  EXPECT_EQ(ClassifyStoredFile({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}),
            TStoredForm::Small);
  TMemoryStream large = Unpacked(path13);
  // The large form is a 256-byte description block followed by the record exactly as received; a
  // first import leaves the block all zero.
  ASSERT_EQ(large.size(), 256 + rec13.size());
  EXPECT_TRUE(std::all_of(large.begin(), large.begin() + 256, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(rec13.begin(), rec13.end(), large.begin() + 256));
  // The configuration block is stored packed too, and unpacks to the bytes received.
  EXPECT_EQ(Unpacked(home.data + "18030022.qxconfig"), TMemoryStream(cfg.begin(), cfg.end()));

  // And the loader reads it as the VAZ-3 dive it was.
  const Load l = LoadFile(path13);
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.tdc);
  EXPECT_EQ(l.dive.Header.DiveNumber, 13);
  EXPECT_FLOAT_EQ(l.dive.Header.MaxDepth, 25.0f);
  ASSERT_EQ(l.dive.Samples.size(), 5u);
  EXPECT_FLOAT_EQ(l.dive.Samples[1].Depth, 10.0f);
  EXPECT_FLOAT_EQ(l.dive.Samples[3].Depth, 12.0f);
}

TEST_F(Vaz3Import, AReplyWithoutSectionsSaysSo) {
  const auto r = Import(Reply({}));
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Lines, std::vector<std::string>{"No new dives.  Upload more from VAZ-3"});
  EXPECT_TRUE(home.DataFiles().empty());
}

TEST_F(Vaz3Import, TheDateInTheNameIsTheLocalDateOfTheStart) {
  struct Case {
    std::uint32_t start;
    std::int8_t offset;
    const char* name;
  } cases[] = {
      {UnixTime(2019, 3, 1, 23, 30), 4, "18030022_001_02-Mar-2019.qxdive"},   // +1 h: next day
      {UnixTime(2019, 3, 1, 23, 30), 0, "18030022_001_01-Mar-2019.qxdive"},
      {UnixTime(2019, 3, 1, 1, 0), -8, "18030022_001_28-Feb-2019.qxdive"},    // -2 h: day before
      {UnixTime(2020, 12, 31, 22, 0), 9, "18030022_001_01-Jan-2021.qxdive"},  // +2 h 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TempHome per case, so each case's single file is checked alone.
    TempHome h;
    const auto r = TDCImportReply(Reply({LogSection("1803-0022", {{1, CloudRecord(1, c.start, c.offset)}})}),
                                  Asked, h.data);
    EXPECT_EQ(h.DataFiles(), std::set<std::string>{c.name});
  }
}

TEST_F(Vaz3Import, ARecordThatIsNoDiveEndsItsSectionOnly) {
  Bytes bad = CloudRecord(2, March1, 0);
  // A first byte of 3 marks the record as no dive: record 3 after it in the same section is
  // dropped, the other serial's dive 7 is still imported, and the import counts as complete.
  bad[0] = 3;
  const auto r = Import(Reply({LogSection("1803-0022", {{1, CloudRecord(1, March1, 0)}, {2, bad},
                                                        {3, CloudRecord(3, March1, 0)}}),
                               LogSection("1803-0023", {{7, CloudRecord(7, March1, 0)}})}));
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Lines, (std::vector<std::string>{"Imported dive: 1803-0022_001", "Imported dive: 1803-0023_007"}));
  EXPECT_EQ(home.DataFiles(), (std::set<std::string>{"18030022_001_01-Mar-2019.qxdive",
                                                     "18030023_007_01-Mar-2019.qxdive"}));
}

// What follows a record that is no dive is not dives either: its size, even
// a size no record could have, is not looked at.
TEST_F(Vaz3Import, TheSizeOfARecordThatIsNoDiveIsNotUsed) {
  Bytes notDive(8, 0);
  // Eight bytes whose first byte 5 marks them as no dive.
  notDive[0] = 5;
  // Sizes from 0 to 2^32 − 1; none of them may affect the outcome, since the record is never read
  // past its first byte.
  const std::uint32_t sizes[] = {0, 8, 0x7FFFFFF0u, 0xFFFFFFFFu};
  for (const std::uint32_t size : sizes) {
    SCOPED_TRACE(size);
    TempHome h;
    Bytes log = LogSection("1803-0022", {{1, CloudRecord(1, March1, 0)}, {2, notDive}});
    // Going by the offsets the lying-length cases patch, a section has a 20-byte head and then
    // 12-byte index entries holding dive number, offset and size, so the second entry's size sits
    // at 20 + 12 + 8 = 40.
    PutU32(log, 20 + 12 + 8, size);  // the second entry's size
    const auto r = TDCImportReply(Reply({log, LogSection("1803-0023", {{7, CloudRecord(7, March1, 0)}})}),
                                  Asked, h.data);
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(r.Lines, (std::vector<std::string>{"Imported dive: 1803-0022_001", "Imported dive: 1803-0023_007"}));
    EXPECT_EQ(h.DataFiles(), (std::set<std::string>{"18030022_001_01-Mar-2019.qxdive",
                                                    "18030023_007_01-Mar-2019.qxdive"}));
  }
}

TEST_F(Vaz3Import, OnlyConfigurationBlocksWithMarkerAndVersionAreStored) {
  Bytes wrongMarker = ConfigBlock();
  // Byte 0 is the marker and byte 4 the version; both altered blocks, and ConfigBlock(4), are
  // refused without a line.
  wrongMarker[0] = 0xCD;
  Bytes wrongVersion = ConfigBlock();
  wrongVersion[4] = 3;
  const auto r = Import(Reply({CfgSection("1803-0022", wrongMarker), CfgSection("1803-0022", wrongVersion),
                               CfgSection("1803-0022", ConfigBlock(4)), CfgSection("1803-0023", ConfigBlock(8))}));
  EXPECT_TRUE(r.Complete);
  // No dive was written, so the no-new-dives line follows even though a configuration was stored.
  EXPECT_EQ(r.Lines, (std::vector<std::string>{"Imported Config data: 1803-0023",
                                               "No new dives.  Upload more from VAZ-3"}));
  EXPECT_EQ(home.DataFiles(), std::set<std::string>{"18030023.qxconfig"});
}

TEST_F(Vaz3Import, SectionsOfOtherKindsArePassedOver) {
  Bytes other = PO2Section("1803-0022");
  // Changing the first byte of the kind tag makes the section one of another kind, skipped without
  // a line.
  other[0] = 'X';
  const auto r = Import(Reply({other, LogSection("1803-0022", {{4, CloudRecord(4, March1, 0)}})}));
  EXPECT_EQ(r.Lines, std::vector<std::string>{"Imported dive: 1803-0022_004"});
}

// A section of another kind needs no head of its own: short ones, down to
// none at all, are passed over like long ones.
TEST_F(Vaz3Import, ShortSectionsOfOtherKindsArePassedOver) {
  const Bytes dive = LogSection("1803-0022", {{4, CloudRecord(4, March1, 0)}});
  // Sections of 4, 0, 1 and 12 bytes surround the dive; none gives a line or ends the import.
  const auto r = Import(Reply({Bytes{'E', 'N', 'D', 0}, Bytes{}, Bytes{'X'}, dive, Bytes(12, 'L')}));
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.Lines, std::vector<std::string>{"Imported dive: 1803-0022_004"});
  EXPECT_EQ(home.DataFiles(), std::set<std::string>{"18030022_004_01-Mar-2019.qxdive"});
}

// A serial number in a section head never leads a file out of the data
// folder, and only the serial numbers asked for are stored.
TEST_F(Vaz3Import, SerialsNotAskedForAreSkipped) {
  const Bytes rec = CloudRecord(5, March1, 0);
  struct Case {
    // sn9 fills the nine-byte serial field of each section head.
    std::string sn9;
    std::string line;
  } cases[] = {
      {"/../../xx", "Skipped data with an unknown s/n."},
      {"../../../", "Skipped data with an unknown s/n."},
      {"1803/0022", "Skipped data with an unknown s/n."},
      {"12ab-cdef", "Skipped data with an unknown s/n."},
      {std::string("1803-002\0", 9), "Skipped data for s/n 1803-002: not asked for."},
      {"9999-9999", "Skipped data for s/n 9999-9999: not asked for."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempHome h;
    // Each of the three sections gives the same skip line; with no dive written the no-new-dives
    // line comes last.
    const auto r = TDCImportReply(Reply({LogSection(c.sn9, {{5, rec}}), CfgSection(c.sn9, ConfigBlock()),
                                         PO2Section(c.sn9)}),
                                  Asked, h.data);
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(r.Lines, (std::vector<std::string>{c.line, c.line, c.line,
                                                 "No new dives.  Upload more from VAZ-3"}));
    // AllFiles, not only DataFiles, so nothing may be written anywhere under the home, including
    // outside the data folder.
    EXPECT_TRUE(h.AllFiles().empty());
  }
}

// Every length of the reply is checked before it is used; the files written
// before the fault stay.
TEST_F(Vaz3Import, LyingLengthsEndTheImportWithOneLine) {
  const Bytes rec = CloudRecord(1, March1, 0);
  const Bytes good = LogSection("1803-0022", {{1, rec}});
  // Copies s and overwrites one 32-bit word at byte offset at.
  auto withWord = [](Bytes s, std::size_t at, std::uint32_t v) {
    PutU32(s, at, v);
    return s;
  };
  // A reply is a count, one 32-bit length per section, then the sections; building it by hand lets
  // count and lengths disagree with the bytes.
  auto rawReply = [](const std::vector<Bytes>& sections, std::vector<std::uint32_t> lengths,
                     std::uint32_t count) {
    Bytes r;
    AddU32(r, count);
    for (auto l : lengths) AddU32(r, l);
    for (const auto& s : sections) r.insert(r.end(), s.begin(), s.end());
    return std::string(r.begin(), r.end());
  };
  // Two dives; the second entry's offset goes back before the first record.
  const Bytes back = withWord(withWord(LogSection("1803-0022", {{1, rec}, {2, CloudRecord(2, March1, 0)}}), 24, 1000), 36, 0);
  struct Case {
    const char* what;
    std::string reply;
    // The cases where a sound section precedes the broken one expect its dive file to remain.
    bool firstKept;  // the sound first section was stored before the fault
  } cases[] = {
      {"shorter than a count", std::string("\1\0", 2), false},
      {"count past the end", rawReply({good}, {static_cast<std::uint32_t>(good.size())}, 1000), false},
      {"count of 2^30", rawReply({good}, {static_cast<std::uint32_t>(good.size())}, 0x40000000u), false},
      {"section past the end",
       rawReply({good, good}, {static_cast<std::uint32_t>(good.size()), static_cast<std::uint32_t>(good.size()) + 1}, 2),
       true},
      {"section length near 2^32",
       rawReply({good, good}, {static_cast<std::uint32_t>(good.size()), 0xFFFFFFF0u}, 2), true},
      {"LOG section shorter than its head", Reply({good, Bytes(good.begin(), good.begin() + 12)}), true},
      {"CFG section shorter than its head", Reply({good, Bytes{'C', 'F', 'G', '1', '8', '0', '3', '-'}}), true},
      {"index past the section", Reply({good, withWord(good, 12, 0x7FFFFFF0u)}), true},
      {"record past the section", Reply({good, withWord(good, 28, static_cast<std::uint32_t>(rec.size()) + 1)}), true},
      {"record of size 0", Reply({good, withWord(good, 28, 0)}), true},
      {"record offset back into the index", Reply({back}), true},
      {"configuration past the section", Reply({good, withWord(CfgSection("1803-0022", ConfigBlock()), 12, 49)}), true},
      {"dive number beyond the file names", Reply({good, withWord(good, 20, 0x80000000u)}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome h;
    const auto r = TDCImportReply(c.reply, Asked, h.data);
    // Every case ends incomplete, with the not-understood line last and present exactly once,
    // however far the import got.
    EXPECT_FALSE(r.Complete);
    ASSERT_FALSE(r.Lines.empty());
    EXPECT_EQ(r.Lines.back(), TDCReplyNotUnderstood);
    EXPECT_EQ(std::count(r.Lines.begin(), r.Lines.end(), TDCReplyNotUnderstood), 1);
    if (c.firstKept)
      EXPECT_EQ(h.DataFiles(), std::set<std::string>{"18030022_001_01-Mar-2019.qxdive"});
    else
      EXPECT_TRUE(h.DataFiles().empty());
  }
}

// Fetching a dive again replaces its log but keeps what the diver wrote.
TEST_F(Vaz3Import, ADiveFetchedAgainKeepsItsDescription) {
  const std::string name = "18030022_009_01-Mar-2019.qxdive";
  // An existing file: a 256-byte description holding the diver's text, then an older one-sample
  // record of the same dive.
  Bytes old(256, 0);
  const std::string text = "Wreck dive, good visibility";
  std::copy(text.begin(), text.end(), old.begin());
  const Bytes oldRec = CloudRecord(9, March1, 0, {500});
  old.insert(old.end(), oldRec.begin(), oldRec.end());
  // Written packed, in the small form the import itself writes.
  fixtures::WriteFile(home.data + name, fixtures::PackSmall(old));

  const Bytes newRec = CloudRecord(9, March1, 0, {1000, 3000, 1000});
  const auto r = Import(Reply({LogSection("1803-0022", {{9, newRec}})}));
  EXPECT_EQ(r.Lines, std::vector<std::string>{"Imported dive: 1803-0022_009"});
  EXPECT_EQ(home.DataFiles(), std::set<std::string>{name});
  const TMemoryStream large = Unpacked(home.data + name);
  ASSERT_EQ(large.size(), 256 + newRec.size());
  // The first 256 bytes, the description, are carried over unchanged; only the record after them
  // is replaced.
  EXPECT_TRUE(std::equal(old.begin(), old.begin() + 256, large.begin()));
  EXPECT_TRUE(std::equal(newRec.begin(), newRec.end(), large.begin() + 256));
  const Load l = LoadFile(home.data + name);
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.dive.Header.DescriptionText(), text);
  // 30.0 comes from the new record's 3000, so the loader sees the new log.
  EXPECT_FLOAT_EQ(l.dive.Header.MaxDepth, 30.0f);
}

TEST_F(Vaz3Import, AFileThatCannotBeWrittenIsReported) {
  // A folder stands where the dive file should go.
  std::filesystem::create_directory(home.data + "18030022_001_01-Mar-2019.qxdive");
  const auto r = Import(Reply({LogSection("1803-0022", {{1, CloudRecord(1, March1, 0)}})}));
  EXPECT_FALSE(r.Complete);
  EXPECT_EQ(r.Lines, (std::vector<std::string>{
                         "Imported dive: 1803-0022_001",
                         "Error: could not save the dive file 18030022_001_01-Mar-2019.qxdive."}));
}

}  // namespace
