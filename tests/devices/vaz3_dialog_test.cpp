// The "VAZ-3 Logs" dialog and the VAZ-3 start of the "Retrieve dives" tab,
// offscreen, in a throw-away HOME, against the loopback cloud log service.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

#include "app/program.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "devices/tdcaccess.h"
#include "devices/ui/tdclogs.h"
#include "core/net/httpclient.h"
#include "peers/cloudlog_fixtures.h"
#include "peers/cloudlog_peer.h"
#include "support/freshhome.h"

namespace {

// Answers the input dialogs from a script and notes how they were asked.
class ScriptedPresenter : public TMessagePresenter {
 public:
  // One InputQuery call as the dialog made it: the caption, the prompt and the screen position
  // passed in, so a test can check both the wording and the offset from the dialog.
  struct Asked {
    std::string caption, prompt;
    int x, y;
  };
  // Consumed front first, one entry per InputQuery; a nullopt entry makes that query return false
  // as Cancel would, and once the queue is empty every further query also returns false.
  std::deque<std::optional<std::string>> answers;  // nullopt: Cancel
  std::vector<Asked> asked;
  // Counts ShowMessage calls; each returns mrOk without showing anything, so a test can tell a
  // silent refusal (0) from one that told the user (1).
  int messages = 0;

  int ShowMessage(const std::string&, TMsgDlgType, TMsgDlgButtons, int, int, int) override {
    ++messages;
    return mrOk;
  }
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, int x,
                  int y) override {
    // The question is recorded before any answer is looked at, so asked also grows for cancelled
    // or unanswered queries; refusedInputAddsNothing compares that count.
    asked.push_back({caption, prompt, x, y});
    if (answers.empty()) return false;
    auto a = answers.front();
    answers.pop_front();
    if (!a) return false;
    // value is written only when an answer is accepted; on Cancel the caller's string stays as it
    // was.
    value = *a;
    return true;
  }
};

QStringList ListItems(QListWidget* list) {
  QStringList items;
  // Row texts in display order, so a list can be compared with a QStringList literal.
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Runs action once the modal dialog is up (from inside its event loop).
void WhenShown(std::function<void()> action) {
  // The timer has no parent and deletes itself through deleteLater once it has fired; it keeps
  // ticking inside the modal dialog's own event loop, which is how the action runs while exec() is
  // blocked.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    // FTDCLogs is the global dialog pointer; until it exists and is visible the tick does nothing
    // and polling goes on every 10 ms.
    if (!FTDCLogs || !FTDCLogs->isVisible()) return;
    // Stopped before the action runs, because the action clicks buttons that can spin events again
    // and would otherwise let this lambda fire a second time.
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

const std::string ServerToken = "0123456789abcdefABCDEF0123456789";
// The serial the loopback peer's table is filled with in initTestCase; every dive the start
// retrieves belongs to it.
const char* const Serial = "1803-0022";

}  // namespace

class Vaz3DialogTest : public QObject {
  Q_OBJECT

 private:
  // A fresh HOME for each test; cleanup destroys the window first, then the presenter, then this
  // directory, so the window never outlives its settings folder.
  std::unique_ptr<QTemporaryDir> home_;
  ScriptedPresenter presenter_;
  std::unique_ptr<TFDLManager> window_;
  // Created in init with the window as parent and never deleted here: window_.reset() takes it
  // down.
  TFTDCLogs* dialog_ = nullptr;  // owned by the window
  // One loopback service shared by all tests: started once in initTestCase, with its fault mode
  // set back to "none" in each init.
  TCloudLogPeer peer_;

  void Store(const std::vector<std::pair<std::string, std::string>>& values) {
    cloudtest::StoreSettings(values);
  }
  QStringList Memo() const {
    const QString text = window_->MemoTransfer->toPlainText();
    // QString::split on an empty text gives one empty string, so an empty memo is mapped to an
    // empty list instead of {""}.
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  // Shows the dialog as the start does and closes it with OK after script.
  void ShowDialog(std::function<void()> script, bool ok = true) {
    WhenShown([script, ok] {
      if (script) script();
      if (ok) FTDCLogs->ButtonOK->click();
      // OK with no serial number keeps the dialog open (it asks for one).
      if (FTDCLogs->isVisible()) FTDCLogs->ButtonCancel->click();
    });
    // exec() does not return until the scripted click closes the dialog, so the WhenShown action
    // has to be armed before this call.
    dialog_->exec();
  }
  // Presses "Start transfer" with the VAZ-3 chosen; the dialog runs script
  // and closes with OK (or Cancel); waits for the retrieval to end.
  void Start(std::function<void()> script, bool ok = true) {
    // Index 2 is the dive-computer choice that makes "Start transfer" open the VAZ-3 dialog.
    window_->RadioGroupDiveComp->SetItemIndex(2);
    WhenShown([script, ok] {
      if (script) script();
      (ok ? FTDCLogs->ButtonOK : FTDCLogs->ButtonCancel)->click();
    });
    // The click opens the dialog modally; the action armed above runs from inside that loop.
    window_->ButtonBegin->click();
    // Waits, processing events, until the retrieval thread pointer has become null, allowing up to
    // 30 s for the HTTPS round trips to the peer.
    QTRY_VERIFY_WITH_TIMEOUT(window_->TDCThread.isNull(), 30000);
  }

 private slots:
  void initTestCase() {
    std::string err;
    const auto& c = TestCertificates(&err);
    QVERIFY2(!c.Dir.empty(), err.c_str());
    // The HTTP client is pointed at the test CA bundle so the loopback peer's certificate
    // verifies.
    HttpSetTestCABundle(c.CAFile);
    QVERIFY2(peer_.Start(&err), err.c_str());
    using namespace cloudtest;
    // The second record starts 86400 s later, so its file carries 02-Mar-2019 while the first
    // carries 01-Mar-2019.
    const std::uint32_t t0 = UnixTime(2019, 3, 1, 10, 0);
    // Two dive records numbered 1 and 2 and one configuration block, all for Serial; a retrieval
    // turns them into two dive lines and one configuration line.
    QVERIFY(peer_.SetTable({{Serial, 1, CloudRecord(1, t0, 0)}, {Serial, 2, CloudRecord(2, t0 + 86400, 0)}},
                           {{Serial, ConfigBlock()}}));
  }

  void init() {
    // The presenter is installed before the window is built, so no real dialog box can appear
    // during the test.
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    window_ = std::make_unique<TFDLManager>();
    dialog_ = new TFTDCLogs(window_.get());
    // A fixed window position lets theStartButtonRegistersAndListsTheNewDives check the dialog at
    // window position + (50, 100).
    window_->move(100, 80);
    // Written after the fresh HOME exists, so each test's settings file sends the log service
    // requests to the peer.
    Store({{"TDCLog_SubmitPage", peer_.Url()}});
    // A previous test may have left a fault mode set on the shared peer.
    QVERIFY(peer_.SetFault("none"));
  }

  void cleanup() {
    window_.reset();
    SetMessagePresenter(nullptr);
    home_.reset();
  }

  void theDialogIsLaidOutAsDesigned() {
    QCOMPARE(dialog_->windowTitle(), QString("VAZ-3 Logs"));
    // 301 × 245 is the dialog's fixed size.
    QCOMPARE(dialog_->size(), QSize(301, 245));
    QCOMPARE(dialog_->ButtonDelete->text(), QString("Delete All"));
    QCOMPARE(dialog_->ButtonAdd->text(), QString("Add s/n"));
    QCOMPARE(dialog_->ButtonCancel->text(), QString("Cancel"));
    QCOMPARE(dialog_->ButtonOK->text(), QString("OK"));
    QVERIFY(dialog_->ButtonOK->isDefault());
    QVERIFY(dialog_->LabelInfo->text().startsWith("The logs for these VAZ-3 will be retrieved"));
  }

  void storedSerialsAreListedAndDeleteAllClearsThem() {
    Store({{"Logtoken", ServerToken}, {"VAZ-3_sn_1", "1803-0022"}, {"VAZ-3_sn_2", "1803-0023"},
           {"VAZ-3_sn_3", "1803-0024"}});
    ShowDialog([this] {
      QCOMPARE(ListItems(dialog_->ListBoxSN), QStringList({"1803-0022", "1803-0023", "1803-0024"}));
      QVERIFY(!dialog_->ButtonAdd->isEnabled());
      QVERIFY(dialog_->ButtonDelete->isEnabled());
      dialog_->ButtonDelete->click();
      QCOMPARE(dialog_->ListBoxSN->count(), 0);
      QVERIFY(dialog_->ButtonAdd->isEnabled());
      QVERIFY(!dialog_->ButtonDelete->isEnabled());
    });
    // StoredSetting reports a missing key as "<absent>": Delete All removed the token and the
    // stored serials from the settings, not only from the list.
    QCOMPARE(cloudtest::StoredSetting("Logtoken"), std::string("<absent>"));
    QCOMPARE(cloudtest::StoredSetting("VAZ-3_sn_3"), std::string("<absent>"));
  }

  void aGapInTheStoredSerialsIsListed() {
    // Keys 1 and 3 with no key 2: the dialog lists both, while the retrieval's read stops at the
    // gap (see the log-on tests).
    Store({{"Logtoken", ServerToken}, {"VAZ-3_sn_1", "1803-0022"}, {"VAZ-3_sn_3", "1803-0024"}});
    ShowDialog([this] { QCOMPARE(ListItems(dialog_->ListBoxSN), QStringList({"1803-0022", "1803-0024"})); });
  }

  void addingAsksForSerialAndOwner() {
    // Two answers per Add click, serial then owner: "18030022" gets its dash inserted and
    // "1803-00235" is cut to nine characters, giving 1803-0022 and 1803-0023.
    presenter_.answers = {std::string("18030022"), std::string("Reef Diver"),
                          std::string("1803-00235"), std::string("Ann Other")};
    ShowDialog([this] {
      dialog_->ButtonAdd->click();
      dialog_->ButtonAdd->click();  // Add stays enabled
    });
    QCOMPARE(ListItems(dialog_->ListBoxSN), QStringList({"1803-0022", "1803-0023"}));
    QCOMPARE(dialog_->TDCSerials, (std::vector<std::string>{"1803-0022", "1803-0023"}));
    QCOMPARE(dialog_->TDCOwnerNames, (std::vector<std::string>{"Reef Diver", "Ann Other"}));
    // Adding a serial by hand switches the dialog to registering instead of using the stored
    // token.
    QVERIFY(dialog_->RegisterMode);
    QCOMPARE(presenter_.asked.size(), std::size_t(4));
    const auto& a = presenter_.asked;
    QCOMPARE(a[0].caption, std::string("Add VAZ-3 log access"));
    QCOMPARE(a[0].prompt, std::string("Enter the VAZ-3 s/n?   eg.  \"1803-0022\""));
    // The serial query is placed at dialog position + (10, 30), the owner query at + (20, 40).
    QCOMPARE(a[0].x, dialog_->x() + 10);
    QCOMPARE(a[0].y, dialog_->y() + 30);
    QCOMPARE(a[1].caption, std::string("Add VAZ-3 log access"));
    QCOMPARE(a[1].prompt, std::string("Enter the registered owner name - as shown on the VAZ-3 screen."));
    QCOMPARE(a[1].x, dialog_->x() + 20);
    QCOMPARE(a[1].y, dialog_->y() + 40);
  }

  void refusedInputAddsNothing_data() {
    // queries is the number of InputQuery calls expected: a refused serial ends the add before the
    // owner is asked, so one; a refused owner name comes second, so two.
    QTest::addColumn<QStringList>("answers");  // "<cancel>" for Cancel
    QTest::addColumn<int>("queries");
    QTest::newRow("serial cancelled") << QStringList{"<cancel>"} << 1;
    QTest::newRow("first half zero") << QStringList{"0000-0022"} << 1;
    QTest::newRow("letters") << QStringList{"abcd-0022"} << 1;
    QTest::newRow("name cancelled") << QStringList{"1803-0022", "<cancel>"} << 2;
    // "Reef" has four characters; an owner name needs more than four.
    QTest::newRow("name of four") << QStringList{"1803-0022", "Reef"} << 2;
  }
  void refusedInputAddsNothing() {
    QFETCH(QStringList, answers);
    QFETCH(int, queries);
    for (const auto& a : answers)
      presenter_.answers.push_back(a == "<cancel>" ? std::nullopt : std::optional<std::string>(a.toStdString()));
    // Closed with Cancel because OK with an empty list would show a message and break the messages
    // == 0 check.
    ShowDialog([this] { dialog_->ButtonAdd->click(); }, false);  // OK would ask for a serial number
    QCOMPARE(dialog_->ListBoxSN->count(), 0);
    QVERIFY(dialog_->TDCSerials.empty());
    QVERIFY(!dialog_->RegisterMode);
    QCOMPARE(int(presenter_.asked.size()), queries);
    QCOMPARE(presenter_.messages, 0);  // refused without a message
  }

  void addedSerialsSurviveDeleteAll() {
    presenter_.answers = {std::string("1803-0022"), std::string("Reef Diver")};
    ShowDialog([this] {
      dialog_->ButtonAdd->click();
      // Delete All empties the list, yet the serial added by hand stays in TDCSerials and
      // RegisterMode stays set.
      dialog_->ButtonDelete->click();
    });
    QVERIFY(dialog_->RegisterMode);
    QCOMPARE(dialog_->TDCSerials, std::vector<std::string>{"1803-0022"});
    // A new showing starts afresh.
    ShowDialog({}, false);
    QVERIFY(!dialog_->RegisterMode);
    QVERIFY(dialog_->TDCSerials.empty());
  }

  void theStartButtonRegistersAndListsTheNewDives() {
    // An existing memo line shows that new lines are put above it rather than replacing it.
    window_->MemoTransfer->setPlainText("earlier line");
    presenter_.answers = {std::string("18030022"), std::string("Reef Diver")};
    Start([this] {
      // init moved the window to (100, 80), so the dialog opens at (150, 180).
      QCOMPARE(dialog_->pos(), window_->pos() + QPoint(50, 100));
      dialog_->ButtonAdd->click();
    });
    // 10 new status lines plus "earlier line"; the lines reach the memo through window messages
    // after the thread ends, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(Memo().size(), 11, 10000);
    // Newest line on top.
    QCOMPARE(Memo(), QStringList({"Finished import.", "Imported Config data: 1803-0022",
                                  "Imported dive: 1803-0022_002", "Imported dive: 1803-0022_001",
                                  "Starting dive file import.", "Retrieving dives from cloud server....",
                                  "Logon to cloud server.", "New logon OK, saved details.",
                                  "Registering new details with server....", "Logon to cloud server.",
                                  "earlier line"}));
    // StatusLines keeps the ten lines oldest first, the reverse of the memo's order.
    QCOMPARE(dialog_->StatusLines.size(), std::size_t(10));
    QCOMPARE(dialog_->StatusLines.front(), std::string("Logon to cloud server."));
    // File names are the serial without its dash, the dive number in three digits and the start
    // date: 18030022_001_01-Mar-2019.
    QVERIFY(QFile::exists(QString::fromStdString(DiveData) + "18030022_001_01-Mar-2019.qxdive"));
    QVERIFY(QFile::exists(QString::fromStdString(DiveData) + "18030022_002_02-Mar-2019.qxdive"));
    // Nothing was locked.
    QVERIFY(window_->ButtonBegin->isEnabled());
    QVERIFY(!window_->TransferBusy);
    // The registration stored the token the peer handed out.
    QCOMPARE(cloudtest::StoredSetting("Logtoken"), ServerToken);

    // The next start uses the stored access and finds nothing new.
    window_->MemoTransfer->clear();
    // The second start lists the stored serial and is closed with OK without any Add, so the
    // stored token is used.
    Start([this] { QCOMPARE(ListItems(dialog_->ListBoxSN), QStringList({"1803-0022"})); });
    QTRY_COMPARE_WITH_TIMEOUT(Memo().size(), 3, 10000);
    QCOMPARE(Memo().first(), QString("No new dives available. Upload more from the VAZ-3."));
    // Files _001 and _002 now exist, so the query asks for dive 3 of 1803-0022.
    QCOMPARE(peer_.LastQuery(), "user_token=" + ServerToken + "&1803-0022=3");
  }

  void cancelOrNothingStoredStartsNothing() {
    window_->MemoTransfer->setPlainText("earlier line");
    // The peer's request count before both starts; it has to be unchanged at the end, so neither
    // start sent a request.
    const int before = peer_.RequestCount();
    Start({}, false);  // Cancel
    // OK with an empty list and nothing stored asks for a serial number and
    // keeps the dialog open; Cancel then closes it.
    Start([] { FTDCLogs->ButtonOK->click(); }, false);
    QCOMPARE(presenter_.messages, 1);
    // Gives any queued messages 100 ms to reach the memo before it is checked as untouched.
    QTest::qWait(100);
    QCOMPARE(Memo(), QStringList({"earlier line"}));
    QCOMPARE(peer_.RequestCount(), before);
  }

  void theHandlerShowsStatesOnTheLabel() {
    window_->TransferBusy = true;
    window_->ButtonBegin->setEnabled(false);
    // MsgTDCDownload is called directly, with no thread: the second argument is a state code, the
    // first a line index; 5, 1 and 7 each set a label text, and 7 also ends the busy state and
    // restores the buttons.
    window_->MsgTDCDownload(0, 5);
    QCOMPARE(window_->LabelX1USBState->text(), QString("Getting dives..."));
    window_->MsgTDCDownload(0, 1);
    QCOMPARE(window_->LabelX1USBState->text(), QString("Started process"));
    window_->MsgTDCDownload(0, 7);
    QCOMPARE(window_->LabelX1USBState->text(), QString("Closed Connection"));
    QVERIFY(!window_->TransferBusy);
    QVERIFY(window_->ButtonBegin->isEnabled());
    QVERIFY(!window_->ButtonStopDorivivevaz->isEnabled());
    // A line index that does not exist is ignored.
    dialog_->StatusLines = {"only line"};
    window_->MemoTransfer->clear();
    window_->MsgTDCDownload(3, 8);
    QCOMPARE(Memo(), QStringList());
    window_->MsgTDCDownload(0, 8);
    QCOMPARE(Memo(), QStringList({"only line"}));
  }
};

// QTEST_MAIN builds the application object and runs every private slot, calling init before and
// cleanup after each one.
QTEST_MAIN(Vaz3DialogTest)
#include "vaz3_dialog_test.moc"
