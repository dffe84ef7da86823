// The main window's features whose server the diver has not named: the
// update check and the VAZ-3 retrieval say which value to set and send
// nothing. Offscreen, each case in its own HOME with an empty settings file.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/msgdlg.h"
#include "core/ui/controls.h"
#include "devices/ui/tdclogs.h"
#include "online/updatecheck.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

class UnnamedServersWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TFDLManager> window_;

 private slots:
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
    window_ = std::make_unique<TFDLManager>();
    new TFTDCLogs(window_.get());
  }
  void cleanup() {
    window_.reset();
    SetMessagePresenter(nullptr);
    home_.reset();
  }

  void theUpdateCheckSaysWhichValueToSet() {
    window_->ButtonUpdatesClick();
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    // The box's title line, then the value to set.
    QVERIFY2(presenter_.texts[0].rfind("Update page not set.", 0) == 0, presenter_.texts[0].c_str());
    QVERIFY2(presenter_.texts[0].find("divetool settings set UpdatesPage https://") != std::string::npos,
             presenter_.texts[0].c_str());
    QVERIFY(window_->LabelUpdates->text().isEmpty());
    QVERIFY(window_->ButtonNewDownload->isHidden());
  }

  void theVaz3RetrievalSaysWhichValueToSet() {
    window_->RadioGroupDiveComp->SetItemIndex(2);
    // The log-on dialog must not come up (nothing would be sent after it
    // anyway); should it, it is cancelled so the case ends.
    bool dialogShown = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (FTDCLogs && FTDCLogs->isVisible()) {
        dialogShown = true;
        FTDCLogs->ButtonCancel->click();
      }
    });
    guard.start(50);
    window_->ButtonBegin->click();
    QVERIFY(!dialogShown);
    const QString memo = window_->MemoTransfer->toPlainText();
    QVERIFY2(memo.startsWith("Error:  No server address is set: divetool settings set TDCLog_SubmitPage"),
             qPrintable(memo));
  }
};

QTEST_MAIN(UnnamedServersWindowTest)
#include "unnamed_servers_window_test.moc"
