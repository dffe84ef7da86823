// The submission bookkeeping after a real X1 download: the X1 simulator on
// a pseudo-terminal, the main window offscreen in its own HOME.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/program.h"
#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/ui/shellutils.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "data/settingspages.h"
#include "devices/driverinstall.h"
#include "devices/ui/downloadcontrol.h"
#include "devices/x1transfer.h"
#include "online/dan/pdedata.h"
#include "peers/x1sim.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

using Presenter = TRecordingPresenter;

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

class DanX1BookkeepingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  Presenter presenter_;
  // Message ids the main window reports as handled, in order; the wait loop below looks here for
  // the end of the download.
  std::vector<int> handled_;

 private slots:
  void init() {
    SetMessagePresenter(&presenter_);
    home_ = UseFreshHome();
    // Every open command reports success without running anything.
    SetOpenCommandHook([](const std::vector<std::string>&) { return true; });
    // NewX1Dives is shared state; clearing it makes the count checked at the end belong to this
    // download.
    NewX1Dives.clear();
  }
  // Restores the globals this case changes, so later cases start from their defaults.
  void cleanup() {
    TFDLManager::OnMessageHandled = nullptr;
    SetOpenCommandHook({});
    SetMessagePresenter(nullptr);
    X1DriverSysRoot.clear();
    X1KernelDrivesCP210x = true;
  }

  void newDivesNeedTheirSurvey() {
    x1sim::X1SimFlash f;
    f.SetDevice("00054321", "4.20");
    // Three dives, one day apart, for the serial "00054321" that the participation sections use.
    for (int i = 0; i < 3; ++i) f.AddDive(x1sim::MakeDive(620000000 + 86400u * i, 3, i));
    f.SetSettingsId(UserSettings_ID_3);
    x1sim::X1Simulator sim(f);
    QVERIFY(sim.Start());
    {
      TRegistry reg;
      reg.RootKey = HKEY_CURRENT_USER;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      reg.WriteString(X1PortPathValue, sim.SlavePath());
      // The old-dive search has run before, so only the download's own
      // bookkeeping writes here.
      reg.WriteBool("OldDivesSearched", true);
      reg.CloseKey();
    }
    const QString root = home_->path() + "/sysroot";
    QDir().mkpath(root);
    X1DriverSysRoot = root.toStdString();
    X1KernelDrivesCP210x = true;
    // Dive 1 has a section without a state, dive 2 was excluded before.
    const std::string ini = DiveData + "PDE_data.ini";
    // State 0 is expected to become Survey req'd, and the excluded dive must keep its state and
    // date.
    std::ofstream(ini) << "[00054321_001]\nstate=0\ndate=3\n[00054321_002]\nstate=5\ndate=3\n";

    handled_.clear();
    TFDLManager::OnMessageHandled = [this](int msg) { handled_.push_back(msg); };
    TFDLManager w;
    w.show();
    // A nonzero tag, so the check at the end shows that the download reset it to 0.
    w.TimerDANTag = 17;
    w.RadioGroupDiveComp->SetItemIndex(0);
    w.PageControl->setCurrentIndex(1);
    w.ButtonBegin->click();
    QElapsedTimer t;
    t.start();
    // Polls for at most 30 seconds, in 20 ms slices, until dive configuration processing has been
    // handled.
    while (t.elapsed() < 30000 &&
           std::find(handled_.begin(), handled_.end(), LM_PROCDIVECONFIG) == handled_.end())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sim.Stop();
    QCOMPARE(NewX1Dives.size(), std::size_t(3));
    const std::string today = std::to_string(TodayDayNumber());
    // Dive 3 is appended after a blank line, Survey req'd with today's day number.
    QCOMPARE(ReadText(ini), "[00054321_001]\nstate=1\ndate=" + today + "\n[00054321_002]\nstate=5\ndate=3\n" +
                                "\n[00054321_003]\nstate=1\ndate=" + today + "\n");
    QCOMPARE(w.TimerDANTag, 0);
  }
};

QTEST_MAIN(DanX1BookkeepingTest)
#include "dan_x1_bookkeeping_test.moc"
