// The main window's backup and import of the dive collection (Settings
// tab): a backup of the data folder into one zip archive, the import of such
// an archive, and the transfer of the dives of the dive-planning
// application. The archive work itself is data/backup's; this file holds
// the dialogs, the progress bars, the merging of the companion stores and
// the hand-offs to the packing thread and the details list.
#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <sys/stat.h>

#include "app/ui/importfinish.h"
#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/qt/messages.h"
#include "data/backup.h"
#include "data/bookmarks.h"
#include "data/calibrations.h"
#include "data/serialmap.h"

namespace {

// Hourglass while an action runs; the cursor comes back however the action
// ends, and the progress bar is put to its closing value.
class TBusyGuard {
 public:
  TBusyGuard(QProgressBar* bar, int closing) : bar_(bar), closing_(closing) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TBusyGuard() {
    Done();
    if (bar_) {
      bar_->setValue(closing_);
      bar_->repaint();
    }
  }
  void SetClosing(int value) { closing_ = value; }
  void Done() {
    if (!cursor_) return;
    cursor_ = false;
    QApplication::restoreOverrideCursor();
  }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  QProgressBar* bar_;
  int closing_;
  bool cursor_ = true;
};

void ShowProgress(QProgressBar* bar, int value) {
  if (bar->value() == value) return;
  bar->setValue(value);
  bar->repaint();
}

// Progress of From..To percent over the entries of an archive.
TBackupProgress ProgressBetween(QProgressBar* bar, int From, int To) {
  return [bar, From, To](std::size_t done, std::size_t total) {
    if (total == 0) return;
    ShowProgress(bar, From + static_cast<int>((To - From) * std::min(done, total) / total));
  };
}

// For each device serial, the newest calibration files of each kind.
std::vector<std::string> BackupCalibrationFiles() {
  std::vector<std::string> files;
  GetLatestCalibFile(files, true);
  return files;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void TFDLManager::AddBackupControls(QBoxLayout* layout) {
  layout->addWidget(new QLabel("Export / backup / import dive logs", TabSheetUtils));
  auto* row = new QHBoxLayout();
  ButtonSavelogs = new QPushButton("Export / backup", TabSheetUtils);
  ButtonLoadViruvodo = new QPushButton("Import", TabSheetUtils);
  ProgressBarZip = new QProgressBar(TabSheetUtils);
  row->addWidget(ButtonSavelogs);
  row->addWidget(ButtonLoadViruvodo);
  row->addWidget(ProgressBarZip, 1);
  layout->addLayout(row);

  layout->addWidget(new QLabel("Import Tessaline Live dives", TabSheetUtils));
  auto* copyRow = new QHBoxLayout();
  ButtonKJLiveImport = new QPushButton("Transfer", TabSheetUtils);
  ProgressBarCopy = new QProgressBar(TabSheetUtils);
  ProgressBarCopy->setValue(0);
  copyRow->addWidget(ButtonKJLiveImport);
  copyRow->addWidget(ProgressBarCopy, 1);
  layout->addLayout(copyRow);

  ExportDivesDialog->setWindowTitle("Export / backup dive files:  Save As");
  ExportDivesDialog->setAcceptMode(QFileDialog::AcceptSave);
  ExportDivesDialog->setFileMode(QFileDialog::AnyFile);
  ExportDivesDialog->setDefaultSuffix("zip");
  ExportDivesDialog->setNameFilter("Zipped archive (*.zip)");
  ImportDivesDialog->setWindowTitle("Import dive files from:  Open");
  ImportDivesDialog->setAcceptMode(QFileDialog::AcceptOpen);
  ImportDivesDialog->setFileMode(QFileDialog::ExistingFile);
  ImportDivesDialog->setDefaultSuffix("zip");
  ImportDivesDialog->setNameFilter("Zipped archive (*.zip)");

  connect(ButtonSavelogs, &QPushButton::clicked, this, [this] { ButtonSavelogsClick(); });
  connect(ButtonLoadViruvodo, &QPushButton::clicked, this, [this] { ButtonLoadViruvodoClick(); });
  connect(ButtonKJLiveImport, &QPushButton::clicked, this, [this] { ButtonKJLiveImportClick(); });
}

void TFDLManager::ButtonSavelogsClick() {
  ProgressBarZip->setValue(0);
  // Backups hold every dive and note: their folder is for this account only.
  ForceDirectories(ViruVodo, PrivateFolderMode);
  ExportDivesDialog->setDirectory(QString::fromStdString(ViruVodo));
  if (ExportDivesDialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = ExportDivesDialog->selectedFiles();
  if (chosen.isEmpty()) return;
  BackupDivesTo(chosen.first().toStdString());
}

bool TFDLManager::BackupDivesTo(const std::string& archive) {
  TBackupResult result;
  {
    TBusyGuard busy(ProgressBarZip, 0);
    ShowProgress(ProgressBarZip, 25);
    const auto files = BackupFileList(DiveData, BackupCalibrationFiles());
    // Built in the backup folder, where the next start finds a leftover.
    ForceDirectories(ViruVodo, PrivateFolderMode);
    result = WriteBackupArchive(archive, files, ProgressBetween(ProgressBarZip, 25, 100), ViruVodo);
    if (result.Ok) busy.SetClosing(100);  // the bar stays full; no message on success
  }
  if (result.Ok) {
    // Made, but the disk may not keep it across a power cut.
    if (result.NotDurable)
      MessageDlgPosEx(BackupNotDurableMessage(archive, result.NotDurable), mtWarning, MsgBtns({mbOK}), 0, x() + 15,
                      y() + 80);
    return true;
  }
  MessageDlgPosEx("Export / backup dive files|The backup was not made.  " + result.Error, mtError,
                  MsgBtns({mbOK}), 0, x() + 15, y() + 80);
  return false;
}

void TFDLManager::ButtonLoadViruvodoClick() {
  ProgressBarZip->setValue(0);
  ImportDivesDialog->setDirectory(QString::fromStdString(ViruVodo));
  if (ImportDivesDialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = ImportDivesDialog->selectedFiles();
  if (chosen.isEmpty() || !QFileInfo(chosen.first()).isFile()) return;
  ImportDivesFrom(chosen.first().toStdString());
}

bool TFDLManager::ImportDivesFrom(const std::string& archive) {
  TImportResult result;
  std::string mergeError;
  {
    TBusyGuard busy(ProgressBarZip, 0);
    SetDetailsRebuildReqd(true);
    ShowProgress(ProgressBarZip, 25);
    if (!ForceDirectories(DiveData))
      result.Error = "The data folder \"" + DiveData + "\" could not be made.";
    else
      result = ImportBackupArchive(archive, DiveData, {}, ProgressBetween(ProgressBarZip, 25, 50));
    if (result.Ok) {
      ShowProgress(ProgressBarZip, 50);
      // The serial map also learns the serials of the new dive files when
      // the archive brought no map of its own; restored dives are marked
      // "do not submit".
      mergeError = FinishImportBookkeeping(result.StagingFolder, result.DiveFiles);
      // Done: a kill from here on leaves nothing for the next start to finish.
      result.Staging.reset();
      // The packing thread packs or converts the new files.
      PostMessage(this, LM_CONVERTLARGETOSMALL, 0, 0);
      busy.SetClosing(100);
    }
  }
  if (!result.Ok) {
    MessageDlgPosEx("Dive file import|The archive was not imported.  " + result.Error, mtError, MsgBtns({mbOK}), 0,
                    x() + 15, y() + 80);
    return false;
  }
  // Entries named like a dive that hold none were left out: the diver
  // learns which.
  std::string skipped;
  for (const auto& name : result.SkippedEntries) skipped += (skipped.empty() ? "\"" : ", \"") + name + "\"";
  if (!skipped.empty())
    mergeError += std::string(mergeError.empty() ? "" : "  ") + "These entries are named like dive files but hold " +
                  "no dive and were skipped: " + skipped + ".";
  if (result.NotDurable)
    mergeError += std::string(mergeError.empty() ? "" : "  ") + ImportNotDurableText(result.NotDurable);
  if (!mergeError.empty())
    MessageDlgPosEx("Dive file import|The dive files were imported.  " + mergeError, mtWarning, MsgBtns({mbOK}), 0,
                    x() + 15, y() + 80);
  MessageDlgPosEx("Dive file import|Note that dives imported from a Windows computer will need to be "
                  "converted via the web.  This will happen automatically, but it takes a few minutes "
                  "to complete.  Some dives will not be visible until completed.",
                  mtInformation, MsgBtns({mbOK}), 0, x() + 15, y() + 80);
  return true;
}

void TFDLManager::ButtonKJLiveImportClick() {
  const std::string source = PlannerDataFolder(DiveData, HomeFolder());
  // Without the planner's folder there is nothing to transfer; the user is
  // told where the program looked.
  if (!IsFolder(source)) {
    MessageDlgPosEx("Dive log transfer|No planner dives were found: the folder \"" + source +
                        "\" does not exist.\n\nThe dive planner keeps its dives there once it has saved one.",
                    mtInformation, MsgBtns({mbOK}), 0, x() + 200, y() + 75);
    return;
  }
  std::int32_t added = 0;
  TNotDurable notDurable;
  {
    TBusyGuard busy(nullptr, 0);
    ShowProgress(ProgressBarCopy, 0);
    added = ImportPlannerFolder(source, DiveData, [this](std::size_t done, std::size_t total) {
      ProgressBarCopy->setMaximum(static_cast<int>(std::max<std::size_t>(total, 1)));
      ShowProgress(ProgressBarCopy, static_cast<int>(done));
    }, &notDurable);
    // Like the copies, a planner store that cannot be read is passed over.
    try {
      LoadBookmarkFile();
      MergeBookmarks(source + BookmarksFileName);
    } catch (const std::exception&) {
    }
    MergeSN_IniFile(source + SNMapIniName);
    if (added > 0) SetDetailsRebuildReqd(true);
  }
  std::string transferred = "Dive log transfer|Imported " + std::to_string(added) + " dives from " + AppName +
                            " manager.";
  if (notDurable) transferred += "  " + ImportNotDurableText(notDurable);
  MessageDlgPosEx(transferred, notDurable ? mtWarning : mtInformation, MsgBtns({mbOK}), 0, x() + 200, y() + 75);
  ProgressBarCopy->setValue(0);
}

void TFDLManager::TellCutImportsAtStart(const std::vector<TCutImportNotice>& Notices) {
  if (Notices.empty()) return;
  for (const auto& n : Notices)
    if (n.DataChanged) SetDetailsRebuildReqd(true);
  // Shown once the main loop runs, near the window.
  QPointer<TFDLManager> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, Notices] {
        for (const auto& n : Notices) {
          if (!self) return;
          MessageDlgPosEx(n.Text, n.Warning ? mtWarning : mtInformation, MsgBtns({mbOK}), 0, self->x() + 15,
                          self->y() + 80);
        }
      },
      Qt::QueuedConnection);
}
