// The "Retrieve dives" tab, offscreen, against the X1 simulator on a
// pseudo-terminal; each case in its own HOME.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <pwd.h>
#include <unistd.h>

#include "core/qt/messages.h"
#include "app/program.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/ui/shellutils.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/settingspages.h"
#include "devices/downloadstatus.h"
#include "devices/driverinstall.h"
#include "devices/settingsreport.h"
#include "devices/ui/downloadcontrol.h"
#include "devices/x1transfer.h"
#include "peers/x1sim.h"
#include "retrieve_window_fixture.h"
#include "transfer_window_wait.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

// Input boxes are answered with `typed`.
struct Presenter : TRecordingPresenter {
  // Every box is accepted unless a test sets another answer.
  Presenter() { accept = true; }
  // start as written with "|" (the box shows it as two line feeds).
  bool Asked(const std::string& start) const {
    // A text matches when it begins with MessageDlgText(start), the form the box shows for the "|"
    // notation.
    for (auto& t : texts)
      if (t.rfind(MessageDlgText(start), 0) == 0) return true;
    return false;
  }
};

// Dives are one day apart and each has the given minutes. The first bookmark, at 4*125 quarter
// seconds, belongs to dive 2, which is why the store later shows 125 s and the trimmed text "Wreck
// bow".
x1sim::X1SimFlash Device(int dives, int minutes) {
  x1sim::X1SimFlash f;
  f.SetDevice("00054321", "4.20");
  for (int i = 0; i < dives; ++i) f.AddDive(x1sim::MakeDive(620000000 + 86400u * i, minutes, i));
  f.SetBookmarks({{4 * 125, 2, "  Wreck bow  "}, {4 * 30, 1, "Old"}});
  f.SetCalibration(true, false);
  f.SetSettingsId(UserSettings_ID_3);
  return f;
}

// Split in memo order, newest line first.
QStringList MemoLines(TFDLManager& w) { return w.MemoTransfer->toPlainText().split('\n'); }

}  // namespace

class X1DownloadControlTest : public QObject {
  Q_OBJECT

 private:
  // A fresh home per test, set in init; handled_ collects the window's handled messages in order,
  // and opened_ collects open commands instead of running them.
  std::unique_ptr<QTemporaryDir> home_;
  Presenter presenter_;
  std::vector<int> handled_;
  std::vector<std::vector<std::string>> opened_;

  std::unique_ptr<TFDLManager> StartWindow() { return transfertest::StartRetrieveWindow(handled_); }
  void DriverPresent(bool present) { transfertest::UseDriverRoot(*home_, present); }
  bool WaitClosed(TFDLManager& w, int ms) { return transfertest::WaitTransferClosed(w, handled_, ms); }

 private slots:
  // Resets globals that tests set or check afterwards: presenter, home, open hook, driver image,
  // install flag and the list of new dives.
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    opened_.clear();
    SetOpenCommandHook([this](const std::vector<std::string>& args) {
      opened_.push_back(args);
      return true;
    });
    X1DriverResource.clear();
    Installing_Driver = false;
    NewX1Dives.clear();
  }
  // Undoes the settings that tests change: the message handler, open hook, sysfs root and the
  // cp210x flag.
  void cleanup() {
    TFDLManager::OnMessageHandled = nullptr;
    SetOpenCommandHook({});
    X1DriverSysRoot.clear();
    X1KernelDrivesCP210x = true;
  }

  // Press the button, the dives arrive as files, get listed, and the
  // follow-up messages run in order.
  void startButtonDownloadsNewDives() {
    x1sim::X1Simulator sim(Device(3, 3));
    QVERIFY(sim.Start());
    // The window talks to the simulator through its pseudo-terminal slave.
    transfertest::SetX1Port(sim.SlavePath());
    DriverPresent(true);
    auto w = StartWindow();
    w->ButtonBegin->click();
    QVERIFY(w->TransferBusy);
    QVERIFY(!w->ButtonBegin->isEnabled());
    QVERIFY(w->ButtonStopDorivivevaz->isEnabled());
    // Tab changes are refused while the transfer runs.
    w->PageControl->setCurrentIndex(3);
    QCOMPARE(w->PageControl->currentIndex(), 1);
    QVERIFY(WaitClosed(*w, 30000));
    sim.Stop();

    QCOMPARE(handled_.front(), static_cast<int>(LM_X1USB));
    std::vector<int> follow;
    // Only the three follow-up messages are kept, to check their order regardless of other
    // messages in between.
    for (int m : handled_)
      if (m == LM_PROCPO2DATA || m == LM_PROCX1DIVES || m == LM_PROCDIVECONFIG) follow.push_back(m);
    QCOMPARE(follow, (std::vector<int>{LM_PROCPO2DATA, LM_PROCX1DIVES, LM_PROCDIVECONFIG}));

    const QStringList lines = MemoLines(*w);
    QCOMPARE(lines.first(), QString("USB connection to X1 closed."));  // newest on top
    QCOMPARE(lines.last(), QString("Starting Quorvanta data transfer"));
    // Greater than 0: the save line is present but is not the newest one.
    QVERIFY(lines.indexOf("Saving data for dive number 1 as 00054321_001_24-Aug-2019.qxdive") > 0);
    QCOMPARE(w->LabelX1USBState->text(), QString("Closed Connection"));
    QVERIFY(w->ButtonBegin->isEnabled());
    QVERIFY(!w->ButtonStopDorivivevaz->isEnabled());
    QCOMPARE(w->ProgressBarDorivivevaz->value(), w->ProgressBarDorivivevaz->maximum());
    QCOMPARE(w->LastX1Serial, std::string("00054321"));
    QCOMPARE(w->LastX1Firmware, std::string("4.20"));
    QVERIFY(w->X1Thread.isNull());

    QCOMPARE(NewX1Dives.size(), std::size_t(3));
    // The list of dive numbers ends with a separator, as the trailing ", " shows.
    QVERIFY(presenter_.Asked("Dive data transfer status|The following dive numbers were copied from the X1 "
                             "and Quorvanta:\n\n1, 2, 3, "));
    // The dive list shows the new files.
    QCOMPARE(w->PageControl->currentWidget(), w->TabSheetView);
    for (const auto& d : NewX1Dives) {
      QVERIFY(QFile::exists(QString::fromStdString(DiveData + d.FileName + ".qxdive")));
      QVERIFY(w->DiveFileList.contains(QString::fromStdString(d.FileName)));
    }
    // The copied pages for the calibration files and the settings report.
    QCOMPARE(w->PO2CalPageA[504] | (w->PO2CalPageA[505] << 8), 27314);
    QCOMPARE(w->PO2CalPageB[504], std::uint8_t(0xFF));
    // Bytes 4 to 7 of the copied settings read as a little-endian 32-bit value, the id the
    // simulator was given.
    QCOMPARE(X1UserSettings[4] | (X1UserSettings[5] << 8) | (X1UserSettings[6] << 16) |
                 (static_cast<std::uint32_t>(X1UserSettings[7]) << 24),
             UserSettings_ID_3);
    QCOMPARE(X1UserSettings[600], std::uint8_t(0xFF));  // beyond the page's 528 bytes
    // The settings report of that image is on the Config tab.
    QVERIFY(BuildDiveConfig(cdkX1, X1UserSettings, DR5UserSettings, "4.20").What !=
            TDiveConfigOutcome::NoReport);
    QVERIFY(!w->MemoDiveConfig->toPlainText().trimmed().isEmpty());
    // The device bookmark of dive 2 is now in the bookmark store, the one of
    // dive 1 too (both dives are new); times in whole seconds.
    QFile bm(QString::fromStdString(DiveData + "Bookmarks.dat"));
    QVERIFY(bm.open(QIODevice::ReadOnly));
    const QByteArray b = bm.readAll();
    // Two records of 68 bytes: a length byte at 8 with the text after it, and a length byte at 33
    // with the dive file name after it.
    QCOMPARE(b.size(), 2 * 68);
    QCOMPARE(static_cast<int>(static_cast<unsigned char>(b[4])), 125);
    QCOMPARE(b.mid(9, static_cast<unsigned char>(b[8])), QByteArray("Wreck bow"));
    // The first record belongs to the second new dive, whose device bookmark was written first.
    QCOMPARE(b.mid(34, static_cast<unsigned char>(b[33])), QByteArray::fromStdString(NewX1Dives[1].FileName));
  }

  void abortKeepsSavedDivesAndProcessesThem() {
    // Six 30-minute dives at a slowed pace keep the transfer running long enough to stop it
    // partway.
    x1sim::X1Simulator sim(Device(6, 30));
    sim.SetPace(3840 * 4);
    QVERIFY(sim.Start());
    transfertest::SetX1Port(sim.SlavePath());
    DriverPresent(true);
    auto w = StartWindow();
    // Set beforehand so the test shows the transfer replaces it.
    w->LastX1Serial = "earlier";
    w->ButtonBegin->click();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 &&
           !MemoLines(*w).contains("Reading data for dive number 2"))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QVERIFY(MemoLines(*w).contains("Reading data for dive number 2"));
    w->ButtonStopDorivivevaz->click();
    // The thread reference is null right after the click, before the window reports the port
    // closed.
    QVERIFY(w->X1Thread.isNull());
    QVERIFY(WaitClosed(*w, 10000));
    sim.Stop();
    QCOMPARE(w->LastX1Serial, std::string("00054321"));  // this transfer's serial, not the earlier one
    // At least one dive was saved before the stop and not all six, and the saved ones were still
    // processed.
    QVERIFY(NewX1Dives.size() >= 1 && NewX1Dives.size() < 6);
    QVERIFY(std::find(handled_.begin(), handled_.end(), LM_PROCX1DIVES) != handled_.end());
    QCOMPARE(MemoLines(*w).first(), QString("USB connection to X1 closed."));
    const auto req = sim.Requests();
    // The last request sent to the simulator after the stop.
    QCOMPARE(req.back(), std::string("PAGE9999"));
  }

  void missingDriverOffersTheDownloadPage() {
    DriverPresent(false);
    auto w = StartWindow();
    w->ButtonBegin->click();
    const QStringList lines = MemoLines(*w);
    // Newest first, so the three lines appear in reverse of the order they were written.
    QCOMPARE(lines.mid(0, 3),
             (QStringList{"Cannot proceed.", "X1 drivers NOT found.", "Checking for X1 attachment drivers"}));
    // With no driver image, the only action is to open the download address once; the window is
    // left idle.
    QVERIFY(presenter_.Asked("X1 - A driver file needs to be be installed|"));
    QVERIFY(w->ButtonBegin->isEnabled());
    QVERIFY(!w->TransferBusy);
    QCOMPARE(opened_.size(), std::size_t(1));
    QCOMPARE(opened_[0].back(), std::string(X1DriverDownloadAddress));
  }

  void missingDriverWithImageShowsInstallButton() {
    DriverPresent(false);
    // A driver image is present and the box is cancelled, so the window switches to the Install
    // button instead of opening anything.
    X1DriverResource = {1, 2, 3, 4};
    presenter_.answer = mrCancel;
    auto w = StartWindow();
    w->ButtonBegin->click();
    QVERIFY(w->ButtonBegin->isHidden());
    QVERIFY(!w->ButtonDrivers->isHidden());
    QCOMPARE(MemoLines(*w).first(), QString("Press Install driver button."));
    QVERIFY(presenter_.Asked("X1 - USB driver needs to be be installed|"));
    QVERIFY(opened_.empty());
    // "Install Drivers" writes the image afresh and opens it.
    QFile::remove(QString::fromStdString(USB_Drivers));
    w->ButtonDrivers->click();
    QVERIFY(QFile::exists(QString::fromStdString(USB_Drivers)));
    QVERIFY(Installing_Driver);
    QCOMPARE(opened_.size(), std::size_t(1));
  }

  void missingAttachmentTwiceShowsTheUpdateHint() {
    DriverPresent(true);
    // A path that does not exist, so the attachment is not found.
    transfertest::SetX1Port((home_->path() + "/no-such-tty").toStdString());
    auto w = StartWindow();
    w->ButtonBegin->click();
    QCOMPARE(MemoLines(*w).mid(0, 2),
             (QStringList{"Cannot proceed.", "X1 attachment not found.... plug in USB cable now."}));
    QVERIFY(presenter_.Asked("X1 - TTY device not found|"));
    // The first-time hint appears only on the second failed attempt, together with opening the
    // update address.
    QVERIFY(!presenter_.Asked("Attention first time users|"));
    w->ButtonBegin->click();
    QVERIFY(presenter_.Asked("Attention first time users|"));
    QVERIFY(w->ButtonBegin->isEnabled());
    QCOMPARE(opened_.back().back(), std::string(X1AttachmentUpdateAddress));
  }

  // On Linux the attachment is found as the kernel names it, and a missing
  // one never leads to a driver installer.
  void attachmentFoundWhereTheKernelBoundIt() {
    DriverPresent(true);
    const std::string root = X1DriverSysRoot;
    // The kernel's driver folder names ttyUSB3 before any device node exists.
    QDir().mkpath(QString::fromStdString(root + "/sys/bus/usb-serial/drivers/cp210x/ttyUSB3"));
    auto w = StartWindow();
    w->ButtonBegin->click();  // no device node yet
    QCOMPARE(MemoLines(*w).mid(0, 2),
             (QStringList{"Cannot proceed.", "X1 attachment not found.... plug in USB cable now."}));
    QVERIFY(presenter_.Asked("X1 - TTY device not found|"));
    QVERIFY(!presenter_.Asked("X1 - A driver file needs to be be installed|"));
    QVERIFY(!presenter_.Asked("X1 - USB driver needs to be be installed|"));
    QVERIFY(w->ButtonDrivers->isHidden());
    QVERIFY(opened_.empty());
    // With no node, the path falls back to ttyUSB0; once /dev/ttyUSB3 exists, the bound name is
    // used.
    QCOMPARE(X1PortPath(), root + "/dev/ttyUSB0");  // the default when the node is missing
    QDir().mkpath(QString::fromStdString(root + "/dev"));
    QFile f(QString::fromStdString(root + "/dev/ttyUSB3"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(X1PortPath(), root + "/dev/ttyUSB3");
  }

  // A port this user may not open says so, naming the group to join.
  void portWithoutPermissionNamesTheGroup() {
    DriverPresent(true);
    const std::string root = X1DriverSysRoot;
    QDir().mkpath(QString::fromStdString(root + "/sys/bus/usb-serial/drivers/cp210x/ttyUSB0"));
    QDir().mkpath(QString::fromStdString(root + "/dev"));
    const QString tty = QString::fromStdString(root + "/dev/ttyUSB0");
    QFile f(tty);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Only the owner may use the node, and the home is opened for traversal, so another user fails
    // on the node itself and not on the folders above it.
    QFile::setPermissions(tty, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(home_->path(), QFile::permissions(home_->path()) | QFile::ExeOther |
                                             QFile::ExeGroup | QFile::ReadOther);
    auto w = StartWindow();
    const passwd* nobody = ::getpwnam("nobody");
    // As root, the effective user becomes nobody just for the click; otherwise the node loses all
    // permissions so the current user fails to open it.
    if (::geteuid() == 0) {
      QVERIFY(nobody);
      QCOMPARE(::seteuid(nobody->pw_uid), 0);
      w->ButtonBegin->click();
      QCOMPARE(::seteuid(0), 0);
    } else {
      QFile::setPermissions(tty, {});
      w->ButtonBegin->click();
    }
    QCOMPARE(MemoLines(*w).mid(0, 2),
             (QStringList{"Cannot proceed.",
                          QString::fromStdString("X1 attachment found at " + root +
                                                 "/dev/ttyUSB0, but this user may not open it.")}));
    QVERIFY(presenter_.Asked("X1 - No permission to use the attachment|"));
    // Some box text must name the dialout group.
    bool namesGroup = false;
    for (const auto& t : presenter_.texts)
      if (t.find("dialout") != std::string::npos) namesGroup = true;
    QVERIFY(namesGroup);
    QVERIFY(!w->TransferBusy);
    QVERIFY(w->ButtonBegin->isEnabled());
  }

  void byteProgressRaisesItsMaximum() {
    auto w = StartWindow();
    // Going by the label, the first call sets the expected total and the second adds 600 bytes.
    w->MsgUSBBytes(1000, 0);
    w->MsgUSBBytes(0, 600);
    QCOMPARE(w->LabelBytesDorivivevaz->text(), QString("Uploaded 600 of about 1000 bytes"));
    // 1200 bytes exceed the expected 1000, so the maximum is raised to the count so far.
    w->MsgUSBBytes(0, 600);
    QCOMPARE(w->ProgressBarDorivivevaz->maximum(), 1200);
    QCOMPARE(w->LabelBytesDorivivevaz->text(), QString("Uploaded 1200 of about 1200 bytes"));
  }

  void statusLinesGoOnTopAndStatesSetTheLabel() {
    auto w = StartWindow();
    w->MemoTransfer->clear();
    // Blanks and a trailing line feed are trimmed, and each new line goes on top.
    w->MsgX1USB(StatusLineParam, tsStarted, "  first  ");
    QCOMPARE(w->LabelX1USBState->text(), QString("Started process"));
    w->MsgX1USB(0, tsHandshaking);
    QCOMPARE(w->LabelX1USBState->text(), QString("Performing handshake"));
    w->MsgX1USB(StatusLineParam, 0, "No start string received.\n");
    QCOMPARE(w->LabelX1USBState->text(), QString("Performing handshake"));  // state 0 leaves it
    QCOMPARE(MemoLines(*w), (QStringList{"No start string received.", "first"}));
  }

  void specialUsePinChord_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pin");
    QTest::newRow("number") << "1234" << 1234;
    // The PIN keeps only 16 bits: 70000 % 65536 is 4464.
    QTest::newRow("above_65535") << "70000" << 70000 % 65536;
    // Text that is not a number gives 0.
    QTest::newRow("not_a_number") << "12ab" << 0;
  }
  void specialUsePinChord() {
    QFETCH(QString, typed);
    QFETCH(int, pin);
    auto w = StartWindow();
    presenter_.typed = typed.toStdString();
    // The chord acts on key release with both Ctrl and Alt held.
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    w->FormKeyUp(&e);
    QCOMPARE(static_cast<int>(w->SpecialUsePin), pin);
    // Without exactly Ctrl and Alt nothing happens.
    w->SpecialUsePin = 7;
    QKeyEvent e2(QEvent::KeyRelease, Qt::Key_P, Qt::ControlModifier);
    w->FormKeyUp(&e2);
    QCOMPARE(static_cast<int>(w->SpecialUsePin), 7);
  }

  // Only an Ok answer with a driver image present opens anything; the label changes only then.
  void forcedDriverInstallChord_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("opens");
    QTest::newRow("ok_with_image") << static_cast<int>(mrOk) << true << true;
    QTest::newRow("cancel") << static_cast<int>(mrCancel) << true << false;
    QTest::newRow("ok_without_image") << static_cast<int>(mrOk) << false << false;
  }
  void forcedDriverInstallChord() {
    QFETCH(int, answer);
    QFETCH(bool, image);
    QFETCH(bool, opens);
    if (image) X1DriverResource = {9, 9, 9};
    presenter_.answer = answer;
    auto w = StartWindow();
    const QString before = w->LabelX1USBState->text();
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    w->FormKeyUp(&e);
    QVERIFY(presenter_.Asked("Forced driver install - Continue?"));
    QCOMPARE(opened_.size(), std::size_t(opens ? 1 : 0));
    QCOMPARE(Installing_Driver, opens);
    if (opens)
      QCOMPARE(w->LabelX1USBState->text(), QString::fromStdString("Drivers located at:   " + USB_Drivers));
    else
      QCOMPARE(w->LabelX1USBState->text(), before);
  }

  // Device bookmarks: only those of new dives move onto their files, and a
  // dive downloaded again keeps one bookmark per name and time.
  void deviceBookmarksOfNewDivesOnly() {
    std::array<std::uint8_t, DeviceBookmarkPageSize> page{};
    auto put = [&page](int k, std::uint32_t quarterSeconds, std::uint16_t dive, const char* text) {
      // Entries start after the 4-byte marker and are 22 bytes each: little-endian quarter
      // seconds, then a little-endian dive number, then up to 16 text bytes.
      std::uint8_t* e = page.data() + 4 + 22 * k;
      for (int i = 0; i < 4; ++i) e[i] = static_cast<std::uint8_t>(quarterSeconds >> (8 * i));
      e[4] = dive & 0xFF;
      e[5] = dive >> 8;
      std::memcpy(e + 6, text, std::min<std::size_t>(16, std::strlen(text)));
    };
    const std::uint32_t marker = DeviceBookmarkMarker;
    for (int i = 0; i < 4; ++i) page[i] = static_cast<std::uint8_t>(marker >> (8 * i));
    // 4*61+3 quarter seconds becomes 61 whole seconds, with the fraction dropped.
    put(0, 4 * 61 + 3, 7, " Deco start ");
    // Dive 3 is not one of the new dives, so this entry is dropped.
    put(1, 40, 3, "old dive");
    put(2, 80, 6, "ABCDEFGHIJKLMNOPQRST");  // 16 characters kept
    std::vector<TNewDiveUpload> dives(2);
    dives[0].DiveNumber = 6;
    dives[1].DiveNumber = 7;
    // The device serial "123" matches names padded to eight digits.
    const std::vector<std::string> listed{"00000123_005_01-Jan-2020", "00000123_006_02-Jan-2020",
                                          "00000123_007_03-Jan-2020"};
    const auto marks = DeviceBookmarksToImport(page, dives, "123", listed);
    // Entries of dives 7 and 6 are kept in page order, with their texts trimmed and cut to 16
    // characters.
    QCOMPARE(marks.size(), std::size_t(2));
    QCOMPARE(marks[0].DiveName, std::string("00000123_007_03-Jan-2020"));
    QCOMPARE(marks[0].Time, 61);
    QCOMPARE(marks[0].Text, std::string("Deco start"));
    QCOMPARE(marks[0].Location, 1);
    QCOMPARE(marks[1].Text, std::string("ABCDEFGHIJKLMNOP"));
    QVERIFY(StoreDeviceBookmarks(marks));
    // Storing the same marks twice still leaves two 68-byte records, one per name and time.
    QVERIFY(StoreDeviceBookmarks(marks));
    QFile bm(QString::fromStdString(DiveData + "Bookmarks.dat"));
    QVERIFY(bm.open(QIODevice::ReadOnly));
    QCOMPARE(bm.size(), 2 * 68);
    // No listed file for the dive: dropped silently.
    QVERIFY(DeviceBookmarksToImport(page, dives, "999", listed).empty());
  }
};

// QTEST_MAIN builds the application object the widgets need, then runs every private slot as a
// test case.
QTEST_MAIN(X1DownloadControlTest)
#include "x1_downloadcontrol_test.moc"
