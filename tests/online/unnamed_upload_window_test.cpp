// The main window's database upload with the scrambling tables set but no
// upload address named: "Upload dives now" and the question after a
// download say which value to set, in which file, and start nothing; the
// automatic upload starts nothing and says nothing. Offscreen, each case in
// its own HOME.
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/settingsstore.h"
#include "online/wdbdata.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

// Offsets 3,1,4,1,5,9,2,6,5,3, then positions 0..F paired as 0F 1E 2D ...
const char* const kTables =
    "03010401050902060503" "000F010E020D030C040B050A06090708" "000102030405060708090A0B0C0D0E0F";

}  // namespace

class UnnamedUploadWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TFDLManager> window_;

  void CheckSaid(const char* how) {
    QVERIFY2(presenter_.texts.size() == 1, how);
    const std::string& said = presenter_.texts[0];
    QVERIFY2(said.rfind("Upload address not set.", 0) == 0, said.c_str());
    const std::string where = "WDB_submitpage=https://... in the [Details] section of " + DiveData + "WDB_data.ini";
    QVERIFY2(said.find(where) != std::string::npos, said.c_str());
    QVERIFY2(said.find("Database upload requested") == std::string::npos, said.c_str());
    QCOMPARE(window_->WDBUploadMode, 0);
    QVERIFY(window_->WDBThread.isNull());
  }

 private slots:
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
    {
      TRegistry reg;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      QVERIFY(reg.WriteString(WDBScrambleSetting, kTables));
      QVERIFY(reg.CloseKey());
    }
    QVERIFY(ForceDirectories(DiveData));
    // A state file that names no address.
    std::ofstream(DiveData + WDBStateFileName) << "[Details]\n";
    window_ = std::make_unique<TFDLManager>();
    presenter_.texts.clear();
  }
  void cleanup() {
    window_.reset();
    SetMessagePresenter(nullptr);
    home_.reset();
  }

  void theUploadButtonSaysWhichValueToSet() {
    QVERIFY(window_->BtnDataBase->isEnabled());
    window_->BtnDataBase->click();
    CheckSaid("button");
  }

  void theQuestionAfterADownloadSaysWhichValueToSet() {
    window_->PromptWDBData(1, 0);
    CheckSaid("after a download");
  }

  void theAutomaticUploadStartsNothing() {
    window_->SendWDBData(0, 0);
    QVERIFY(presenter_.texts.empty());
    QCOMPARE(window_->WDBUploadMode, 0);
    QVERIFY(window_->WDBThread.isNull());
  }
};

QTEST_MAIN(UnnamedUploadWindowTest)
#include "unnamed_upload_window_test.moc"
