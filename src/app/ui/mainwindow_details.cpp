// The Dive logs tab's "Details" and "Rename" commands: the dive details
// list over the summary index with its background rebuild, the display
// names of listed dives, and the default names of newly downloaded dives.
#include <QTableWidget>
#include <QThread>

#include "app/ui/mainwindow.h"
#include "app/ui/mainwindow_details.h"
#include "core/msgdlg.h"
#include "data/serialmap.h"
#include "data/summaryindex.h"
#include "app/summarythread.h"
#include "views/ui/details.h"
#include "views/ui/rename.h"

namespace {

// The details list opens dives through the dive list.
class TMainDetailsHost : public TDetailsHost {
 public:
  // The request is passed to the main window; if FDLManager is null it is dropped without a
  // message.
  void LaunchDiveGraph(const std::string& FileName) override {
    if (FDLManager) FDLManager->LaunchDiveGraph(FileName);
  }
};
// There is one host object, alive for the whole run; ButtonDetailsClick stores its address in
// FDetails->Host.
TMainDetailsHost g_detailsHost;

}  // namespace

// Gives nothing when there is no rename dialog or its scheme is off. Otherwise each dive for which
// DefaultAlias yields a name adds "name, " to the text and a (file name, name) pair to the list to
// store. Dives without a default are skipped. For example, names A and B give "A, B, ".
std::optional<std::string> MakeNewUploadAliases(const std::vector<TNewDiveUpload>& NewDives) {
  if (!FRename) return std::nullopt;
  const TAliasScheme scheme = FRename->Scheme();
  if (scheme.Mode == AliasSchemeOff) return std::nullopt;
  std::string text;
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const TNewDiveUpload& d : NewDives) {
    const std::optional<std::string> alias = DefaultAlias(scheme, d.DiveNumber, d.Header.StartTime);
    if (!alias) continue;
    text += *alias + ", ";
    aliases.emplace_back(d.FileName, *alias);
  }
  WriteFileNameAliases(aliases);
  return text;
}

std::optional<std::string> TFDLManager::MakeNewUploadAliases(const std::vector<TNewDiveUpload>& NewDives) {
  return ::MakeNewUploadAliases(NewDives);
}

// Details are pending while they are flagged for rebuild or while a summary rebuild runs.
bool TFDLManager::RebuildDetailsPending() {
  return (FDetails && FDetails->RebuildReqd) || IsRebuildingDiveSummary();
}

void TFDLManager::SetDetailsRebuildReqd(bool required) {
  if (FDetails) FDetails->SetRebuildReqd(required);
}

void TFDLManager::ButtonDetailsClick() {
  if (StringGridTag == -1 || !FDetails) return;
  const QTableWidgetItem* first = StringGrid->item(0, 0);
  // If the grid's first cell is empty, the dive list is rebuilt first.
  if (!first || first->text().isEmpty()) TabSheetViewShow();
  // A stale summary is deleted only when no rebuild is running, so the existence check below then
  // starts a fresh build.
  if (FDetails->RebuildReqd && !IsRebuildingDiveSummary()) DeleteDiveSummary();
  if (!IsRebuildingDiveSummary() && !DiveSummaryExist()) {
    // The upload reads dive files too; it is asked to make way.
    if (WDBThread) {
      // The upload thread is asked to stop, then given a short pause before the rebuild reads the
      // dive files.
      WDBThread->requestInterruption();
      QThread::msleep(100);
    }
    RebuildDiveSummary(this);
    WaitDiveSummaryRebuild(1000);
  }
  // The rebuild may still be running after the bounded wait; the user is asked to retry instead of
  // seeing a partial list.
  if (IsRebuildingDiveSummary()) {
    MessageDlgPosEx("Data base rebuilding|The data base is currently rebuilding.  Try again in a few seconds.",
                    mtInformation, MsgBtns({mbOK}), 0, x() + 10, y() + 200);
    return;
  }
  OpenDiveSummary();
  // The host is set before ShowList, so dives opened from the list go through the main window.
  FDetails->Host = &g_detailsHost;
  FDetails->ShowList();
}

void TFDLManager::ButtonRenameClick() {
  if (StringGridTag == -1 || StringGridSelCount() == 0 || !FRename) return;
  FRename->move(x() + 25, y() + 125);
  bool renamed = false;
  // Cell position i is also the index into DiveFileList, so the loop stops at whichever of the two
  // counts is smaller.
  const int total = StringGrid->columnCount() * StringGrid->rowCount();
  for (int i = 0; i < total && i < DiveFileList.size(); ++i) {
    if (!StringGridSelected(i)) continue;
    std::string alias;
    // The current name is the first AliasList entry with this index, or empty if there is none.
    for (const TFileNameAlias& a : AliasList)
      if (a.Index == i) {
        alias = a.Alias;
        break;
      }
    const std::string name = DiveFileList[i].toStdString();
    const std::optional<std::string> edited = FRename->AskAlias(name, alias);
    if (!edited) continue;
    if (!WriteFileNameAlias(name, *edited))
      MessageDlgPosEx("Rename|The display name could not be saved in " + SNMapFileName() + ".", mtError,
                      MsgBtns({mbOK}), 0, x() + 25, y() + 125);
    // Set even when the save failed, so the list is still refreshed.
    renamed = true;
  }
  if (renamed) TabSheetViewShow();
}
