// The DAN tab and the submission history window, offscreen, on a fresh HOME
// with a participation file written by each case.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "data/fixture_builder.h"
#include "online/dan/pdedata.h"
#include "online/ui/dantab.h"
#include "online/ui/history.h"
#include "online/ui/weblink.h"

#include "online/dan_window_testutil.h"

using namespace dantest;

namespace {

// Records every URL it is handed and reports success, so the link tests can check which addresses
// were passed on without launching anything; init installs it through SetWebOpener and clears its
// list.
class Opener : public TWebOpener {
 public:
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

// A panel with the lists the main window fills at creation.
std::unique_ptr<TDANPanel> Panel() {
  auto p = std::make_unique<TDANPanel>(DiveData, nullptr);
  // The three date lists give combo indexes a fixed meaning: day index 4 is "5", month index 0 is
  // "Jan", and years run from the current year back 100 years, so a year outside that span has no
  // entry.
  for (int d = 1; d <= 31; ++d) p->ComboBoxDay->addItem(QString::number(d));
  for (const char* m : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
    p->ComboBoxMonth->addItem(m);
  const int year = QDate::currentDate().year();
  for (int y = year; y >= year - 100; --y) p->ComboBoxYear->addItem(QString::number(y));
  return p;
}

std::string Row(QTreeWidget* l, int row) {
  const QTreeWidgetItem* it = l->topLevelItem(row);
  if (!it) return "<none>";
  return (it->text(0) + "|" + it->text(1) + "|" + it->text(2) + "|" + it->text(3)).toStdString();
}

}  // namespace

class DanWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TDanHome> home_;
  Opener opener_;
  std::string Ini() const { return home_->Ini(); }

  // Drops the message events posted to the new window while it was built, so a later processEvents
  // in a case delivers only the messages that case posts itself.
  std::unique_ptr<TFDLManager> MainWindow() {
    auto w = std::make_unique<TFDLManager>();
    QCoreApplication::removePostedEvents(w.get(), TLMessageEvent::EventType());
    return w;
  }

 private slots:
  // Each case gets its own HOME, so Ini() names a file in a fresh folder that starts out absent.
  void init() {
    home_ = std::make_unique<TDanHome>();
    opener_.opened.clear();
    SetWebOpener(&opener_);
  }
  void cleanup() {
    SetWebOpener(nullptr);
    home_.reset();
  }

  // The tab shows only when the participation file exists at start.
  void tabVisibleOnlyWithTheFile() {
    {
      // Built and destroyed in its own scope, before any participation file exists, so tab 4 must
      // stay hidden.
      auto w = MainWindow();
      QVERIFY(!w->PageControl->isTabVisible(4));
    }
    WriteText(Ini(), "[00054321_001]\nstate=1\ndate=5\n");
    auto w = MainWindow();
    QVERIFY(w->PageControl->isTabVisible(4));
    QCOMPARE(w->PageControl->tabText(4), QString("DAN upload"));
    // The project has ended: everything but the history button and the link
    // is read-only.
    TDANPanel* p = w->DANPanel;
    QVERIFY(!p->CheckBoxDAN->isEnabled());
    QVERIFY(!p->ButtonPDESave->isEnabled());
    QVERIFY(p->ButtonPDEHist->isEnabled());
    for (QWidget* c : std::initializer_list<QWidget*>{p->ComboBoxTitle, p->EditFirstName, p->EditSurName, p->EditSuffix,
                                                      p->EditEmail, p->ComboBoxDay, p->ComboBoxMonth, p->ComboBoxYear,
                                                      p->RadioButtonMale, p->RadioButtonFemale, p->EditIDD,
                                                      p->EditAreaCode, p->EditPhone, p->EditExt, p->EditPDEnum,
                                                      p->EditDANnum})
      QVERIFY2(!c->isEnabled(), qPrintable(c->metaObject()->className()));
    // LM_COMPLETEDANDETAILS brings the tab to the front.
    PostMessage(w.get(), LM_COMPLETEDANDETAILS, 0, 0);
    // Delivers the message posted just above; the tab change only happens once it is processed.
    QCoreApplication::processEvents();
    QCOMPARE(w->PageControl->currentWidget(), w->TabSheetDAN);
  }

  void storedDetailsFillTheControls() {
    // Name is read as Surname^First^^Suffix^Title, phone as IDD^area^number^ext, and morf 1 as
    // female, 2 as male, other values as neither. In the second case, "Lord" is not in the title
    // list, so no title is selected.
    struct Case {
      const char* ini;
      const char* sur;
      const char* first;
      const char* suffix;
      const char* title;  // "" none selected
      const char* year;   // "" none
      int month, day;
      int sex;  // 0 none, 1 F, 2 M
      const char* idd;
      const char* area;
      const char* phone;
      const char* ext;
      bool missing;
    } cases[] = {
        {"Name=Smith^Ann^^Jr^Dr^\ndob=19700105\nmorf=1\nphone=44^20^7946000^12^\nemail=a@b.c\n", "Smith", "Ann",
         "Jr", "Dr", "1970", 0, 4, 1, "44", "20", "794-6000", "12", false},
        {"Name=Smith^Ann^^^Lord^\nmorf=2\nphone=1^555^123456^^\n", "Smith", "Ann", "", "", "", -1, -1, 2, "1",
         "555", "12-3456", "", true},
        {"Name=^^^^^\nphone=1^000^0000000^\n", "", "", "", "Mr", "", -1, -1, 0, "1", "000", "000-0000", "", true},
        {"Name=S^F^^X^Mr^\ndob=1970ab05\nphone=1^212^12345678^^\nmorf=9\n", "S", "F", "X", "Mr", "1970", -1, 4, 0,
         "1", "212", "1234-5678", "", true},
        {"dob=18000101\nphone=1^212^12345^^\n", "", "", "", "Mr", "", 0, 0, 0, "1", "212", "12345", "", true},
    };
    // Expected values per case: no title in the file selects "Mr"; the number gets a hyphen before
    // its last four digits ("123456" gives "12-3456", "12345678" gives "1234-5678") but "12345"
    // stays as is; dob "1970ab05" fills year and day but not month; dob 18000101 is before the
    // year list, so year stays unselected while month and day take index 0.
    for (const Case& c : cases) {
      WriteText(Ini(), std::string("[Details]\n") + c.ini);
      auto p = Panel();
      p->TabSheetDANSetConfig();
      const QString tag = c.ini;
      QCOMPARE(p->EditSurName->text(), QString(c.sur));
      QCOMPARE(p->EditFirstName->text(), QString(c.first));
      QCOMPARE(p->EditSuffix->text(), QString(c.suffix));
      QVERIFY2(*c.title ? p->ComboBoxTitle->currentText() == c.title : p->ComboBoxTitle->currentIndex() < 0,
               qPrintable(tag));
      QVERIFY2(*c.year ? p->ComboBoxYear->currentText() == c.year : p->ComboBoxYear->currentIndex() < 0,
               qPrintable(tag));
      QCOMPARE(p->ComboBoxMonth->currentIndex(), c.month);
      QCOMPARE(p->ComboBoxDay->currentIndex(), c.day);
      QCOMPARE(p->RadioButtonFemale->isChecked(), c.sex == 1);
      QCOMPARE(p->RadioButtonMale->isChecked(), c.sex == 2);
      QCOMPARE(p->EditIDD->text(), QString(c.idd));
      QCOMPARE(p->EditAreaCode->text(), QString(c.area));
      QCOMPARE(p->EditPhone->text(), QString(c.phone));
      QCOMPARE(p->EditExt->text(), QString(c.ext));
      QVERIFY2(p->LabelPDEMissing->isVisibleTo(p.get()) == c.missing, qPrintable(tag));
      // Loading stored details never counts as an edit, so saving stays disabled in every case.
      QVERIFY(!p->ButtonPDESave->isEnabled());
    }
  }

  // With the controls usable: what enables saving, and what is written.
  void editingAndSaving() {
    auto p = Panel();
    p->TabSheetDANSetConfig();
    // With no file at all, the missing-details warning shows.
    QVERIFY(p->LabelPDEMissing->isVisibleTo(p.get()));
    p->SetEnablePDEComponents(true);
    QVERIFY(p->EditFirstName->isEnabled());
    // Enabling the controls alone does not enable saving; a text edit does.
    QVERIFY(!p->ButtonPDESave->isEnabled());
    p->RadioButtonMale->click();  // updates the warning, does not enable saving
    QVERIFY(!p->ButtonPDESave->isEnabled());
    p->EditFirstName->setText("Ann");
    QVERIFY(p->ButtonPDESave->isEnabled());
    p->EditSurName->setText(" Smith ");
    p->EditEmail->setText("a@b.c");
    p->EditAreaCode->setText("212");
    // Saved as 5551234: hyphens, dots, commas and spaces are removed, and reading back shows
    // 555-1234.
    p->EditPhone->setText("555-1.2,3 4");
    p->ComboBoxDay->setCurrentIndex(4);
    p->ComboBoxMonth->setCurrentIndex(0);
    p->ComboBoxYear->setCurrentIndex(p->ComboBoxYear->findText("1970"));
    // Called with the year combo as sender to rerun the completeness check after the combos were
    // set directly.
    p->ComboBoxTitleExit(p->ComboBoxYear);
    QVERIFY(!p->LabelPDEMissing->isVisibleTo(p.get()));
    p->ComboBoxTitle->setCurrentIndex(-1);  // a title not in the list
    p->ButtonPDESaveClick();
    QVERIFY(!p->ButtonPDESave->isEnabled());
    // The surname is written trimmed, the cleared title as empty, the never-edited IDD as 1, and
    // day index 4, month 0 and year 1970 as 19700105.
    QCOMPARE(ReadText(Ini()), std::string("[Details]\nName=Smith^Ann^^^^\ndob=19700105\nmorf=2\n"
                                          "phone=1^212^5551234^^\nemail=a@b.c\nPDE_number=\nDAN_number=\n"));
    // Saved and read back.
    auto q = Panel();
    q->TabSheetDANSetConfig();
    QCOMPARE(q->EditPhone->text(), QString("555-1234"));
    QVERIFY(!q->LabelPDEMissing->isVisibleTo(q.get()));
  }

  void linkOpensOnlyWebAddresses() {
    auto p = Panel();
    p->Label10Click();
    QCOMPARE(opener_.opened, std::vector<std::string>{PDE_HOMEPAGE});
    // None of these homepage values may reach the opener: a file URL, an option-like string, a
    // script URL and an http address without a host.
    for (const char* bad : {"file:///etc/passwd", "-a Calculator", "javascript:alert(1)", "http://"}) {
      WriteText(Ini(), std::string("[Details]\nPDE_homepage=") + bad + "\n");
      p->Label10Click();
    }
    QCOMPARE(opener_.opened.size(), std::size_t(1));
    WriteText(Ini(), "[Details]\nPDE_homepage=https://pde.example/x?a=1\n");
    FHistory = nullptr;
    TFHistory h;
    h.Label10Click();
    // A full https address with a query is passed on unchanged, here from the history window's own
    // link.
    QCOMPARE(opener_.opened.back(), std::string("https://pde.example/x?a=1"));
  }

  // Rows come out in reverse file order, with the fourth column counting 7 down to 1. States map
  // as 0 Unknown, 1 Survey req'd, 2 Ready to send, 3 Completed, 4 Network error and 5 Do not
  // submit. Only a Completed dive shows a formatted date; every other row shows the dash filler.
  void historyListsNewestFirst() {
    WriteText(Ini(), "[Details]\nsubmits=3\n"
                     "[00054321_001]\nstate=3\ndate=43902\n"
                     "[00054321_002]\nstate=3\ndate=7\n"
                     "[00054321_003]\nstate=1\ndate=43902\n"
                     "[00054321_004]\nstate=4\ndate=43902\n"
                     "[00054321_005]\nstate=5\ndate=43902\n"
                     "[00054321_006]\nstate=2\ndate=43902\n"
                     "[00054321_007]\nstate=0\ndate=43902\n");
    TFHistory h;
    h.FillListView(0);
    QCOMPARE(h.ListView->topLevelItemCount(), 7);
    QCOMPARE(Row(h.ListView, 0), std::string("00054321_007|Unknown|    -    |7"));
    QCOMPARE(Row(h.ListView, 1), std::string("00054321_006|Ready to send|    -    |6"));
    QCOMPARE(Row(h.ListView, 2), std::string("00054321_005|Do not submit|    -    |5"));
    QCOMPARE(Row(h.ListView, 3), std::string("00054321_004|Network error|    -    |4"));
    QCOMPARE(Row(h.ListView, 4), std::string("00054321_003|Survey req'd|    -    |3"));
    QCOMPARE(Row(h.ListView, 5), std::string("00054321_002|Completed|    -    |2"));  // one-character date
    QCOMPARE(Row(h.ListView, 6), std::string("00054321_001|Completed|Thu  Mar 12, 2020|1"));
    // Image indexes: 3 gives 2, 4 and 5 give 3, 0 and 1 give 1.
    QCOMPARE(TFHistory::SubmitStateImageIndex(3), 2);
    QCOMPARE(TFHistory::SubmitStateImageIndex(4), 3);
    QCOMPARE(TFHistory::SubmitStateImageIndex(5), 3);
    QCOMPARE(TFHistory::SubmitStateImageIndex(1), 1);
    QCOMPARE(TFHistory::SubmitStateImageIndex(0), 1);
    // The upload thread's refill while the window is hidden changes nothing.
    WriteText(Ini(), "");
    h.FillListView(1);
    QCOMPARE(h.ListView->topLevelItemCount(), 7);
    // A refill with argument 0 rereads the now empty file and leaves no rows.
    h.FillListView(0);
    QCOMPARE(h.ListView->topLevelItemCount(), 0);
  }

  void popupAndToggle() {
    // Rows are newest first, so row 0 is dive 4 and row 3 is dive 1.
    WriteText(Ini(), "[00054321_001]\nstate=3\ndate=43902\n"
                     "[123456789_002]\nstate=5\ndate=7\n"
                     "[00054321_003]\nstate=1\ndate=7\n"
                     "[00054321_004]\nstate=1\ndate=7\n");
    WriteDive("00054321_001_01-Jan-2020");
    WriteDive("123456789_002_02-Jan-2020");  // a serial longer than 8
    WriteDive("00054321_003_03-Jan-2020");
    TFHistory h;
    h.FillListView(0);
    struct Case {
      int row;
      bool checked, enabled;
    } cases[] = {{3, false, false}, {2, true, true}, {1, false, true}, {0, false, true}};
    for (const Case& c : cases) {
      h.ListView->setCurrentItem(h.ListView->topLevelItem(c.row));
      h.PopupPDEHistoryPopup();
      QCOMPARE(h.MemuPopupDoNot->isChecked(), c.checked);
      QCOMPARE(h.MemuPopupDoNot->isEnabled(), c.enabled);
      // The tag is the dive's zero-based position in the file: row 0, the fourth section, gives 3.
      QCOMPARE(h.MemuPopupDoNotTag, 3 - c.row);
    }
    const std::string before = ReadText(Ini());
    // Excluding dive 3, then taking dive 2 (long serial) back in.
    h.ListView->setCurrentItem(h.ListView->topLevelItem(1));
    h.PopupPDEHistoryPopup();
    h.MemuPopupDoNot->trigger();
    // Toggling a Survey req'd dive sets state 5 and toggling an excluded dive sets state 1; either
    // way the date becomes today's day number.
    QCOMPARE(Row(h.ListView, 1).substr(0, 27), std::string("00054321_003|Do not submit|"));
    h.ListView->setCurrentItem(h.ListView->topLevelItem(2));
    h.PopupPDEHistoryPopup();
    h.MemuPopupDoNot->trigger();
    QCOMPARE(Row(h.ListView, 2).substr(0, 27), std::string("123456789_002|Survey req'd|"));
    const std::string today = std::to_string(TodayDayNumber());
    QCOMPARE(ReadText(Ini()), "[00054321_001]\nstate=3\ndate=43902\n[123456789_002]\nstate=1\ndate=" + today +
                                  "\n[00054321_003]\nstate=5\ndate=" + today + "\n[00054321_004]\nstate=1\ndate=7\n");
    QVERIFY(before != ReadText(Ini()));
    // Dive 4 has no file: nothing changes.
    const std::string kept = ReadText(Ini());
    h.ListView->setCurrentItem(h.ListView->topLevelItem(0));
    h.PopupPDEHistoryPopup();
    h.MemuPopupDoNot->trigger();
    QCOMPARE(ReadText(Ini()), kept);
    // A file that cannot be loaded: nothing changes either.
    WriteText(DiveData + "00054321_004_04-Jan-2020.qxdive", "garbage");
    h.ListView->setCurrentItem(h.ListView->topLevelItem(0));
    h.PopupPDEHistoryPopup();
    h.MemuPopupDoNot->trigger();
    QCOMPARE(ReadText(Ini()), kept);
  }

  // The history button opens the window with both automatic roads off.
  void historyButtonShowsTheWindowModally() {
    WriteText(Ini(), "[00054321_001]\nstate=1\ndate=7\n");
    auto w = MainWindow();
    auto* h = new TFHistory(w.get());
    h->AutoSubmit = true;
    QTimer::singleShot(0, h, [h] {
      QVERIFY(h->isVisible());
      QCOMPARE(h->ListView->topLevelItemCount(), 1);
      h->reject();
    });
    w->DANPanel->ButtonPDEHist->click();
    QVERIFY(!h->AutoSubmit);
    QVERIFY(!h->AutoSurvey);
    QCoreApplication::processEvents();
  }

  // The survey reminder (its timer never runs in the product): it asks only
  // after a minute on the dive list, once, and only when a dive waits.
  void surveyReminder() {
    WriteText(Ini(), "[00054321_001]\nstate=5\ndate=7\n");
    auto w = MainWindow();
    QVERIFY(!w->TimerDAN->isActive());
    w->PageControl->setCurrentWidget(w->TabSheetView);
    // The tag counts ticks on the dive list: 58 becomes 59, and the tick at 59 ends the count with
    // -1.
    w->TimerDANTag = 58;
    w->TimerDANTimer();
    QCOMPARE(w->TimerDANTag, 59);
    w->TimerDANTimer();
    QCOMPARE(w->TimerDANTag, -1);
    // State 5 is excluded, so no dive waits and no question is asked.
    QVERIFY(home_->presenter.texts.empty());  // nothing waits
    WriteText(Ini(), "[00054321_001]\nstate=1\ndate=7\n");
    w->TimerDANTag = 59;
    // Even a cancelled answer ends the reminder; the tag stays -1, and the next tick asks nothing.
    home_->presenter.answer = mrCancel;
    w->TimerDANTimer();
    QCOMPARE(home_->presenter.texts.size(), std::size_t(1));
    QVERIFY(home_->presenter.texts[0].rfind(MessageDlgText("Dive survey required|"), 0) == 0);
    w->TimerDANTimer();  // done for this run
    QCOMPARE(home_->presenter.texts.size(), std::size_t(1));
  }

  // The dive list's first build enters every listed dive once, and the
  // search is remembered.
  void oldDiveSearchRunsOnce() {
    // Dive 1 already has a section, so only dive 2 is entered.
    WriteDive("00054321_001_01-Jan-2020");
    WriteDive("00054321_002_02-Jan-2020");
    WriteText(Ini(), "[00054321_001]\nstate=0\ndate=7\n");
    {
      auto w = MainWindow();
      QVERIFY(!w->OldDivesSearchedFlag);
      w->TabSheetViewShow();
      QVERIFY(w->OldDivesSearchedFlag);
    }
    // The first build appends dive 2 as Survey req'd with today's day number, after a blank line,
    // and leaves dive 1's state 0 alone.
    QCOMPARE(ReadText(Ini()), "[00054321_001]\nstate=0\ndate=7\n\n[00054321_002]\nstate=1\ndate=" +
                                  std::to_string(TodayDayNumber()) + "\n");
    WriteDive("00054321_003_03-Jan-2020");
    auto w = MainWindow();
    // The flag is stored, so a new window starts with it set and dive 3, added later, is never
    // entered.
    QVERIFY(w->OldDivesSearchedFlag);
    w->TabSheetViewShow();
    QVERIFY(ReadText(Ini()).find("00054321_003") == std::string::npos);
  }
};

QTEST_MAIN(DanWindowTest)
#include "dan_window_test.moc"
