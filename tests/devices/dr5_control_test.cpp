// The DR5 path of the "Retrieve dives" tab, offscreen: from the start button
// over a folder laid out as a DR5 volume to the listed dives, each case in its
// own HOME.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/qt/messages.h"
#include "app/program.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/settingspages.h"
#include "devices/dr5scramble.h"
#include "devices/dr5transfer.h"
#include "devices/dr5volume.h"
#include "peers/dr5vol.h"
#include "support/freshhome.h"

namespace fs = std::filesystem;

namespace {

// Catches every message dialog the window would show: it records the text and the requested
// position and answers mrOk at once, so the tests run without a user and can compare both
// afterwards.
class RecordingPresenter : public TMessagePresenter {
 public:
  // The x and y are kept so noVolumeIsReported can check that the dialog is placed 10 right of and
  // 60 below the window's corner.
  int ShowMessage(const std::string& text, TMsgDlgType, TMsgDlgButtons, int, int x, int y) override {
    texts.push_back(text);
    positions.emplace_back(x, y);
    return mrOk;
  }
  // Any input prompt is answered as cancelled and leaves the string untouched.
  bool InputQuery(const std::string&, const std::string&, std::string&, int, int) override { return false; }
  std::vector<std::string> texts;
  std::vector<std::pair<int, int>> positions;
};

// Records the window messages the main window receives, with their first
// argument.
class MessageLog : public QObject {
 public:
  // Message id and WParam pairs in arrival order; StartWindow clears it once the window has
  // settled, so only messages caused by a test's own clicks remain.
  std::vector<std::pair<int, std::intptr_t>> got;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == TLMessageEvent::EventType()) {
      auto* m = static_cast<TLMessageEvent*>(e);
      // LM_DR5USB and LM_USBBYTES are left out of the log; every other window message is kept.
      if (m->Msg != LM_DR5USB && m->Msg != LM_USBBYTES) got.emplace_back(m->Msg, m->WParam);
    }
    // Returning false lets each event go on to the main window, so the filter only observes.
    return false;
  }
  // True when any logged message has this id, whatever its argument.
  bool Has(int msg) const {
    for (auto& g : got)
      if (g.first == msg) return true;
    return false;
  }
};

// The memo split on newlines, one string per line; in these tests the newest line comes first, so
// lines.front() is the last message written.
std::vector<std::string> MemoLines(TFDLManager& w) {
  std::vector<std::string> out;
  for (const QString& l : w.MemoTransfer->toPlainText().split('\n')) out.push_back(l.toStdString());
  return out;
}

}  // namespace

class DR5ControlTest : public QObject {
  Q_OBJECT

 private:
  // Replaced in every init by a new temporary HOME, which frees the previous one, so no case sees
  // files left by another.
  std::unique_ptr<QTemporaryDir> home_;
  RecordingPresenter presenter_;
  MessageLog log_;

  // With no argument the result is the HOME folder with a trailing slash.
  std::string Home(const std::string& rel = "") const { return home_->path().toStdString() + "/" + rel; }

  std::unique_ptr<TFDLManager> StartWindow() {
    auto w = std::make_unique<TFDLManager>();
    w->show();
    // Pending events are handled before the filter is installed, so messages from the window's
    // start-up do not reach the log.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    w->installEventFilter(&log_);
    log_.got.clear();
    w->PageControl->setCurrentWidget(w->TabSheetUpload);
    w->RadioGroupDiveComp->SetItemIndex(1);
    return w;
  }

  // Presses "Start transfer" and lets the transfer and its follow-ups run.
  void RunTransfer(TFDLManager& w) {
    // The click starts the transfer; LM_PROCDIVECONFIG is the last of its follow-ups (see the
    // order checked in startButtonToListedDives), so seeing it means the transfer is done; the
    // wait gives up after 30 s.
    w.ButtonBegin->click();
    QTRY_VERIFY_WITH_TIMEOUT(log_.Has(LM_PROCDIVECONFIG), 30000);
    // Further passes let the handlers of that last message finish before the test reads the
    // window.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  dr5vol::DR5Image Device(int dives) {
    dr5vol::DR5Image img;
    // Dive i starts 86400 later than dive i-1, so dives 1, 2, 3 lie on consecutive days.
    for (int i = 0; i < dives; ++i) img.AddDive(x1sim::MakeDive(600000000 + 86400u * i, 3, i));
    // Of these two bookmarks, startButtonToListedDives expects only "Wreck" to be taken over,
    // attached to dive 2.
    img.SetBookmarks({{4 * 95, 2, "  Wreck  "}, {4 * 10, 9, "Not new"}});
    img.SetCalibration(true, false);
    img.SetSettings();
    return img;
  }

 private slots:
  // Each case starts with the recording presenter, a fresh HOME whose volumes folder is the only
  // place searched for a DR5 volume, and the test scheme registered and named in the registry
  // setting.
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
    fs::create_directories(Home("volumes"));
    DR5VolumeSearchFolders = {Home("volumes")};
    // The test scheme knows its record check value.
    dr5vol::RegisterTestScheme(/*withCheck=*/true);
    TRegistry reg;
    QVERIFY(reg.OpenKey(QVRegistryKey, true));
    reg.WriteString(DR5SchemeSetting, dr5vol::TestSchemeName);
    reg.CloseKey();
  }
  // Undoes init's global search folder and scheme so the next case registers them anew.
  void cleanup() {
    DR5VolumeSearchFolders.clear();
    UnregisterDR5Descrambler(dr5vol::TestSchemeName);
  }

  // No volume was written, so the click fails at once and the memo, dialog and button can be
  // checked without waiting.
  void noVolumeIsReported() {
    auto w = StartWindow();
    w->ButtonBegin->click();
    const auto lines = MemoLines(*w);
    QCOMPARE(lines, (std::vector<std::string>{"Cannot proceed.", "DR5 Volume not found.... plug in USB cable, start now.",
                                              "Checking for DR5 file Volume", "Starting Quorvanta data transfer"}));
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QCOMPARE(presenter_.texts[0], MessageDlgText("DR5 - USB device not found|The DR5 file Volume was not found - plug in "
                                                 "the USB cable and start the file system."));
    QCOMPARE(presenter_.positions[0], std::make_pair(w->x() + 10, w->y() + 60));
    QVERIFY(w->ButtonBegin->isEnabled());
    QVERIFY(!w->TransferBusy);
    QVERIFY(w->DR5Thread.isNull());
  }

  void missingLogFileIsReported() {
    auto w = StartWindow();
    // A flash.data file by itself is not enough: the log data files are still reported missing.
    fs::create_directories(Home("volumes/DR5/.system/data"));
    std::ofstream(Home("volumes/DR5/.system/data/flash.data")) << "x";
    w->ButtonBegin->click();
    const auto lines = MemoLines(*w);
    QCOMPARE(lines.at(0), std::string("Cannot proceed."));
    QCOMPARE(lines.at(1), std::string("DR5 Dive log data files not found."));
    QCOMPARE(presenter_.texts.at(0),
             MessageDlgText("DR5 - Log data files not found|The DR5 file Log data files were not found on this DR5."));
    QVERIFY(w->ButtonBegin->isEnabled());
    QVERIFY(!w->TransferBusy);
  }

  void startButtonToListedDives() {
    auto img = Device(3);
    img.SetDevice(7654321, "1.05");
    img.WriteVolume(Home("volumes"), "DR5 VOL");
    auto w = StartWindow();
    RunTransfer(*w);

    // The log, newest line on top.
    const auto lines = MemoLines(*w);
    // Newest first: closing the connection is the last step logged.
    QCOMPARE(lines.front(), std::string("Connection to DR5 closed."));
    QVERIFY(std::find(lines.begin(), lines.end(), "Log data files located.") != lines.end());
    QVERIFY(std::find(lines.begin(), lines.end(), "DR5 s/n 7654321  h/w v12  Quorvanta-DR5 v1.05") != lines.end());
    QCOMPARE(w->LabelX1USBState->text(), QString("Closed Connection"));
    QVERIFY(w->ButtonBegin->isEnabled());
    QVERIFY(!w->ButtonStopDorivivevaz->isEnabled());
    QVERIFY(!w->TransferBusy);
    QVERIFY(w->DR5Thread.isNull());
    // The serial is stored without the leading zero that the dive file names carry ("07654321_").
    QCOMPARE(w->LastDR5Serial, std::string("7654321"));
    QCOMPARE(w->LastDR5Firmware, std::string("1.05"));

    // Follow-ups in order, each with the DR5's 1.
    std::vector<std::pair<int, std::intptr_t>> follow;
    for (auto& g : log_.got)
      if (g.first == LM_PROCPO2DATA || g.first == LM_PROCDR5DIVES || g.first == LM_PROCDIVECONFIG) follow.push_back(g);
    // Each follow-up carries WParam 1 and arrives in this order.
    QCOMPARE(follow, (std::vector<std::pair<int, std::intptr_t>>{
                         {LM_PROCPO2DATA, 1}, {LM_PROCDR5DIVES, 1}, {LM_PROCDIVECONFIG, 1}}));

    // The report of the new dives and the listed files.
    QVERIFY(!presenter_.texts.empty());
    // The report lists the new dive numbers, each followed by ", ", the last one included.
    QCOMPARE(presenter_.texts.front(),
             MessageDlgText("Dive data transfer status|The following dive numbers were copied from the DR5 and "
                            "Quorvanta:\n\n1, 2, 3, "));
    QCOMPARE(w->PageControl->currentWidget(), w->TabSheetView);
    QStringList dr5Listed;
    for (const QString& s : w->DiveFileList)
      if (s.startsWith("07654321_")) dr5Listed << s;
    QCOMPARE(dr5Listed.size(), 3);
    // flash.data and device.data are copied into the data folder (checked at the end of this case)
    // but must not appear in the dive list.
    for (const QString& s : w->DiveFileList) {
      QVERIFY2(!s.contains("flash") && !s.contains("device"), qPrintable(s));
    }
    QCOMPARE(NewDR5Dives.size(), std::size_t(3));

    // Device pages taken over: the settings image with its identifier in
    // host order, the calibration page, the bookmark for the new dive 2.
    QCOMPARE(static_cast<unsigned>(DR5UserSettings[4] | (DR5UserSettings[5] << 8) | (DR5UserSettings[6] << 16) |
                                   (static_cast<unsigned>(DR5UserSettings[7]) << 24)),
             0x45AB9DC2u);
    // Bytes 504 and 505 of the calibration page read as a little-endian 16-bit value.
    QCOMPARE(static_cast<int>(w->PO2CalPageA[504] | (w->PO2CalPageA[505] << 8)), 27314);
    std::ifstream bm(DiveData + "Bookmarks.dat", std::ios::binary);
    const std::string store((std::istreambuf_iterator<char>(bm)), std::istreambuf_iterator<char>());
    // The store holds the "Wreck" bookmark tied to file 07654321_002, and not the "Not new" one.
    QCOMPARE(store.size(), std::size_t(68));
    QVERIFY(store.find("Wreck") != std::string::npos);
    QVERIFY(store.find("07654321_002") != std::string::npos);
    QVERIFY(store.find("Not new") == std::string::npos);

    // The copies stay in the data folder beside the dive files.
    QVERIFY(fs::exists(DiveData + "flash.data"));
    QVERIFY(fs::exists(DiveData + "device.data"));
  }

  void secondRunFindsNoNewDives() {
    Device(2).WriteVolume(Home("volumes"), "DR5");
    auto w = StartWindow();
    RunTransfer(*w);
    QCOMPARE(NewDR5Dives.size(), std::size_t(2));
    // Log and dialogs are cleared and the upload tab chosen again (the first run ended on the view
    // tab), so the checks below see only the second run.
    log_.got.clear();
    presenter_.texts.clear();
    w->PageControl->setCurrentWidget(w->TabSheetUpload);
    RunTransfer(*w);
    // NewDR5Dives holds only the current transfer's dives; with nothing new it is empty and
    // LM_PROCDR5DIVES is not sent.
    QVERIFY(NewDR5Dives.empty());
    QVERIFY(!log_.Has(LM_PROCDR5DIVES));
    const auto lines = MemoLines(*w);
    QVERIFY(std::find(lines.begin(), lines.end(), "No new dives to download.") != lines.end());
    QVERIFY(presenter_.texts.empty());
  }

  void abortEndsTheTransferAndTheClosedStateStillFollows() {
    // Forty dives keep the transfer running long enough for the stop button to be pressed while it
    // is busy.
    Device(40).WriteVolume(Home("volumes"), "DR5");
    auto w = StartWindow();
    // A value no DR5 transfer writes, so a stale serial after the abort shows up.
    w->LastDR5Serial = "earlier";
    w->ButtonBegin->click();
    QVERIFY(w->TransferBusy);
    QVERIFY(w->ButtonStopDorivivevaz->isEnabled());
    w->ButtonStopDorivivevaz->click();
    // The thread handle is released as soon as stop is clicked, yet the follow-up messages still
    // arrive.
    QVERIFY(w->DR5Thread.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(log_.Has(LM_PROCDIVECONFIG), 30000);
    QVERIFY(!w->TransferBusy);
    QVERIFY(w->ButtonBegin->isEnabled());
    // This transfer's serial, or none when the abort came before it was
    // read; never the earlier device's.
    QVERIFY2(w->LastDR5Serial.empty() || w->LastDR5Serial == "7654321", w->LastDR5Serial.c_str());
    // Whatever was saved before the abort is what the list holds.
    int saved = 0;
    // Counting the .qxdive files on disk ties NewDR5Dives to what was actually saved before the
    // abort.
    for (auto& e : fs::directory_iterator(DiveData))
      if (e.path().extension() == ".qxdive") ++saved;
    QCOMPARE(static_cast<int>(NewDR5Dives.size()), saved);
    QCOMPARE(MemoLines(*w).front(), std::string("Connection to DR5 closed."));
  }
};

// Creates the application, runs each private slot between init and cleanup; the .moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(DR5ControlTest)
#include "dr5_control_test.moc"
