// A file named on the command line that opens nothing says why, and a dive
// from elsewhere under a listed dive's name opens the data folder's dive
// and says so: the main window, offscreen, in a HOME of its own, started
// with each kind of first argument; the message boxes are recorded.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/fixture_builder.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"

// Each test starts the main window with one chosen first argument, then checks two things: the
// message boxes the presenter recorded and which dive windows opened. init and cleanup surround
// every data row, so each row gets a fresh HOME.
class DiveArgumentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  // Collects the text of each message box the window would show, so a row can compare it; init
  // installs it through UsePresenter and cleanup detaches it.
  TRecordingPresenter presenter_;

  // Paths inside the current row's HOME; only usable between init and cleanup, because cleanup
  // resets home_.
  QString Home(const QString& rel) const { return home_->path() + "/" + rel; }

  // Writes a one-byte file: enough to exist but holding no dive log; returns false when the file
  // cannot be opened so the caller's QVERIFY stops the row.
  static bool Write(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("x");
    return true;
  }
  // Writes a loadable small-form dive built from a three-sample profile, so the data folder lists
  // a real dive.
  static void WriteDive(const QString& path) {
    fixtures::WriteFile(path.toStdString(), fixtures::PackSmall(fixtures::X1LargeForm(
                                                divewin_test::SimpleDive({500, 1000, 500}))));
  }

 private slots:
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
  }
  void cleanup() {
    // Deletes dive windows a row left open, so the next row's count of DiveWindows starts at zero;
    // arguments and presenter are cleared for the same reason.
    for (QWidget* w : TFDLManager::DiveWindowsInZOrder()) delete w;
    ProgramArguments.clear();
    SetMessagePresenter(nullptr);
    // Resetting the QTemporaryDir removes the row's HOME and every file written into it.
    home_.reset();
  }

  // {home} stands for the case's HOME, {data} for its data folder.
  void firstArgumentThatOpensNothingIsNamed_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");  // empty: no message
    // The message comes from the dive list or the dive's load, not from
    // the argument alone.
    QTest::addColumn<bool>("afterList");
    QTest::addColumn<bool>("opens");  // the data folder's dive 001 opens
    // Expected messages join a heading and a body with '|'; the test hands the whole string to
    // MessageDlgText to get the text the presenter records.
    const QString cannot = "Cannot open the dive file|";
    QTest::newRow("missing dive file") << "{home}/gone.qxdive"
                                       << cannot + "The file \"{home}/gone.qxdive\" does not exist." << false
                                       << false;
    QTest::newRow("missing, relative name")
        << "no_such_dive.qxdive" << cannot + "The file \"no_such_dive.qxdive\" does not exist." << false << false;
    QTest::newRow("missing file of another kind")
        << "{home}/notes.txt" << cannot + "The file \"{home}/notes.txt\" does not exist." << false << false;
    // A wrong extension is refused from the name alone, before the dive list is read, so afterList
    // is false.
    QTest::newRow("existing file of another kind")
        << "{home}/present.txt" << cannot + "\"{home}/present.txt\" is not a dive file (a file named *.qxdive)."
        << false << false;
    QTest::newRow("folder named like a dive file")
        << "{home}/folder.qxdive"
        << cannot + "\"{home}/folder.qxdive\" is not a dive file (a file named *.qxdive)." << false << false;
    QTest::newRow("dive file of the data folder") << "{data}00001234_001_01-Jan-2020.qxdive" << "" << false << true;
    QTest::newRow("dive file of the data folder, spelt another way")
        << "{data}../divedata/./00001234_001_01-Jan-2020.qxdive" << "" << false << true;
    // The name passes the argument check, so the message only comes when the load finds no dive
    // log.
    QTest::newRow("file named like a dive elsewhere")
        << "{home}/present.qxdive" << cannot + "\"{home}/present.qxdive\" is not a dive: it holds no dive log."
        << true << false;
    // A real dive outside the data folder under a listed name: the data folder's dive opens and
    // one message explains the swap.
    QTest::newRow("dive elsewhere under a listed dive's name")
        << "{home}/00001234_001_01-Jan-2020.qxdive"
        << "Showing the data folder's dive|\"{home}/00001234_001_01-Jan-2020.qxdive\" is not in the data folder, "
           "so the dive of the same name in the data folder, \"{data}00001234_001_01-Jan-2020.qxdive\", is shown "
           "in its place. "
           "Only the dives in the data folder open. To keep the dive of the file given, copy it into that folder "
           "in place of the one shown; dives sent as a backup archive come in with \"Import\" on the Settings "
           "tab."
        << true << true;
    QTest::newRow("file elsewhere under a listed dive's name that holds no dive")
        << "{home}/empty/00001234_001_01-Jan-2020.qxdive"
        << "Showing the data folder's dive|\"{home}/empty/00001234_001_01-Jan-2020.qxdive\" is not a dive: it "
           "holds no dive log. In its place, the dive of the same name in the data folder, "
           "\"{data}00001234_001_01-Jan-2020.qxdive\", is shown."
        << true << true;
    // Inside the data folder but not a dive: the load fails and nothing opens.
    QTest::newRow("file of the data folder that holds no dive")
        << "{data}00001234_002_02-Jan-2020.qxdive"
        << "Cannot access a dive data file from the drive.|Unable to load dive file "
           "\"{data}00001234_002_02-Jan-2020.qxdive\": it holds no dive."
        << true << false;
    // A switch and an option are not taken as file names: no message, no window.
    QTest::newRow("the switch trace") << "trace" << "" << false << false;
    QTest::newRow("an option") << "-reverse" << "" << false << false;
  }
  void firstArgumentThatOpensNothingIsNamed() {
    QFETCH(QString, argument);
    QFETCH(QString, message);
    QFETCH(bool, afterList);
    QFETCH(bool, opens);
    // Every row builds the same files before placeholders are replaced, so each argument finds
    // what its case needs.
    QVERIFY(Write(Home("present.txt")));
    QVERIFY(Write(Home("present.qxdive")));
    QVERIFY(QDir().mkpath(Home("folder.qxdive")));
    const QString data = QString::fromStdString(DiveData);
    WriteDive(data + "00001234_001_01-Jan-2020.qxdive");
    WriteDive(Home("00001234_001_01-Jan-2020.qxdive"));
    QVERIFY(QDir().mkpath(Home("empty")));
    QVERIFY(Write(Home("empty/00001234_001_01-Jan-2020.qxdive")));
    QVERIFY(Write(data + "00001234_002_02-Jan-2020.qxdive"));
    // Both argument and message are substituted, so "{data}../divedata/./…" becomes another
    // spelling of the data folder's dive.
    for (QString* s : {&argument, &message}) {
      s->replace("{home}", home_->path());
      s->replace("{data}", data);
    }
    // Checks the argument alone: rows whose message comes from the list or the load expect an
    // empty result here.
    QCOMPARE(QString::fromStdString(DiveFileArgumentProblem({argument})), afterList ? QString() : message);

    ProgramArguments = {argument};
    auto w = std::make_unique<TFDLManager>();
    w->show();
    // Runs pending events so startup work queued after show takes place before the checks; ten
    // rounds is a fixed budget.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    if (message.isEmpty()) {
      QCOMPARE(presenter_.texts.size(), std::size_t(0));
    } else {
      QCOMPARE(presenter_.texts.size(), std::size_t(1));
      QCOMPARE(QString::fromStdString(presenter_.texts[0]),
               QString::fromStdString(MessageDlgText(message.toStdString())));
    }
    const std::vector<TFDive*> dives = TFDive::DiveWindows();
    QCOMPARE(dives.size(), std::size_t(opens ? 1 : 0));
    // Even for the other spelling, the window holds the data folder's own path.
    if (opens) QCOMPARE(dives[0]->DiveFileName, DiveData + "00001234_001_01-Jan-2020.qxdive");
  }

  // With no argument the check returns empty and startup shows no message.
  void noArgumentNoMessage() {
    QCOMPARE(DiveFileArgumentProblem({}), std::string());
    ProgramArguments.clear();
    auto w = std::make_unique<TFDLManager>();
    w->show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QCOMPARE(presenter_.texts.size(), std::size_t(0));
  }
};

// Creates the QApplication the widgets need and runs each private slot, with init and cleanup
// around every row.
QTEST_MAIN(DiveArgumentTest)
#include "dive_argument_test.moc"
