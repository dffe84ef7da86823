// Bodies of main-window handlers whose features are not built yet. Each
// feature moves its handlers into its own file and deletes them here.
#include <QLabel>

#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"

// Online services
void TFDLManager::SendDANData(WPARAM, LPARAM) {}
void TFDLManager::TabSheetDANSetConfig() {}

// Dive log list and dive windows

// Details list and summary index
void TFDLManager::ButtonDetailsClick() {}
bool TFDLManager::RebuildDetailsPending() { return false; }
void TFDLManager::SetDetailsRebuildReqd(bool) {}

// Display names, printing, export
void TFDLManager::ButtonRenameClick() {}
void TFDLManager::ButtonPrintClick() {}
void TFDLManager::ButtonExportClick() {}
