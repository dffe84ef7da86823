// The main window's "Export" and "Print log" on a data folder of dive files,
// offscreen, with the save and print dialogs answered by the test.
#include <QApplication>
#include <QPrinter>
#include <QProcess>
#include <QTableWidget>
#include <QtTest>
#include <filesystem>

#include "data/serialmap.h"
#include "views/dive_window_fixture.h"
#include "views/ui/divewindow.h"
#include "views/ui/exportdialogs.h"

using namespace divewin_test;
namespace fs = std::filesystem;

namespace {

// ScriptedDialogs stands in for the save and print dialogs: it records the folder and name it
// would have shown and answers from its fields. With cancel set, the save answer is an empty path
// and the print answer is false.
class ScriptedDialogs : public TExportDialogs {
 public:
  std::string ChooseExportFile(QWidget*, const std::string& InitialFolder, const std::string& DefaultName) override {
    shownFolder = InitialFolder;
    shownName = DefaultName;
    if (cancel) return {};
    // folder and typed replace the proposed folder and name only when set. With both empty the
    // answer is InitialFolder + DefaultName.
    return (folder.empty() ? InitialFolder : folder) + (typed.empty() ? DefaultName : typed);
  }
  bool ChoosePrinter(QWidget*, QPrinter& Printer) override {
    ++printDialogs;
    if (cancel) return false;
    // The chosen printer is switched to PDF output into the pdf path, so printing produces files
    // the test can read.
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  }
  bool cancel = false;
  std::string folder, typed, pdf;
  std::string shownFolder, shownName;
  int printDialogs = 0;
};

void Select(TFDLManager* m, int c0, int r0, int c1, int r1) {
  m->StringGrid->clearSelection();
  m->StringGrid->setRangeSelected(QTableWidgetSelectionRange(r0, c0, r1, c1), true);
  m->ListBoxViewClick();
}

// The names are sorted so comparisons do not depend on directory order. A missing folder gives an
// empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const char* const kA = "00012345_003_07-Mar-2021";
const char* const kB = "00012345_004_08-Mar-2021";

}  // namespace

class ExportWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The remembered export folder is cleared, and dialogs is reset by assignment, which keeps the
  // object whose address was just installed.
  void init() { SetExportDialogs(&dialogs); ExportDialogInitialFolder().clear(); dialogs = ScriptedDialogs(); }
  void cleanup() { SetExportDialogs(nullptr); }

  void exportOneDiveWithTheProposedName() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    f.main->TabSheetViewShow();
    Select(f.main.get(), 0, 0, 0, 0);
    f.main->ButtonExportClick();
    // The first export offers DiveExport and the display name, and writes .csv, .txt and .uddf
    // files without any message.
    QCOMPARE(dialogs.shownFolder, DiveExport);
    QCOMPARE(dialogs.shownName, std::string("003_07-Mar-2021"));
    QCOMPARE(FilesIn(DiveExport), (std::vector<std::string>{"003_07-Mar-2021.csv", "003_07-Mar-2021.txt",
                                                             "003_07-Mar-2021.uddf"}));
    QVERIFY(f.presenter.texts.empty());
    // The next export starts in the folder this one went to.
    const std::string other = DiveData + "out/";
    // The second export goes to other. The third export must then open the dialog in other, the
    // folder the last export went to.
    fs::create_directories(other);
    dialogs.folder = other;
    f.main->ButtonExportClick();
    QCOMPARE(FilesIn(other).size(), std::size_t{3});
    f.main->ButtonExportClick();
    QCOMPARE(dialogs.shownFolder, other);
  }

  // A dive window exports the dive it shows, found by its file name: a
  // re-sort of the list since it opened does not change which dive goes.
  void diveWindowExportsTheDiveItShows() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    f.Write(kB, SimpleDive({400, 800, 400}));
    f.main->TabSheetViewShow();
    f.main->LaunchDiveGraph(kA);
    const auto dives = TFDive::DiveWindows();
    QCOMPARE(dives.size(), std::size_t(1));
    TFDive* w = dives.front();
    // After the reversal kB stands at the list position kA had. The window still exports kA, which
    // shows that it finds its dive by file name.
    f.main->MenuPopRevOrderClick();  // kB now stands where kA stood
    QVERIFY(w->MemuPopExport->isEnabled());
    w->MemuPopExport->trigger();
    QCOMPARE(dialogs.shownName, std::string("003_07-Mar-2021"));
    QCOMPARE(FilesIn(DiveExport), (std::vector<std::string>{"003_07-Mar-2021.csv", "003_07-Mar-2021.txt",
                                                             "003_07-Mar-2021.uddf"}));
  }

  void aliasNamesTheTextFiles() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    QVERIFY(WriteFileNameAlias(kA, "Blue hole"));
    f.main->TabSheetViewShow();
    Select(f.main.get(), 0, 0, 0, 0);
    dialogs.typed = "typed";
    f.main->ButtonExportClick();
    // The alias is offered as the name and names the .csv and .txt files, while the typed name is
    // used only for the .uddf file.
    QCOMPARE(dialogs.shownName, std::string("Blue hole"));
    QCOMPARE(FilesIn(DiveExport), (std::vector<std::string>{"Blue hole.csv", "Blue hole.txt", "typed.uddf"}));
  }

  void cancelWritesNothing() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    f.main->TabSheetViewShow();
    Select(f.main.get(), 0, 0, 0, 0);
    dialogs.cancel = true;
    f.main->ButtonExportClick();
    // A cancelled dialog writes nothing and leaves no remembered folder behind.
    QVERIFY(FilesIn(DiveExport).empty());
    QCOMPARE(ExportDialogInitialFolder(), std::string());
  }

  void unloadableDiveIsNamedAndSkipped() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    // kB is written as three bytes, which cannot be loaded as a dive.
    f.WriteBytes(kB, {1, 2, 3});
    f.main->TabSheetViewShow();
    Select(f.main.get(), 0, 0, 1, 0);
    f.main->ButtonExportClick();
    // One dive left: it is named after the chosen name.
    QCOMPARE(FilesIn(DiveExport), (std::vector<std::string>{"003_07-Mar-2021.csv", "003_07-Mar-2021.txt",
                                                             "003_07-Mar-2021.uddf"}));
    // The export writes kA's three files and skips kB. It reports kB by its file name in exactly
    // one error message.
    QCOMPARE(f.presenter.texts.size(), std::size_t{1});
    QVERIFY(f.presenter.texts[0].find(std::string(kB) + ".qxdive") != std::string::npos);
    QCOMPARE(f.presenter.types[0], mtError);
  }

  void noSelectionDoesNothing() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    f.main->TabSheetViewShow();
    // With nothing selected, neither the save dialog nor the print dialog is shown.
    f.main->ButtonExportClick();
    f.main->ButtonPrintClick();
    QCOMPARE(dialogs.shownName, std::string());
    QCOMPARE(dialogs.printDialogs, 0);
  }

  void printTwoDivesToPdf() {
    DiveFolder f;
    f.Write(kA, SimpleDive({500, 1000, 500}));
    f.Write(kB, SimpleDive({700, 1200, 500}, 1));
    f.main->TabSheetViewShow();
    Select(f.main.get(), 0, 0, 1, 0);
    dialogs.pdf = DiveExport + "logs.pdf";
    f.main->ButtonPrintClick();
    QCOMPARE(dialogs.printDialogs, 1);
    // One print dialog serves both dives, and each dive gets its own PDF, named with the chosen
    // file's stem, an underscore and the dive's display name.
    QCOMPARE(FilesIn(DiveExport), (std::vector<std::string>{"logs_003_07-Mar-2021.pdf", "logs_004_08-Mar-2021.pdf"}));
    QProcess p;
    // The pdftotext program must be on the path; its output is checked for text from kB's printed
    // log.
    p.start("pdftotext", {QString::fromStdString(DiveExport + "logs_004_08-Mar-2021.pdf"), "-"});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains("Dive #") && text.contains("50 Nitrox") && text.contains("Depth: 12.0 m."),
             qPrintable(text));
    QVERIFY(f.presenter.texts.empty());
  }

  void printStopsAtAnUnloadableDive() {
    DiveFolder f;
    f.WriteBytes(kA, {1, 2, 3});
    f.Write(kB, SimpleDive({500, 1000, 500}));
    f.main->TabSheetViewShow();
    Select(f.main.get(), 0, 0, 1, 0);
    dialogs.pdf = DiveExport + "logs.pdf";
    // kA cannot be loaded and comes first in the selection. Printing stops at it: not even kB's
    // PDF is written, and one message explains why.
    f.main->ButtonPrintClick();
    QVERIFY(FilesIn(DiveExport).empty());
    QCOMPARE(f.presenter.texts.size(), std::size_t{1});
    QVERIFY(f.presenter.texts[0].find("Unable to load dive file - is it being used by another program?") !=
            std::string::npos);
  }

 private:
  // init installs this object as the export dialogs before each test and resets it to its
  // defaults.
  ScriptedDialogs dialogs;
};

QTEST_MAIN(ExportWindowTest)
#include "exports_window_test.moc"
