// The update check against an update page (https, the test CA trusted) that
// trickles its reply a byte at a time: the window keeps answering while the
// check waits, the check ends within its whole limit with the failure box,
// and a window closed during a check does not wait for the server.
// Offscreen, in a HOME of its own.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/msgdlg.h"
#include "core/net/httpclient.h"
#include "core/qt/messages.h"
#include "core/settingsstore.h"
#include "online/updatecheck.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

// One byte every 100 ms: never a second without one, minutes in all.
TMiniReply Trickle(const std::string&) {
  TMiniReply r;
  r.Body = "3.14.0,http://127.0.0.1/get" + std::string(4000, ' ');
  r.TrickleMs = 100;
  return r;
}

}  // namespace

class GuardedUpdateWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TMiniHttpServer> server_;

  std::unique_ptr<TFDLManager> Start() {
    {
      TRegistry reg;
      reg.RootKey = HKEY_CURRENT_USER;
      if (!reg.OpenKey(QVRegistryKey, true)) return nullptr;
      reg.WriteInteger("WDBOnlineSubmit", 1);
      reg.WriteString("UpdatesPage", server_->Base() + "/updates.php");
      reg.CloseKey();
    }
    auto w = std::make_unique<TFDLManager>();
    QCoreApplication::removePostedEvents(w.get(), TLMessageEvent::EventType());
    // One second for each network step: the whole check gets three.
    w->UpdateCheckTimeoutMs = 1000;
    return w;
  }

 private slots:
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
    presenter_.answer = mrNo;
    std::string err;
    const TTestCertificates& certs = TestCertificates(&err);
    QVERIFY2(!certs.Dir.empty(), err.c_str());
    HttpSetTestCABundle(certs.CAFile);
    server_ = std::make_unique<TMiniHttpServer>(Trickle, certs.ServerCert, certs.ServerKey);
    QVERIFY(server_->Started());
  }
  void cleanup() {
    SetMessagePresenter(nullptr);
    server_.reset();
    HttpSetTestCABundle("");
    home_.reset();
  }

  void theWindowAnswersWhileTheCheckWaits() {
    auto w = Start();
    QVERIFY(w);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    w->ButtonUpdatesClick();
    // The click came back while the server still trickles.
    QVERIFY(w->UpdateCheckRunning());
    QVERIFY(!w->ButtonUpdates->isEnabled());
    QVERIFY(!w->ButtonUpdates->toolTip().isEmpty());
    QVERIFY(presenter_.texts.empty());
    // A second click while it runs starts nothing more.
    w->ButtonUpdatesClick();
    QTRY_VERIFY_WITH_TIMEOUT(!w->UpdateCheckRunning(), 40000);
    QTRY_COMPARE_WITH_TIMEOUT(presenter_.texts.size(), std::size_t(1), 5000);
    QVERIFY(ticks > 0);
    QVERIFY2(presenter_.texts[0].rfind("Unable to make a network connection to the server.", 0) == 0,
             presenter_.texts[0].c_str());
    QVERIFY(w->LabelUpdates->text().isEmpty());
    QVERIFY(w->LabelUpdates->font().bold());
    QVERIFY(w->ButtonNewDownload->isHidden());
    QVERIFY(w->ButtonUpdates->isEnabled());
    QCOMPARE(server_->Targets().size(), std::size_t(1));
  }

  // The request itself, as the window runs it: a failure, within bounds.
  void theCheckEndsWithinItsLimit() {
    QElapsedTimer clock;
    clock.start();
    const TUpdateCheckResult r = RunUpdateCheck(server_->Base() + "/updates.php", 1000);
    QVERIFY(clock.elapsed() < 40000);
    QVERIFY(!r.Ok);
    QVERIFY(r.Answer.empty());
    QCOMPARE(r.FailureText, std::string(WholeLimitText));
  }

  // Closing the window stops a running check instead of waiting for the
  // server; no box comes up afterwards.
  void closingTheWindowStopsTheCheck() {
    auto w = Start();
    QVERIFY(w);
    w->UpdateCheckTimeoutMs = 60000;  // only the close can end it soon
    w->ButtonUpdatesClick();
    QVERIFY(w->UpdateCheckRunning());
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    w.reset();
    QVERIFY(clock.elapsed() < 20000);
    QCoreApplication::processEvents();
    QVERIFY(presenter_.texts.empty());
  }
};

QTEST_MAIN(GuardedUpdateWindowTest)
#include "guarded_update_window_test.moc"
