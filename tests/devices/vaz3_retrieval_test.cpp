// The VAZ-3 retrieval thread against a cloud log service on 127.0.0.1 over
// verified HTTPS: registration then retrieval, nothing new, a refused
// log-on, server errors, broken connections, replies that lie, hostile
// serial numbers and a server the client must not trust.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

#include "core/qt/workers.h"
#include "data/loader.h"
#include "devices/tdcaccess.h"
#include "devices/tdclogthread.h"
#include "core/net/httpclient.h"
#include "peers/cloudlog_fixtures.h"
#include "peers/cloudlog_peer.h"
#include "vaz3_suite.h"

using namespace cloudtest;

namespace {

// The only token the peer accepts once AddToken has given it the serial; Retrieve checks that no
// status line ever contains it, and registration must store exactly this value under "Logtoken".
const std::string ServerToken = "0123456789abcdefABCDEF0123456789";
// The dash of the serial is dropped in stored file names, so dive 1 becomes 18030022_001_….
const std::string Serial = "1803-0022";
// Base start time of the table: dive 2 starts 7200 s (two hours) later and dive 3 one day later,
// which is why the file names carry 01-Mar and 02-Mar.
const std::uint32_t March1 = UnixTime(2019, 3, 1, 10, 0);

using Lines = std::vector<std::string>;

// lines and states are pushed together by the sink, so states[i] is the state that came with
// lines[i]; ms runs from just before StartRetrieval to after the last event pass.
struct Outcome {
  Lines lines;
  std::vector<int> states;
  int beeps = 0;
  bool finished = false;
  qint64 ms = 0;
};

class Vaz3Retrieval : public TVaz3Suite {
 protected:
  // Each test starts with the peer running and the three-dive table, but no token added: retrieval
  // tests call AddToken themselves, and registration tests get the token from the registration
  // reply.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(peer.Start(&err)) << err;
    // Dives 1 to 3 of the serial, with a configuration block and PO2 data.
    table = {{Serial, 1, CloudRecord(1, March1, 0, {1000, 2500, 1200})},
             {Serial, 2, CloudRecord(2, March1 + 7200, 4, {800, 1800})},
             {Serial, 3, CloudRecord(3, March1 + 86400, 0, {3100, 3300, 900})}};
    // The dives, then a configuration block per serial, then 24 bytes of PO2 data per serial.
    ASSERT_TRUE(peer.SetTable(table, {{Serial, ConfigBlock()}}, {{Serial, Bytes(24, 7)}}));
  }

  // Parameters for a retrieval with a stored token; the data folder is this test's own home, so
  // file counts start empty.
  TTDCLogParams TokenParams(const std::string& token = ServerToken) {
    TTDCLogParams p;
    p.SubmitPage = peer.Url();
    p.DataFolder = home.data;
    p.LogToken = token;
    p.TDCSerials = {Serial};
    return p;
  }
  // Registration mode with the query that TDCRegisterQuery builds;
  // TheServiceGetsTheRegistrationQuery shows its encoded form.
  TTDCLogParams RegisterParams() {
    TTDCLogParams p;
    p.SubmitPage = peer.Url();
    p.DataFolder = home.data;
    p.RegisterMode = true;
    p.RegisterQuery = TDCRegisterQuery({Serial}, {"Reef Diver"});
    p.RegisterSerials = {Serial};
    return p;
  }

  // Runs one retrieval to its end; the main thread takes the lines.
  Outcome Retrieve(TTDCLogParams p, std::function<void(TTDCLogThread&)> tune = {},
               std::function<void(TTDCLogThread&, Outcome&)> whileRunning = {}) {
    // tune runs after ErrorPauseMs is set, so it can override it; whileRunning runs after each
    // event pass and sees only the lines delivered so far.
    Outcome run;
    TTDCStatusSink sink;
    sink.Line = [&run](const std::string& line, int state) {
      run.lines.push_back(line);
      run.states.push_back(state);
    };
    sink.Beep = [&run] { ++run.beeps; };
    TTDCLogThread t(std::move(p), sink, false);
    // Keeps error pauses short; ARefusedLogOnClearsTheStoredAccess raises it to 300 to measure the
    // pause.
    t.ErrorPauseMs = 50;
    if (tune) tune(t);
    QElapsedTimer clock;
    clock.start();
    t.StartRetrieval();
    // The thread's lines reach the sink only while the main thread runs events, so this loop pumps
    // them in 20 ms slices, giving up after 30 s.
    while (!t.isFinished() && clock.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (whileRunning) whileRunning(t, run);
    }
    // wait returns false if the thread is still running 5 s later, and finished records that.
    run.finished = t.wait(5000);
    // Delivers lines the thread posted just before it ended.
    QCoreApplication::processEvents();
    run.ms = clock.elapsed();
    // No status line may leak the token, in any test that uses Retrieve.
    for (const auto& l : run.lines) EXPECT_EQ(l.find(ServerToken), std::string::npos) << l;
    return run;
  }

  static Lines Head(const char* second) { return {"Logon to cloud server.", second}; }
  static Lines Join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // Per-test temporary home; data and settings paths come from it.
  TempHome home;
  TCloudLogPeer peer;
  // Kept so a test can append a dive and hand the grown table to SetTable again.
  std::vector<TCloudDive> table;
};

const char* const Retrieving = "Retrieving dives from cloud server....";

// One run does both phases: registration stores the token, then a retrieval with it fetches every
// dive.
TEST_F(Vaz3Retrieval, RegistrationThenRetrievalStoresTheNewDives) {
  const Outcome r = Retrieve(RegisterParams());
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.lines,
            Join(Join(Head("Registering new details with server...."), {"New logon OK, saved details."}),
                 Join(Head(Retrieving),
                      {"Starting dive file import.", "Imported dive: 1803-0022_001",
                       "Imported dive: 1803-0022_002", "Imported dive: 1803-0022_003",
                       "Imported Config data: 1803-0022", "Imported PO2 data: 1803-0022",
                       "Finished import."})));
  EXPECT_TRUE(std::all_of(r.states.begin(), r.states.end(), [](int s) { return s == tdcText; }));
  EXPECT_EQ(r.beeps, 0);
  // The retrieval asked from dive 1 onward, using the token that registration had just stored.
  EXPECT_EQ(peer.LastQuery(), "user_token=" + ServerToken + "&1803-0022=1");
  EXPECT_EQ(StoredSetting("Logtoken"), ServerToken);
  EXPECT_EQ(StoredSetting("VAZ-3_sn_1"), Serial);

  // Named by the local start date, and loadable with the table's depths.
  EXPECT_EQ(home.DataFiles(),
            (std::set<std::string>{"18030022_001_01-Mar-2019.qxdive", "18030022_002_01-Mar-2019.qxdive",
                                   "18030022_003_02-Mar-2019.qxdive", "18030022.qxconfig"}));
  // Each expected depth is the table dive's largest sample divided by 100: 2500 gives 25.0, 1800
  // gives 18.0 and 3300 gives 33.0.
  const std::pair<const char*, float> depths[] = {{"18030022_001_01-Mar-2019.qxdive", 25.0f},
                                                  {"18030022_002_01-Mar-2019.qxdive", 18.0f},
                                                  {"18030022_003_02-Mar-2019.qxdive", 33.0f}};
  for (const auto& [name, maxDepth] : depths) {
    SCOPED_TRACE(name);
    TMemoryStream stream;
    std::int32_t rate = 0;
    float perAtm = 0;
    bool device = false, tdc = false;
    TSWDive dive;
    // Loading fills the stream and the flags; the tdc flag and the rate of 40 are checked below.
    ASSERT_TRUE(LoadToSWDiveFormat(stream, home.data + name, rate, perAtm, device, tdc));
    ASSERT_TRUE(TSWDive::Decode(stream, dive));
    EXPECT_TRUE(tdc);
    EXPECT_FLOAT_EQ(dive.Header.MaxDepth, maxDepth);
    EXPECT_EQ(rate, 40);
  }
}

TEST_F(Vaz3Retrieval, TheServiceGetsTheRegistrationQuery) {
  // A registration: the service gets the owner name with its blank encoded
  // (the refused reply keeps it from going on to the token query).
  peer.SetFault("badtoken");
  Retrieve(RegisterParams());
  EXPECT_EQ(peer.LastQuery(), "register=1&units=1&sn_1=1803-0022&name_1=Reef%20Diver");
}

// After dives 1 to 3 are stored, the next query asks from 4, one past the highest, and the
// server's empty answer gives the "no new dives" line.
TEST_F(Vaz3Retrieval, LaterRetrievalsAskOnlyForNewDives) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  Outcome r = Retrieve(TokenParams());
  EXPECT_EQ(r.lines.back(), "Finished import.");

  r = Retrieve(TokenParams());
  EXPECT_EQ(peer.LastQuery(), "user_token=" + ServerToken + "&1803-0022=4");
  EXPECT_EQ(r.lines, Join(Head(Retrieving), {"No new dives available. Upload more from the VAZ-3."}));

  // Dive 4 has no depth samples; only it is imported, giving 5 files: four dives and the
  // configuration.
  table.push_back({Serial, 4, CloudRecord(4, March1 + 3 * 86400, 0)});
  ASSERT_TRUE(peer.SetTable(table));
  r = Retrieve(TokenParams());
  EXPECT_EQ(r.lines, Join(Head(Retrieving), {"Starting dive file import.", "Imported dive: 1803-0022_004",
                                             "Finished import."}));
  EXPECT_EQ(home.DataFiles().size(), 5u);
}

// Two different wordings: an empty 200 reply says so before any import starts, while a reply with
// zero sections starts the import and then reports no dives.
TEST_F(Vaz3Retrieval, EmptyRepliesAndReplyWithoutSections) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  peer.SetFault("empty200");
  EXPECT_EQ(Retrieve(TokenParams()).lines,
            Join(Head(Retrieving), {"No new dives available. Upload more from the VAZ-3."}));
  peer.SetFault("zero");
  EXPECT_EQ(Retrieve(TokenParams()).lines,
            Join(Head(Retrieving), {"Starting dive file import.", "No new dives.  Upload more from VAZ-3",
                                    "Finished import."}));
}

// The refused token is stored first, so the test can show that a failed log-on deletes both the
// token and the serial setting, after one beep and the pause.
TEST_F(Vaz3Retrieval, ARefusedLogOnClearsTheStoredAccess) {
  StoreSettings({{"Logtoken", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"}, {"VAZ-3_sn_1", Serial}});
  const Outcome r = Retrieve(TokenParams("ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"),
                         [](TTDCLogThread& t) { t.ErrorPauseMs = 300; });
  EXPECT_EQ(r.lines, Join(Head(Retrieving), {"Error:  logon failed - try again."}));
  EXPECT_EQ(r.beeps, 1);
  EXPECT_GE(r.ms, 300);  // the pause after the beep
  EXPECT_EQ(StoredSetting("Logtoken"), "<absent>");
  EXPECT_EQ(StoredSetting("VAZ-3_sn_1"), "<absent>");
}

// A 500 gives a status line and a code line, a 404 a single line; each beeps once and writes no
// file.
TEST_F(Vaz3Retrieval, ServerErrorsAreReportedWithABeep) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  struct Case {
    const char* fault;
    Lines tail;
  } cases[] = {
      {"status500", {"Error: 500 Internal Server Error", "Error: 500"}},
      {"status404", {"Error:  404 web site not found / busy."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    peer.SetFault(c.fault);
    const Outcome r = Retrieve(TokenParams());
    EXPECT_EQ(r.lines, Join(Head(Retrieving), c.tail));
    EXPECT_EQ(r.beeps, 1);
    EXPECT_TRUE(home.DataFiles().empty());
  }
  EXPECT_EQ(StoredSetting("Logtoken"), "<absent>");  // nothing stored, nothing cleared
}

// A transfer that fails is an error, never "no new dives".
TEST_F(Vaz3Retrieval, BrokenTransfersAreErrors) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  // LowSpeedTimeSec of 1 makes the stalled transfer end after one second without a byte instead of
  // waiting on the default.
  for (const char* fault : {"drop", "truncate", "stall"}) {
    SCOPED_TRACE(fault);
    peer.SetFault(fault);
    const Outcome r = Retrieve(TokenParams(), [](TTDCLogThread& t) { t.LowSpeedTimeSec = 1; });
    // Two head lines, one line naming the failure, then the general access line.
    ASSERT_EQ(r.lines.size(), 4u);
    // rfind with position 0 is a prefix test; the size check requires some text after "Error: ".
    EXPECT_EQ(r.lines[2].rfind("Error: ", 0), 0u);
    EXPECT_GT(r.lines[2].size(), 7u);
    EXPECT_EQ(r.lines[2].find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(r.lines[3], "Error:  Socket / HTTP access limited.");
    // Unlike server errors, broken transfers do not beep.
    EXPECT_EQ(r.beeps, 0);
    EXPECT_TRUE(home.DataFiles().empty());
  }
}

// Each case stores into its own fresh home, so the file count equals the import lines before the
// error, the configuration line included.
TEST_F(Vaz3Retrieval, LyingRepliesAreNotUnderstood) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  struct Case {
    const char* fault;
    Lines imported;  // lines of the dives stored before the fault
  } cases[] = {
      {"lie-count", {}},
      {"lie-length", {"Imported dive: 1803-0022_001", "Imported dive: 1803-0022_002",
                      "Imported dive: 1803-0022_003", "Imported Config data: 1803-0022"}},
      {"lie-index", {}},
      {"lie-record", {}},
      {"lie-second", {"Imported dive: 1803-0022_001"}},
      {"short", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TempHome h;
    peer.SetFault(c.fault);
    TTDCLogParams p = TokenParams();
    p.DataFolder = h.data;
    const Outcome r = Retrieve(p);
    EXPECT_EQ(r.lines, Join(Join(Head(Retrieving), {"Starting dive file import."}),
                            Join(c.imported, {"Error: reply not understood."})));
    EXPECT_EQ(h.DataFiles().size(), c.imported.size());
  }
}

// Four section heads carry serials that cannot be used and one names a serial not asked for; all
// are skipped and the real sections after them still import.
TEST_F(Vaz3Retrieval, HostileSerialsInSectionHeadsWriteNothing) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  peer.SetFault("hostile");
  const Outcome r = Retrieve(TokenParams());
  EXPECT_EQ(r.lines,
            Join(Head(Retrieving),
                 {"Starting dive file import.", "Skipped data with an unknown s/n.",
                  "Skipped data with an unknown s/n.", "Skipped data for s/n 9999-9999: not asked for.",
                  "Skipped data with an unknown s/n.", "Skipped data with an unknown s/n.",
                  "Imported dive: 1803-0022_001", "Imported dive: 1803-0022_002",
                  "Imported dive: 1803-0022_003", "Imported Config data: 1803-0022",
                  "Imported PO2 data: 1803-0022", "Finished import."}));
  std::set<std::string> want;
  // DataFiles names are relative to the data folder; prefixing them makes the set comparable with
  // AllFiles, so any file written elsewhere in the home breaks the equality.
  for (const auto& f : home.DataFiles()) want.insert("divedata/" + f);
  EXPECT_EQ(home.AllFiles(), want);  // nothing beside the data folder's own files
  EXPECT_EQ(home.DataFiles().size(), 4u);
}

// The rogue peer serves a certificate outside the test authority, so the handshake fails before
// any request reaches it.
TEST_F(Vaz3Retrieval, AServerNotSignedByTheTrustedCAIsRefused) {
  const auto& c = TestCertificates();
  TCloudLogPeer rogue;
  std::string err;
  ASSERT_TRUE(rogue.Start(c.RogueCert, c.RogueKey, &err)) << err;
  TTDCLogParams p = TokenParams();
  p.SubmitPage = rogue.Url();
  const Outcome r = Retrieve(p);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[2].rfind("Error: ", 0), 0u);
  EXPECT_EQ(r.lines[3], "Error:  Socket / HTTP access limited.");
  EXPECT_EQ(rogue.RequestCount(), 0);

  // The same service over plain http is refused as well, and the real peer sees no request.
  p.SubmitPage = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/isapi/rodirivdb.qxlm";
  EXPECT_EQ(Retrieve(p).lines.size(), 4u);  // no plain http for this service
  EXPECT_EQ(peer.RequestCount(), 0);
}

TEST_F(Vaz3Retrieval, ABadTokenIsNeitherSentNorStored) {
  // A stored token that is not 32 letters or digits is never sent.
  const Outcome r = Retrieve(TokenParams("abc&register=1"));
  EXPECT_EQ(r.lines, (Lines{"Logon to cloud server.",
                            "Error:  stored logon details not valid - Delete All and add the s/n again."}));
  EXPECT_EQ(peer.RequestCount(), 0);
  // A registration answered without a proper token stores nothing.
  peer.SetFault("badtoken");
  const Outcome reg = Retrieve(RegisterParams());
  EXPECT_EQ(reg.lines, Join(Head("Registering new details with server...."), {"Error: reply not understood."}));
  EXPECT_EQ(StoredSetting("Logtoken"), "<absent>");
}

// An empty token ends after the first line with no error line and no request.
TEST_F(Vaz3Retrieval, AnEmptyTokenEndsSilently) {
  EXPECT_EQ(Retrieve(TokenParams("")).lines, Lines{"Logon to cloud server."});
  EXPECT_EQ(peer.RequestCount(), 0);
}

TEST_F(Vaz3Retrieval, AStalledRetrievalStopsWhenAsked) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  peer.SetFault("stall");
  QElapsedTimer asked;
  const Outcome r = Retrieve(TokenParams(), {}, [&asked](TTDCLogThread& t, Outcome& run) {
    // Interruption is asked once, as soon as both head lines have arrived while the request
    // stalls; the timer then measures how long stopping takes.
    if (!asked.isValid() && run.lines.size() == 2) {
      t.requestInterruption();
      asked.start();
    }
  });
  ASSERT_TRUE(r.finished);
  EXPECT_LT(asked.elapsed(), 5000);
  EXPECT_EQ(r.lines, Head(Retrieving));  // no line after the request to stop
}

TEST_F(Vaz3Retrieval, AStalledRequestStopsOnAbort) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  peer.SetFault("stall");
  const Outcome r = Retrieve(TokenParams(), {}, [](TTDCLogThread& t, Outcome& run) {
    // Called on every pass once two lines are in, so the abort is repeated until the thread ends.
    if (run.lines.size() == 2) t.DoHTTPAbort();
  });
  ASSERT_TRUE(r.finished);
  EXPECT_LT(r.ms, 5000);
  EXPECT_EQ(r.lines, Head(Retrieving));
}

// At shutdown the main thread stops every retrieval and waits for it, also
// one that is just handing a line to the main thread.
TEST_F(Vaz3Retrieval, ShutdownStopsRunningRetrievals) {
  ASSERT_TRUE(peer.AddToken(ServerToken, {Serial}));
  peer.SetFault("stall");
  int lines = 0;
  TTDCStatusSink sink;
  sink.Line = [&lines](const std::string&, int) { ++lines; };
  // These threads are created with new and watched through QPointer, which becomes null when the
  // object is deleted.
  QPointer<TTDCLogThread> stalled = new TTDCLogThread(TokenParams(), sink, true);
  QPointer<TTDCLogThread> waiting = new TTDCLogThread(TokenParams(), sink, true);
  stalled->StartRetrieval();
  waiting->StartRetrieval();
  // Neither line reaches the main thread before the stop: both workers wait.
  QElapsedTimer clock;
  clock.start();
  // Both must stop within the 10 s limit, and in practice under 5 s.
  EXPECT_TRUE(StopAllWorkerThreads(10000));
  EXPECT_LT(clock.elapsed(), 5000);
  // Up to 50 passes of 10 ms, each also running deferred deletions, until both objects are gone.
  for (int i = 0; i < 50 && !(stalled.isNull() && waiting.isNull()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(stalled.isNull());  // freed themselves
  EXPECT_TRUE(waiting.isNull());
}

TEST_F(Vaz3Retrieval, AFailedSaveAfterRegistrationIsSaid) {
  // The settings folder is a file: the token cannot be saved.
  std::filesystem::remove_all(home.settings);
  // A file is written at the settings path minus its last character, so the settings folder cannot
  // be created there.
  std::ofstream(home.settings.substr(0, home.settings.size() - 1)) << "x";
  const Outcome r = Retrieve(RegisterParams());
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[2], "New logon OK, but the details could not be saved - register again next time.");
  EXPECT_EQ(r.lines.back(), "Finished import.");  // this retrieval still fetches the dives
}

}  // namespace
