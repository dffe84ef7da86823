// An aborted X1 transfer files what it read under the serial it read: the
// calibration pages of the aborted transfer become calibration files of its
// own device, and a transfer that read no serial files nothing under the
// serial of an earlier device of the same run. Offscreen, against the X1
// simulator on a pseudo-terminal.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/driverinstall.h"
#include "devices/ui/downloadcontrol.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"
#include "retrieve_window_fixture.h"
#include "transfer_window_wait.h"

namespace {

const char* const DeviceSerial = "00054321";
const char* const EarlierSerial = "00099999";  // the device of an earlier transfer of the run

x1sim::X1SimFlash Device() {
  x1sim::X1SimFlash f;
  f.SetDevice(DeviceSerial, "4.20");
  for (int i = 0; i < 2; ++i) f.AddDive(x1sim::MakeDive(620000000 + 86400u * i, 2, i));
  f.SetBookmarks({{4 * 30, 1, "Turn"}});
  f.SetCalibration(true, false);
  f.SetSettingsId(UserSettings_ID_3);
  return f;
}

QStringList MemoLines(TFDLManager& w) { return w.MemoTransfer->toPlainText().split('\n'); }

// The calibration files of the data folder.
QStringList CalibrationFiles() {
  return QDir(QString::fromStdString(DiveData)).entryList({"*.calib"}, QDir::Files, QDir::Name);
}

}  // namespace

class StoredAbortTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::vector<int> handled_;

  std::unique_ptr<TFDLManager> StartWindow() { return transfertest::StartRetrieveWindow(handled_); }

 private slots:
  void init() {
    UsePresenter(presenter_);
    presenter_.accept = true;
    home_ = UseFreshHome();
    transfertest::UseDriverRoot(*home_, true);
    NewX1Dives.clear();
  }
  void cleanup() { transfertest::EndRetrieveCase(); }

  // Abort at a line of the transfer log: what the transfer read up to there
  // is filed under the serial it read, or under none.
  void abortFilesUnderTheSerialThisTransferRead_data() {
    QTest::addColumn<QString>("abortAt");  // empty: at once, before the device answered
    QTest::addColumn<QString>("wantSerial");
    QTest::addColumn<QStringList>("wantCalibrationPrefixes");
    QTest::newRow("before_the_serial") << QString() << QString() << QStringList();
    QTest::newRow("after_the_calibration_pages")
        << QString("Reading PO2 calibration data.") << QString(DeviceSerial) << QStringList{DeviceSerial};
  }
  void abortFilesUnderTheSerialThisTransferRead() {
    QFETCH(QString, abortAt);
    QFETCH(QString, wantSerial);
    QFETCH(QStringList, wantCalibrationPrefixes);
    x1sim::X1Simulator sim(Device());
    sim.SetPace(abortAt.isEmpty() ? 200 : 1000);  // slow enough for the abort to land
    QVERIFY(sim.Start());
    transfertest::SetX1Port(sim.SlavePath());
    auto w = StartWindow();
    w->LastX1Serial = EarlierSerial;
    w->LastX1Firmware = "9.99";
    w->ButtonBegin->click();
    QVERIFY(w->TransferBusy);
    if (!abortAt.isEmpty()) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 60000 && !MemoLines(*w).contains(abortAt))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QVERIFY2(MemoLines(*w).contains(abortAt), qPrintable(w->MemoTransfer->toPlainText()));
    }
    w->ButtonStopDorivivevaz->click();
    QVERIFY(w->X1Thread.isNull());
    QVERIFY(transfertest::WaitTransferClosed(*w, handled_, 20000));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    sim.Stop();
    // The abort cut the transfer short: the settings page was never asked for.
    QVERIFY(!MemoLines(*w).contains("Searching for X1 configuration."));

    QCOMPARE(QString::fromStdString(w->LastX1Serial), wantSerial);
    QCOMPARE(w->LastX1Firmware.empty(), wantSerial.isEmpty());
    const QStringList files = CalibrationFiles();
    QCOMPARE(files.size(), wantCalibrationPrefixes.size());
    for (int i = 0; i < files.size(); ++i)
      QVERIFY2(files[i].startsWith(wantCalibrationPrefixes[i]), qPrintable(files[i]));
    for (const QString& f : files) QVERIFY2(!f.contains(EarlierSerial), qPrintable(f));
  }
};

QTEST_MAIN(StoredAbortTest)
#include "stored_abort_test.moc"
