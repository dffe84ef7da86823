// The upload progress window, and the main window's online handlers against
// the loopback database stand-in and update page (https, the test CA
// trusted), offscreen, each case in its own HOME.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/ui/shellutils.h"
#include "core/folders.h"
#include "core/inifile.h"
#include "core/msgdlg.h"
#include "core/net/httpclient.h"
#include "core/qt/messages.h"
#include "core/settingsstore.h"
#include "online/ui/uploadprogress.h"
#include "online/updatecheck.h"
#include "online_fixture.h"
#include "peers/recording_http.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

using namespace online_test;

// Boxes asking a question are answered Cancel unless a case says otherwise.
struct Presenter : TRecordingPresenter {
  // The answer is set once here; init registers this same object again without touching it, so
  // each looping case sets presenter_.answer itself before the window asks anything.
  Presenter() { answer = mrCancel; }
};

// The submit page path that WriteSubmitPage names; routes on it are given per method: GET for the
// first reply, POST for the upload itself.
const std::string kPage = "/script/live_graph/";

}  // namespace

// One https peer serves every case. It is started in initTestCase, then reset and given the tables
// in each init, while each case gets a HOME of its own.
class OnlineWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  Presenter presenter_;
  TOnlinePeer peer_;
  // Arguments the open-command hook received, so a case can check what would have been opened
  // without anything being launched.
  std::vector<std::string> opened_;

  // On failure, QVERIFY here returns only from this helper, not from the calling case; the key is
  // then left unwritten.
  void Setting(const std::function<void(TRegistry&)>& f) {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    QVERIFY(reg.OpenKey(QVRegistryKey, true));
    f(reg);
    reg.CloseKey();
  }

  // The main window with the progress window, start-up messages dropped
  // (the manual mode is stored, so no automatic upload is asked for).
  std::unique_ptr<TFDLManager> Start(bool tables = true) {
    Setting([&](TRegistry& r) {
      r.WriteInteger("WDBOnlineSubmit", 1);
      // Without this value the database button stays disabled and no upload starts, as
      // noTablesNoUpload expects.
      if (tables) r.WriteString("WDBScrambleTables", TablesSetting());
      r.WriteString("UpdatesPage", peer_.Base() + "/updates.php");
    });
    auto w = std::make_unique<TFDLManager>();
    // The object is not kept here; later steps reach the progress window through FUploadProgress.
    new TFUploadProgress(w.get());
    // Runs before any event processing, so messages queued during construction never reach the
    // window; a case then sees only the messages it posts.
    QCoreApplication::removePostedEvents(w.get(), TLMessageEvent::EventType());
    return w;
  }
  void WriteSubmitPage() {
    // The upload reads the page to post to from this file, in DiveData of the fresh HOME.
    std::ofstream(DiveData + "WDB_data.ini")
        << "[Details]\nWDB_submitpage=" << peer_.Base() << kPage << "\n";
  }
  int State(const std::string& key) {
    TIniFile ini(DiveData + "WDB_data.ini");
    // Reads 0 when the dive has no section yet. After an accepted upload the cases expect 3; after
    // a refused or stopped one they expect 0.
    return ini.ReadInteger(key, "state", 0);
  }
  // Counts POST requests only, so the GET on the same page is left out; three dives sent in one
  // batch give 1.
  int Posts() {
    int n = 0;
    for (const auto& r : peer_.Requests())
      if (r.toObject().value("method").toString() == "POST") ++n;
    return n;
  }

 private slots:
  void initTestCase() {
    std::string err;
    const TTestCertificates& certs = TestCertificates(&err);
    QVERIFY2(!certs.Dir.empty(), err.c_str());
    // The CA bundle is set before the peer starts, so every https request in the run accepts the
    // test server.
    HttpSetTestCABundle(certs.CAFile);
    QVERIFY2(peer_.StartHttps(&err), err.c_str());
    // Returning true reports the open as done, so the window goes on as if a browser had opened
    // the address.
    SetOpenCommandHook([this](const std::vector<std::string>& a) {
      opened_.insert(opened_.end(), a.begin(), a.end());
      return true;
    });
  }
  void cleanupTestCase() {
    SetOpenCommandHook(nullptr);
    peer_.Stop();
    HttpSetTestCABundle("");
  }
  // QtTest calls this once before each case function. The looping cases also call it at the top of
  // each row, so every row gets a fresh HOME, empty opened_ and a peer holding only the tables.
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
    opened_.clear();
    QVERIFY(peer_.Reset());
    QVERIFY(peer_.Tables(kKey, kSwaps));
  }
  // home_ is kept until the next init replaces it.
  void cleanup() { SetMessagePresenter(nullptr); }

  // ---- the progress window alone ----

  void progressWindowMessages() {
    TFUploadProgress w;
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.windowTitle(), QString("Upload progress"));
    // Shows the window; the bar starts at 10 whatever the two arguments are, as the later Setup(0,
    // 0) shows too.
    w.Setup(60, 70);
    QVERIFY(w.isVisible());
    QCOMPARE(w.ProgressBar->value(), 10);
    QVERIFY(w.LabelInfo->text().isEmpty());

    const struct {
      WPARAM sent;
      int shown;
    } positions[] = {{50, 50}, {130, 100}, {-5, 0}, {100, 100}};
    for (const auto& p : positions) {
      PostMessage(&w, LM_UPLOADPROGRESSPOS, p.sent, 0);
      // Posted messages are only handled here, so the bar is read after delivery.
      QCoreApplication::processEvents();
      QCOMPARE(w.ProgressBar->value(), p.shown);
    }

    // Escape, a close request and Cancel without an upload leave it open.
    QTest::keyClick(&w, Qt::Key_Escape);
    w.close();
    w.ButtonCancel->click();
    QVERIFY(w.isVisible());

    // A second close message finds the window already hidden and changes nothing.
    PostMessage(&w, LM_UPLOADCLOSEWIN, 0, 0);
    PostMessage(&w, LM_UPLOADCLOSEWIN, 0, 0);
    PostMessage(&w, LM_UPLOADPROGRESSPOS, 40, 0);  // after closing: only the hidden bar
    QCoreApplication::processEvents();
    QVERIFY(!w.isVisible());
    QCOMPARE(w.ProgressBar->value(), 40);

    // The next preparation resets the bar and both texts.
    w.Status("old line");
    w.StatusBar->showMessage("old");
    w.Setup(0, 0);
    QCOMPARE(w.ProgressBar->value(), 10);
    QVERIFY(w.LabelInfo->text().isEmpty());
    QVERIFY(w.StatusBar->currentMessage().isEmpty());
    // Hidden again so the stack object does not close while shown.
    w.hide();
  }

  void progressWindowLongStatus() {
    TFUploadProgress w;
    w.Setup(0, 0);
    std::string words;
    // Forty copies make a 400-character line, far wider than the label.
    for (int i = 0; i < 40; ++i) words += "Uploading ";
    w.Status(words);
    QCOMPARE(w.LabelInfo->text().toStdString(), words);
    QVERIFY(w.LabelInfo->wordWrap());
    // With wrapping, the label is at least as tall as the wrapped text needs at its width, so no
    // line is cut.
    QVERIFY(w.LabelInfo->height() >= w.LabelInfo->heightForWidth(w.LabelInfo->width()));
    w.hide();
  }

  // ---- uploads from the main window ----

  void uploadNowFromTheDatabaseTab() {
    auto w = Start();
    WriteSubmitPage();
    for (int i = 1; i <= 3; ++i) WriteDive(DiveData, i);
    QVERIFY(peer_.Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
    QVERIFY(peer_.Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
    QVERIFY(w->BtnDataBase->isEnabled());
    w->BtnDataBase->click();
    // The click sets mode 2 (manual) and the thread pointer before returning; the upload itself
    // runs later.
    QCOMPARE(w->WDBUploadMode, 2);
    QVERIFY(!w->WDBThread.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(FUploadProgress->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w->WDBUploadMode, 0, 30000);
    // The thread pointer is cleared only after the run ends, so it is waited for rather than
    // compared once.
    QTRY_VERIFY(w->WDBThread.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!FUploadProgress->isVisible(), 10000);
    QCOMPARE(FUploadProgress->LabelInfo->text(), QString("Dive logs uploaded to Quorvanta server."));
    for (int i = 1; i <= 3; ++i) QCOMPARE(State(Key(i)), 3);
    // Three dives go in a single POST.
    QCOMPARE(Posts(), 1);
  }

  void noTablesNoUpload() {
    auto w = Start(false);
    WriteSubmitPage();
    WriteDive(DiveData, 1);
    QVERIFY(!w->BtnDataBase->isEnabled());
    // Called directly, since the disabled button cannot be clicked; none of these three entries
    // starts a run or shows a box without the tables.
    w->SendWDBData(0, 0);
    w->PromptWDBData(1, 0);
    w->BtnDataBaseClick();
    QCOMPARE(w->WDBUploadMode, 0);
    QVERIFY(presenter_.texts.empty());
    // Gives any request that was started time to reach the peer before the check that none did.
    QTest::qWait(100);
    QVERIFY(peer_.Requests().isEmpty());
  }

  void automaticUploadIsSilent() {
    auto w = Start();
    WriteSubmitPage();
    WriteDive(DiveData, 1);
    QVERIFY(peer_.Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
    QVERIFY(peer_.Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
    PostMessage(w.get(), LM_SENDWDBDATA, 0, 0);
    QCoreApplication::processEvents();
    // The posted message starts an automatic run, mode 1; no box is shown for it.
    QCOMPARE(w->WDBUploadMode, 1);
    // A second request while one runs starts nothing.
    w->BtnDataBaseClick();
    QCOMPARE(w->WDBUploadMode, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w->WDBUploadMode, 0, 30000);
    QCOMPARE(State(Key(1)), 3);
    // An automatic run never shows the progress window or sets its text.
    QVERIFY(!FUploadProgress->isVisible());
    QVERIFY(FUploadProgress->LabelInfo->text().isEmpty());
  }

  void promptAsksFirst() {
    const struct {
      WPARAM newDives;
      int answer;
      const char* text;
      bool uploads;
    } cases[] = {
        {1, mrCancel,
         "Database upload requested\n\nThis dive should be added to the database.  Continue?",
         false},
        {0, mrCancel,
         "Database upload requested\n\nThese dives should be added to the database.  Continue?",
         false},
        {3, mrOk,
         "Database upload requested\n\nThese dives should be added to the database.  Continue?",
         true},
    };
    for (const auto& c : cases) {
      // Each row needs its own HOME and peer, which QtTest gives only once per case function.
      init();
      auto w = Start();
      WriteSubmitPage();
      WriteDive(DiveData, 1);
      QVERIFY(peer_.Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
      QVERIFY(peer_.Route(kPage, {TOnlinePeer::Database("size")}, "POST"));
      presenter_.answer = c.answer;
      PostMessage(w.get(), LM_PROMPTWDBDATA, c.newDives, 0);
      QCoreApplication::processEvents();
      QCOMPARE(presenter_.texts, std::vector<std::string>{c.text});
      QCOMPARE(w->WDBUploadMode, c.uploads ? 2 : 0);
      QTRY_COMPARE_WITH_TIMEOUT(w->WDBUploadMode, 0, 30000);
      QCOMPARE(State(Key(1)), c.uploads ? 3 : 0);
    }
  }

  void cancelStopsTheUpload() {
    auto w = Start();
    WriteSubmitPage();
    WriteDive(DiveData, 1);
    QVERIFY(peer_.Route(kPage, {TOnlinePeer::Reply(200, "OK")}, "GET"));
    // The stalled POST keeps the upload running, so Cancel comes while it is in progress.
    QVERIFY(peer_.Route(kPage, {TOnlinePeer::Mode("stall")}, "POST"));
    w->BtnDataBase->click();
    // Waiting for the POST makes sure Cancel is clicked during the transfer, not before it begins.
    QTRY_COMPARE_WITH_TIMEOUT(Posts(), 1, 20000);
    QTRY_VERIFY(FUploadProgress->isVisible());
    FUploadProgress->ButtonCancel->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->WDBUploadMode, 0, 20000);
    QTRY_VERIFY(!FUploadProgress->isVisible());
    // A cancelled upload leaves the dive unmarked, so it is offered again.
    QCOMPARE(State(Key(1)), 0);
  }

  void databaseLink() {
    auto w = Start();
    w->Label33Click();
    // Exactly one argument goes to the open command: the database address.
    QCOMPARE(opened_, std::vector<std::string>{"https://db.quorvanta.example/"});
  }

  // ---- update check ----

  void updateCheckReplies() {
    // The box shown when the page answers with a status other than 200, as in the 404 row.
    const std::string fail =
        "Unable to make a network connection to the server.\n\n" + std::string(SNETACCERR) +
        "\n\n" + SNETTRYBROWSER;
    auto offer = [](const std::string& v) {
      return "Program updates available.\n\nNew program version v" + v +
             " is available now.  Download it now?";
    };
    const std::string longLink = "http://127.0.0.1/" + std::string(120, 'a');
    const struct {
      const char* name;
      QJsonArray replies;
      int answer;
      std::string label;
      std::string link;                // NewVersionLink afterwards ("" = unchanged)
      std::vector<std::string> boxes;  // texts of the message boxes, in order
      std::vector<std::string> opened;
      bool download;                   // "Download now" visible
    } cases[] = {
        {"newer version", {TOnlinePeer::Reply(200, "3.14.0,http://127.0.0.1/get\n")}, mrCancel,
         SDOWNLOADNEW, "http://127.0.0.1/get", {offer("3.14.0")}, {}, true},
        {"newer version taken", {TOnlinePeer::Reply(200, "3.14.0,https://127.0.0.1/get")}, mrOk,
         SDOWNLOADNEW, "https://127.0.0.1/get", {offer("3.14.0")}, {"https://127.0.0.1/get"},
         true},
        {"address without scheme", {TOnlinePeer::Reply(200, "3.14.0,example.com/dl")}, mrCancel,
         SDOWNLOADNEW, "http://example.com/dl", {offer("3.14.0")}, {}, true},
        {"blank after the comma", {TOnlinePeer::Reply(200, "3.14.0, http://x")}, mrOk,
         SDOWNLOADNEW, "http://",
         {offer("3.14.0"),
          "Download address not usable\n\nThe update server named no web address to download "
          "from: \"http://\""},
         {}, true},
        {"a file address is never opened",
         {TOnlinePeer::Reply(200, "3.14.0,file:///tmp/x.http")}, mrOk, SDOWNLOADNEW,
         "file:///tmp/x.http",
         {offer("3.14.0"),
          "Download address not usable\n\nThe update server named no web address to download "
          "from: \"file:///tmp/x.http\""},
         {}, true},
        {"long address cut to 100", {TOnlinePeer::Reply(200, "3.14.0," + longLink)}, mrCancel,
         SDOWNLOADNEW, longLink.substr(0, 100), {offer("3.14.0")}, {}, true},
        {"current version", {TOnlinePeer::Reply(200, "0\n")}, mrCancel, SNOUPDATENOW, "", {}, {},
         false},
        {"quoted item", {TOnlinePeer::Reply(200, "\"3.14.0,http://127.0.0.1/a b\" rest")},
         mrCancel, SDOWNLOADNEW, "http://127.0.0.1/a b", {offer("3.14.0")}, {}, true},
        {"empty body", {TOnlinePeer::Reply(200, "")}, mrCancel, "", "", {}, {}, false},
        {"status 404", {TOnlinePeer::Reply(404, "3.14.0,http://x")}, mrNo, "", "", {fail}, {},
         false},
        {"redirected", {TOnlinePeer::Redirect(302, "/moved.php")}, mrCancel, SNOUPDATENOW, "",
         {}, {}, false},
    };
    for (const auto& c : cases) {
      init();
      QVERIFY(peer_.Route("/updates.php", c.replies));
      // Registered in every row; only the redirect row reaches it.
      QVERIFY(peer_.Route("/moved.php", {TOnlinePeer::Reply(200, "3.13.0")}));
      // NewVersionLink is global and outlives a row, so it is cleared for "" to mean unchanged.
      NewVersionLink.clear();
      auto w = Start();
      presenter_.answer = c.answer;
      w->ButtonUpdatesClick();
      // The request runs beside the window; its result is shown after.
      QTRY_VERIFY_WITH_TIMEOUT(!w->UpdateCheckRunning(), 60000);
      QVERIFY2(presenter_.texts == c.boxes, c.name);
      QCOMPARE(w->LabelUpdates->text().toStdString(), c.label);
      QVERIFY2(w->LabelUpdates->font().bold(), c.name);
      QVERIFY2(NewVersionLink == c.link, c.name);
      QVERIFY2(opened_ == c.opened, c.name);
      QCOMPARE(!w->ButtonNewDownload->isHidden(), c.download);
      // Every row, even 404 and redirect, first asks /updates.php with the running version and the
      // OS in the query.
      const QJsonObject first = peer_.Requests()[0].toObject();
      QCOMPARE(first.value("path").toString(), QString("/updates.php"));
      QCOMPARE(first.value("query").toString(), QString("version=3.13.0&os=osx"));
    }
  }

  // An update page that is not https is not asked: the check's result says
  // which value must be an https address and offers nothing, and nothing
  // reaches the http server, whose answer would offer a version and an
  // address of its own.
  void updateCheckRefusesAPageThatIsNotHttps() {
    peers::TRecordingHttpServer plain;
    QVERIFY(plain.Start());
    // This reply would offer a version and an address, so any request that got through would show
    // an offer box.
    plain.Script("/updates.php?version=3.13.0&os=osx", {{200, "OK", {}, "9.99,http://127.0.0.1/evil"}});
    const std::string http = plain.Url("/updates.php");
    // The scheme is refused in both spellings, lower- and upper-case.
    for (const std::string& page : {http, "HTTP" + http.substr(4)}) {
      init();
      NewVersionLink.clear();
      auto w = Start();
      Setting([&](TRegistry& r) { r.WriteString("UpdatesPage", page); });
      presenter_.answer = mrOk;  // any offer would be taken
      w->ButtonUpdatesClick();
      // The refusal comes before anything runs, so no check is running right after the click.
      QVERIFY(!w->UpdateCheckRunning());
      QCOMPARE(presenter_.texts,
               std::vector<std::string>{"Update page not usable.\n\nThe update check sends nothing: \"UpdatesPage\" is \"" +
                                        page +
                                        "\", but it must be an https address. Set it with divetool settings set "
                                        "UpdatesPage https://..."});
      QVERIFY(w->LabelUpdates->text().isEmpty());
      QVERIFY(w->ButtonNewDownload->isHidden());
      QVERIFY(NewVersionLink.empty());
      QVERIFY(opened_.empty());
      QVERIFY(w->ButtonUpdates->isEnabled());
      // The request under the window refuses it too.
      const TUpdateCheckResult r = RunUpdateCheck(UpdateCheckUrl(page, "3.13.0"), 1000);
      QVERIFY(!r.Ok);
      QVERIFY(r.Answer.empty());
      QVERIFY(r.Refused.find("must be an https address") != std::string::npos);
    }
    // No connection across both pages, and nothing reached the https peer either.
    QCOMPARE(plain.Connections(), 0);
    QVERIFY(peer_.Requests().isEmpty());
  }

  void reminderAsksBeforeChecking() {
    const struct {
      int answer;
      int requests;
    } cases[] = {{mrNo, 0}, {mrYes, 1}};
    for (const auto& c : cases) {
      init();
      QVERIFY(peer_.Route("/updates.php", {TOnlinePeer::Reply(200, "0")}));
      auto w = Start();
      presenter_.answer = c.answer;
      // The reminder asks first; only Yes sends the request and switches to the utilities tab.
      PostMessage(w.get(), LM_VERSIONCHECK, 0, 0);
      QCoreApplication::processEvents();
      QTRY_VERIFY_WITH_TIMEOUT(!w->UpdateCheckRunning(), 60000);
      QCOMPARE(presenter_.texts.at(0),
               std::string("Monthly program checks.\n\nCheck now for updated program version?"));
      QCOMPARE(static_cast<int>(peer_.Requests().size()), c.requests);
      if (c.requests) QCOMPARE(w->PageControl->currentWidget(), w->TabSheetUtils);
    }
  }
};

// The moc include that follows supplies the Q_OBJECT code for the class declared in this file.
QTEST_MAIN(OnlineWindowTest)
#include "online_window_test.moc"
