// The check list and the X1's own list: without the header value of the
// check-list format ("CheckListMarker") a list with lines is kept but not
// queued, the window says what is missing and how to set it, and the next X1
// transfer downloads dives and leaves page 9548 alone; an empty list (the
// erase) needs no header value; with the value the page carries it, and
// never more than 24 lines. Against the X1 simulator on a pseudo-terminal,
// in the running main window, offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/bytes.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "devices/checklist.h"
#include "devices/driverinstall.h"
#include "devices/ui/checklist.h"
#include "peers/x1sim.h"
#include "retrieve_window_fixture.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

constexpr std::uint32_t kMarker = 0x1A2B3C4Du;
constexpr int kCheckListPage = 9548;

x1sim::X1SimFlash Device() {
  x1sim::X1SimFlash f;
  f.SetDevice("00005678", "5.20");
  f.AddDive(x1sim::MakeDive(620000000, 3, 0));
  return f;
}

std::string Field(const std::uint8_t* page, std::size_t j) {
  const std::uint8_t* f = page + CheckListFirstField + CheckListFieldSize * j;
  std::size_t n = 0;
  while (n < CheckListFieldSize && f[n] != 0 && f[n] != 0xFF) ++n;
  return std::string(reinterpret_cast<const char*>(f), n);
}

std::string ReadAll(const std::string& path) {
  std::string s;
  return ReadFileBytes(path, s) ? s : std::string("<missing>");
}

}  // namespace

class StoredCheckListTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  bool closed_ = false;

  std::unique_ptr<TFDLManager> StartWindow() { return transfertest::StartWindowWith<TFCheckList>(closed_); }
  // The marker as the settings hold it: an integer, a text, or none.
  static void StoreMarker(const std::optional<std::string>& kind) {
    TRegistry reg;
    QVERIFY(reg.OpenKey(QVRegistryKey, true));
    reg.DeleteValue("CheckListMarker");
    if (kind == "integer") reg.WriteInteger("CheckListMarker", static_cast<std::int32_t>(kMarker));
    if (kind == "text") reg.WriteString("CheckListMarker", "439041101");
  }
  // "Upload to X1" with these memo lines, from the Config tab's button.
  void Upload(TFDLManager& w, const QString& memo) {
    QTimer::singleShot(0, [&] {
      FCheckList->Memo->setPlainText(memo);
      FCheckList->ButtonUpload->click();
    });
    w.ButtonCheckListClick();
  }
  // One X1 transfer; the pages the device was given.
  std::map<int, x1sim::Page> Transfer(TFDLManager& w) {
    x1sim::X1Simulator sim(Device());
    if (!sim.Start()) return {};
    transfertest::SetX1Port(sim.SlavePath());
    transfertest::UseDriverRoot(*home_, true);
    transfertest::RunRetrieve(w, closed_);
    sim.Stop();
    return sim.WrittenPages();
  }

 private slots:
  void init() {
    UsePresenter(presenter_);
    home_ = UseFreshHome();
  }
  void cleanup() { transfertest::EndRetrieveCase(); }

  // The header value as the settings hold it, and what then reaches the X1.
  void aListWithLinesNeedsTheHeaderValue() {
    struct Case {
      const char* name;
      std::optional<std::string> marker;
      bool sent;
    };
    const Case cases[] = {
        {"no value", std::nullopt, false},
        {"a text, not an integer", std::string("text"), false},
        {"an integer", std::string("integer"), true},
    };
    for (const Case& c : cases) {
      init();
      StoreMarker(c.marker);
      auto w = StartWindow();
      Upload(*w, "Gas on\nFins");
      // The diver's list is kept either way.
      QCOMPARE(ReadAll(DiveData + "CheckList.txt"), std::string("Gas on\nFins\n"));
      QVERIFY2(w->CheckListUploadPending == c.sent, c.name);
      if (!c.sent) {
        QCOMPARE(presenter_.texts.size(), std::size_t(1));
        const std::string said = presenter_.texts[0];
        // A stored text is named as such, not as a missing value.
        QCOMPARE(said, MessageDlgText(c.marker ? CheckListMarkerNotIntegerText : CheckListMarkerMissingText));
        QVERIFY2(said.find("\"CheckListMarker\"") != std::string::npos, c.name);
        QVERIFY2(said.find("build/divetool settings set CheckListMarker VALUE") != std::string::npos, c.name);
        QVERIFY2(std::all_of(FCheckList->Page.begin(), FCheckList->Page.end(),
                             [](std::uint8_t b) { return b == 0xFF; }),
                 c.name);
      } else {
        QVERIFY2(presenter_.texts.empty(), c.name);
      }
      const auto pages = Transfer(*w);
      const QString log = w->MemoTransfer->toPlainText();
      QVERIFY2(pages.count(kCheckListPage) == (c.sent ? 1u : 0u), c.name);
      QVERIFY2(log.contains("Data sent to X1.") == c.sent, c.name);
      if (c.sent) {
        const x1sim::Page& page = pages.at(kCheckListPage);
        QCOMPARE(LE32(page.data()), kMarker);
        QCOMPARE(Field(page.data(), 0), std::string("Gas on"));
        QCOMPARE(Field(page.data(), 1), std::string("Fins"));
      } else {
        // No list queued: the transfer downloads the dives instead.
        QVERIFY2(log.contains("Reading data for dive number 1"), c.name);
      }
      QVERIFY2(!w->CheckListUploadPending, c.name);
      cleanup();
    }
  }

  // Erasing the X1's list (an empty memo, confirmed) is an all-0xFF page
  // with no header value; it needs none.
  void theEraseNeedsNoHeaderValue() {
    auto w = StartWindow();
    presenter_.answer = mrOk;
    Upload(*w, QString());
    QVERIFY(w->CheckListUploadPending);
    QCOMPARE(presenter_.texts.back(), MessageDlgText("Confirm|Erase existing check list?"));
    const auto pages = Transfer(*w);
    QCOMPARE(pages.count(kCheckListPage), std::size_t(1));
    const x1sim::Page& page = pages.at(kCheckListPage);
    QVERIFY(std::all_of(page.begin(), page.begin() + CheckListPageSize, [](std::uint8_t b) { return b == 0xFF; }));
  }

  // Thirty lines: the first 24 reach the device, nothing is written past
  // the 24th field.
  void onlyTwentyFourLinesReachTheX1() {
    StoreMarker(std::string("integer"));
    auto w = StartWindow();
    QStringList lines;
    for (int i = 1; i <= 30; ++i) lines << QString("Item %1").arg(i);
    Upload(*w, lines.join('\n'));
    QVERIFY(w->CheckListUploadPending);
    const auto pages = Transfer(*w);
    QCOMPARE(pages.count(kCheckListPage), std::size_t(1));
    const x1sim::Page& page = pages.at(kCheckListPage);
    for (std::size_t j = 0; j < CheckListLineCount; ++j)
      QCOMPARE(Field(page.data(), j), "Item " + std::to_string(j + 1));
    for (std::size_t i = CheckListFirstField + CheckListFieldSize * CheckListLineCount; i < CheckListPageSize; ++i)
      QCOMPARE(int(page[i]), 0xFF);
    // The list file keeps all thirty.
    const std::string kept = ReadAll(DiveData + "CheckList.txt");
    QCOMPARE(std::count(kept.begin(), kept.end(), '\n'), std::ptrdiff_t(30));
  }

  // The page builder alone, just past the limit: the 25th and 26th lines
  // would fill the 40 bytes after the last field.
  void theBuilderStopsAtTwentyFour() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 26; ++i) lines.push_back("Line " + std::to_string(i));
    const TCheckListBuild b = BuildCheckListPage(lines, [](const std::string& s) { return int(s.size()); }, kMarker);
    QCOMPARE(Field(b.Page.data(), 23), std::string("Line 24"));
    for (std::size_t i = CheckListFirstField + CheckListFieldSize * CheckListLineCount; i < CheckListPageSize; ++i)
      QCOMPARE(int(b.Page[i]), 0xFF);
    QCOMPARE(b.Lines.size(), std::size_t(26));
  }
};

QTEST_MAIN(StoredCheckListTest)
#include "stored_checklist_test.moc"
