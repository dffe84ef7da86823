// What the main window does for the download control (TDownloadHost) and the
// dive windows (TDiveWindowHost).
#include <QTabWidget>

#include "app/ui/mainwindow.h"
#include "core/ui/controls.h"
#include "data/divefile.h"
#include "views/ui/details.h"

void TFDLManager::DiveFilesChanging() {
  if (FDetails) FDetails->hide();
  SetDetailsRebuildReqd(true);
}

// The dive list is rebuilt from the data folder when its tab shows.
void TFDLManager::ShowNewDives() {
  if (PageControl->currentWidget() == TabSheetView)
    TabSheetViewShow();
  else
    PageControl->setCurrentWidget(TabSheetView);
}

void TFDLManager::QueueOnlineUpload() {
  if (WDBUploadMode != 0 || !RadioGroupWDB) return;
  if (RadioGroupWDB->ItemIndex() == 0) PostMessage(this, LM_SENDWDBDATA, 0, 0);
  else if (RadioGroupWDB->ItemIndex() == 1) PostMessage(this, LM_PROMPTWDBDATA, 0, 0);
}

std::vector<std::string> TFDLManager::ListedDiveFiles() {
  std::vector<std::string> listed;
  for (const QString& s : DiveFileList) listed.push_back(s.toStdString());
  return listed;
}

void TFDLManager::DiveDescriptionChanged() {
  rebuildPostPending_ = true;
  PostMessage(this, LM_SETREBUILDREQD, 0, 0);
}

// The dive a dive window shows is looked up by its file name when the export
// is asked for: the list position the window was opened with changes
// whenever the list is rebuilt.
bool TFDLManager::ExportShownDive(const std::string& DiveFile, QWidget* sender) {
  std::string base = DiveFile.substr(DiveFile.find_last_of('/') + 1);
  if (base.ends_with(DiveFileExt)) base.erase(base.size() - std::string(DiveFileExt).size());
  const int index = static_cast<int>(DiveFileList.indexOf(QString::fromStdString(base)));
  if (index < 0) return false;
  ExportGraphData(index, sender);
  return true;
}
