// The "Retrieve dives" tab and the check-list window, offscreen, when the
// data folder cannot be flushed after files took their names there: an X1
// download against the simulator on a pseudo-terminal says in its transfer
// log which files may not survive a power cut, and the boxes after it say
// it of the calibration file and the device bookmarks, while the dives are
// processed as usual; a saved check list says it too. Each case in its own
// HOME; the failed flushes come through the core's folder-flush hook.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/shell_testdir.h"
#include "data/bookmarks.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/ui/checklist.h"
#include "devices/ui/downloadcontrol.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"
#include "retrieve_window_fixture.h"
#include "support/failingfolderflush.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"
#include "transfer_window_wait.h"

using flushtest::InPlaceButNotSafe;
using flushtest::TFailingFolderFlush;
using flushtest::Unslashed;

class FlushWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::vector<int> handled_;

 private slots:
  void init() {
    UsePresenter(presenter_);
    presenter_.texts.clear();
    home_ = UseFreshHome();
    NewX1Dives.clear();
  }
  void cleanup() {
    transfertest::EndRetrieveCase();
    X1KernelDrivesCP210x = true;
  }

  void x1DownloadSaysWhatMayNotSurviveAPowerCut() {
    x1sim::X1SimFlash flash;
    flash.SetDevice("00054321", "4.20");
    flash.AddDive(x1sim::MakeDive(620000000, 3, 0));
    flash.SetBookmarks({{4 * 30, 1, "Turn"}});
    flash.SetCalibration(true, false);
    flash.SetSettingsId(UserSettings_ID_3);
    x1sim::X1Simulator sim(flash);
    QVERIFY(sim.Start());
    transfertest::SetX1Port(sim.SlavePath());
    transfertest::UseDriverRoot(*home_, true);
    auto w = transfertest::StartRetrieveWindow(handled_);
    presenter_.texts.clear();
    const std::string data = Unslashed(DiveData), reason = std::strerror(EIO);
    {
      TFailingFolderFlush flush(DiveData, EIO);
      w->ButtonBegin->click();
      QVERIFY(transfertest::WaitTransferClosed(*w, handled_, 30000));
      QTRY_VERIFY(std::count(handled_.begin(), handled_.end(), static_cast<int>(LM_PROCDIVECONFIG)) == 1);
    }
    sim.Stop();

    // The transfer log, newest line on top; a status line travels cut to
    // its length (the data folder at its end, under this test's long HOME).
    const QStringList lines = w->MemoTransfer->toPlainText().split('\n');
    auto asShown = [](const std::string& line) { return QString::fromStdString(line.substr(0, StatusLineMax)); };
    const QString mapLine = asShown("ERROR:  The serial map sn_map.ini " + InPlaceButNotSafe(false, reason) +
                                    ". The data folder is " + data + ".");
    const QString diveLine = asShown("ERROR:  The file of dive 1 " + InPlaceButNotSafe(false, reason) +
                                     ". The data folder is " + data + ".");
    QVERIFY2(lines.contains(mapLine), qPrintable(lines.join("\n")));
    QVERIFY2(lines.contains(diveLine), qPrintable(lines.join("\n")));
    QVERIFY(lines.indexOf(diveLine) < lines.indexOf(mapLine));  // said after it, so above it
    QCOMPARE(lines.first(), QString("USB connection to X1 closed."));

    // The dive is saved, listed and processed as usual; the boxes after the
    // transfer say the rest, each in its order.
    QCOMPARE(NewX1Dives.size(), std::size_t{1});
    QVERIFY(shelltest::Exists(DiveData + NewX1Dives[0].FileName + ".qxdive"));
    QVERIFY(w->DiveFileList.contains(QString::fromStdString(NewX1Dives[0].FileName)));
    const std::vector<std::string> boxes = {
        MessageDlgText("The PO2 calibration page " + InPlaceButNotSafe(false, reason) + ". The data folder is " +
                       data + "."),
        MessageDlgText("Dive data transfer status|The following dive numbers were copied from the X1 and "
                       "Quorvanta:\n\n1, "),
        MessageDlgText("Bookmarks|The bookmark file " + DiveData + "Bookmarks.dat with the device bookmarks " +
                       InPlaceButNotSafe(false, reason) + "."),
    };
    QCOMPARE(presenter_.texts, boxes);
    const auto marks = ReadBookmarkFile(BookmarkFileName());
    QCOMPARE(marks.size(), std::size_t{1});
    QCOMPARE(marks[0].Text, std::string("Turn"));
  }

  void aSavedCheckListSaysSo() {
    TFCheckList list;
    list.FormShow();
    list.Memo->setPlainText("Fins\nMask");
    {
      TFailingFolderFlush flush(DiveData, ENOSPC);
      QVERIFY(list.SaveCheckList());
    }
    QCOMPARE(shelltest::ReadAll(list.FileName), std::string("Fins\nMask\n"));
    QCOMPARE(presenter_.texts,
             std::vector<std::string>{MessageDlgText("Check list|The check list file " + list.FileName + " " +
                                                     InPlaceButNotSafe(false, std::strerror(ENOSPC)) + ".")});
    // With the flush working, nothing is said.
    presenter_.texts.clear();
    list.Memo->setPlainText("Fins");
    QVERIFY(list.SaveCheckList());
    QVERIFY(presenter_.texts.empty());
  }
};

QTEST_MAIN(FlushWindowTest)
#include "flush_window_test.moc"
