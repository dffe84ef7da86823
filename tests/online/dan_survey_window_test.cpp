// The survey form and the history's survey loop offscreen, and the PDE
// upload started by the main window against a recording server.
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/net/httpclient.h"
#include "data/fixture_builder.h"
#include "online/dan/pdedata.h"
#include "online/ui/dantab.h"
#include "online/ui/history.h"
#include "online/ui/pdesurvey.h"
#include "online/ui/uploadprogress.h"
#include "peers/cloudlog_peer.h"
#include "peers/minihttp.h"
#include "peers/recording_http.h"

#include "online/dan_window_testutil.h"

using namespace dantest;

namespace {

// Drives TFPDESurvey, TFHistory's survey loop and TFDLManager's PDE upload offscreen against the
// PDE_data.ini that each test's TDanHome provides, with kCompleteDetails as the [Details] section
// for runs that need the diver details present. Each slot writes the ini, shows or clicks the form
// directly and reads the ini back, so what the form stores is checked as text. Answers are reached
// through Groups and GroupBoxes indexed by the sg constants. The upload slot runs the real upload
// thread against an https recording server and waits for it to end.
const char* const kCompleteDetails =
    "[Details]\nName=Smith^Ann^^^Dr^\ndob=19700105\nmorf=1\nphone=44^20^7946000^^\nemail=a@b.c\n";

// Chooses the first item of the first twelve groups (circuit "Surface").
void AnswerAll(TFPDESurvey& s) {
  // Every group below sgSymptoms gets button 0, so the circuit group is clicked twice and ends on
  // button 2. Symptoms, treatment and flight keep whatever the form already holds.
  for (int g = 0; g < sgSymptoms; ++g) s.Groups[static_cast<std::size_t>(g)]->button(0)->click();
  s.Groups[sgCircuit]->button(2)->click();
}

}  // namespace

class DanSurveyWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TDanHome> home_;
  std::string Ini() const { return home_->Ini(); }

 private slots:
  // A fresh TDanHome per slot, released in cleanup, keeps each test's ini and presenter texts
  // apart.
  void init() { home_ = std::make_unique<TDanHome>(); }
  void cleanup() { home_.reset(); }

  void formStartsAsDesigned() {
    WriteText(Ini(), "[00054321_001]\nstate=3\ndate=7\n");
    TFPDESurvey s;
    s.DiveKey = "00054321_001";
    s.FormShow();
    // Nothing is answered yet, so the submit button is hidden and LabelPDEMissing is shown.
    QVERIFY(!s.ButtonSubmit->isVisibleTo(&s));
    QVERIFY(s.LabelPDEMissing->isVisibleTo(&s));
    QCOMPARE(s.Chosen(sgSymptoms), 1);
    QCOMPARE(s.Chosen(sgDCSTreatment), 1);
    QCOMPARE(s.Chosen(sgFlightMode), 5);
    QCOMPARE(s.Chosen(sgRest), -1);
    QVERIFY(!s.GroupBoxes[sgDCSTreatment]->isEnabled());
    QVERIFY(!s.EditPDEElevTravel->isEnabled());
    QCOMPARE(s.EditPDEElevation->text(), QString("0"));
    QVERIFY(s.RadioBtnPDEFeet->isChecked());
    // Showing the form marks the dive as waiting for its survey, dated today.
    QCOMPARE(ReadText(Ini()), "[00054321_001]\nstate=1\ndate=" + std::to_string(TodayDayNumber()) + "\n");
  }

  void enableRules() {
    TFPDESurvey s;
    AnswerAll(s);
    QVERIFY(s.ButtonSubmit->isVisibleTo(&s));
    QVERIFY(!s.LabelPDEMissing->isVisibleTo(&s));
    // Flight button 0 enables the travel elevation field and its label.
    s.Groups[sgFlightMode]->button(0)->click();
    QVERIFY(s.EditPDEElevTravel->isEnabled() && s.LabelAlt->isEnabled());
    s.Groups[sgSymptoms]->button(0)->click();
    QVERIFY(s.GroupBoxes[sgDCSTreatment]->isEnabled());
    QVERIFY(s.MemoPDETreatDescribe->isEnabled());
    QCOMPARE(s.MemoPDETreatDescribe->toPlainText(), QString(TFPDESurvey::TreatPlaceholder));
    s.Groups[sgDCSTreatment]->button(0)->click();
    QVERIFY(s.EditPDEFacility->isEnabled());
    s.Groups[sgSymptoms]->button(1)->click();
    // Treatment still "Yes": the memo stays; the treatment group is disabled
    // and so are its fields.
    QVERIFY(!s.GroupBoxes[sgDCSTreatment]->isEnabled());
    QVERIFY(!s.EditPDEFacility->isEnabled());
    QVERIFY(s.MemoPDETreatDescribe->isEnabled());
    s.Groups[sgSymptoms]->button(0)->click();
    s.Groups[sgDCSTreatment]->button(1)->click();
    QVERIFY(!s.EditPDEFacility->isEnabled());
    QVERIFY(s.MemoPDETreatDescribe->isEnabled());
    s.Groups[sgSymptoms]->button(1)->click();
    // The steps above show the memo stays enabled while either symptoms or treatment is on button
    // 0. Only with both off is it disabled and its text cleared.
    QVERIFY(!s.MemoPDETreatDescribe->isEnabled());
    QCOMPARE(s.MemoPDETreatDescribe->toPlainText(), QString());
  }

  // Without stored defaults "Submit to DAN" steps through the pages; with
  // them it saves from the first page.
  void submitWritesTheAnswers() {
    WriteText(Ini(), std::string(kCompleteDetails) + "[00054321_001]\nstate=1\ndate=7\n");
    TFPDESurvey s;
    s.DetailsComplete = [] { return true; };
    s.DiveKey = "00054321_001";
    s.FormShow();
    QVERIFY(!s.DefaultsLoaded);
    AnswerAll(s);
    s.MemoPDEMeds->setPlainText("a\nb\n");
    s.EditPDEVis->setText("12 m");
    // An empty elevation field is stored as elevation=0.
    s.EditPDEElevation->setText("");
    // Without loaded defaults, each of the first three clicks moves one page on and writes no ZDD.
    // The fourth click saves and accepts the dialog.
    for (int page = 1; page <= 3; ++page) {
      s.ButtonSubmitClick();
      QCOMPARE(s.PageControlPDESurvey->currentIndex(), page);
      QVERIFY(ReadText(Ini()).find("ZDD") == std::string::npos);
    }
    s.ButtonSubmitClick();
    QCOMPARE(s.result(), int(QDialog::Accepted));
    const std::string text = ReadText(Ini());
    // These are the same strings as the fields test's surface case, since the answers match. The
    // memo's "a\nb\n" gives a^b, with no entry for the trailing line break.
    QVERIFY(text.find("[00054321_001]\nstate=2\ndate=" + std::to_string(TodayDayNumber()) +
                      "\nZDD=1|1|1|1|F07|F08|1|3|2|F12|F13|\nZSR=1||1|a^b|12||1|1|1|1|2|6||||||2|||\n") !=
            std::string::npos);
    // The lone 2 is the circuit choice from AnswerAll. Feet being checked is stored as
    // elevation_dimension=1.
    QVERIFY(text.find("defaults=0,0,0,0,0,0,0,0,2,0,0,0,1,1,5,\nelevation=0\nelevation_dimension=1\n") !=
            std::string::npos);
    // The next dive starts from these defaults and saves from page one.
    WriteText(Ini(), ReadText(Ini()) + "[00054321_002]\nstate=1\ndate=7\n");
    TFPDESurvey t;
    t.DetailsComplete = [] { return true; };
    t.DiveKey = "00054321_002";
    t.FormShow();
    QVERIFY(t.DefaultsLoaded);
    QCOMPARE(t.Chosen(sgCircuit), 2);
    QVERIFY(t.ButtonSubmit->isVisibleTo(&t));
    t.ButtonSubmitClick();
    QCOMPARE(t.result(), int(QDialog::Accepted));
    QVERIFY(ReadText(Ini()).find("[00054321_002]\nstate=2\n") != std::string::npos);
  }

  void placeholderAndMissingDetailsBlock() {
    // With stored defaults, the first click tries to save straight away, which is what lets both
    // blocking checks below be reached.
    WriteText(Ini(), "[Details]\ndefaults=0,0,0,0,0,0,0,0,0,0,0,0,0,1,5,\n[00054321_001]\nstate=1\ndate=7\n");
    QDialog history;
    QObject mainWindow;
    TFPDESurvey s;
    s.DiveKey = "00054321_001";
    s.HistoryWindow = &history;
    s.MainWindow = &mainWindow;
    s.DetailsComplete = [] { return false; };
    s.FormShow();
    QVERIFY(s.MemoPDETreatDescribe->isEnabled());  // symptoms "Yes" from the defaults
    s.ButtonSubmitClick();
    // The untouched placeholder text blocks the save with one message and does not set CancelAll.
    QCOMPARE(home_->presenter.texts.size(), std::size_t(1));
    QVERIFY(home_->presenter.texts[0].find("requires a description") != std::string::npos);
    QVERIFY(!s.CancelAll);
    s.MemoPDETreatDescribe->setPlainText("headache");
    history.show();
    s.ButtonSubmitClick();
    QCOMPARE(home_->presenter.texts.size(), std::size_t(2));
    QVERIFY(home_->presenter.texts[1].find("diver details") != std::string::npos);
    // Incomplete diver details end the whole survey: CancelAll is set, the history window is
    // hidden and no answers are written.
    QVERIFY(s.CancelAll);
    QVERIFY(!history.isVisible());
    QVERIFY(ReadText(Ini()).find("ZDD") == std::string::npos);
  }

  // The loop surveys each waiting dive under its entry's key and stops at
  // "Cancel All".
  void surveyLoop() {
    // Dive 2 has state 5 and is never surveyed. Dive 4 is waiting but is not reached, because
    // Cancel All is pressed on dive 3.
    WriteText(Ini(), std::string(kCompleteDetails) +
                         "[00054321_001]\nstate=1\ndate=7\n[00054321_002]\nstate=5\ndate=7\n"
                         "[00054321_003]\nstate=1\ndate=7\n[00054321_004]\nstate=1\ndate=7\n");
    WriteDive("00054321_001_05-Mar-2021", 1);
    WriteDive("00054321_002_05-Mar-2021", 2);
    WriteDive("00054321_003_05-Mar-2021", 3);
    WriteDive("00054321_004_05-Mar-2021", 4);
    TFHistory h;
    std::vector<std::string> seen;
    int shown = 0;
    TFPDESurvey* s = h.SurveyWindow();
    s->DetailsComplete = [] { return true; };
    // The checks after ButtonSurveyClick rely on these callbacks having already run during that
    // call. So answer polls every 10 ms until the form is shown, takes dive 1 through its three
    // pages and the save, and aborts at the next dive.
    std::function<void()> answer = [&] {
      if (!s->isVisible()) {
        QTimer::singleShot(10, answer);
        return;
      }
      seen.push_back(s->DiveKey + " / " + s->windowTitle().toStdString());
      if (++shown == 1) {
        AnswerAll(*s);
        for (int i = 0; i < 4; ++i) s->ButtonSubmitClick();
        QTimer::singleShot(10, answer);
      } else {
        s->ButtonAbortClick();
      }
    };
    QTimer::singleShot(10, answer);
    h.ButtonSurveyClick();
    QCOMPARE(seen, (std::vector<std::string>{"00054321_001 / Dive #1  Fri Mar 5, 12:30 pm",
                                             "00054321_003 / Dive #3  Fri Mar 5, 12:30 pm"}));
    // All four dives are listed, whatever their survey state.
    QCOMPARE(h.ListView->topLevelItemCount(), 4);
    std::vector<std::string> ready;
    PDE_DivesToSubmit(ready, DiveData);
    // Only dive 1 was saved; dive 3 was abandoned, so it is not ready to submit.
    QCOMPARE(ready, std::vector<std::string>{"00054321_001"});
    QCOMPARE(TFHistory::SurveyCaption(7, 43902.0), std::string("Dive #7  Thu Mar 12, 12:00 am"));
    // The fraction is a time of day, since the hours are divided by 24. 14 h 29 min 59.9996 s is
    // shown as 2:30 pm, so a time a fraction of a second short of the minute rounds up to it.
    QCOMPARE(TFHistory::SurveyCaption(7, 43902.0 + (14.0 + 29.0 / 60 + 59.9996 / 3600) / 24),
             std::string("Dive #7  Thu Mar 12, 2:30 pm"));
  }

  // LM_SENDDANDATA starts one upload; the dive is sent and the history
  // window is told to refill.
  void mainWindowStartsTheUpload() {
    // The upload sends nothing but https: the test CA is trusted.
    std::string err;
    const TTestCertificates& certs = TestCertificates(&err);
    QVERIFY2(!certs.Dir.empty(), err.c_str());
    HttpSetTestCABundle(certs.CAFile);
    // Untrusts the test CA when the slot returns, including an early return from a failing
    // QVERIFY.
    struct TUntrust {
      ~TUntrust() { HttpSetTestCABundle(""); }
    } untrust;
    peers::TRecordingHttpServer server;
    QVERIFY(server.Start(MiniTlsWrap(certs.ServerCert, certs.ServerKey)));
    server.Script("/submit", {{200, "OK", {}, "OK"}});
    server.Script("/backup", {{200, "OK", {}, ""}});
    WriteText(Ini(), std::string(kCompleteDetails) + "PDE_submitpage=" + server.Url("/submit") +
                         "\nPDE_backuppage=" + server.Url("/backup") +
                         "\n[00054321_001]\nstate=2\ndate=7\nZDD=1|F12|\nZSR=9|\n");
    WriteDive("00054321_001_05-Mar-2021", 1);
    TFDLManager w;
    // Drops window messages already queued for w, so only the two posts below are handled.
    QCoreApplication::removePostedEvents(&w, TLMessageEvent::EventType());
    // Both windows are parented to w, which deletes them with itself.
    new TFHistory(&w);
    new TFUploadProgress(&w);
    PostMessage(&w, LM_SENDDANDATA, 0, LM_FILLHISTORY);
    PostMessage(&w, LM_SENDDANDATA, 0, LM_FILLHISTORY);  // refused while the first runs
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents();
    // One processEvents pass must be enough for the first message to start the upload thread.
    QVERIFY(!w.PDEThread.isNull());
    while (t.elapsed() < 30000 && !w.PDEThread.isNull()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Deferred deletions are sent on every pass so the finished thread object can be destroyed
      // and PDEThread can turn null. The wait gives up after 30 s.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY(w.PDEThread.isNull());
    int submits = 0;
    for (const auto& r : server.Requests()) submits += r.Path == "/submit";
    // Two messages produce one submit, because the second was refused while the first upload ran.
    QCOMPARE(submits, 1);
    QCOMPARE(PDE_SubmitHistory(DiveData).at(0).State, std::int32_t(ssSubmitComplete));
  }
};

QTEST_MAIN(DanSurveyWindowTest)
#include "dan_survey_window_test.moc"
