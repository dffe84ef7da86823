// The shell's opener and the File menu's tab items, offscreen, in a fresh
// HOME: which addresses the desktop's open command is given, and the DAN
// tab's item while that tab is hidden.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/ui/shellutils.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "views/dive_window_fixture.h"
#include "support/freshhome.h"

// Each case runs in a fresh HOME, with message boxes recorded rather than shown and the desktop's
// open command replaced by a hook, so nothing is launched.
class ShellOpenerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  divewin_test::RecordingPresenter presenter_;
  // Every argument list the open-command hook received during the current case, one entry per
  // call.
  std::vector<std::vector<std::string>> opened_;

 private slots:
  void init() {
    home_ = UseFreshHome();
    presenter_ = divewin_test::RecordingPresenter();
    SetMessagePresenter(&presenter_);
    opened_.clear();
    // The hook returns true, so the opener takes the command as started; the test then checks
    // exactly what it would have run.
    SetOpenCommandHook([this](const std::vector<std::string>& args) {
      opened_.push_back(args);
      return true;
    });
  }
  // Both hooks set in init are cleared here, so code running after this case never calls into this
  // object's members.
  void cleanup() {
    SetOpenCommandHook(nullptr);
    SetMessagePresenter(nullptr);
  }

  // One argument, and only a web, mail or program-built file address.
  void opensOnlyWhatTheProgramMeans_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("opens");  // empty: refused
    // {bundle}, {data} and {export} stand for the program's folders of the
    // HOME each case gets.
    const QString bundle = "{bundle}Contents/Resources/license.txt";
    const QString data = "{data}";
    const QString exported = "{export}00012345_007.csv";
    QTest::newRow("https page") << "https://www.quorvanta.example/x1" << "https://www.quorvanta.example/x1";
    QTest::newRow("http page, upper-case scheme") << "HTTP://example.org/a?b=c" << "HTTP://example.org/a?b=c";
    QTest::newRow("mail address with subject")
        << "mailto:support@quorvanta.example?subject=Dive%20computer%20question"
        << "mailto:support@quorvanta.example?subject=Dive%20computer%20question";
    // The surrounding quotes are stripped: the command gets the bare bundle path.
    QTest::newRow("quoted bundle document") << "\"" + bundle + "\"" << bundle;
    QTest::newRow("exported file") << exported << exported;
    QTest::newRow("driver image in the temporary folder")
        << QDir::tempPath() + "/SiLabsUSBDriver_5.1.0.dmg" << QDir::tempPath() + "/SiLabsUSBDriver_5.1.0.dmg";
    // A valid address followed by a second word is refused as a whole, not trimmed to its first
    // word.
    QTest::newRow("address and a second word") << "https://a.example/page /etc/passwd" << "";
    QTest::newRow("local file address") << "file:///etc/passwd" << "";
    QTest::newRow("script address") << "javascript:alert(1)" << "";
    QTest::newRow("other scheme") << "ftp://example.org/x" << "";
    QTest::newRow("scheme without host") << "https://" << "";
    QTest::newRow("system file") << "/etc/passwd" << "";
    // A path that starts in the data folder but climbs out with ".." is refused, and so is the
    // bare data folder.
    QTest::newRow("climbing out of the data folder") << data + "../../../etc/passwd" << "";
    QTest::newRow("the data folder itself") << data << "";
    QTest::newRow("relative path") << "x1driver.dmg" << "";
    QTest::newRow("control character") << "https://a.example/\npage" << "";
    QTest::newRow("empty mail address") << "mailto:" << "";
    QTest::newRow("nothing") << "" << "";
  }
  void opensOnlyWhatTheProgramMeans() {
    QFETCH(QString, given);
    QFETCH(QString, opens);
    // The placeholders are filled in both the given and the expected text, so they name the
    // folders of this case's HOME.
    for (QString* t : {&given, &opens}) {
      t->replace("{bundle}", QString::fromStdString("/Applications/" + AppFolder + ".app/"));
      t->replace("{data}", QString::fromStdString(DiveData));
      t->replace("{export}", QString::fromStdString(DiveExport));
    }
    const bool ok = ShellExecOpen(true, "", given.toStdString(), "");
    // A refused address gives exactly one message, starting with the "Cannot open" heading, and no
    // call to the hook. An accepted one gives one call with a single argument and no message.
    if (opens.isEmpty()) {
      QVERIFY(!ok);
      QVERIFY(opened_.empty());
      QCOMPARE(presenter_.texts.size(), std::size_t(1));
      QVERIFY(presenter_.texts[0].rfind(MessageDlgText("Cannot open|"), 0) == 0);
    } else {
      QVERIFY(ok);
      QCOMPARE(opened_.size(), std::size_t(1));
      QCOMPARE(opened_[0], (std::vector<std::string>{opens.toStdString()}));
      QVERIFY(presenter_.texts.empty());
    }
  }

  // File > "DAN upload" does nothing while the DAN tab is hidden (no DAN
  // details), and works once the tab is there.
  void danItemFollowsTheDanTab() {
    for (const bool details : {false, true}) {
      if (details) {
        // The test takes an empty "PDE_data.ini" in the data folder as enough to count as DAN
        // details.
        QFile pde(QString::fromStdString(DiveData) + "PDE_data.ini");
        QVERIFY(pde.open(QIODevice::WriteOnly));
        pde.close();
      }
      auto w = std::make_unique<TFDLManager>();
      // Message events already posted to the new window are dropped, so they are not delivered
      // while this case runs.
      QCoreApplication::removePostedEvents(w.get(), TLMessageEvent::EventType());
      w->show();
      QCOMPARE(w->PageControl->isTabVisible(4), details);
      // Emitting aboutToShow runs the menu's handler that sets each item's enabled state, without
      // opening the menu.
      emit w->MenuFile->aboutToShow();
      QCOMPARE(w->MenuItemTabs[4]->isEnabled(), details);
      // Only item 4 follows the DAN tab; the other tab items stay enabled whether or not the tab
      // is shown.
      for (int tag : {0, 1, 2, 3, 5, 6}) QVERIFY(w->MenuItemTabs[static_cast<std::size_t>(tag)]->isEnabled());
      w->PageControl->setCurrentIndex(0);
      // Without details, the click on item 4 leaves tab 0 current.
      w->MenuItemTabsClick(4);
      QCOMPARE(w->PageControl->currentIndex(), details ? 4 : 0);
      QCOMPARE(w->PageControl->currentWidget() == w->TabSheetDAN, details);
    }
  }
};

// Creates the application and runs every private slot in turn.
QTEST_MAIN(ShellOpenerTest)
#include "shell_opener_test.moc"
