#pragma once
// The suite of the cloud log retrieval tests without windows: a Qt core
// application for the retrieval thread to post to, and https checked
// against the test's own certificate authority.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <vector>

#include "core/net/httpclient.h"
#include "devices/tdclogthread.h"
#include "peers/cloudlog_peer.h"

class TVaz3Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "vaz3_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    std::string err;
    const auto& c = TestCertificates(&err);
    ASSERT_FALSE(c.Dir.empty()) << err;
    HttpSetTestCABundle(c.CAFile);
  }
};

// One retrieval to its end (at most 30 s), the main thread running the
// thread's synchronised calls meanwhile: the status lines it reported.
inline std::vector<std::string> RetrieveLines(TTDCLogParams Params) {
  std::vector<std::string> lines;
  TTDCStatusSink sink;
  sink.Line = [&lines](const std::string& line, int) { lines.push_back(line); };
  sink.Beep = [] {};
  TTDCLogThread t(std::move(Params), sink, false);
  t.ErrorPauseMs = 50;
  QElapsedTimer clock;
  clock.start();
  t.StartRetrieval();
  while (!t.isFinished() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(t.wait(5000));
  QCoreApplication::processEvents();
  return lines;
}
