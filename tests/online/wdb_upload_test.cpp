// The online database upload thread against the loopback database stand-in
// (tests/peers/online_server.py), which unpacks each archive and undoes the
// scrambling with the test's tables. No window: a stand-in object records
// what the thread sends to the progress window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "core/inifile.h"
#include "online/wdbupload.h"
#include "online_fixture.h"
#include "wdb_suite.h"

namespace {

using namespace online_test;

// Records what reaches the progress window, in arrival order.
class TWindowStandIn : public QObject {
 public:
  // Entries are "setup", "status <text>" and "beep" from the link callbacks set in Run, plus "pos
  // <n>" and "close" from the events handled below. The helpers find each kind by its prefix.
  std::vector<std::string> Log;

 protected:
  // Every TLMessageEvent is consumed, and true is returned even for message kinds that are not
  // logged. Any other event goes to QObject's own handling.
  bool event(QEvent* e) override {
    if (e->type() == TLMessageEvent::EventType()) {
      auto* m = static_cast<TLMessageEvent*>(e);
      // WParam carries the progress position, which ProgressFollowsTheBytesSent expects to stay
      // between 0 and 100.
      if (m->Msg == LM_UPLOADPROGRESSPOS) Log.push_back("pos " + std::to_string(m->WParam));
      if (m->Msg == LM_UPLOADCLOSEWIN) Log.push_back("close");
      return true;
    }
    return QObject::event(e);
  }
};

// Builds on the per-case temporary folder and state file. Cases that loop call SetUp() again for
// each entry, so every entry starts from a new folder.
class WDBUpload : public TWDBFolderSuite {
 protected:
  // Writes dives first to first+count-1, each named by Key(i); with the default first=1, Dives(3)
  // writes dives 1, 2 and 3.
  void Dives(int count, int first = 1) {
    for (int i = first; i < first + count; ++i) WriteDive(folder_, i);
  }
  // Each run makes the availability GET before the archive POST, so both replies must be routed
  // before Run starts the thread.
  void Serve(const QJsonObject& check, const QJsonObject& post) {
    ASSERT_TRUE(peer_->Route(kPage, {check}, "GET"));
    ASSERT_TRUE(peer_->Route(kPage, {post}, "POST"));
  }
  // Manual runs in these tests succeed with this reply, so a trailing CRLF after "OK" still counts
  // as available.
  static QJsonObject Ok() { return TOnlinePeer::Reply(200, "OK\r\n"); }

  // Runs one upload to its end; the window log is complete afterwards.
  TWDBRunResult Run(int mode, std::function<void(TWDBThread&)> whileRunning = {}) {
    // The log is cleared per run, so NothingPending can tell that its second, automatic run added
    // nothing.
    window_.Log.clear();
    TUploadProgressLink link;
    link.Window = &window_;
    link.Setup = [this] { window_.Log.push_back("setup"); };
    link.Status = [this](const std::string& s) { window_.Log.push_back("status " + s); };
    link.Beep = [this] { window_.Log.push_back("beep"); };
    // Mode 1 is an automatic run, which leaves the log empty. Mode 2 is manual: it shows its
    // texts, pauses and closes the window.
    TWDBThread t(mode, Tables(), folder_, link);
    // A no-op Pause keeps the tests fast. The durations asked for are still read back from
    // Result().Pauses, e.g. {2000} after a success and {4000} after a failed post.
    t.Pause = [](int) {};
    t.start();
    // Runs on the test thread while the upload thread works, e.g. to abort a stalled post once it
    // has been recorded.
    if (whileRunning) whileRunning(t);
    // The wait is bounded at sixty seconds. A timeout fails the test, but the result is still
    // returned.
    EXPECT_TRUE(t.wait(60000));
    // Delivers the events the thread sent to window_, so the "pos" and "close" entries are in the
    // log before any test reads it.
    QCoreApplication::processEvents();
    return t.Result();
  }

  // Drops the seven-character "status " prefix, giving the shown texts in the order they were
  // sent.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& l : window_.Log)
      if (l.rfind("status ", 0) == 0) t.push_back(l.substr(7));
    return t;
  }
  // Paths of the POST requests the server recorded. Their count is the number of batches actually
  // posted.
  std::vector<std::string> Posts() {
    std::vector<std::string> p;
    for (const auto& r : peer_->Requests())
      if (r.toObject().value("method").toString() == "POST")
        p.push_back(r.toObject().value("path").toString().toStdString());
    return p;
  }
  // Reads "state" from the section named by the dive key. An absent section gives 0, the pending
  // value; 3 marks an accepted dive in these tests.
  int State(const std::string& key) {
    TIniFile ini(folder_ + "WDB_data.ini");
    return ini.ReadInteger(key, "state", 0);
  }

  // Reached by the upload thread through link.Window in Run.
  TWindowStandIn window_;
};

// Every text of a manual run with N pending dives whose single batch goes
// through, in order.
std::vector<std::string> AcceptedTexts(int n, int batchNumber) {
  // Expects one "Preparing" text per dive, so n=3 gives six texts: search, three preparing,
  // connect, upload.
  std::vector<std::string> t = {"Searching for new dives..."};
  for (int i = 0; i < n; ++i) t.push_back("Preparing dive: <key>");
  t.push_back("Connecting to Quorvanta web site....");
  t.push_back("Uploading data to Quorvanta web site....(batch " + std::to_string(batchNumber) + ")");
  return t;
}

// Preparing texts name the dives in directory order, which the file system
// chooses: they are compared without the key.
std::vector<std::string> Masked(std::vector<std::string> texts) {
  // Only the key after the prefix varies between runs; every other text is compared as sent.
  for (auto& t : texts)
    if (t.rfind("Preparing dive: ", 0) == 0) t = "Preparing dive: <key>";
  return texts;
}

// One manual-run case. pauses lists the durations asked for, accepted is how many dives end at
// state 3, and beep says whether one beep is expected.
struct TReplyCase {
  const char* name;
  int dives;
  QJsonObject check, post;
  std::vector<std::string> lastTexts;  // after the upload text
  std::vector<int> pauses;
  int accepted;
  bool beep;
};

// Each reply of a manual run: the texts shown, what is recorded, the pause.
TEST_F(WDBUpload, ManualRunReplies) {
  // Two replies are accepted (the archive size, and two more with blanks), pausing 2000 ms. Each
  // failure pauses 4000 ms, beeps once and accepts nothing.
  const std::vector<TReplyCase> cases = {
      {"archive size", 7, Ok(), TOnlinePeer::Database("size"),
       {"Dive logs uploaded to Quorvanta server."}, {2000}, 7, false},
      {"size + 2 with blanks", 3, Ok(), TOnlinePeer::Database("size+2"),
       {"Dive logs uploaded to Quorvanta server."}, {2000}, 3, false},
      {"reply of no use", 3, Ok(), TOnlinePeer::Database("text", "thanks"),
       {"Error:  Server advises invalid transfer size - try again"}, {4000}, 0, true},
      {"status 500", 3, Ok(), TOnlinePeer::Reply(500, "broken"),
       {"Error: Internal Server Error"}, {4000}, 0, true},
      {"server hangs up on the post", 3, Ok(), TOnlinePeer::Mode("drop"),
       {"Error: Server returned nothing (no headers, no data)"}, {4000}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reassigning dir_ frees the previous QTemporaryDir, which removes its files, so dives from
    // the last entry do not leak into this one.
    SetUp();
    Dives(c.dives);
    Serve(c.check, c.post);
    const TWDBRunResult r = Run(2);
    std::vector<std::string> want = AcceptedTexts(c.dives, 0);
    want.insert(want.end(), c.lastTexts.begin(), c.lastTexts.end());
    EXPECT_EQ(Masked(Texts()), want);
    EXPECT_EQ(r.Pauses, c.pauses);
    EXPECT_EQ(static_cast<int>(r.Accepted.size()), c.accepted);
    // Outcomes are all or nothing here: either every dive is at 3 or every dive stays pending.
    for (int i = 1; i <= c.dives; ++i) EXPECT_EQ(State(Key(i)), c.accepted ? 3 : 0) << Key(i);
    EXPECT_EQ(std::count(window_.Log.begin(), window_.Log.end(), "beep"), c.beep ? 1 : 0);
    ASSERT_FALSE(window_.Log.empty());
    EXPECT_EQ(window_.Log.front(), "setup");
    EXPECT_EQ(window_.Log.back(), "close");
    // A manual run posts once even when that post fails; it does not retry within the run.
    EXPECT_EQ(Posts().size(), 1u);
  }
}

// Each failed check gives the same text and a 3000 ms pause, and no archive is posted. A
// redirection with no address counts as not available.
TEST_F(WDBUpload, ServerNotAvailable) {
  const struct {
    const char* name;
    QJsonObject check;
  } cases[] = {
      {"not OK", TOnlinePeer::Reply(200, "NO")},
      {"status 404", TOnlinePeer::Reply(404, "OK")},
      {"redirection without address", TOnlinePeer::Reply(302, "OK")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Dives(2);
    Serve(c.check, TOnlinePeer::Database("size"));
    const TWDBRunResult r = Run(2);
    EXPECT_EQ(Texts().back(), "Error:  Server not available - try again later");
    EXPECT_EQ(r.Pauses, std::vector<int>{3000});
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(window_.Log.back(), "close");
  }
}

TEST_F(WDBUpload, NothingPending) {
  WriteDive(folder_, 1);
  // Appending keeps the [Details] submit page that SetUp wrote.
  std::ofstream(folder_ + "WDB_data.ini", std::ios::app) << "[" << Key(1) << "]\nstate=3\n";
  TWDBRunResult r = Run(2);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Searching for new dives...",
                                               "No new dives to upload."}));
  EXPECT_EQ(r.Pauses, std::vector<int>{3000});
  EXPECT_EQ(window_.Log.back(), "close");

  // The automatic run shows nothing and sends no request at all, not even the availability check.
  r = Run(1);
  EXPECT_TRUE(window_.Log.empty()) << "an automatic run is silent";
  EXPECT_TRUE(r.Pauses.empty());
  EXPECT_TRUE(peer_->Requests().isEmpty());
}

TEST_F(WDBUpload, RecordsArriveReadable) {
  Dives(3);
  WriteDive(folder_, 4);
  // A sample dive is never sent, whatever its name holds.
  std::rename((folder_ + Key(4) + "_05-Mar-2021.qxdive").c_str(),
              (folder_ + "12345678_099_DemoDive.qxdive").c_str());
  // Dive 4 now carries the sample name, so only dives 1 to 3 may appear in the archive.
  Serve(Ok(), TOnlinePeer::Database("size"));
  Run(2);
  const QJsonArray uploads = peer_->Uploads();
  ASSERT_EQ(uploads.size(), 1);
  const QJsonObject up = uploads[0].toObject();
  std::set<std::string> names;
  for (const auto& n : up.value("names").toArray()) names.insert(n.toString().toStdString());
  // Archive entries are named by key plus ".data".
  EXPECT_EQ(names, (std::set<std::string>{Key(1) + ".data", Key(2) + ".data", Key(3) + ".data"}));
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(Key(i));
    const QJsonArray v = up.value("records").toObject().value(QString::fromStdString(Key(i) + ".data")).toArray();
    // Each record has 19 header fields, then 18 fields for each sample, where the two markers
    // count as samples. With n depths that is 19+18*(n+2) fields.
    const int samples = static_cast<int>(kDepthsCm.size()) + 2;
    ASSERT_EQ(v.size(), 19 + 18 * samples);
    auto at = [&](int k) { return v[k].toString().toStdString(); };
    EXPECT_EQ(at(0), "1");
    EXPECT_EQ(at(1), "12345");
    char num[8];
    std::snprintf(num, sizeof num, "%03d", i);
    EXPECT_EQ(at(2), num);
    EXPECT_EQ(at(6), "2045");                        // greatest depth in cm
    EXPECT_EQ(at(8), "1800");                        // duration in seconds
    EXPECT_EQ(at(16), std::to_string(samples));      // samples, markers included
    EXPECT_EQ(at(18), "2100");                       // air at the deepest sample
    for (std::size_t s = 0; s < kDepthsCm.size(); ++s) {
      // Depth samples start at slot s+1, because the version marker fills slot 0.
      const int base = 19 + 18 * static_cast<int>(s + 1);
      EXPECT_EQ(at(base), std::to_string(kDepthsCm[s]));  // depth in cm
      EXPECT_EQ(at(base + 1), "0.21");                     // FO2
      EXPECT_EQ(at(base + 12), "215.0");                   // temperature in tenths
      EXPECT_EQ(at(base + 16), "0");                       // open circuit
    }
  }
  // The sample dive is never marked, so it stays at 0.
  EXPECT_EQ(State("12345678_099"), 0);
}

// Dives go in batches of ten: 10 dives need one post, 11 need two, and 25 need three (10+10+5).
TEST_F(WDBUpload, BatchesOfTen) {
  const struct {
    int dives;
    int mode;
    std::vector<std::string> uploadTexts;  // masked "(batch n)" texts
    int posts;
  } cases[] = {
      {10, 2, {"Uploading data to Quorvanta web site....(batch 1)"}, 1},
      {11, 2,
       {"Uploading data to Quorvanta web site....(batch 1)",
        "Uploading data to Quorvanta web site....(batch 1)"},
       2},
      {25, 1, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dives);
    SetUp();
    Dives(c.dives);
    Serve(Ok(), TOnlinePeer::Database("size"));
    const TWDBRunResult r = Run(c.mode);
    std::vector<std::string> uploads;
    for (const auto& t : Texts())
      if (t.rfind("Uploading", 0) == 0) uploads.push_back(t);
    EXPECT_EQ(uploads, c.uploadTexts);
    EXPECT_EQ(static_cast<int>(Posts().size()), c.posts);
    EXPECT_EQ(static_cast<int>(r.Accepted.size()), c.dives);
    for (int i = 1; i <= c.dives; ++i) EXPECT_EQ(State(Key(i)), 3);
    if (c.mode == 2) {
      EXPECT_EQ(Texts().back(), "Dive logs uploaded to Quorvanta server.");
      EXPECT_EQ(std::count(window_.Log.begin(), window_.Log.end(), "close"), 1);
      EXPECT_EQ(peer_->Uploads().size(), c.posts);
    } else {
      // An automatic run stays silent across several batches.
      EXPECT_TRUE(window_.Log.empty());
    }
  }
}

// The first 500 ends the run: one post of the three, all 25 dives pending, and no pause.
TEST_F(WDBUpload, AutomaticRunStopsAtTheFirstFailedBatch) {
  Dives(25);
  Serve(Ok(), TOnlinePeer::Reply(500, "down"));
  const TWDBRunResult r = Run(1);
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_TRUE(r.Accepted.empty());
  EXPECT_TRUE(window_.Log.empty());
  EXPECT_TRUE(r.Pauses.empty());
  for (int i = 1; i <= 25; ++i) EXPECT_EQ(State(Key(i)), 0);
}

// The reply names dive 2, so only dives 1 and 3 reach state 3, and the manual run ends with the
// partial-save text.
TEST_F(WDBUpload, DivesTheServerCouldNotSaveStayPending) {
  Dives(3);
  Serve(Ok(), TOnlinePeer::Database("text", "ERR," + Key(2)));
  const TWDBRunResult r = Run(2);
  EXPECT_EQ(Texts().back(), "Error:  Some dives could not be saved - try again");
  EXPECT_EQ(State(Key(1)), 3);
  EXPECT_EQ(State(Key(2)), 0);
  EXPECT_EQ(State(Key(3)), 3);
  EXPECT_EQ(r.Accepted.size(), 2u);
}

TEST_F(WDBUpload, RedirectedCheckMovesThePost) {
  Dives(2);
  // The check on kPage is redirected on the same https server, and the archive follows it to
  // /second/.
  ASSERT_TRUE(peer_->Route(kPage, {TOnlinePeer::Redirect(302, peer_->Base() + "/second/")}, "GET"));
  ASSERT_TRUE(peer_->Route("/second/", {Ok()}, "GET"));
  ASSERT_TRUE(peer_->Route("/second/", {TOnlinePeer::Database("size")}, "POST"));
  const TWDBRunResult r = Run(2);
  EXPECT_EQ(Posts(), std::vector<std::string>{"/second/"});
  EXPECT_EQ(r.Accepted.size(), 2u);
  const QJsonObject post = [&] {
    for (const auto& q : peer_->Requests())
      if (q.toObject().value("method").toString() == "POST") return q.toObject();
    return QJsonObject();
  }();
  EXPECT_EQ(RequestHeader(post, "Content-Type"), "Application/octet-stream");
}

// Dives whose record cannot be built stay pending and do not hold back the
// dives after them.
TEST_F(WDBUpload, UnreadableDivesDoNotBlockTheRest) {
  // Twelve unreadable files are more than one batch of ten. The two good dives are still accepted
  // in the same automatic run.
  for (int i = 1; i <= 12; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "99999999_%03d_05-Mar-2021.qxdive", i);
    std::ofstream(folder_ + name) << "not a dive";
  }
  Dives(2);
  Serve(Ok(), TOnlinePeer::Database("size"));
  const TWDBRunResult r = Run(1);
  EXPECT_EQ(r.Accepted.size(), 2u);
  EXPECT_EQ(State(Key(1)), 3);
  EXPECT_EQ(State(Key(2)), 3);
  EXPECT_EQ(State("99999999_001"), 0);
}

TEST_F(WDBUpload, ProgressFollowsTheBytesSent) {
  Dives(2);
  Serve(Ok(), TOnlinePeer::Database("size"));
  Run(2);
  std::vector<int> positions;
  for (const auto& l : window_.Log)
    if (l.rfind("pos ", 0) == 0) positions.push_back(std::stoi(l.substr(4)));
  ASSERT_FALSE(positions.empty());
  // All of the one batch sent: done (100) less nothing remaining.
  EXPECT_EQ(positions.back(), 100);
  for (int p : positions) EXPECT_TRUE(p >= 0 && p <= 100) << p;
}

TEST_F(WDBUpload, CancelStopsAStalledPost) {
  Dives(2);
  // The server never answers the post, so only the abort can end the run.
  Serve(Ok(), TOnlinePeer::Mode("stall"));
  const auto started = std::chrono::steady_clock::now();
  const TWDBRunResult r = Run(2, [&](TWDBThread& t) {
    while (Posts().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.DoHTTPAbort();
    t.requestInterruption();
  });
  // The run must end well before the sixty-second wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(r.Accepted.empty());
  EXPECT_EQ(State(Key(1)), 0);
  EXPECT_EQ(window_.Log.back(), "close");
  // After a cancel no error text is added; the last text shown is still the upload text.
  EXPECT_EQ(Texts().back(), "Uploading data to Quorvanta web site....(batch 0)");
}

}  // namespace
