// PO2 calibrations and the check list in the running main window,
// offscreen, against the X1 simulator on a pseudo-terminal: the calibration
// files a transfer leaves (same day, another day), the viewer's rows, the
// PO2 button, and the check-list page the simulator receives on the next
// download.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/bytes.h"
#include "core/shell_testdir.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/numformat.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "data/calibrations.h"
#include "devices/checklist.h"
#include "devices/driverinstall.h"
#include "devices/ui/checklist.h"
#include "devices/ui/po2calview.h"
#include "peers/x1sim.h"
#include "retrieve_window_fixture.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

using Presenter = TRecordingPresenter;

// Builds a calibration page: every byte 0xFF except two records an hour apart starting at
// firstTime, then the signature written after the records. Only record 0 of a passed page gets
// CalState 0x80, so the Good filter later finds exactly one record and the Fail filter the other
// three.
x1sim::Page CalPage(std::uint32_t firstTime, bool passed) {
  x1sim::Page p;
  p.fill(0xFF);
  for (std::uint32_t i = 0; i < 2; ++i) {
    TPPO2RecordStruct r;
    r.CalTimestamp = firstTime + 3600 * i;
    r.CellAirReadings = {500, 510, 0, 0};
    r.CellHighReadings = {1000, 2, 1020, 0};
    r.CalAirPressure = 1009;
    r.CalMix = 98;
    r.CalState = (passed && i == 0) ? 0x80 : 0;
    r.Encode(p.data() + i * PO2RecordSize);
  }
  PutLE16(p.data() + PO2CalSignatureOffset, PO2CalSignature);
  return p;
}

// Serial "00005678" is why the calibration files start with "00005678_", why the viewer shows
// "5678" and why the file holds 5678. With calibrations set, the device has a passed page starting
// at 700000000 and a failed page starting at 700100000; without them, it only has its one dive.
x1sim::X1SimFlash Device(const std::string& firmware, bool calibrations) {
  x1sim::X1SimFlash f;
  f.SetDevice("00005678", firmware);
  f.AddDive(x1sim::MakeDive(620000000, 3, 0));
  if (calibrations) {
    f.PutPage(f.CalibrationPage(true), CalPage(700000000, true));
    f.PutPage(f.CalibrationPage(false), CalPage(700100000, false));
  }
  return f;
}

// Sorted so that comparisons do not depend on directory order; "_f.calib" sorts before "_o.calib".
std::vector<std::string> CalibFiles() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(DiveData))
    if (e.path().extension() == ".calib") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

class PO2CheckListTest : public QObject {
  Q_OBJECT

 private:
  // A fresh HOME for each case, held for the whole case so that DiveData and the settings do not
  // leak between cases.
  std::unique_ptr<QTemporaryDir> home_;
  Presenter presenter_;
  // Set by the window fixture when the transfer window has closed; Transfer checks it after each
  // run.
  bool closed_ = false;

  std::unique_ptr<TFDLManager> StartWindow() {
    return transfertest::StartWindowWith<TFCheckList, TFPO2CalView>(closed_);
  }
  // One X1 transfer from the Retrieve tab, waited for to its end.
  void Transfer(TFDLManager& w, x1sim::X1Simulator& sim) {
    // Port and driver root must be set before RunRetrieve starts the transfer.
    transfertest::SetX1Port(sim.SlavePath());
    transfertest::UseDriverRoot(*home_, true);
    transfertest::RunRetrieve(w, closed_);
    QVERIFY(closed_);
  }

 private slots:
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
  }
  void cleanup() { transfertest::EndRetrieveCase(); }

  void transfersLeaveOneFilePerPageAndDay() {
    auto w = StartWindow();
    // Hidden while no calibration file exists; it shows after the first transfer leaves some.
    QVERIFY(w->ButtonPO2->isHidden());
    const std::string today = std::to_string(TodayDayNumber());
    {
      x1sim::X1Simulator sim(Device("4.20", true));
      QVERIFY(sim.Start());
      Transfer(*w, sim);
    }
    const std::vector<std::string> first = {"00005678_" + today + "_f.calib", "00005678_" + today + "_o.calib"};
    QCOMPARE(CalibFiles(), first);
    const std::string o = shelltest::ReadAll(DiveData + first[1]);
    QCOMPARE(o.size(), CalibrationFileSize);
    // The test expects the serial at byte 507 as a little-endian 32-bit value: 5678 from
    // "00005678".
    QCOMPARE(LE32(reinterpret_cast<const std::uint8_t*>(o.data()) + 507), 5678u);
    QVERIFY(!w->ButtonPO2->isHidden());

    // The same day again: the files are replaced, not added.
    {
      x1sim::X1Simulator sim(Device("4.20", true));
      QVERIFY(sim.Start());
      Transfer(*w, sim);
    }
    // Names carry the serial and the day number, so a second transfer on the same day writes the
    // same two names.
    QCOMPARE(CalibFiles(), first);

    // Files of an earlier day stay beside today's; the viewer shows every
    // calibration once.
    const std::string yesterday = std::to_string(TodayDayNumber() - 1);
    // Copies today's files under yesterday's day number. The third transfer rewrites today's pair,
    // giving four files whose records are identical in pairs.
    for (const char* kind : {"_f.calib", "_o.calib"})
      QVERIFY(std::filesystem::copy_file(DiveData + "00005678_" + today + kind, DiveData + "00005678_" + yesterday + kind));
    {
      x1sim::X1Simulator sim(Device("4.20", true));
      QVERIFY(sim.Start());
      Transfer(*w, sim);
    }
    QCOMPARE(CalibFiles().size(), std::size_t(4));

    // The viewer: newest first; "Good", "Failed", "Both".
    QTimer::singleShot(0, [&] {
      QTreeWidget* list = FPO2CalView->ListView;
      // Four rows from four files means the repeated records of the copied day are each shown
      // once.
      QCOMPARE(list->topLevelItemCount(), 4);
      QCOMPARE(list->topLevelItem(0)->text(0), QString("5678"));
      // Newest first: the second record of the failed page, at 700100000 + 3600.
      QCOMPARE(list->topLevelItem(0)->text(1), QString::fromStdString(PO2CalDateText(700100000 + 3600)));
      QCOMPARE(list->topLevelItem(0)->text(2), QString("FAIL"));
      QCOMPARE(list->topLevelItem(0)->text(3), QString("1009 mb"));
      QCOMPARE(list->topLevelItem(0)->text(4), QString("98"));
      QCOMPARE(list->topLevelItem(0)->text(5), QString("  180.9    0.8    184.5  "));
      QCOMPARE(list->topLevelItem(0)->text(6), QString("  90.7    92.5     ---   "));
      FPO2CalView->RadioBtnGood->click();
      QCOMPARE(list->topLevelItemCount(), 1);
      QCOMPARE(list->topLevelItem(0)->text(2), QString("OK"));
      FPO2CalView->RadioBtnFail->click();
      QCOMPARE(list->topLevelItemCount(), 3);
      FPO2CalView->RadioButton3->click();
      QCOMPARE(list->topLevelItemCount(), 4);
      FPO2CalView->ButtonCancel->click();
    });
    w->ButtonPO2Click();
    QVERIFY(FPO2CalView->Calibrations.empty());  // released when the viewer closes
  }

  void checkListGoesToTheX1OnTheNextDownload() {
    auto w = StartWindow();
    {
      TRegistry reg;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      // The marker is read back into the built page; the expected page below uses the same value,
      // so the two can match.
      reg.WriteInteger("CheckListMarker", 0x1A2B3C4D);
    }
    QTimer::singleShot(0, [&] {
      FCheckList->Memo->setPlainText(QString::fromUtf8("Gas {on}\n\nFins\n\xC3\x84rmel"));
      FCheckList->ButtonUpload->click();
    });
    w->ButtonCheckListClick();
    QVERIFY(w->CheckListUploadPending);
    QCOMPARE(w->PageControl->currentWidget(), w->TabSheetUpload);
    // The braces come back as spaces, and the file ends with a newline after the last line.
    QCOMPARE(shelltest::ReadAll(DiveData + "CheckList.txt"), std::string("Gas  on \n\nFins\n\xC3\x84rmel\n"));
    const TCheckListBuild expected = BuildCheckListPage({"Gas  on ", "", "Fins", "\xC3\x84rmel"},
                                                        TFCheckList::MeasureLine, 0x1A2B3C4Du);
    // No calibration pages, so only the check-list page is written on this device; firmware 5.20
    // accepts the upload.
    x1sim::X1Simulator sim(Device("5.20", false));
    QVERIFY(sim.Start());
    Transfer(*w, sim);
    sim.Stop();
    const auto written = sim.WrittenPages();
    // 9548 is the page the check list is expected at; exactly one write to it.
    QVERIFY(written.count(9548) == 1);
    const auto& page = written.at(9548);
    QVERIFY(std::equal(expected.Page.begin(), expected.Page.end(), page.begin()));
    QVERIFY(!w->CheckListUploadPending);  // sent once
  }

  void anOldFirmwareTakesNoPageAndAnEmptyListErases() {
    auto w = StartWindow();
    // Empty memo: the erase question; Cancel flags nothing.
    presenter_.answer = mrCancel;
    // With Cancel answered, the erase question gets no yes, so nothing is flagged for upload.
    QTimer::singleShot(0, [&] {
      FCheckList->Memo->clear();
      FCheckList->ButtonUpload->click();
    });
    w->ButtonCheckListClick();
    QVERIFY(!w->CheckListUploadPending);
    QCOMPARE(presenter_.texts.back(), MessageDlgText("Confirm|Erase existing check list?"));
    // OK: the all-0xFF page is flagged; an X1 with old firmware refuses it.
    presenter_.answer = mrOk;
    QTimer::singleShot(0, [&] { FCheckList->ButtonUpload->click(); });
    w->ButtonCheckListClick();
    QVERIFY(w->CheckListUploadPending);
    // Erasing sends a page of all 0xFF, and no CheckList.txt is left in the data folder.
    QVERIFY(std::all_of(FCheckList->Page.begin(), FCheckList->Page.end(), [](std::uint8_t b) { return b == 0xFF; }));
    QVERIFY(!QFile::exists(QString::fromStdString(DiveData + "CheckList.txt")));
    // Firmware 4.20 takes no upload: the page is never written, and the transfer log carries the
    // error instead.
    x1sim::X1Simulator sim(Device("4.20", false));
    QVERIFY(sim.Start());
    Transfer(*w, sim);
    sim.Stop();
    QVERIFY(sim.WrittenPages().count(9548) == 0);
    QVERIFY(w->MemoTransfer->toPlainText().contains("ERROR:  Upload of data not supported in this version."));
  }
};

QTEST_MAIN(PO2CheckListTest)
#include "po2_checklist_window_test.moc"
