// A file given to the program names itself in a message when it opens
// nothing: a dive outside the data folder, a file named like a dive that
// holds none (outside the data folder or in it), a file of another kind, a
// file that does not exist. Dives are looked up by name: a dive from
// elsewhere under a listed dive's name opens the data folder's dive, and
// the window says so, naming both files; the data folder's own dive (also
// through a link) opens and says nothing. Tried on a first start (the file
// on the program's own command line), through the real hand-over (a later
// start gives it to the running program, whose window says it), and with
// the built program, whose later start ends at once with 0 while the
// running program says it, and which opens the data folder's dive (seen as
// the read of that dive's older notes, which only a dive window reads).
// The messages stand over the main window, also on a first start, where
// the window system places the window only after the program showed it.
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
#include "support/openwatch.h"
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
const std::string CannotAccess = "Cannot access a dive data file from the drive.\n\nUnable to load dive file \"";

// Lets posted messages, queued calls and deferred deletes run.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

void WriteDive(const std::string& path, std::uint16_t deepestCm = 1000) {
  fixtures::WriteFile(path,
                      fixtures::PackSmall(fixtures::X1LargeForm(divewin_test::SimpleDive({500, deepestCm, 500}))));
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
    ASSERT_TRUE(QDir().mkpath(home_->path() + "/Links"));
    outside_ = home + "/Downloads/00012345_007_05-Mar-2021.qxdive";
    WriteDive(outside_);
    notADive_ = home + "/Downloads/holiday.qxdive";
    fixtures::WriteFile(notADive_, {'N', 'o', 't', 'e', 's', '\n'});
    otherKind_ = home + "/Downloads/holiday.txt";
    fixtures::WriteFile(otherKind_, {'N', 'o', 't', 'e', 's', '\n'});
    missing_ = home + "/Downloads/00012345_008_06-Mar-2021.qxdive";
    listed_ = DiveData + "00054321_003_01-Feb-2021.qxdive";
    WriteDive(listed_);
    // Another dive under the listed dive's name, and a link to the listed
    // dive itself.
    namesake_ = home + "/Downloads/00054321_003_01-Feb-2021.qxdive";
    WriteDive(namesake_, 2000);
    link_ = home + "/Links/00054321_003_01-Feb-2021.qxdive";
    ASSERT_TRUE(QFile::link(QString::fromStdString(listed_), QString::fromStdString(link_)));
    // A file of the data folder named like a dive that holds none, and a
    // dive from elsewhere under its name.
    empty_ = DiveData + "00054321_004_02-Feb-2021.qxdive";
    fixtures::WriteFile(empty_, {'N', 'o', 't', 'e', 's', '\n'});
    emptyNamesake_ = home + "/Downloads/00054321_004_02-Feb-2021.qxdive";
    WriteDive(emptyNamesake_);
  }
  void TearDown() override {
    for (QWidget* w : TFDLManager::DiveWindowsInZOrder()) delete w;
    ProgramArguments.clear();
    SetMessagePresenter(nullptr);
  }

  struct TCase {
    const char* name;
    std::string path;
    std::vector<std::string> messages;  // in order; none: the dive opens silently
    std::string opens;                  // the dive file a window then shows; empty: none
  };
  std::vector<TCase> Cases() const {
    const std::string notInDataFolder = "\" is not in the data folder. Only the dives in the data folder " +
                                        DiveData + " open. To bring this one in, copy it into that folder; dives "
                                        "sent as a backup archive come in with \"Import\" on the Settings tab.";
    return {
        {"a dive outside the data folder", outside_, {Cannot + "\"" + outside_ + notInDataFolder}, ""},
        {"a file named like a dive that holds none", notADive_,
         {Cannot + "\"" + notADive_ + "\" is not a dive: it holds no dive log."}, ""},
        {"a file of another kind", otherKind_,
         {Cannot + "\"" + otherKind_ + "\" is not a dive file (a file named *.qxdive)."}, ""},
        {"a file that does not exist", missing_, {Cannot + "The file \"" + missing_ + "\" does not exist."}, ""},
        {"a dive of the data folder", listed_, {}, listed_},
        {"a link to a dive of the data folder", link_, {}, listed_},
        {"a dive from elsewhere under a listed dive's name", namesake_,
         {"Showing the data folder's dive\n\n\"" + namesake_ + "\" is not in the data folder, so the dive of the "
          "same name in the data folder, \"" + listed_ + "\", is shown in its place. Only the dives in the data "
          "folder open. To keep the dive of the file given, copy it into that folder in place of the one shown; "
          "dives sent as a backup archive come in with \"Import\" on the Settings tab."},
         listed_},
        {"a file of the data folder named like a dive that holds none", empty_,
         {CannotAccess + empty_ + "\": it holds no dive."}, ""},
        {"a dive from elsewhere under the name of a data folder file that holds none", emptyNamesake_,
         {CannotAccess + empty_ + "\": it holds no dive.", Cannot + "\"" + emptyNamesake_ + notInDataFolder}, ""},
    };
  }
  // What was said and which dive opened, and, when Main is given, that
  // every box stood over it.
  void ExpectSaid(const TCase& c, const QWidget* main = nullptr) {
    EXPECT_EQ(presenter_.texts, c.messages);
    const std::vector<TFDive*> dives = TFDive::DiveWindows();
    if (c.opens.empty()) {
      EXPECT_TRUE(dives.empty());
    } else {
      ASSERT_EQ(dives.size(), 1u);
      EXPECT_EQ(dives[0]->DiveFileName, c.opens);
      EXPECT_TRUE(dives[0]->isVisible());
      EXPECT_NE(dives[0]->SWDive, nullptr);
    }
    if (!main) return;
    ASSERT_EQ(presenter_.places.size(), c.messages.size());
    const QRect frame = main->frameGeometry();
    for (const QPoint& at : presenter_.places)
      EXPECT_TRUE(frame.contains(at)) << "box at " << at.x() << "," << at.y() << "; main window at " << frame.x()
                                      << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  }

  // The built program on this test's HOME, offscreen.
  bool UseManualUploads() {
    // Manual database uploads: nothing is sent anywhere at start.
    TRegistry reg;
    if (!reg.OpenKey(QVRegistryKey, true)) return false;
    reg.WriteInteger("WDBOnlineSubmit", 1);
    reg.CloseKey();
    return true;
  }
  bool StartProgram(QProcess& p, const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_CONFIG_HOME");
    p.setProgram(QV_PROGRAM);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home_->path());
    p.start();
    return p.waitForStarted(10000);
  }
  // Waits until the running program has recorded where it listens.
  static bool Listening(const QProcess& p) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && p.state() == QProcess::Running) {
      if (!TSingleInstance::RecordedServerName(QString::fromStdString(FPMD)).isEmpty()) return true;
      QThread::msleep(100);
    }
    return false;
  }
  // Ends the running program the way the system asks it to.
  static void EndProgram(QProcess& p) {
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "the running program did not end on SIGTERM";
    }
  }

  std::unique_ptr<QTemporaryDir> home_;
  TPlacedPresenter presenter_;
  std::string outside_, notADive_, otherKind_, missing_, listed_, namesake_, link_, empty_, emptyNamesake_;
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
  ASSERT_TRUE(UseManualUploads());
  QProcess first;
  ASSERT_TRUE(StartProgram(first, {}));
  ASSERT_TRUE(Listening(first));
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    QProcess later;
    ASSERT_TRUE(StartProgram(later, {QString::fromStdString(c.path)}));
    EXPECT_TRUE(later.waitForFinished(20000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
  }
  EndProgram(first);
}

// The built program opens the data folder's dive of the name it is given,
// whether the file given is that dive or another file under its name, on a
// first start and for a later start: that dive's older notes are read
// (only a dive window reads them), never the notes beside the file given.
TEST_F(OutsideDive, TheBuiltProgramOpensTheDataFoldersDiveOfTheName) {
  ASSERT_TRUE(UseManualUploads());
  const std::string ownNotes = DiveData + "00054321_003_01-Feb-2021.txt";
  const std::string namesakeNotes = home_->path().toStdString() + "/Downloads/00054321_003_01-Feb-2021.txt";
  for (const std::string& notes : {ownNotes, namesakeNotes}) fixtures::WriteFile(notes, {'O', 'l', 'd', '\n'});
  struct TRun {
    const char* name;
    std::string given;
    bool later;  // handed over by a later start, else on the first start's command line
  };
  const std::vector<TRun> runs = {
      {"a first start given another file under a listed dive's name", namesake_, false},
      {"a first start given the data folder's dive", listed_, false},
      {"a later start given another file under a listed dive's name", namesake_, true},
      {"a later start given the data folder's dive", listed_, true},
  };
  for (const TRun& r : runs) {
    SCOPED_TRACE(r.name);
    TOpenWatch own(ownNotes), other(namesakeNotes);
    ASSERT_TRUE(own.Valid() && other.Valid());
    const QStringList given{QString::fromStdString(r.given)};
    QProcess first;
    ASSERT_TRUE(StartProgram(first, r.later ? QStringList() : given));
    ASSERT_TRUE(Listening(first));
    if (r.later) {
      EXPECT_FALSE(own.Opened(1000)) << "a start without a file opened a dive";
      QProcess later;
      ASSERT_TRUE(StartProgram(later, given));
      EXPECT_TRUE(later.waitForFinished(20000));
      EXPECT_EQ(later.exitCode(), 0);
    }
    EXPECT_TRUE(own.Opened(20000)) << "the data folder's dive did not open";
    EXPECT_FALSE(other.Opened(500)) << "the dive of the file given opened";
    EXPECT_EQ(first.state(), QProcess::Running);
    EndProgram(first);
  }
}

}  // namespace
