// A VAZ-3 retrieval on a slow line: a large reply sent at a steady slow pace
// is stored whole, though it takes longer than the whole limit that its
// step time-outs would give; a reply that trickles ends shortly after the
// pace window with a clear error and stores nothing. Against the loopback
// cloud log service over verified HTTPS, with the pace and its window
// scaled down (200 bytes/s over 2 s for 1 KB/s over 60 s).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "devices/tdclogthread.h"
#include "core/net/httpclient.h"
#include "peers/cloudlog_fixtures.h"
#include "peers/cloudlog_peer.h"
#include "vaz3_suite.h"

using namespace cloudtest;

namespace {

const std::string ServerToken = "0123456789abcdefABCDEF0123456789";
const std::string Serial = "1803-0022";
const std::uint32_t March1 = UnixTime(2019, 3, 1, 10, 0);

constexpr THttpPace TestPace{200, 2000};
// Three seconds to connect (the TLS handshake included, which a loaded
// machine may slow down) and one second without a byte: the whole limit
// these steps would give is 9 s.
constexpr long ConnectMs = 3000;
constexpr long NoByteSec = 1;

using Lines = std::vector<std::string>;

struct Outcome {
  Lines lines;
  int beeps = 0;
  bool finished = false;
  qint64 ms = 0;
};

class Vaz3Pace : public TVaz3Suite {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    // Three dives and a configuration block, and 72000 bytes of PO2 data
    // that make the reply take about 15 s at the steady pace.
    ASSERT_TRUE(peer.SetTable({{Serial, 1, CloudRecord(1, March1, 0, {1000, 2500, 1200})},
                               {Serial, 2, CloudRecord(2, March1 + 7200, 4, {800, 1800})},
                               {Serial, 3, CloudRecord(3, March1 + 86400, 0, {3100, 3300, 900})}},
                              {{Serial, ConfigBlock()}}, {{Serial, Bytes(72000, 7)}}));
    ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  }

  // Runs one retrieval to its end into Folder; the main thread takes the
  // lines.
  Outcome Retrieve(const std::string& Folder) {
    TTDCLogParams p;
    p.SubmitPage = peer.Url();
    p.DataFolder = Folder;
    p.LogToken = ServerToken;
    p.TDCSerials = {Serial};
    Outcome run;
    TTDCStatusSink sink;
    sink.Line = [&run](const std::string& line, int) { run.lines.push_back(line); };
    sink.Beep = [&run] { ++run.beeps; };
    TTDCLogThread t(std::move(p), sink, false);
    t.ErrorPauseMs = 50;
    t.ConnectTimeoutMs = ConnectMs;
    t.LowSpeedTimeSec = NoByteSec;
    t.Pace = TestPace;
    QElapsedTimer clock;
    clock.start();
    t.StartRetrieval();
    while (!t.isFinished() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    run.finished = t.wait(5000);
    QCoreApplication::processEvents();
    run.ms = clock.elapsed();
    return run;
  }

  TCloudLogPeer peer;
};

}  // namespace

TEST_F(Vaz3Pace, ASteadySlowReplyIsStoredWhileATrickleEnds) {
  THttpRequest sameSteps;
  sameSteps.ConnectTimeoutMs = ConnectMs;
  sameSteps.LowSpeedTimeSec = NoByteSec;
  const qint64 wholeLimitMs = WholeRequestLimitMs(sameSteps);

  const Lines head = {"Logon to cloud server.", "Retrieving dives from cloud server...."};
  struct Case {
    const char* fault;
    Lines tail;
    std::size_t files;
    qint64 longerThanMs;  // the reply alone takes at least this long
    qint64 shorterThanMs;
  } cases[] = {
      {"steady",
       {"Starting dive file import.", "Imported dive: 1803-0022_001", "Imported dive: 1803-0022_002",
        "Imported dive: 1803-0022_003", "Imported Config data: 1803-0022", "Imported PO2 data: 1803-0022",
        "Finished import."},
       4, wholeLimitMs, 60000},
      {"trickle", {"Error: Transfer too slow - less than 200 bytes/s over 2 s", "Error:  Socket / HTTP access limited."},
       0, TestPace.WindowMs, 40000},  // trickled, the reply would take over an hour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TempHome home;
    ASSERT_TRUE(peer.SetFault(c.fault));
    const Outcome r = Retrieve(home.data);
    ASSERT_TRUE(r.finished);
    Lines want = head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(r.lines, want);
    EXPECT_EQ(r.beeps, 0);
    EXPECT_EQ(home.DataFiles().size(), c.files);
    EXPECT_GT(r.ms, c.longerThanMs);
    EXPECT_LT(r.ms, c.shorterThanMs);
  }
}
