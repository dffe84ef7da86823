// The README's "Trying it without a dive computer" section as a new user
// follows it, from an empty HOME: its shell commands run as written (the
// "./run" lines excepted: the program itself is driven here, offscreen, as
// the section's text says), then the X1 and DR5 transfers are started from
// the "Retrieve dives" tab and a downloaded dive is opened.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "devices/transfer_window_wait.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"

namespace {

// The command lines of the README's try-it section: the indented block
// that follows its heading.
QStringList TryItCommands() {
  QFile f(QV_README);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  QStringList out;
  bool inSection = false, inBlock = false;
  for (const QString& l : lines) {
    if (l.startsWith("## ")) {
      if (inSection) break;
      inSection = l == "## Trying it without a dive computer";
      continue;
    }
    if (!inSection) continue;
    if (l.startsWith("    ")) {
      inBlock = true;
      out << l.mid(4);
    } else if (inBlock && !l.trimmed().isEmpty()) {
      break;  // the block has ended
    }
  }
  return out;
}

std::string AccountName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

}  // namespace

class TryItTest : public QObject {
  Q_OBJECT

  std::vector<int> handled_;
  divewin_test::RecordingPresenter presenter_;

  bool RunTransfer(TFDLManager& w, int family) {
    handled_.clear();
    w.PageControl->setCurrentWidget(w.TabSheetUpload);
    w.RadioGroupDiveComp->SetItemIndex(family);
    w.ButtonBegin->click();
    return transfertest::WaitTransferClosed(w, handled_, 120000);
  }

 private slots:
  void readmeTryItFromAnEmptyDataFolder() {
    const QStringList commands = TryItCommands();
    QVERIFY2(commands.size() >= 4, "no command block in the README's try-it section");
    const std::string user = AccountName();
    QVERIFY(!user.empty());
    const QString volume = QString::fromStdString("/media/" + user + "/DR5DEMO");
    if (QFileInfo::exists(volume)) QSKIP("a DR5DEMO volume folder is there already; it is left alone");

    QTemporaryDir home, top;
    QVERIFY(home.isValid() && top.isValid());
    // The commands run from the top folder of a clone: build/ is this build.
    QVERIFY(QFile::link(QV_BUILD_DIR, top.path() + "/build"));
    QString script = "set -e\n";
    for (const QString& c : commands)
      if (!c.startsWith("./run")) script += c + "\n";
    script += "echo \"background: $(jobs -p)\"\n";
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    sh.setProcessEnvironment(env);
    sh.setWorkingDirectory(top.path());
    sh.start("/bin/bash", {"-c", script});
    QVERIFY(sh.waitForFinished(60000));
    const QString out = QString::fromUtf8(sh.readAllStandardOutput());
    const QString err = QString::fromUtf8(sh.readAllStandardError());
    std::vector<pid_t> background;
    for (const QString& l : out.split('\n'))
      if (l.startsWith("background: "))
        for (const QString& p : l.mid(12).split(' ', Qt::SkipEmptyParts)) background.push_back(p.toInt());
    auto cleanUp = qScopeGuard([&] {
      for (pid_t p : background) ::kill(p, SIGTERM);
      QDir(volume).removeRecursively();
      QDir().rmdir(QFileInfo(volume).path());  // only when it is empty
    });
    QVERIFY2(sh.exitCode() == 0, qPrintable(out + err));
    QCOMPARE(background.size(), std::size_t(1));  // the X1 simulator
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.path() + "/x1-demo-port"), 10000);
    QVERIFY(QFileInfo::exists(volume + "/.system/data/flash.data"));

    // The program, as the second "./run" starts it: HOME as the commands had it.
    qputenv("HOME", home.path().toUtf8());
    ModulesInit();
    SetMessagePresenter(&presenter_);
    TFDLManager::OnMessageHandled = [this](int m) { handled_.push_back(m); };
    auto done = qScopeGuard([] {
      TFDLManager::OnMessageHandled = nullptr;
      SetMessagePresenter(nullptr);
    });
    auto w = std::make_unique<TFDLManager>();
    w->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    QVERIFY(RunTransfer(*w, 0));
    QVERIFY2(w->LastX1Serial == "00054321", w->MemoTransfer->toPlainText().toUtf8().constData());
    QCOMPARE(w->PageControl->currentWidget(), w->TabSheetView);
    QCOMPARE(w->DiveFileList.size(), 3);
    for (const QString& name : w->DiveFileList) QVERIFY(name.startsWith("00054321_"));

    // A double click on a listed dive opens it.
    emit w->StringGrid->cellClicked(0, 0);
    w->StringGrid->setCurrentCell(0, 0);
    w->ListBoxViewClick();
    w->ListBoxViewDblClick();
    const std::vector<TFDive*> open = TFDive::DiveWindows();
    QCOMPARE(open.size(), std::size_t(1));
    QVERIFY(open.front()->SWDive);
    QVERIFY(open.front()->SampleCount() > 2);
    delete open.front();

    QVERIFY(RunTransfer(*w, 1));
    QCOMPARE(w->LastDR5Serial.empty(), false);
    QCOMPARE(w->DiveFileList.size(), 5);
  }
};

QTEST_MAIN(TryItTest)
#include "tryit_test.moc"
