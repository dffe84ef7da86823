// One rule for a VAZ-3 serial number: what the log-on dialog accepts is
// stored, asked for and imported. A serial typed short ("1803-22") used to
// be accepted by the dialog while the import skipped every section for it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/net/httpclient.h"
#include "devices/tdcaccess.h"
#include "devices/tdcimport.h"
#include "devices/tdclogthread.h"
#include "peers/cloudlog_fixtures.h"
#include "peers/cloudlog_peer.h"
#include "vaz3_suite.h"

using namespace cloudtest;

namespace {

const std::string ServerToken = "0123456789abcdefABCDEF0123456789";
const std::uint32_t March1 = UnixTime(2019, 3, 1, 10, 0);
using Lines = std::vector<std::string>;

// Every text the dialog accepts is a serial the import takes a section for;
// every text it refuses is no serial for the import either.
TEST(StoredVaz3Serial, TheDialogAndTheImportFollowOneRule) {
  struct Case {
    const char* typed;
    const char* accepted;  // nullptr: refused
    const char* files;     // the serial part of the file names
  } cases[] = {
      {"1803-0022", "1803-0022", "18030022"},
      {"18030022", "1803-0022", "18030022"},
      {"1803-22", "1803-22", "18030022"},
      {"1803-2", "1803-2", "18030002"},
      {"1803-022", "1803-022", "18030022"},
      {"0001-0001", "0001-0001", "00010001"},
      {"1803-0000", nullptr, nullptr},
      {"0000-0022", nullptr, nullptr},
      {"1803-", nullptr, nullptr},
      {"18a3-0022", nullptr, nullptr},
  };
  const Bytes rec = CloudRecord(1, March1, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto serial = TDCNormaliseSerial(c.typed);
    ASSERT_EQ(serial.has_value(), c.accepted != nullptr);
    // The section carries the text as the dialog would store it (or, when
    // refused, as typed): the import agrees with the dialog.
    const std::string sent = serial ? *serial : std::string(c.typed).substr(0, 9);
    EXPECT_EQ(TDCIsSerial(sent), serial.has_value());
    TempHome h;
    const auto r = TDCImportReply(Reply({LogSection(sent, {{1, rec}})}), {sent}, h.data);
    if (!serial) {
      EXPECT_EQ(r.Lines.front(), "Skipped data with an unknown s/n.");
      EXPECT_TRUE(h.DataFiles().empty());
      continue;
    }
    EXPECT_EQ(*serial, c.accepted);
    EXPECT_EQ(r.Lines, (Lines{"Imported dive: " + *serial + "_001"}));
    EXPECT_EQ(h.DataFiles(), (std::set<std::string>{std::string(c.files) + "_001_01-Mar-2019.qxdive"}));
    EXPECT_EQ(TDC_NextDiveFile(*serial, h.data), 2) << "the next dive is found under the same name";
  }
}

// The short and the full form name one device: a service that answers in the
// full form fills the files of a serial typed short, and the other way round.
TEST(StoredVaz3Serial, ShortAndFullFormNameOneDevice) {
  const Bytes rec = CloudRecord(7, March1, 0);
  struct Case {
    const char* asked;
    const char* sent;
  } cases[] = {{"1803-22", "1803-0022"}, {"1803-0022", "1803-22"}, {"1803-22", "1803-022"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + c.sent);
    TempHome h;
    const auto r = TDCImportReply(Reply({LogSection(c.sent, {{7, rec}}), CfgSection(c.sent, ConfigBlock())}),
                                  {c.asked}, h.data);
    EXPECT_EQ(r.Lines, (Lines{"Imported dive: " + std::string(c.asked) + "_007",
                              "Imported Config data: " + std::string(c.asked)}));
    EXPECT_EQ(h.DataFiles(), (std::set<std::string>{"18030022_007_01-Mar-2019.qxdive", "18030022.qxconfig"}));
  }
  TempHome h;
  const auto r = TDCImportReply(Reply({LogSection("1803-23", {{7, rec}})}), {"1803-22"}, h.data);
  EXPECT_EQ(r.Lines.front(), "Skipped data for s/n 1803-23: not asked for.");
}

// Against the cloud log service: a serial registered short is stored, its
// dives arrive, and the next retrieval asks only for the dives after them.
class StoredVaz3Retrieval : public TVaz3Suite {
 protected:
  Lines Retrieve(TTDCLogParams p) { return RetrieveLines(std::move(p)); }

  TempHome home;
  TCloudLogPeer peer;
};

TEST_F(StoredVaz3Retrieval, ASerialTypedShortImports) {
  const std::string typed = "1803-22";
  const auto serial = TDCNormaliseSerial(typed);
  ASSERT_TRUE(serial.has_value()) << "the dialog accepts it";
  std::string err;
  ASSERT_TRUE(peer.Start(&err)) << err;
  ASSERT_TRUE(peer.SetTable({{*serial, 1, CloudRecord(1, March1, 0, {1000, 2500, 1200})},
                             {*serial, 2, CloudRecord(2, March1 + 7200, 4, {800, 1800})}},
                            {{*serial, ConfigBlock()}}, {}));
  TTDCLogParams reg;
  reg.SubmitPage = peer.Url();
  reg.DataFolder = home.data;
  reg.RegisterMode = true;
  reg.RegisterQuery = TDCRegisterQuery({*serial}, {"Reef Diver"});
  reg.RegisterSerials = {*serial};
  const Lines first = Retrieve(reg);
  EXPECT_NE(std::find(first.begin(), first.end(), "Imported dive: 1803-22_001"), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), "Imported dive: 1803-22_002"), first.end());
  EXPECT_EQ(std::count_if(first.begin(), first.end(),
                          [](const std::string& l) { return l.rfind("Skipped", 0) == 0; }),
            0);
  EXPECT_EQ(home.DataFiles(), (std::set<std::string>{"18030022_001_01-Mar-2019.qxdive",
                                                     "18030022_002_01-Mar-2019.qxdive", "18030022.qxconfig"}));

  // The stored list holds the serial as the dialog gave it, and the next
  // retrieval from that list asks for dive 3.
  EXPECT_EQ(TDCListedSerials(), (std::vector<std::string>{*serial}));
  TTDCLogParams next;
  next.SubmitPage = peer.Url();
  next.DataFolder = home.data;
  next.LogToken = TDC3RodiRivAcess(false, "", next.TDCSerials);
  ASSERT_EQ(next.TDCSerials, (std::vector<std::string>{*serial}));
  Retrieve(next);
  EXPECT_EQ(peer.LastQuery(), "user_token=" + ServerToken + "&1803-22=3");
}

}  // namespace
