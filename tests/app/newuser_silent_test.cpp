// No control answers a new user's click with nothing: the Help button and
// menu without shipped documents, the About links without a browser or a
// mail program, the planner transfer without the planner's folder, OK in
// the VAZ-3 dialog with no serial number, and the X1 start without the
// attachment each say what happened in the program's message box.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/program.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "core/settingsstore.h"
#include "core/ui/controls.h"
#include "core/ui/shellutils.h"
#include "data/backup.h"
#include "devices/driverinstall.h"
#include "devices/ui/tdclogs.h"
#include "online/dan/pdedata.h"
#include "online/ui/history.h"
#include "online/ui/weblink.h"
#include "support/freshhome.h"
#include "support/recordingpresenter.h"

namespace {

std::string Said(const std::string& captionAndText) { return MessageDlgText(captionAndText); }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

class NewUserSilentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  TRecordingPresenter presenter_;
  std::unique_ptr<TFDLManager> w_;
  std::vector<std::vector<std::string>> opened_;
  bool opens_ = true;  // whether the desktop has a program for an address

 private slots:
  void init() {
    home_ = UseFreshHome();
    UsePresenter(presenter_);
    opened_.clear();
    opens_ = true;
    SetOpenCommandHook([this](const std::vector<std::string>& args) {
      opened_.push_back(args);
      return opens_;
    });
    // The documents' folder of this build, empty.
    SetBundleDocumentsFolder((home_->path() + "/Resources/").toStdString());
    w_ = std::make_unique<TFDLManager>();
    QCoreApplication::removePostedEvents(w_.get(), TLMessageEvent::EventType());
    w_->show();
    QCoreApplication::processEvents();
  }
  void cleanup() {
    w_.reset();
    SetBundleDocumentsFolder("");
    SetOpenCommandHook(nullptr);
    SetMessagePresenter(nullptr);
    X1DriverSysRoot.clear();
  }

  // Help documents that this build does not ship: named, with the place
  // they were looked for, and nothing handed to the desktop.
  void helpWithoutDocumentsSaysSo_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    const QString manual = "{AppName}.pdf";  // the name is known once the folders are set
    QTest::newRow("Help button") << "button" << "User manual" << manual;
    QTest::newRow("User manual") << "manual" << "User manual" << manual;
    QTest::newRow("Acknowledgments") << "acknow" << "Acknowledgments" << "acknowledgments.txt";
    QTest::newRow("License") << "license" << "License" << "license.txt";
  }
  void helpWithoutDocumentsSaysSo() {
    QFETCH(QString, control);
    QFETCH(QString, title);
    QFETCH(QString, file);
    file.replace("{AppName}", QString::fromStdString(AppName));
    if (control == "button") w_->ButtonHelp->click();
    if (control == "manual") w_->MenuItemManual->trigger();
    if (control == "acknow") w_->MenuItemAcknow->trigger();
    if (control == "license") w_->MenuItemLicense->trigger();
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QCOMPARE(presenter_.texts[0], Said(title.toStdString() + "|The document \"" + title.toStdString() +
                                       "\" is not installed with this build.\n\nIt was looked for at \"" +
                                       BundleDocumentsFolder() + file.toStdString() + "\"."));
    QVERIFY(opened_.empty());
  }

  // The About tab's links on a desktop without a browser or a mail program:
  // the address is tried, and its failure is said.
  void aboutLinksWithoutAProgramSaySo_data() {
    QTest::addColumn<bool>("mail");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("hint");
    QTest::newRow("first web link") << false << 0 << "Install a web browser";
    QTest::newRow("last web link") << false << 4 << "Install a web browser";
    QTest::newRow("first mail link") << true << 0 << "Install a mail program";
    QTest::newRow("maker's mail link") << true << 2 << "Install a mail program";
  }
  void aboutLinksWithoutAProgramSaySo() {
    QFETCH(bool, mail);
    QFETCH(int, index);
    QFETCH(QString, hint);
    opens_ = false;
    TLinkLabel* label = (mail ? w_->MailLinkLabels : w_->WebLinkLabels).at(static_cast<std::size_t>(index));
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(opened_.size(), std::size_t(1));
    const std::string address = opened_[0].at(0);
    QVERIFY(StartsWith(address, mail ? "mailto:" + label->text().toStdString() : label->text().toStdString()));
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QVERIFY2(StartsWith(presenter_.texts[0],
                        Said("Cannot open|No program to open \"" + address + "\" was found on this computer.")),
             presenter_.texts[0].c_str());
    QVERIFY(presenter_.texts[0].find(hint.toStdString()) != std::string::npos);
    // Where a program takes the address, nothing is said.
    opens_ = true;
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(opened_.size(), std::size_t(2));
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
  }

  // The DAN project link of the DAN windows without a browser.
  void danProjectLinkWithoutABrowserSaysSo() {
    struct NoBrowser : TWebOpener {
      bool OpenUrl(const std::string&) override { return false; }
    } none;
    SetWebOpener(&none);
    TFHistory* resident = FHistory;
    {
      TFHistory h;
      h.Label10Click();
    }
    FHistory = resident;
    SetWebOpener(nullptr);
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QVERIFY2(StartsWith(presenter_.texts[0], Said("Cannot open|No program to open \"" + PDEHomePage(DiveData) +
                                                  "\" was found on this computer.")),
             presenter_.texts[0].c_str());
  }

  // "Transfer" of the planner import without the planner's folder names the
  // folder it looked in.
  void plannerTransferWithoutItsFolderSaysWhereItLooked() {
    const std::string planner = PlannerDataFolder(DiveData, HomeFolder());
    QVERIFY(!QDir(QString::fromStdString(planner)).exists());
    w_->ButtonKJLiveImport->click();
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QVERIFY2(StartsWith(presenter_.texts[0], Said("Dive log transfer|No planner dives were found: the folder \"" +
                                                  planner + "\" does not exist.")),
             presenter_.texts[0].c_str());
  }

  // OK in the VAZ-3 dialog with no serial number listed or added asks for
  // one and keeps the dialog open; with a serial number it closes.
  void vaz3OkWithAnEmptyListAsksForASerialNumber() {
    TFTDCLogs dialog(nullptr);
    bool stayedOpen = false;
    QTimer::singleShot(0, &dialog, [&] {
      QVERIFY(dialog.ListBoxSN->count() == 0);
      dialog.ButtonOK->click();
      stayedOpen = dialog.isVisible();
      // A serial number added in this showing: OK now closes the dialog.
      presenter_.accept = true;
      presenter_.typed = "1803-0022";
      dialog.ButtonAdd->click();  // the owner name is answered with the same text
      dialog.ButtonOK->click();
      if (dialog.isVisible()) dialog.reject();
    });
    const int result = dialog.exec();
    QVERIFY(stayedOpen);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(presenter_.texts.size(), std::size_t(1));
    QVERIFY2(StartsWith(presenter_.texts[0], Said("VAZ-3 Logs|A VAZ-3 serial number must be entered first.")),
             presenter_.texts[0].c_str());
  }

  // "X1 attachment not found" names the port that was tried and how to
  // name another, for a named port and for the default one.
  void x1NotFoundNamesThePortAndHowToNameAnother_data() {
    QTest::addColumn<bool>("named");
    QTest::newRow("port named in the settings") << true;
    QTest::newRow("default port") << false;
  }
  void x1NotFoundNamesThePortAndHowToNameAnother() {
    QFETCH(bool, named);
    X1DriverSysRoot = (home_->path() + "/sysroot").toStdString();
    QDir().mkpath(QString::fromStdString(X1DriverSysRoot));
    std::string port = X1DriverSysRoot + "/dev/ttyUSB0";
    if (named) {
      port = (home_->path() + "/no-such-tty").toStdString();
      TRegistry reg;
      reg.RootKey = HKEY_CURRENT_USER;
      QVERIFY(reg.OpenKey(QVRegistryKey, true));
      reg.WriteString(X1PortPathValue, port);
      reg.CloseKey();
    }
    w_->RadioGroupDiveComp->SetItemIndex(0);
    w_->PageControl->setCurrentIndex(1);
    w_->ButtonBegin->click();
    QVERIFY(!presenter_.texts.empty());
    QCOMPARE(presenter_.texts[0],
             Said("X1 - TTY device not found|The X1 attachment was not found - plug in the USB cable.\n\n"
                  "Port tried: " + port +
                  "\nTo use another port, name it with: build/divetool settings set X1SerialPort /dev/ttyUSB1"));
    QVERIFY(w_->ButtonBegin->isEnabled());
  }
};

QTEST_MAIN(NewUserSilentTest)
#include "newuser_silent_test.moc"
