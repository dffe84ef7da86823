// Bodies of main-window handlers whose features are not built yet. Each
// feature moves its handlers into its own file and deletes them here.
#include <QLabel>

#include "core/ui/controls.h"
#include "app/ui/mainwindow.h"

// PO2 calibrations
void TFDLManager::ProcPO2Data(WPARAM, LPARAM) {}

// Online services
void TFDLManager::SendDANData(WPARAM, LPARAM) {}
void TFDLManager::SendWDBData(WPARAM, LPARAM) {}
void TFDLManager::PromptWDBData(WPARAM, LPARAM) {}
void TFDLManager::VersionCheck(WPARAM, LPARAM) {}
void TFDLManager::BtnDataBaseClick() {}
void TFDLManager::TabSheetDANSetConfig() {}

// Dive log list and dive windows

// Printing, export
void TFDLManager::ButtonPrintClick() {}
void TFDLManager::ButtonExportClick() {}
