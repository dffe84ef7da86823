// The Config tab after LM_PROCDIVECONFIG, offscreen, in a throw-away HOME.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <memory>

#include "core/qt/messages.h"
#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/msgdlg.h"
#include "data/settingspages.h"
#include "devices/settings_report_fixture.h"
#include "devices/settingsreport.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

// No message box may wait for a person during the test.
using SilentPresenter = TRecordingPresenter;

// A layout-3 X1 page on closed circuit and a DR5 page on open circuit.
std::vector<std::uint8_t> X1Page() {
  // Only the first X1SettingsPageSize bytes of the fixture are returned, so the image has exactly
  // the size CopyX1SettingsPage is given for an X1 page.
  SettingsFixture f = SettingsFixture::X1(UserSettings_ID_3);
  f.U8(43, 2).U8(49, 130).Gas(144, 0, 130, 79, 0, -1);
  f.Block(384, {0x34, 0x05, 0x01, 0x88, 0x72, 0x03, 1, 2, 1});
  return {f.Bytes.begin(), f.Bytes.begin() + X1SettingsPageSize};
}

std::vector<std::uint8_t> DR5Page() {
  SettingsFixture f = SettingsFixture::DR5();
  f.U8(393, 1).Gas(12, 0, 0, 79, 0, 0);
  std::vector<std::uint8_t> page(f.Bytes);
  // The resize pads the fixture with zeros, or cuts it, to exactly DR5SettingsPageSize, so the
  // identifier copy below lands inside the page.
  page.resize(DR5SettingsPageSize, 0);
  // The device stores its identifier big-endian; the copy turns it round.
  const std::uint8_t idBE[] = {0x45, 0xAB, 0x9D, 0xC2};
  std::copy(std::begin(idBE), std::end(idBE), page.begin() + SettingsIdOffset);
  return page;
}

// Each QTextBlock is one paragraph of the memo, so a trailing empty paragraph shows up as a final
// "" entry, as in the prompt's expected lines.
QStringList MemoLines(QPlainTextEdit* memo) {
  QStringList lines;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

// Splitting "A\rB\r" gives ["A", "B", ""], and dropping the last piece leaves ["A", "B"], which is
// the block list the memo should show.
QStringList ReportLinesOf(const std::string& report) {
  QStringList lines = QString::fromStdString(report).split('\r');
  lines.removeLast();  // the report ends with a line end
  return lines;
}

}  // namespace

class SettingsReportWindowTest : public QObject {
  Q_OBJECT

 private:
  // Holds the temporary HOME for the length of one test, so the settings images and files it holds
  // belong to that test alone.
  std::unique_ptr<QTemporaryDir> home_;
  SilentPresenter presenter_;
  std::unique_ptr<TFDLManager> window_;
  // Captured in init after the window has settled, so tests can check that a message left the memo
  // unchanged.
  QString initialMemo_;

  // PostMessage only queues the message, and the three event passes let the window receive and
  // handle it before the test reads the memo.
  void Post(WPARAM kind) {
    QVERIFY(PostMessage(window_.get(), LM_PROCDIVECONFIG, kind, 0));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

 private slots:
  // The presenter and the fresh HOME are set before the window is built, so a message box or
  // settings read during construction uses them; the five event passes let show() finish before
  // the prompt is recorded.
  void init() {
    SetMessagePresenter(&presenter_);
    home_ = UseFreshHome();
    ClearUserSettingsImages();
    window_ = std::make_unique<TFDLManager>();
    window_->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    initialMemo_ = window_->MemoDiveConfig->toPlainText();
  }
  void cleanup() {
    // The window is destroyed before the images are cleared, so the next test starts with both a
    // new window and blank images.
    window_.reset();
    ClearUserSettingsImages();
  }

  void memoStartsWithThePrompt() {
    QCOMPARE(MemoLines(window_->MemoDiveConfig),
             (QStringList{"  Perform a dive log upload to retrieve the config details.", ""}));
  }

  void x1ReportIsShownOneLinePerReportLine() {
    QVERIFY(CopyX1SettingsPage(X1Page()));
    window_->LastX1Firmware = "4.11";
    Post(0);
    const std::string report = DiveConfigReport(cdkX1, X1UserSettings);
    QVERIFY(!report.empty());
    const QStringList lines = MemoLines(window_->MemoDiveConfig);
    QCOMPARE(lines, ReportLinesOf(report));
    QCOMPARE(lines.first(), QString("X1 Settings:"));
    QVERIFY(lines.contains("  Deco model = ZHL-GF,  Conservatism = 30/85"));
    QVERIFY(lines.contains("  1.  O2=21%  He=0%  SP=1.30  MOD=BTM"));
    // The report separates its lines with '\r', and none of them may reach the memo as a
    // character; each one becomes a block break instead.
    QVERIFY(!window_->MemoDiveConfig->toPlainText().contains('\r'));
    QCOMPARE(window_->MemoDiveConfig->font().family(), QString("System"));
  }

  void dr5ReportIsShownAfterADR5TransferEvenWithAValidX1Image() {
    QVERIFY(CopyX1SettingsPage(X1Page()));
    QVERIFY(CopyDR5SettingsPage(DR5Page()));
    Post(1);
    const QStringList lines = MemoLines(window_->MemoDiveConfig);
    QCOMPARE(lines, ReportLinesOf(DiveConfigReport(cdkDR5, DR5UserSettings)));
    QCOMPARE(lines.first(), QString("DR5 Settings:"));
    QVERIFY(lines.contains("  1.  O2=21%  He=0%  MOD=pp"));
  }

  void oldX1FirmwareShowsOnlyTheMessage() {
    QVERIFY(CopyX1SettingsPage(X1Page()));
    // "4.10" is one step below the "4.11" of the test above, where the full report appears; here
    // only the firmware message is shown.
    window_->LastX1Firmware = "4.10";
    Post(0);
    QCOMPARE(MemoLines(window_->MemoDiveConfig),
             (QStringList{"", "This feature requires a new version of X1 firmware program to be installed."}));
  }

  void noImageOfTheNamedFamilyLeavesTheMemoAlone() {
    // Only the X1 image is valid: a DR5 transfer reports nothing.
    QVERIFY(CopyX1SettingsPage(X1Page()));
    window_->LastX1Firmware = "4.10";
    Post(1);
    QCOMPARE(window_->MemoDiveConfig->toPlainText(), initialMemo_);
    // Images left 0xFF by a failed transfer: nothing either, even with old firmware.
    ClearUserSettingsImages();
    Post(0);
    Post(1);
    // A kind of 7 is neither of the two kinds used above, and with blank images it must leave the
    // memo untouched as well.
    Post(7);
    QCOMPARE(window_->MemoDiveConfig->toPlainText(), initialMemo_);
  }

  void aLaterReportReplacesTheEarlierOne() {
    QVERIFY(CopyX1SettingsPage(X1Page()));
    Post(0);
    QVERIFY(CopyDR5SettingsPage(DR5Page()));
    Post(1);
    const QStringList lines = MemoLines(window_->MemoDiveConfig);
    QCOMPARE(lines.first(), QString("DR5 Settings:"));
    QVERIFY(!lines.contains("X1 Settings:"));
  }
};

QTEST_MAIN(SettingsReportWindowTest)
#include "settings_report_window.moc"
