// Downloads whose data folder cannot be flushed after their files took their
// names: an X1 through the thread and the serial link against the simulator
// on a pseudo-terminal, a DR5 from the volume peer, and a VAZ-3 retrieval
// against the loopback cloud log service. The failed flushes are injected
// through the core's folder-flush hook. Each download says, with the
// system's reason, which files are in place but may not survive a power
// cut, undoes nothing (the dives stay saved and listed) and says nothing of
// the flushes that worked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "core/net/httpclient.h"
#include "data/loader.h"
#include "devices/downloadengine.h"
#include "devices/downloadstatus.h"
#include "devices/tdcimport.h"
#include "devices/tdclogthread.h"
#include "dr5_transfer_fixture.h"
#include "peers/cloudlog_fixtures.h"
#include "peers/cloudlog_peer.h"
#include "peers/dr5vol_images.h"
#include "peers/x1sim.h"
#include "support/failingfolderflush.h"
#include "vaz3_suite.h"
#include "x1_testutil.h"

namespace fs = std::filesystem;
using flushtest::InPlaceButNotSafe;
using flushtest::TFailingFolderFlush;
using flushtest::Unslashed;

namespace {

enum class TFamily { X1, DR5, VAZ3 };

// The lines of this test's downloads, as the diver reads them (data: the
// data folder without its final "/").
std::string SerialMapLine(const std::string& data, const std::string& reason) {
  return "ERROR:  The serial map sn_map.ini " + InPlaceButNotSafe(false, reason) + ". The data folder is " + data +
         ".";
}
std::string DiveLine(int dive, const std::string& data, const std::string& reason) {
  return "ERROR:  The file of dive " + std::to_string(dive) + " " + InPlaceButNotSafe(false, reason) +
         ". The data folder is " + data + ".";
}
std::string CloudFileLine(const std::string& what, const std::string& data, const std::string& reason) {
  return "Error: The " + what + " " + InPlaceButNotSafe(false, reason) + ". The data folder is " + data + ".";
}

// The VAZ-3's dives on the service, and the files they become.
const std::string CloudSerial = "1803-0022";
const std::string CloudToken = "0123456789abcdefABCDEF0123456789";
const char* const CloudDives[] = {"18030022_001_01-Mar-2019.qxdive", "18030022_002_01-Mar-2019.qxdive",
                                  "18030022_003_02-Mar-2019.qxdive"};
const char* const CloudConfig = "18030022.qxconfig";

struct FlushCase {
  const char* name;
  TFamily family;
  // Which flushes of the data folder fail, counted from 1 in the order the
  // download makes them (X1 and DR5: the serial map, then the dive; VAZ-3:
  // the three dives, then the configuration file); every one when empty.
  std::function<bool(int n)> fails;
  int error;
  int failures;  // how many fail
  // The lines said about them, in order.
  std::function<std::vector<std::string>(const std::string& data)> said;
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

const std::string EIOText = std::strerror(EIO), NoSpaceText = std::strerror(ENOSPC);

const FlushCase kCases[] = {
    {"x1_every_flush_eio", TFamily::X1, {}, EIO, 2,
     [](auto& d) { return std::vector<std::string>{SerialMapLine(d, EIOText), DiveLine(1, d, EIOText)}; }},
    {"x1_the_dive_full_disk", TFamily::X1, [](int n) { return n == 2; }, ENOSPC, 1,
     [](auto& d) { return std::vector<std::string>{DiveLine(1, d, NoSpaceText)}; }},
    {"x1_the_serial_map_eio", TFamily::X1, [](int n) { return n == 1; }, EIO, 1,
     [](auto& d) { return std::vector<std::string>{SerialMapLine(d, EIOText)}; }},
    {"dr5_every_flush_eio", TFamily::DR5, {}, EIO, 2,
     [](auto& d) { return std::vector<std::string>{SerialMapLine(d, EIOText), DiveLine(1, d, EIOText)}; }},
    {"dr5_the_dive_full_disk", TFamily::DR5, [](int n) { return n == 2; }, ENOSPC, 1,
     [](auto& d) { return std::vector<std::string>{DiveLine(1, d, NoSpaceText)}; }},
    {"vaz3_every_flush_eio", TFamily::VAZ3, {}, EIO, 4,
     [](auto& d) {
       std::vector<std::string> l;
       for (const char* f : CloudDives) l.push_back(CloudFileLine(std::string("dive file ") + f, d, EIOText));
       l.push_back(CloudFileLine(std::string("configuration file ") + CloudConfig, d, EIOText));
       return l;
     }},
    {"vaz3_the_second_dive_full_disk", TFamily::VAZ3, [](int n) { return n == 2; }, ENOSPC, 1,
     [](auto& d) {
       return std::vector<std::string>{CloudFileLine(std::string("dive file ") + CloudDives[1], d, NoSpaceText)};
     }},
};

using DownloadFixture = transfertest::DR5TransferFixture<::testing::TestWithParam<FlushCase>>;

class DownloadFlushFailures : public DownloadFixture {
 protected:
  // What a download said and which dives it listed as new.
  struct Said {
    std::vector<std::string> lines;
    std::vector<int> newDives;  // X1 and DR5
    std::string closed;         // the last line
  };

  Said RunX1() {
    x1sim::X1SimFlash flash;
    flash.SetDevice("00012345", "4.20");
    flash.AddDive(x1sim::MakeDive(600000000, 2, 0));
    x1sim::X1Simulator sim(flash);
    EXPECT_TRUE(sim.Start());
    const x1test::ThreadRun r = x1test::RunThread(sim, dirs.data());
    sim.Stop();
    Said s;
    for (const auto& p : r.posted)
      if (p.hasText) s.lines.push_back(p.text);
    for (const auto& d : r.result.NewDives) s.newDives.push_back(d.DiveNumber);
    return s;
  }

  Said RunDR5() {
    dr5vol::DeviceImage(1, 1234567).WriteVolume(dirs.volumes(), "DR5");
    const transfertest::TransferLog r = RunWritten(Input());
    return {r.lines, r.Numbers(), {}};
  }

  Said RunVAZ3() {
    std::string err;
    const TTestCertificates& certs = TestCertificates(&err);
    EXPECT_FALSE(certs.Dir.empty()) << err;
    HttpSetTestCABundle(certs.CAFile);
    TCloudLogPeer peer;
    EXPECT_TRUE(peer.Start(&err)) << err;
    const std::uint32_t march1 = cloudtest::UnixTime(2019, 3, 1, 10, 0);
    EXPECT_TRUE(peer.SetTable({{CloudSerial, 1, cloudtest::CloudRecord(1, march1, 0, {1000, 2500, 1200})},
                               {CloudSerial, 2, cloudtest::CloudRecord(2, march1 + 7200, 4, {800, 1800})},
                               {CloudSerial, 3, cloudtest::CloudRecord(3, march1 + 86400, 0, {3100, 900})}},
                              {{CloudSerial, cloudtest::ConfigBlock()}}, {}));
    EXPECT_TRUE(peer.AddToken(CloudToken, {CloudSerial}));
    TTDCLogParams p;
    p.SubmitPage = peer.Url();
    p.DataFolder = dirs.data();
    p.LogToken = CloudToken;
    p.TDCSerials = {CloudSerial};
    Said s;
    s.lines = RetrieveLines(std::move(p));
    return s;
  }

  std::set<std::string> DiveFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dirs.data()))
      if (e.path().extension() == ".qxdive") names.insert(e.path().filename().string());
    return names;
  }
};

TEST_P(DownloadFlushFailures, SayWhichFilesAreInPlaceAndKeepEveryDive) {
  const FlushCase& c = GetParam();
  const std::string data = Unslashed(dirs.data());
  Said s;
  {
    TFailingFolderFlush flush(dirs.data(), c.error, c.fails);
    s = c.family == TFamily::X1 ? RunX1() : c.family == TFamily::DR5 ? RunDR5() : RunVAZ3();
    EXPECT_EQ(flush.Failed().size(), static_cast<std::size_t>(c.failures))
        << "each failed flush is said once, not tried again; flushes seen: " << flush.Seen();
  }
  const std::vector<std::string> want = c.said(data);

  // Said, in the order the flushes failed, each once; no other line speaks
  // of a power cut.
  std::vector<std::string> said;
  for (const auto& l : s.lines)
    if (l.find("power cut") != std::string::npos) said.push_back(l);
  EXPECT_EQ(said, want) << ::testing::PrintToString(s.lines);
  for (const auto& l : want) EXPECT_LE(l.size(), StatusLineMax) << "said whole: " << l;

  // Nothing undone: every dive is in place, loads, and (X1, DR5) is listed
  // as new for the processing after the transfer.
  for (const auto& l : s.lines) EXPECT_EQ(l.find("Cannot save dive"), std::string::npos) << l;
  const std::set<std::string> files = DiveFiles();
  if (c.family == TFamily::VAZ3) {
    EXPECT_EQ(files, std::set<std::string>(std::begin(CloudDives), std::end(CloudDives)));
    EXPECT_TRUE(fs::exists(dirs.data() + CloudConfig));
    EXPECT_EQ(s.lines.back(), "Finished import.");
  } else {
    EXPECT_EQ(s.newDives, std::vector<int>{1});
    ASSERT_EQ(files.size(), 1u);
    const std::string closed = c.family == TFamily::X1 ? "USB connection to X1 closed." : "Connection to DR5 closed.";
    EXPECT_EQ(s.lines.back(), closed);
    EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), "Saving data for dive number 1 as " + *files.begin()),
              s.lines.end());
  }
  for (const auto& f : files) {
    TMemoryStream stream;
    std::int32_t rate = 0;
    float perAtm = 0;
    bool device = false, tdc = false;
    EXPECT_TRUE(LoadToSWDiveFormat(stream, dirs.data() + f, rate, perAtm, device, tdc)) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Flush, DownloadFlushFailures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A group of dives that took their names together is said as one line,
// named by its first and last dive (a status line has no room for every
// number of a large group).
TEST(DivesNotDurableLine, NamesTheGroupByItsFirstAndLastDive) {
  TNotDurable why;
  why.Note(EIO, "/home/diver/.quorvanta/divedata/");
  const std::string tail = ". The data folder is /home/diver/.quorvanta/divedata.";
  const struct {
    std::vector<int> dives;
    std::string line;
  } cases[] = {
      {{7}, "ERROR:  The file of dive 7 " + InPlaceButNotSafe(false, EIOText) + tail},
      {{7, 8}, "ERROR:  The files of dives 7 and 8 " + InPlaceButNotSafe(true, EIOText) + tail},
      {{7, 8, 10, 12}, "ERROR:  The files of dives 7 to 12 " + InPlaceButNotSafe(true, EIOText) + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(DivesNotDurableLine(c.dives, why), c.line);
}

}  // namespace
