// A file given to the program that opens nothing names itself in a message:
// a dive outside the data folder, a file named like a dive that holds none,
// a file of another kind, a file that does not exist. Tried on a first
// start (the file on the program's own command line), through the real
// hand-over (a later start gives it to the running program, whose window
// says it), and with the built program, whose later start ends at once
// with 0 while the running program says it. A dive of the data folder still
// opens, and says nothing. The message stands over the main window, also
// on a first start, where the window system places the window only after
// the program showed it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDevice>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "app/ui/singleinstance.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "data/fixture_builder.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"
#include "support/testapp.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"

namespace {

QApplication& App() {
  // Qt's list of input devices is made first, so that it outlives the
  // application object at exit: the devices the windows brought leave it
  // as the application object goes.
  (void)QInputDevice::devices();
  return TestApp<QApplication>("outside_dive_test");
}

const std::string Cannot = "Cannot open the dive file\n\n";

// Lets posted messages, queued calls and deferred deletes run.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

void WriteDive(const std::string& path) {
  fixtures::WriteFile(path, fixtures::PackSmall(fixtures::X1LargeForm(divewin_test::SimpleDive({500, 1000, 500}))));
}

// The recording presenter that also keeps where each box was placed.
class TPlacedPresenter : public TRecordingPresenter {
 public:
  int ShowMessage(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int help, int x,
                  int y) override {
    places.emplace_back(x, y);
    return TRecordingPresenter::ShowMessage(text, type, buttons, help, x, y);
  }
  std::vector<QPoint> places;
};

// Stands in for a window manager on a first start: nothing stored places
// the main window, so the window system does, a moment after the program
// showed the window and before it exposes it. Here: centred on the screen.
void PlaceOnceShown(QWidget* window) {
  window->winId();  // the native window, whose showing is watched
  QObject::connect(
      window->windowHandle(), &QWindow::visibleChanged, window,
      [window](bool visible) {
        if (!visible) return;
        QTimer::singleShot(0, window, [window] {
          QRect frame = window->frameGeometry();
          frame.moveCenter(window->screen()->availableGeometry().center());
          window->move(frame.topLeft());
        });
      },
      Qt::SingleShotConnection);
}

class OutsideDive : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    home_ = UseFreshHome();
    UsePresenter(presenter_);
    const std::string home = home_->path().toStdString();
    ASSERT_TRUE(QDir().mkpath(home_->path() + "/Downloads"));
    outside_ = home + "/Downloads/00012345_007_05-Mar-2021.qxdive";
    WriteDive(outside_);
    notADive_ = home + "/Downloads/holiday.qxdive";
    fixtures::WriteFile(notADive_, {'N', 'o', 't', 'e', 's', '\n'});
    otherKind_ = home + "/Downloads/holiday.txt";
    fixtures::WriteFile(otherKind_, {'N', 'o', 't', 'e', 's', '\n'});
    missing_ = home + "/Downloads/00012345_008_06-Mar-2021.qxdive";
    listed_ = DiveData + "00054321_003_01-Feb-2021.qxdive";
    WriteDive(listed_);
  }
  void TearDown() override {
    for (QWidget* w : TFDLManager::DiveWindowsInZOrder()) delete w;
    ProgramArguments.clear();
    SetMessagePresenter(nullptr);
  }

  struct TCase {
    const char* name;
    std::string path;
    std::string message;  // empty: none, and the dive opens
  };
  std::vector<TCase> Cases() const {
    return {
        {"a dive outside the data folder", outside_,
         Cannot + "\"" + outside_ + "\" is not in the data folder. Only the dives in the data folder " + DiveData +
             " open. To bring this one in, copy it into that folder; dives sent as a backup archive come in "
             "with \"Import\" on the Settings tab."},
        {"a file named like a dive that holds none", notADive_,
         Cannot + "\"" + notADive_ + "\" is not a dive: it holds no dive log."},
        {"a file of another kind", otherKind_,
         Cannot + "\"" + otherKind_ + "\" is not a dive file (a file named *.qxdive)."},
        {"a file that does not exist", missing_, Cannot + "The file \"" + missing_ + "\" does not exist."},
        {"a dive of the data folder", listed_, ""},
    };
  }
  // The message boxes that name Path.
  std::vector<std::string> About(const std::string& path) const {
    std::vector<std::string> out;
    for (const std::string& t : presenter_.texts)
      if (t.find("\"" + path + "\"") != std::string::npos) out.push_back(t);
    return out;
  }
  // What was said, and, when Main is given, that the box stood over it.
  void ExpectSaid(const TCase& c, const QWidget* main = nullptr) {
    if (c.message.empty()) {
      EXPECT_TRUE(presenter_.texts.empty()) << presenter_.texts.front();
      EXPECT_EQ(TFDive::DiveWindows().size(), 1u);
    } else {
      EXPECT_EQ(About(c.path), std::vector<std::string>{c.message});
      EXPECT_TRUE(TFDive::DiveWindows().empty());
      if (main) {
        ASSERT_EQ(presenter_.places.size(), 1u);
        const QRect frame = main->frameGeometry();
        const QPoint at = presenter_.places[0];
        EXPECT_TRUE(frame.contains(at)) << "box at " << at.x() << "," << at.y() << "; main window at " << frame.x()
                                        << "," << frame.y() << " " << frame.width() << "x" << frame.height();
      }
    }
  }

  std::unique_ptr<QTemporaryDir> home_;
  TPlacedPresenter presenter_;
  std::string outside_, notADive_, otherKind_, missing_, listed_;
};

TEST_F(OutsideDive, AFirstStartNamesWhatItCannotOpen) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    presenter_.texts.clear();
    presenter_.places.clear();
    ProgramArguments = {QString::fromStdString(c.path)};
    auto w = std::make_unique<TFDLManager>();
    PlaceOnceShown(w.get());
    w->show();
    Settle();
    EXPECT_NE(w->frameGeometry().topLeft(), QPoint(0, 0));  // placed, as a window manager would
    ExpectSaid(c, w.get());
    for (QWidget* d : TFDLManager::DiveWindowsInZOrder()) delete d;
  }
}

// The running program in this thread, each later start in a thread of its
// own: the later start is done once it was heard, and the running
// program's window says what it made of the file.
TEST_F(OutsideDive, TheRunningProgramNamesWhatALaterStartGaveIt) {
  auto w = std::make_unique<TFDLManager>();
  w->show();
  Settle();
  // The diver has moved the window since.
  w->move(150, 90);
  Settle();
  presenter_.texts.clear();
  TSingleInstance running(QString::fromStdString(FPMD));
  ASSERT_TRUE(running.Claim());
  ASSERT_TRUE(running.ListenProblem().isEmpty()) << running.ListenProblem().toStdString();
  QObject::connect(&running, &TSingleInstance::ActivationRequested, w.get(),
                   [&w](const QString& file) { w->ShowForLaterStart(file); });
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    presenter_.texts.clear();
    presenter_.places.clear();
    int rc = -1;
    bool done = false;
    std::thread later([&] {
      TSingleInstance instance(QString::fromStdString(FPMD));
      rc = instance.Claim() ? -2 : HandOverToRunningProgram(instance, {QString::fromStdString(c.path)});
      done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    later.join();
    EXPECT_EQ(rc, 0);
    Settle();
    ExpectSaid(c, w.get());
    for (QWidget* d : TFDLManager::DiveWindowsInZOrder()) delete d;
  }
}

// The built program: a later start given each file ends at once with 0 (a
// message box of its own would keep it waiting), the running program goes
// on.
TEST_F(OutsideDive, ALaterStartOfTheBuiltProgramEndsAtOnce) {
  {
    // Manual database uploads: nothing is sent anywhere at start.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QVRegistryKey, true));
    reg.WriteInteger("WDBOnlineSubmit", 1);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home_->path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("XDG_CONFIG_HOME");
  auto start = [&](QProcess& p, const QStringList& args) {
    p.setProgram(QV_PROGRAM);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home_->path());
    p.start();
    return p.waitForStarted(10000);
  };
  QProcess first;
  ASSERT_TRUE(start(first, {}));
  QElapsedTimer clock;
  clock.start();
  while (TSingleInstance::RecordedServerName(QString::fromStdString(FPMD)).isEmpty() && clock.elapsed() < 30000)
    QThread::msleep(100);
  ASSERT_FALSE(TSingleInstance::RecordedServerName(QString::fromStdString(FPMD)).isEmpty());
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    QProcess later;
    ASSERT_TRUE(start(later, {QString::fromStdString(c.path)}));
    EXPECT_TRUE(later.waitForFinished(20000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
  }
  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  if (!first.waitForFinished(30000)) {
    first.kill();
    first.waitForFinished();
    ADD_FAILURE() << "the running program did not end on SIGTERM";
  }
}

}  // namespace
