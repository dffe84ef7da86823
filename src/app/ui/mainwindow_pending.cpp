// Bodies of main-window handlers whose features are not built yet, and the
// controls that wait for them. Each feature moves its handlers into its own
// file and deletes them here, with the lines of its controls.
#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"

// Dive log list and dive windows

// Printing, export
void TFDLManager::ButtonPrintClick() {}
void TFDLManager::ButtonExportClick() {}

// One line per control, with the handler it waits for. The popup and Logs
// menu items of the list buttons follow their buttons.
std::vector<TPendingControl> TFDLManager::ControlsOfPendingFeatures() {
  return {
      {ButtonDetails, "ButtonDetailsClick"},
      {MenuLogsDetails, "ButtonDetailsClick"},
      {ButtonRename, "ButtonRenameClick"},
      {MenuPopRename, "ButtonRenameClick"},
      {MenuLogsRename, "ButtonRenameClick"},
      {ButtonPrint, "ButtonPrintClick"},
      {MenuPopPrint, "ButtonPrintClick"},
      {MenuLogsPrint, "ButtonPrintClick"},
      {ButtonExport, "ButtonExportClick"},
      {MenuPopExport, "ButtonExportClick"},
      {MenuLogsExport, "ButtonExportClick"},
  };
}

void TFDLManager::DisableControlsOfPendingFeatures() { DisablePendingControls(ControlsOfPendingFeatures()); }
