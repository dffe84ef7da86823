// A file named on the command line that opens nothing says why: the
// main window, offscreen, in a HOME of its own, started with each kind of
// first argument; the message boxes are recorded.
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
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

class DiveArgumentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;

  QString Home(const QString& rel) const { return home_->path() + "/" + rel; }

  static bool Write(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("x");
    return true;
  }

 private slots:
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
  }
  void cleanup() {
    ProgramArguments.clear();
    SetMessagePresenter(nullptr);
    home_.reset();
  }

  // {home} stands for the case's HOME, {data} for its data folder.
  void firstArgumentThatOpensNothingIsNamed_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");  // empty: no message
    // The message comes from the dive list, which does not hold the name:
    // the argument alone is a dive file's.
    QTest::addColumn<bool>("unlisted");
    const QString cannot = "Cannot open the dive file|";
    QTest::newRow("missing dive file") << "{home}/gone.qxdive"
                                       << cannot + "The file \"{home}/gone.qxdive\" does not exist." << false;
    QTest::newRow("missing, relative name")
        << "no_such_dive.qxdive" << cannot + "The file \"no_such_dive.qxdive\" does not exist." << false;
    QTest::newRow("missing file of another kind")
        << "{home}/notes.txt" << cannot + "The file \"{home}/notes.txt\" does not exist." << false;
    QTest::newRow("existing file of another kind")
        << "{home}/present.txt" << cannot + "\"{home}/present.txt\" is not a dive file (a file named *.qxdive)."
        << false;
    QTest::newRow("folder named like a dive file")
        << "{home}/folder.qxdive"
        << cannot + "\"{home}/folder.qxdive\" is not a dive file (a file named *.qxdive)." << false;
    QTest::newRow("dive file of the data folder") << "{data}00001234_001_01-Jan-2020.qxdive" << "" << false;
    QTest::newRow("file named like a dive elsewhere")
        << "{home}/present.qxdive" << cannot + "\"{home}/present.qxdive\" is not a dive: it holds no dive log."
        << true;
    QTest::newRow("the switch trace") << "trace" << "" << false;
    QTest::newRow("an option") << "-reverse" << "" << false;
  }
  void firstArgumentThatOpensNothingIsNamed() {
    QFETCH(QString, argument);
    QFETCH(QString, message);
    QFETCH(bool, unlisted);
    QVERIFY(Write(Home("present.txt")));
    QVERIFY(Write(Home("present.qxdive")));
    QVERIFY(QDir().mkpath(Home("folder.qxdive")));
    QVERIFY(Write(QString::fromStdString(DiveData) + "00001234_001_01-Jan-2020.qxdive"));
    for (QString* s : {&argument, &message}) {
      s->replace("{home}", home_->path());
      s->replace("{data}", QString::fromStdString(DiveData));
    }
    QCOMPARE(QString::fromStdString(DiveFileArgumentProblem({argument})), unlisted ? QString() : message);

    ProgramArguments = {argument};
    auto w = std::make_unique<TFDLManager>();
    w->show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    std::vector<std::string> about;  // the boxes about the argument
    const std::string caption = MessageDlgText("Cannot open the dive file|");
    for (const std::string& t : presenter_.texts)
      if (t.rfind(caption, 0) == 0) about.push_back(t);
    if (message.isEmpty()) {
      QVERIFY(about.empty());
    } else {
      QCOMPARE(about.size(), std::size_t(1));
      QCOMPARE(QString::fromStdString(about[0]), QString::fromStdString(MessageDlgText(message.toStdString())));
    }
  }

  void noArgumentNoMessage() {
    QCOMPARE(DiveFileArgumentProblem({}), std::string());
    ProgramArguments.clear();
    auto w = std::make_unique<TFDLManager>();
    w->show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QCOMPARE(presenter_.texts.size(), std::size_t(0));
  }
};

QTEST_MAIN(DiveArgumentTest)
#include "dive_argument_test.moc"
