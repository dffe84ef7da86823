// The "Export" and "Print log" commands of the dive list: the chosen dives
// go out as a UDDF document with a sample table and a summary per dive, or
// as one printed page per dive.
#include <QPrinter>
#include <QTableWidget>

#include "app/ui/mainwindow.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "data/export/diveexport.h"
#include "data/export/textexport.h"
#include "data/serialmap.h"
#include "views/print/divelogprint.h"
#include "views/ui/exportdialogs.h"

namespace {

const char* const kCaption = "Quorvanta Rodiriv manager";

std::string S(const QString& q) { return q.toUtf8().toStdString(); }

std::string JoinNames(const std::vector<std::string>& Paths) {
  std::string t;
  for (const std::string& p : Paths) t += (t.empty() ? "" : ", ") + FileNameOnly(p);
  return t;
}

// Positions of the selected cells that hold a listed dive, in grid order.
std::vector<int> SelectedPositions(TFDLManager& m) {
  std::vector<int> out;
  const int cells = m.StringGrid->columnCount() * m.StringGrid->rowCount();
  for (int c = 0; c < cells && c < m.DiveFileList.size(); ++c)
    if (m.StringGridSelected(c)) out.push_back(c);
  return out;
}

}  // namespace

void TFDLManager::ButtonExportClick() {
  if (StringGridTag == -1 || StringGridSelCount() == 0) return;
  ExportGraphData(-1, this);
}

void TFDLManager::ExportGraphData(int Index, QWidget* Form) {
  std::vector<int> positions;
  if (Index < 0)
    positions = SelectedPositions(*this);
  else if (Index < DiveFileList.size())
    positions.push_back(Index);
  if (positions.empty()) return;

  TExportRequest request;
  for (const int c : positions) request.Files.push_back(DiveData + S(DiveFileList[c]) + ".qxdive");
  const std::string firstBase = S(DiveFileList[positions.front()]);
  request.FirstAlias = ReadFileNameAlias(firstBase);

  std::string& initial = ExportDialogInitialFolder();
  if (initial.empty()) initial = DiveExport;
  const std::string proposed = request.FirstAlias.empty() ? ShortDiveName(request.Files.front())
                                                          : SafeFileNamePart(request.FirstAlias);
  // The save dialog and the messages after it belong to the window that
  // asked: a dive window's export stands over that dive window and returns
  // to it, and the main window stays where it is.
  QWidget* asking = Form ? Form->window() : this;
  request.ChosenFileName = ExportDialogs().ChooseExportFile(asking, initial, proposed);
  // The next export starts where this one went (or, after a cancel, in the
  // export folder again).
  initial = FolderOf(request.ChosenFileName);
  if (request.ChosenFileName.empty()) return;

  request.GeneratorName = kCaption;
  request.Version = ProgramVersion;
  const TExportOutcome outcome = ExportDives(request);
  if (!outcome.Unloadable.empty())
    MessageDlgPosEx("Cannot access a dive data file from the drive.|Unable to load dive file: " +
                        JoinNames(outcome.Unloadable),
                    mtError, MsgBtns({mbOK}), 0, asking->x(), asking->y() + 100);
  if (!outcome.Failures.empty()) {
    std::string text;
    for (const std::string& f : outcome.Failures) text += (text.empty() ? "" : "\n") + f;
    MessageDlgPosEx("Export failed.|" + text, mtError, MsgBtns({mbOK}), 0, asking->x(), asking->y() + 100);
  }
  if (outcome.NotDurable)
    MessageDlgPosEx(ExportNotDurableMessage(outcome.NotDurable), mtWarning, MsgBtns({mbOK}), 0, asking->x(),
                    asking->y() + 100);
}

void TFDLManager::ButtonPrintClick() {
  if (StringGridTag == -1 || StringGridSelCount() == 0) return;
  std::vector<std::string> dives;
  for (const int c : SelectedPositions(*this)) dives.push_back(DiveData + S(DiveFileList[c]) + ".qxdive");
  if (dives.empty()) return;
  QPrinter printer(QPrinter::HighResolution);
  if (!ExportDialogs().ChoosePrinter(this, printer)) return;
  TPrinterTarget target(printer, dives.size());
  const TPrintOutcome outcome = PrintDiveLogs(dives, target);
  if (!outcome.FailedDive.empty())
    MessageDlgPosEx("Cannot access a dive data file from the drive.|Unable to load dive file - is it being used "
                    "by another program?",
                    mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
  else if (!outcome.DeviceError.empty())
    MessageDlgPosEx("Printing failed.|The printer did not accept the log of " + FileNameOnly(outcome.DeviceError),
                    mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
}
