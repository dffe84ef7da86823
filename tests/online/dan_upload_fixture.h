/*
 * Shared fixture for the upload tests. SetUp trusts the test CA and starts the recording server
 * over TLS, and each test writes PDE_data.ini through Ini and ReadyDive. Run then executes one
 * TPDEThread to completion, and the helpers read back dive states, recorded posts and the dive
 * text. Window and Reporter record what the thread sends to the progress window, the history
 * window and the reporter, so tests can compare whole sequences.
 */
#pragma once
// The PDE upload thread's test fixture: a recording https server on
// 127.0.0.1 (the test CA trusted by the program's client) named by the
// participation file, ready dives, and stand-ins for the progress and
// history windows and the reporter.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>

#include "core/net/httpclient.h"
#include "core/qt/messages.h"
#include "core/shell_testdir.h"
#include "data/fixture_builder.h"
#include "online/dan/pdedata.h"
#include "online/dan/pdeupload.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"
#include "peers/recording_http.h"
#include "support/testapp.h"

namespace dan_test {

inline QCoreApplication& App() { return TestApp<QCoreApplication>("dan_upload_test"); }

// Collects the window messages posted to it.
class Window : public QObject {
 public:
  std::vector<std::pair<int, std::intptr_t>> got;  // message, WParam (LParam for LM_FILLHISTORY)
  bool event(QEvent* e) override {
    if (e->type() != TLMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<TLMessageEvent*>(e);
    // For LM_FILLHISTORY the LParam is kept, so tests expect {LM_FILLHISTORY, 1}. Every other
    // message keeps its WParam, such as the progress percentage.
    got.emplace_back(m->Msg, m->Msg == LM_FILLHISTORY ? m->LParam : m->WParam);
    return true;
  }
};

// The upload thread calls the reporter while the test thread reads it. So every access to lines
// holds the mutex, and Lines hands back a copy rather than a reference.
class Reporter : public TPDEUploadReporter {
 public:
  void SetupProgressDialog() override { Add("<setup>"); }
  void ProgressStatus(const std::string& t) override { Add(t); }
  void Beep() override { Add("<beep>"); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m);
    lines.clear();
  }

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(s);
  }
  std::mutex m;
  std::vector<std::string> lines;
};

// It is fixed so that TextOf can strip the exact multipart head and tail the thread wrote.
inline const char* const kBoundary = "--------123456789012345";

struct DanUpload : ::testing::Test {
  shelltest::TempDir dir;
  peers::TRecordingHttpServer server;
  Window progress, history;
  std::shared_ptr<Reporter> reporter = std::make_shared<Reporter>();
  // When true, Run installs a MakeBoundary that always returns kBoundary.
  // EachDiveGetsItsOwnBoundary clears it to see the generated boundaries.
  bool fixedBoundary = true;
  THttpPace pace;  // of each post

  std::string Folder() const { return dir.path + "/"; }
  void SetUp() override {
    // Makes sure a QCoreApplication exists before any Qt event is posted or sent.
    App();
    std::string err;
    const TTestCertificates& certs = TestCertificates(&err);
    ASSERT_FALSE(certs.Dir.empty()) << err;
    HttpSetTestCABundle(certs.CAFile);
    const TMiniWrap tls = MiniTlsWrap(certs.ServerCert, certs.ServerKey);
    ASSERT_TRUE(tls);
    ASSERT_TRUE(server.Start(tls));
  }
  // Untrusts the test CA so the trust does not carry over into another test.
  void TearDown() override { HttpSetTestCABundle(""); }
  // The [Details] lines come first, then any extra details lines, then the dive sections. So dives
  // must already be formatted as sections, as ReadyDive returns them.
  std::string Ini(const std::string& dives, const std::string& details = "") {
    return "[Details]\nName=Smith^Ann^^^Dr^\nemail=a@b.c\nPDE_submitpage=" + server.Url("/pde/http_submit.asp") +
           "\nPDE_backuppage=" + server.Url("/cgi-bin/pde_backup.cgi") + "\n" + details + dives;
  }
  // Dive n of serial 00054321, ready to send.
  std::string ReadyDive(int n, int state = 2) {
    fixtures::X1Dive x;
    x.Identity = "00054321-4.20";
    // DiveIndex is zero-based, so dive n is written with index n - 1.
    x.Header.DiveIndex = static_cast<std::uint16_t>(n - 1);
    x.Gases = {fixtures::Gas(68, 0, 0, 0)};
    for (std::uint16_t cm : {300, 900, 300}) x.Samples.push_back(fixtures::Sample(cm, 200));
    char key[32];
    std::snprintf(key, sizeof key, "00054321_%03d", n);
    // The file is named by the key plus a date. A section without such a file is never tried, as
    // dive 4 in FailureOnTheSecondOfThreeStopsTheRun shows.
    fixtures::WriteFile(Folder() + key + "_12-Mar-2020.qxdive", fixtures::PackSmall(fixtures::X1LargeForm(x)));
    return std::string("[") + key + "]\nstate=" + std::to_string(state) + "\ndate=1\nZDD=1|F12|\nZSR=9|\n";
  }
  void Run() {
    TPDEUploadSetup s;
    s.Folder = s.DiveFolder = Folder();
    s.ProgressWindow = &progress;
    s.HistoryWindow = &history;
    s.Reporter = reporter;
    if (fixedBoundary) s.MakeBoundary = [] { return std::string(kBoundary); };
    // No pause after a failure, so the failing cases finish quickly; the 20 s request timeout
    // bounds each post.
    s.FailurePauseMs = 0;
    s.RequestTimeoutMs = 20000;
    s.Pace = pace;
    TPDEThread t(s);
    t.start();
    ASSERT_TRUE(t.wait(60000));
    // Delivers the messages the thread posted to progress and history before the test reads got.
    QCoreApplication::sendPostedEvents();
  }
  std::int32_t StateOf(const std::string& key) {
    for (const auto& e : PDE_SubmitHistory(Folder()))
      if (e.Key == key) return e.State;
    // Returns -1 when the key has no entry in the history.
    return -1;
  }
  std::vector<peers::TRecordedRequest> Posts(const std::string& path) {
    std::vector<peers::TRecordedRequest> out;
    for (auto& r : server.Requests())
      if (r.Path == path) out.push_back(r);
    return out;
  }
  // The DL7 text inside a recorded multipart body.
  static std::string TextOf(const std::string& body) {
    const std::string head = std::string("--") + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"sFileAction\"\r\n\r\nPDE_Dive_Log\r\n--" +
                             kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"PDEFile\"; filename=\"PDEfile.zxl\"\r\n"
                             "Content-Type: text/plain\r\n\r\n";
    const std::string tail = std::string("\r\n\r\n--") + kBoundary + "--\r\n";
    // Any mismatch returns a marker instead of a slice, so the caller's checks fail rather than
    // read the wrong bytes.
    if (body.rfind(head, 0) != 0 || body.size() < head.size() + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0)
      return "<not the multipart body>";
    return body.substr(head.size(), body.size() - head.size() - tail.size());
  }
};

}  // namespace dan_test
