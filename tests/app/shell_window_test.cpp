// The program start and main window, offscreen, each case in its own HOME.
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/qt/messages.h"
#include "app/program.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "app/ui/inputquery.h"
#include "app/ui/mainwindow.h"
#include "core/ui/shellutils.h"
#include "core/qt/workers.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "support/freshhome.h"

namespace {

// Answers every box without a person and remembers what was asked.
class RecordingPresenter : public TMessagePresenter {
 public:
  // Records the text and the requested position, then returns answer (mrOk unless a case changes
  // it), so every message box completes at once. lastX and lastY let a case check that the
  // position given to MessageDlgPosEx arrives here unchanged.
  int ShowMessage(const std::string& text, TMsgDlgType, TMsgDlgButtons, int, int x, int y) override {
    texts.push_back(text);
    lastX = x;
    lastY = y;
    return answer;
  }
  // Records each prompt. When accept is false it still overwrites value before returning false, so
  // inputQueryCancelKeepsValue can show that InputQueryPos keeps the caller's old value on cancel
  // rather than passing through whatever the presenter wrote.
  bool InputQuery(const std::string&, const std::string& prompt, std::string& value, int, int) override {
    prompts.push_back(prompt);
    if (!accept) {
      value = "edited but cancelled";
      return false;
    }
    value = typed;
    return true;
  }
  // Nothing in this class clears these lists. Each case that compares their whole contents or size
  // relies on how they stand when that case begins.
  std::vector<std::string> texts, prompts;
  // The defaults are answer mrOk and accept true. inputQueryCancelKeepsValue sets accept to false
  // and restores it to true within the same case.
  int answer = mrOk, lastX = 0, lastY = 0;
  // When false, InputQuery reports a cancel; when true, it hands back typed as the entered value.
  bool accept = true;
  std::string typed;
};

// While it lives, takes what the desktop's open command would be given.
class OpenCapture {
 public:
  // Installs a hook that copies the argument list the open command would receive and reports
  // success. While the hook is set, no desktop program is started.
  OpenCapture() {
    SetOpenCommandHook([this](const std::vector<std::string>& a) {
      opened = a;
      return true;
    });
  }
  // Clears the hook when the capture ends. A capture must therefore go out of scope before a later
  // one is made, or the later one would be unhooked early.
  ~OpenCapture() { SetOpenCommandHook(nullptr); }
  // Copying is deleted because the hook captures this; a copy would leave the hook writing into
  // the original object.
  OpenCapture(const OpenCapture&) = delete;
  OpenCapture& operator=(const OpenCapture&) = delete;
  std::vector<std::string> opened;
};

// Counts whole days from the fixed epoch date on this line to the current date. For example, the
// day after the epoch gives 1. Cases compare the NewVersionCheck setting against this number plus
// an offset.
int Today() {
  return static_cast<int>(QDate::currentDate().toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

}  // namespace

class ShellWindowTest : public QObject {
  Q_OBJECT

 private:
  // Holds each case's home directory. Assigning a new pointer in NewHome destroys the previous
  // QTemporaryDir object.
  std::unique_ptr<QTemporaryDir> home_;
  // A single presenter lives as long as the test object, so it persists from one case to the next;
  // init installs it again before each case.
  RecordingPresenter presenter_;
  // Receives the message ids that the window reports as handled, in order. StartWindow empties it
  // before each start.
  std::vector<int> handled_;

  void NewHome() {
    home_ = UseFreshHome();
  }
  QString HomePath(const QString& rel) const { return home_->path() + "/" + rel; }

  // Opens the settings key with create set to true, lets f write values, then closes the key so a
  // window started afterwards reads them. A failed QVERIFY here leaves only this helper; the
  // calling case still goes on to start the window.
  void WriteSetting(const std::function<void(TRegistry&)>& f) {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    QVERIFY(reg.OpenKey(QVRegistryKey, true));
    f(reg);
    reg.CloseKey();
  }

  // Creates the main window, lets the posted start-up messages run and
  // returns the window (owned by the caller).
  std::unique_ptr<TFDLManager> StartWindow(const QStringList& args = {}) {
    // Set before the window is constructed, because the window reads the arguments during
    // start-up; for example, a dive path given here leads to LM_SHOWDIVEFILE.
    ProgramArguments = args;
    handled_.clear();
    // The hook is installed before construction, so messages the constructor posts are recorded as
    // well.
    TFDLManager::OnMessageHandled = [this](int msg) { handled_.push_back(msg); };
    auto w = std::make_unique<TFDLManager>();
    w->show();
    // A fixed five passes of the event loop. A message that is posted while another is being
    // handled needs a further pass, so a chain of messages longer than five passes would not be
    // seen.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return w;
  }

 private slots:
  // Each case begins with the recording presenter installed and a new, empty home directory.
  void init() {
    UsePresenter(presenter_);
    NewHome();
  }
  // Clears the static hook, which captures this test object, and the program arguments, so neither
  // carries into the next case.
  void cleanup() {
    TFDLManager::OnMessageHandled = nullptr;
    ProgramArguments.clear();
  }

  void foldersAreCreatedInHome() {
    QVERIFY(QDir(HomePath(".quorvanta/divedata")).exists());
    QVERIFY(QDir(HomePath("Library/Quorvanta")).exists());
    QVERIFY(QDir(HomePath("Documents/Quorvanta Dives")).exists());
    // The backup folder is made only when a backup is made.
    QVERIFY(!QDir(HomePath("Library/Quorvanta/Viruvodo")).exists());
    // DiveData ends with a slash, which is why other cases append file names to it directly, as
    // with PDE_data.ini.
    QCOMPARE(QString::fromStdString(DiveData), HomePath(".quorvanta/divedata/"));
  }

  void residentWindowsCreatedInOrder() {
    ProgramArguments.clear();
    CreateResidentWindows();
    QVERIFY(FDLManager);
    QStringList order;
    // Only QDialog children whose class name begins with TF are collected, so Qt's own child
    // objects of the window do not disturb the order being compared.
    for (QObject* o : FDLManager->children())
      if (qobject_cast<QDialog*>(o) && QString(o->metaObject()->className()).startsWith("TF"))
        order << o->metaObject()->className();
    QCOMPARE(order, (QStringList{"TFBookmark", "TFCheckList", "TFDetails", "TFHistory", "TFPO2CalView",
                                 "TFRename", "TFSetSAC", "TFTDCLogs", "TFUploadProgress",
                                 "TFInputQuery"}));
    // The input query dialog must be the last child created.
    QCOMPARE(static_cast<QObject*>(FInputQuery), FDLManager->children().last());
    // After the delete, the global pointer itself must read as null.
    delete FDLManager;
    QVERIFY(!FDLManager);
    // FInputQuery was a child of the deleted window, so it is cleared by hand.
    FInputQuery = nullptr;
    // Drops any start-up messages still queued, so they are not delivered while the next case
    // runs.
    QCoreApplication::removePostedEvents(nullptr, TLMessageEvent::EventType());
  }

  void firstStartPostsInOrderAndWritesReminder() {
    // A new home has no settings key, so only the upload and packing messages are expected.
    auto w = StartWindow();
    // No settings key yet: no rebuild, no reminder; automatic upload and packing.
    QCOMPARE(handled_, (std::vector<int>{LM_SENDWDBDATA, LM_CONVERTLARGETOSMALL}));
    QFile f(HomePath("Library/Quorvanta/quorvanta_rodiriv.conf"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    QVERIFY(xml.contains("NewVersionCheck"));
    // On a first start the reminder is stored as Today() + 61. When a check date already exists,
    // the next case expects Today() + 60.
    QVERIFY(xml.contains(QByteArray::number(Today() + 61)));
    // Tab 4 is hidden because PDE_data.ini does not exist in the new home.
    QVERIFY(!w->PageControl->isTabVisible(4));  // no PDE_data.ini
  }

  void danTabShownWhenItsDataFileExists() {
    // An empty file is enough to make tab 4 visible: only the file's presence is needed here.
    QFile pde(QString::fromStdString(DiveData) + "PDE_data.ini");
    QVERIFY(pde.open(QIODevice::WriteOnly));
    pde.close();
    auto w = StartWindow();
    QVERIFY(w->PageControl->isTabVisible(4));
  }

  void startUpMessagesHandledInSpecifiedOrder() {
    // RebuildDetailsReqd set to true yields LM_SETREBUILDREQD first. NewVersionCheck equal to
    // Today() makes the version check due, which yields LM_VERSIONCHECK.
    WriteSetting([](TRegistry& r) {
      r.WriteBool("RebuildDetailsReqd", true);
      r.WriteInteger("NewVersionCheck", Today());
    });
    // A dive file named on the command line comes last, after the window shows.
    const QString dive = QString::fromStdString(DiveData) + "00001234_001_01-Jan-2020.qxdive";
    QFile df(dive);
    QVERIFY(df.open(QIODevice::WriteOnly));
    df.write("x");
    df.close();
    auto w = StartWindow({dive});
    QCOMPARE(handled_, (std::vector<int>{LM_SETREBUILDREQD, LM_VERSIONCHECK, LM_SENDWDBDATA,
                                         LM_CONVERTLARGETOSMALL, LM_SHOWDIVEFILE}));
    // The reminder moves 60 days on.
    TRegistry reg;
    QVERIFY(reg.OpenKey(QVRegistryKey, false));
    // After the check the stored date becomes Today() + 60; for example, a Today() value of 40000
    // is stored as 40060.
    QCOMPARE(reg.ReadInteger("NewVersionCheck"), Today() + 60);
  }

  // A dive file named on the command line: the Dive logs tab opens; a
  // listed dive gets its cell selected and the list buttons follow it.
  void commandLineDiveFileSelectsItsCell_data() {
    QTest::addColumn<bool>("inDataFolder");
    QTest::newRow("dive of the data folder") << true;
    QTest::newRow("file outside the data folder") << false;
  }
  void commandLineDiveFileSelectsItsCell() {
    QFETCH(bool, inDataFolder);
    // The outside folder lies under the case's home and is created on the next line. The file name
    // follows the same pattern as a dive in the data folder.
    const QString folder = inDataFolder ? QString::fromStdString(DiveData) : HomePath("elsewhere/");
    QVERIFY(QDir().mkpath(folder));
    const QString dive = folder + "00001234_002_02-Jan-2020.qxdive";
    QFile df(dive);
    QVERIFY(df.open(QIODevice::WriteOnly));
    df.write("x");  // not loadable: the open fails with a message, the selection stays
    df.close();
    auto w = StartWindow({dive});
    // The Dive logs tab (index 2) is opened in both rows, even though the file's content cannot be
    // loaded.
    QCOMPARE(w->PageControl->currentIndex(), 2);
    // Only a file inside the data folder matches a listed dive, so a cell is selected, and View
    // and Rename are enabled, only in that row.
    QCOMPARE(w->StringGridSelCount() > 0, inDataFolder);
    QCOMPARE(w->ButtonView->isEnabled(), inDataFolder);
    QCOMPARE(w->ButtonRename->isEnabled(), inDataFolder);
  }

  // A settings file that cannot be read is set aside; the window says so
  // once and starts on the defaults.
  void unreadableSettingsReportedOnce() {
    const QString conf = HomePath("Library/Quorvanta/quorvanta_rodiriv.conf");
    QFile f(conf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The XML is cut off partway through, so the file cannot be parsed.
    f.write("<?xml version=\"1.0\"?><XMLReg><Key Name=\"HKEY_CURR");
    f.close();
    auto w = StartWindow();
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(presenter_.texts[0]).startsWith("Settings reset\n\n"));
    // The message names the set-aside file, whose name contains ".bad".
    QVERIFY(QString::fromStdString(presenter_.texts[0]).contains(".bad"));
    // Index 2 is the default dive computer selection that the window falls back to.
    QCOMPARE(w->RadioGroupDiveComp->ItemIndex(), 2);
    // The first window is destroyed before the second start, so only the second start's effects
    // are counted.
    w.reset();
    auto again = StartWindow();
    // Still one message: once the bad file has been set aside, the second start has nothing to
    // report.
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
  }

  void webLinkTurnsVisitedAndOpensItsAddress() {
    auto w = StartWindow();
    OpenCapture capture;
    TLinkLabel* l = w->WebLinkLabels.front();
    QTest::mouseClick(l, Qt::LeftButton);
    // The captured argument list must be exactly the label's text, passed as one element.
    QCOMPARE(capture.opened, (std::vector<std::string>{l->text().toStdString()}));
    QVERIFY(l->styleSheet().contains("#800080"));
    // Pressed on the link but released off it: no click, nothing opens.
    capture.opened.clear();
    TLinkLabel* other = w->WebLinkLabels.back();
    // The press lands inside the label at (2, 2); the release is 20 pixels past its right edge, so
    // it does not count as a click.
    QTest::mousePress(other, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(other, Qt::LeftButton, {}, QPoint(other->width() + 20, 2));
    QVERIFY(capture.opened.empty());
  }

  void storedChoicesAreApplied_data() {
    QTest::addColumn<int>("wdb");
    QTest::addColumn<int>("diveComp");
    QTest::addColumn<int>("expectWdb");
    QTest::addColumn<int>("expectDiveComp");
    QTest::addColumn<bool>("expectSend");
    QTest::newRow("manual uploads honoured") << 1 << 0 << 1 << 0 << false;
    QTest::newRow("automatic") << 0 << 1 << 0 << 1 << true;
    // A stored DiveCompSelect of 3 is out of range and is shown as index 2. WDBOnlineSubmit keeps
    // its stored value.
    QTest::newRow("dive computer index out of range") << 1 << 3 << 1 << 2 << false;
  }
  void storedChoicesAreApplied() {
    QFETCH(int, wdb);
    QFETCH(int, diveComp);
    WriteSetting([&](TRegistry& r) {
      r.WriteInteger("WDBOnlineSubmit", wdb);
      r.WriteInteger("DiveCompSelect", diveComp);
      // NewDivesFirst set to true is expected to check the grid's reverse-order item in every row.
      r.WriteBool("NewDivesFirst", true);
    });
    auto w = StartWindow();
    QTEST(w->RadioGroupWDB->ItemIndex(), "expectWdb");
    QTEST(w->RadioGroupDiveComp->ItemIndex(), "expectDiveComp");
    QFETCH(bool, expectSend);
    // The upload message is expected exactly once when WDBOnlineSubmit is 0, and not at all when
    // it is 1.
    QCOMPARE(std::count(handled_.begin(), handled_.end(), int(LM_SENDWDBDATA)) == 1, expectSend);
    QVERIFY(w->MenuPopRevOrder->isChecked());
  }

  void exitWritesSettings() {
    {
      auto w = StartWindow();
      w->RadioGroupDiveComp->SetItemIndex(1);
      w->ConvertAttachState = -2;
      w->close();
    }
    TRegistry reg;
    QVERIFY(reg.OpenKey(QVRegistryKey, false));
    QCOMPARE(reg.ReadInteger("DiveCompSelect"), 1);
    QVERIFY(reg.ValueExists("ConvertAttach"));
    // The fresh home never wrote RebuildDetailsReqd, and closing the window must not add it.
    QVERIFY(!reg.ValueExists("RebuildDetailsReqd"));
  }

  // Closing the main window asks running workers to stop and waits for
  // them: one held only in a thread field, one registered with its own
  // event loop.
  void closingStopsAndWaitsForRunningWorkers() {
    auto w = StartWindow();
    std::unique_ptr<QThread> polling(QThread::create([] {
      while (!QThread::currentThread()->isInterruptionRequested()) QThread::msleep(5);
      QThread::msleep(50);  // finishing its file takes a moment
    }));
    // A default QThread runs an event loop in run() and ends only when that loop is told to quit.
    auto looping = std::make_unique<QThread>();  // runs an event loop until quit
    polling->start();
    looping->start();
    w->WDBThread = polling.get();
    RegisterWorkerThread(looping.get());
    w->close();
    // Both threads are checked right after close() returns, with no wait, which shows that close
    // itself waited for them to finish.
    QVERIFY(polling->isFinished());
    QVERIFY(looping->isFinished());
    // Unregistered before looping is destroyed at the end of the case, so the registry does not
    // keep a pointer to a deleted thread.
    UnregisterWorkerThread(looping.get());
  }

  void tabsAndMenusHaveTheirCaptions() {
    auto w = StartWindow();
    QCOMPARE(w->windowTitle(), QString("Quorvanta Rodiriv manager"));
    const QStringList tabs = {"About",      "Retrieve dives", "Dive logs", "Dive database",
                              "DAN upload", "Settings",       "Config"};
    QCOMPARE(w->PageControl->count(), 7);
    for (int i = 0; i < 7; ++i) QCOMPARE(w->PageControl->tabText(i), tabs[i]);
    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"File", "Edit", "Logs", "Dive", "Window", "Help"}));
    QStringList fileItems;
    // Separators have no text, so they are skipped before the comparison.
    for (QAction* a : w->MenuFile->actions())
      if (!a->isSeparator()) fileItems << a->text();
    QCOMPARE(fileItems, (QStringList{"About", "Retrieve dives", "Dive logs", "Dive database",
                                     "DAN upload", "Settings", "X1 config", "Find", "Find next"}));
    QVERIFY(!w->MenuItemFind->isEnabled());
    QCOMPARE(w->LabelTitle->text(), QString("Quorvanta Rodiriv manager v3.13.0"));
    // File menu items switch pages by their tag.
    w->MenuItemTabs[6]->trigger();
    QCOMPARE(w->PageControl->currentIndex(), 6);
    // The Window menu with no dive window open: only Minimize and Zoom.
    w->MenuMainWindowClick();
    // MenuMainWindowClick rebuilds the Window menu; with no dive window open it must hold exactly
    // two actions.
    QCOMPARE(w->MenuMainWindow->actions().size(), 2);
  }

  // The Logs menu's items follow the Dive logs tab and its buttons.
  void logsMenuEnabling_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("buttonsOn");
    QTest::addColumn<bool>("itemsOn");
    QTest::addColumn<bool>("orderOn");
    QTest::newRow("About tab, buttons on") << 0 << true << false << false;
    QTest::newRow("Dive logs, nothing selected") << 2 << false << false << true;
    // The Logs items are enabled only on the Dive logs tab with its buttons enabled. The two order
    // items follow the tab alone, whatever the buttons' state.
    QTest::newRow("Dive logs, buttons on") << 2 << true << true << true;
  }
  void logsMenuEnabling() {
    QFETCH(int, page);
    QFETCH(bool, buttonsOn);
    auto w = StartWindow();
    w->activateWindow();
    // The window is made active before the menu handler runs, because the handler may depend on
    // the active window.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->PageControl->setCurrentIndex(page);
    for (QPushButton* b : {w->ButtonView, w->ButtonExport, w->ButtonPrint, w->ButtonRename})
      b->setEnabled(buttonsOn);
    // Calling the menu's opening handler recomputes the enabled state from the current tab and
    // buttons.
    w->MenuMainLogsClick();
    QFETCH(bool, itemsOn);
    QFETCH(bool, orderOn);
    for (QAction* a : {w->MenuLogsView, w->MenuLogsExport, w->MenuLogsPrint, w->MenuLogsRename,
                       w->MenuLogsDelete})
      QCOMPARE(a->isEnabled(), itemsOn);
    QCOMPARE(w->MenuLogsRevOrder->isEnabled(), orderOn);
    QCOMPARE(w->MenuLogsDateOrder->isEnabled(), orderOn);
  }

  void orderItemsInvertOncePerClick() {
    auto w = StartWindow();
    w->PageControl->setCurrentIndex(2);
    QVERIFY(!w->MenuPopRevOrder->isChecked());
    // Each trigger must invert the mark once. The popup item and the Logs item share a single
    // ordering, so each one's change must show in the other.
    w->MenuPopRevOrder->trigger();  // the grid's popup item
    QVERIFY(w->MenuPopRevOrder->isChecked());
    // The Logs menu takes its checkmark from the popup item only when it opens, which is why this
    // call comes before the Logs item is checked.
    w->MenuMainLogsClick();  // the Logs menu opening copies the mark
    QVERIFY(w->MenuLogsRevOrder->isChecked());
    w->MenuLogsRevOrder->trigger();  // the Logs menu item
    QVERIFY(!w->MenuPopRevOrder->isChecked());
    w->MenuLogsDateOrder->trigger();
    QVERIFY(w->MenuPopDateOrder->isChecked());
    TRegistry reg;
    QVERIFY(reg.OpenKey(QVRegistryKey, false));
    // The choices are already written to settings without the window being closed: NewDivesFirst
    // is set back to false and SortByDate to true.
    QVERIFY(reg.ValueExists("NewDivesFirst"));
    QVERIFY(!reg.ReadBool("NewDivesFirst"));
    QVERIFY(reg.ReadBool("SortByDate"));
  }

  void tabChangeRefusedDuringTransfer() {
    auto w = StartWindow();
    // While TransferBusy is set, a request to change tabs is undone and the window stays on tab 0.
    w->TransferBusy = true;
    w->PageControl->setCurrentIndex(2);
    QCOMPARE(w->PageControl->currentIndex(), 0);
    w->TransferBusy = false;
    w->PageControl->setCurrentIndex(2);
    QCOMPARE(w->PageControl->currentIndex(), 2);
  }

  // The hidden key chords reach the window whichever of its controls has
  // the focus, and each release is seen once.
  void hiddenKeysReachTheWindowFromAnyControl_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("transfer log") << "MemoTransfer";
    QTest::newRow("dive grid") << "StringGrid";
    QTest::newRow("start button") << "ButtonBegin";
    // An empty name leaves the window itself as the target of the key release.
    QTest::newRow("no control") << "";
  }
  void hiddenKeysReachTheWindowFromAnyControl() {
    QFETCH(QString, focus);
    auto w = StartWindow();
    QWidget* target = w.get();
    if (focus == "MemoTransfer") target = w->MemoTransfer;
    if (focus == "StringGrid") {
      w->PageControl->setCurrentIndex(2);
      target = w->StringGrid;
    }
    if (focus == "ButtonBegin") {
      w->PageControl->setCurrentIndex(1);
      target = w->ButtonBegin;
    }
    // The transfer log sits on tab 1, so that tab is shown before the log can take focus.
    if (focus == "MemoTransfer") w->PageControl->setCurrentIndex(1);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    if (target != w.get()) {
      target->setFocus();
      // The case confirms that focus really moved, so that the key event starts at that control
      // and not at the window.
      QCOMPARE(QApplication::focusWidget(), target);
    }
    presenter_.typed = "4321";
    // Only a key release is sent. A single prompt then shows that the release was handled once,
    // even though it began at a child control.
    QTest::keyRelease(target, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(presenter_.prompts, (std::vector<std::string>{"Enter PIN number"}));
    // The typed text "4321" is stored as the number 4321.
    QCOMPARE(int(w->SpecialUsePin), 4321);
  }

  // Help documents: one quoted path each, given to the open command as one
  // argument (the folder name holds a blank).
  void helpDocumentsOpenAsOneArgument_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("path");
    // The documents' folder as the bundle names it, below each case's HOME.
    const QString res = "{home}/Applications/Quorvanta Rodiriv.app/Contents/Resources/";
    QTest::newRow("User manual") << "manual" << res + "Quorvanta Rodiriv.pdf";
    QTest::newRow("Help button") << "help" << res + "Quorvanta Rodiriv.pdf";
    QTest::newRow("Acknowledgments") << "acknow" << res + "acknowledgments.txt";
    QTest::newRow("License") << "license" << res + "license.txt";
  }
  void helpDocumentsOpenAsOneArgument() {
    QFETCH(QString, item);
    QFETCH(QString, path);
    path.replace("{home}", home_->path());
    const QString folder = QFileInfo(path).path() + "/";
    QVERIFY(QDir().mkpath(folder));
    QFile doc(path);
    QVERIFY(doc.open(QIODevice::WriteOnly));
    doc.close();
    // The documents folder is reset before the comparison, so a failed comparison cannot leave it
    // set for later cases.
    SetBundleDocumentsFolder(folder.toStdString());
    auto w = StartWindow();
    OpenCapture capture;
    if (item == "manual") w->MenuItemManual->trigger();
    if (item == "help") w->ButtonHelp->click();
    if (item == "acknow") w->MenuItemAcknow->trigger();
    if (item == "license") w->MenuItemLicense->trigger();
    SetBundleDocumentsFolder("");
    // The open command receives the whole path as a single element, even though it contains a
    // space.
    QCOMPARE(capture.opened, (std::vector<std::string>{path.toStdString()}));
  }

  // A stored window position: Left and Top apply only when above 0 and the
  // window still fits on the screen; otherwise the design place stays.
  void storedFormPos_data() {
    QTest::addColumn<QString>("formPos");
    QTest::addColumn<bool>("leftApplied");
    QTest::addColumn<bool>("topApplied");
    QTest::newRow("fits") << "0,40,30,637,511" << true << true;
    QTest::newRow("Left 0") << "0,0,30,597,511" << false << true;
    QTest::newRow("Left and Top below 0") << "0,-5,-7,592,474" << false << false;
    QTest::newRow("beyond the right edge") << "0,100000,30,0,0" << false << true;
    QTest::newRow("beyond the bottom") << "0,40,100000,0,0" << true << false;
    // A field that is not a number still produces some Left and Top from Ini2FormPos, and the case
    // expects those values to be applied.
    QTest::newRow("not numbers: 20, 20") << "0,40,x,637,511" << true << true;
  }
  void storedFormPos() {
    QFETCH(QString, formPos);
    // The design position comes from a window started before FormPos is written; that window is
    // destroyed at the end of this statement.
    const QPoint design = StartWindow()->pos();
    WriteSetting([&](TRegistry& r) { r.WriteString("FormPos", formPos.toStdString()); });
    auto w = StartWindow();
    // The expected coordinates come from the same parser the window uses, so each row checks only
    // whether each one was applied.
    const TRect r = Ini2FormPos(formPos.toStdString());
    QFETCH(bool, leftApplied);
    QFETCH(bool, topApplied);
    QCOMPARE(w->x(), leftApplied ? int(r.Left) : design.x());
    QCOMPARE(w->y(), topApplied ? int(r.Top) : design.y());
  }

  void mailLinkOpensWithSubject() {
    auto w = StartWindow();
    OpenCapture capture;
    w->Label4Click(w->MailLinkLabels.back());
    QCOMPARE(capture.opened.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(capture.opened[0]).startsWith("mailto:"));
    // The spaces in the subject are sent percent-encoded as %20.
    QVERIFY(QString::fromStdString(capture.opened[0]).endsWith("?subject=Rodiriv%20program%20question"));
  }

  void messageBoxBarRule() {
    QCOMPARE(QString::fromStdString(MessageDlgText("Plain text")), QString("Plain text"));
    // Each "|" becomes a blank line, that is, two newlines.
    QCOMPARE(QString::fromStdString(MessageDlgText("A|B|C")), QString("A\n\nB\n\nC"));
    MessageDlgPosEx("Title|Body", mtInformation, MsgBtns({mbOK}), 0, 40, 50);
    QCOMPARE(QString::fromStdString(presenter_.texts.back()), QString("Title\n\nBody"));
    QCOMPARE(presenter_.lastX, 40);
    QCOMPARE(presenter_.lastY, 50);
  }

  void inputQueryCancelKeepsValue() {
    std::string value = "old";
    presenter_.accept = false;
    // The presenter wrote a different value on cancel, yet the caller's value must remain "old".
    QVERIFY(!InputQueryPos("Caption", "Prompt one", value, 0, 0));
    QCOMPARE(QString::fromStdString(value), QString("old"));
    presenter_.accept = true;
    presenter_.typed = "new";
    QVERIFY(InputQueryPos("Caption", "Prompt two", value, 0, 0));
    QCOMPARE(QString::fromStdString(value), QString("new"));
    QCOMPARE(QString::fromStdString(presenter_.prompts.back()), QString("Prompt two"));
  }

  // The real input dialog: OK and Enter take the edited text; Cancel,
  // Escape and the close box keep the old value. Each query shows its own
  // caption, prompt and value at the given place.
  void realInputDialog_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OK button") << "ok" << true;
    QTest::newRow("Enter") << "enter" << true;
    QTest::newRow("Cancel button") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("close box") << "close" << false;
  }
  void realInputDialog() {
    QFETCH(QString, action);
    QFETCH(bool, accepted);
    TQtMessagePresenter real;
    SetMessagePresenter(&real);
    QString caption, prompt, shownValue;
    QPoint place;
    // A zero-delay timer fires inside the dialog's own modal event loop, because InputQueryPos
    // blocks until the dialog closes. At that point the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* q = qobject_cast<TFInputQuery*>(QApplication::activeModalWidget());
      // If no input dialog is found, the timer does nothing, and the guard below closes whatever
      // modal widget is open.
      if (!q) return;
      caption = q->windowTitle();
      prompt = q->LabelPrompt->text();
      shownValue = q->Edit->text();
      place = q->pos();
      q->Edit->setText("typed");
      if (action == "ok") q->ButtonOK->click();
      if (action == "enter") QTest::keyClick(q->Edit, Qt::Key_Return);
      if (action == "cancel") q->ButtonCancel->click();
      if (action == "escape") QTest::keyClick(q->Edit, Qt::Key_Escape);
      if (action == "close") q->close();
    });
    // Never leave a modal dialog open when the step above missed it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    guard.start(5000);
    // Each row's starting value and caption include the action name, so a dialog left over from
    // another row would not match.
    std::string value = "old " + action.toStdString();
    const bool r = InputQueryPos("Log-on " + action.toStdString(), "Prompt " + action.toStdString(),
                                 value, 120, 80);
    // The recording presenter is restored before any comparison, so a failure cannot leave the
    // real dialogs installed for later cases.
    SetMessagePresenter(&presenter_);
    QCOMPARE(r, accepted);
    QCOMPARE(QString::fromStdString(value), accepted ? QString("typed") : "old " + action);
    QCOMPARE(caption, "Log-on " + action);
    QCOMPARE(prompt, "Prompt " + action);
    QCOMPARE(shownValue, "old " + action);
    // The dialog must appear at the position passed to InputQueryPos, (120, 80).
    QCOMPARE(place, QPoint(120, 80));
  }

  // The real message box: the "|" rule, its place, and the button that
  // closed it as the result.
  void realMessageBox_data() {
    QTest::addColumn<int>("clicked");  // QMessageBox::StandardButton; 0 = Escape
    QTest::addColumn<int>("result");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << int(mrYes);
    QTest::newRow("No") << int(QMessageBox::No) << int(mrNo);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << int(mrCancel);
    // Pressing Escape on a box that has Cancel among its buttons must return mrCancel.
    QTest::newRow("Escape") << 0 << int(mrCancel);
  }
  void realMessageBox() {
    QFETCH(int, clicked);
    TQtMessagePresenter real;
    SetMessagePresenter(&real);
    QString text;
    QPoint place;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      place = box->pos();
      if (clicked == 0)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        box->button(QMessageBox::StandardButton(clicked))->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    guard.start(5000);
    const int r = MessageDlgPosEx("Title|Body", mtConfirmation, MsgBtns({mbYes, mbNo, mbCancel}), 0,
                                  60, 70);
    SetMessagePresenter(&presenter_);
    QTEST(r, "result");
    QCOMPARE(text, QString("Title\n\nBody"));
    QCOMPARE(place, QPoint(60, 70));
  }

  // A message holding something tag-like (here a file name) is shown as
  // written, not read as markup.
  void realMessageBoxShowsTextAsWritten() {
    TQtMessagePresenter real;
    SetMessagePresenter(&real);
    int format = -1;
    QString labelText;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // Looks up the box's text label by Qt's internal object name. If it is not found, format
      // stays -1 and the comparison fails.
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
        format = int(label->textFormat());
        labelText = label->text();
      }
      box->button(QMessageBox::Ok)->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    guard.start(5000);
    MessageDlgPosEx("'<b>00x</b>' is not a valid integer value", mtError, MsgBtns({mbOK}), 0, 10, 10);
    SetMessagePresenter(&presenter_);
    // The label must use plain text format, so the tag-like characters are shown rather than
    // rendered as markup.
    QCOMPARE(format, int(Qt::PlainText));
    QCOMPARE(labelText, QString("'<b>00x</b>' is not a valid integer value"));
  }

  void shellArgumentsSplitWithQuotes() {
    // Quotation marks keep the path's spaces within one argument, and the quotation marks
    // themselves are removed.
    const auto a = SplitShellArgs("\"/Applications/Quorvanta Rodiriv.app/x.pdf\" two");
    QCOMPARE(a.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(a[0]), QString("/Applications/Quorvanta Rodiriv.app/x.pdf"));
    QCOMPARE(QString::fromStdString(a[1]), QString("two"));
    OpenCapture capture;
    ShellExecOpen(true, "", "https://example.invalid/page", "");
    QCOMPARE(capture.opened, (std::vector<std::string>{"https://example.invalid/page"}));
  }

  void sendKeyTabSkipsWhatTakesNoFocus() {
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* label = new QLabel("label", &window);
    auto* disabled = new QLineEdit(&window);
    disabled->setEnabled(false);
    auto* second = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{first, label, disabled, second}) layout->addWidget(w);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    first->setFocus();
    // Code 13 (Return) leaves focus where it is. Code 9 (Tab) moves focus past the label, which
    // takes no focus, and past the disabled edit.
    SendKey(13, first);  // only Tab moves the focus
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
    SendKey(9, first);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(second));
  }

  void formIntoScreenMovesInside() {
    QRect r(900, 700, 200, 100);
    // The rectangle spans 900 to 1100 across and 700 to 800 down, overrunning the screen on both
    // axes. It is moved to 1024 - 200 = 824 and 768 - 100 = 668, and the function returns true
    // because it moved.
    QVERIFY(FormIntoScreen(r, QRect(0, 0, 1024, 768)));
    QCOMPARE(r, QRect(824, 668, 200, 100));
    QRect inside(10, 10, 100, 100);
    // A rectangle already inside the screen stays as it is, and the function returns false.
    QVERIFY(!FormIntoScreen(inside, QRect(0, 0, 1024, 768)));
  }
};

// QTEST_MAIN creates the QApplication and runs every private slot in order, calling init and
// cleanup around each case and each data row.
QTEST_MAIN(ShellWindowTest)
#include "shell_window_test.moc"
