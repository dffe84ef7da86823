// The README's "Trying it without a dive computer" section as a new user
// follows it, from an empty HOME: its shell commands run as written (the
// "./run" lines excepted: the program itself is driven here, offscreen, as
// the section's text says), then the X1 and DR5 transfers are started from
// the "Retrieve dives" tab and a downloaded dive is opened. The one change:
// the DR5 volume's "/media/" folder lies below a folder of the run's own,
// where the program is made to look, so that runs side by side and a
// volume already on the machine are never touched.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "app/program.h"
#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "devices/dr5volume.h"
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

// The README's commands with its "/media/" volume folder moved below Root:
// each run stands in for the machine's mount folders with a folder of its
// own, so runs side by side (and a diver's own volume) never meet.
QStringList BelowRoot(const QStringList& commands, const QString& Root) {
  QStringList out;
  for (QString c : commands) out << c.replace(" /media/", " " + Root + "/media/");
  return out;
}

// The mount folders the program searches by default, below Root.
std::vector<std::string> ParentsBelow(const QString& Root) {
  std::vector<std::string> out;
  for (const std::string& p : DR5DefaultVolumeParents()) out.push_back(Root.toStdString() + p);
  return out;
}

// Every entry below a folder, hidden ones too, with the bytes of its files.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
  std::map<QString, QByteArray> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo fi(path);
    QByteArray bytes = fi.isDir() ? QByteArray("<folder>") : QByteArray("<file>");
    if (fi.isFile()) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly)) bytes += f.readAll();
      else bytes += "<unreadable>";
    }
    out[path.mid(folder.size())] = bytes;
  }
  return out;
}

// Runs the README's commands below Root through the shell, from a top
// folder whose build/ is this build and with Home as HOME; returns what
// they printed and the process ids they left running in the background.
struct TShellRun {
  int Code = -1;
  QString Out;
  std::vector<pid_t> Background;
};
TShellRun RunCommands(const QStringList& commands, const QString& top, const QString& home) {
  QString script = "set -e\n";
  for (const QString& c : commands)
    if (!c.startsWith("./run")) script += c + "\n";
  script += "echo \"background: $(jobs -p)\"\n";
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  sh.setProcessEnvironment(env);
  sh.setWorkingDirectory(top);
  sh.start("/bin/bash", {"-c", script});
  TShellRun r;
  if (!sh.waitForFinished(120000)) {
    sh.kill();
    sh.waitForFinished();
    r.Out = "the commands did not end";
    return r;
  }
  r.Code = sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
  r.Out = QString::fromUtf8(sh.readAllStandardOutput());
  for (const QString& l : r.Out.split('\n'))
    if (l.startsWith("background: "))
      for (const QString& p : l.mid(12).split(' ', Qt::SkipEmptyParts)) r.Background.push_back(p.toInt());
  r.Out += QString::fromUtf8(sh.readAllStandardError());
  return r;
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

  // The try-it section with every folder its own: HOME, the top folder and
  // the stand-in for the machine's mount folders. The program looks for
  // DR5 volumes in its default mount folders below that stand-in, then
  // below each of VisibleRoots (other machines' roots it also sees).
  void TryIt(const QStringList& VisibleRoots) {
    const QStringList commands = TryItCommands();
    QVERIFY2(commands.size() >= 4, "no command block in the README's try-it section");
    const std::string user = AccountName();
    QVERIFY(!user.empty());
    // The program takes the account from USER, the README from "id -un".
    qputenv("USER", QByteArray::fromStdString(user));

    QTemporaryDir home, top, root;
    QVERIFY(home.isValid() && top.isValid() && root.isValid());
    const QString volume = root.path() + QString::fromStdString("/media/" + user + "/DR5DEMO");
    // The commands run from the top folder of a clone: build/ is this build.
    QVERIFY(QFile::link(QV_BUILD_DIR, top.path() + "/build"));
    const QStringList own = BelowRoot(commands, root.path());
    for (const QString& c : own)
      if (c.contains("dr5vol")) QVERIFY2(c.contains(root.path()), qPrintable("not below /media/: " + c));
    const TShellRun sh = RunCommands(own, top.path(), home.path());
    auto stopSimulator = qScopeGuard([&] {
      for (pid_t p : sh.Background) ::kill(p, SIGTERM);
    });
    QVERIFY2(sh.Code == 0, qPrintable(sh.Out));
    QCOMPARE(sh.Background.size(), std::size_t(1));  // the X1 simulator
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.path() + "/x1-demo-port"), 30000);
    QVERIFY2(QFileInfo::exists(volume + "/.system/data/flash.data"), qPrintable(sh.Out));

    // The program, as the second "./run" starts it: HOME as the commands had it.
    qputenv("HOME", home.path().toUtf8());
    DR5VolumeSearchFolders = ParentsBelow(root.path());
    for (const QString& r : VisibleRoots)
      for (const std::string& p : ParentsBelow(r)) DR5VolumeSearchFolders.push_back(p);
    ModulesInit();
    SetMessagePresenter(&presenter_);
    TFDLManager::OnMessageHandled = [this](int m) { handled_.push_back(m); };
    auto done = qScopeGuard([] {
      TFDLManager::OnMessageHandled = nullptr;
      SetMessagePresenter(nullptr);
      DR5VolumeSearchFolders.clear();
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

    QVERIFY2(RunTransfer(*w, 1), w->MemoTransfer->toPlainText().toUtf8().constData());
    QCOMPARE(w->LastDR5Serial.empty(), false);
    QCOMPARE(DR5VolumePath(), volume.toStdString());
    QCOMPARE(w->DiveFileList.size(), 5);
  }

 private slots:
  void readmeTryItFromAnEmptyDataFolder() { TryIt({}); }

  // Someone else followed the README on this machine: their DR5DEMO stands
  // where the README puts it, in a machine root the program also sees. The
  // run goes ahead with its own volume and leaves that one as it was.
  void readmeTryItBesideAForeignDR5DEMO() {
    QTemporaryDir machine, home, top;
    QVERIFY(machine.isValid() && home.isValid() && top.isValid());
    QVERIFY(QFile::link(QV_BUILD_DIR, top.path() + "/build"));
    QStringList dr5vol;
    for (const QString& c : TryItCommands())
      if (c.startsWith("build/dr5vol ")) dr5vol << c;
    QCOMPARE(dr5vol.size(), 1);
    const TShellRun made = RunCommands(BelowRoot(dr5vol, machine.path()), top.path(), home.path());
    QVERIFY2(made.Code == 0, qPrintable(made.Out));
    const QString foreign = machine.path() + QString::fromStdString("/media/" + AccountName() + "/DR5DEMO");
    QVERIFY(QFileInfo::exists(foreign + "/.system/data/flash.data"));
    {
      QFile note(foreign + "/not-yours.txt");
      QVERIFY(note.open(QIODevice::WriteOnly));
      note.write("a volume of someone else's\n");
    }
    const std::map<QString, QByteArray> before = Snapshot(foreign);

    TryIt({machine.path()});
    if (QTest::currentTestFailed()) return;
    QVERIFY(QFileInfo(foreign).isDir());
    QVERIFY(Snapshot(foreign) == before);
  }
};

QTEST_MAIN(TryItTest)
#include "tryit_test.moc"
