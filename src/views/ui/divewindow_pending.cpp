// Bodies of dive-window handlers whose features are not built yet. Each
// feature moves its handlers into its own file and deletes them here.
#include <QKeyEvent>
#include <QWheelEvent>

#include "views/ui/divewindow.h"

// Bookmarks
void TFDive::LoadBookmarks() {}
void TFDive::PopupMenuDivePopup() {}
void TFDive::MenuPopBookmarkClick() {}
void TFDive::MenuPopDeleteBookmarksClick() {}
void TFDive::MenuDeleteBookmarkClick(QAction*) {}

// Gas consumption panel
void TFDive::LoadGasMixes() {}
void TFDive::SaveGasMixes() {}
void TFDive::BitBtnMixClick() {}
void TFDive::Button1Click() {}
void TFDive::ButtonXClick() {}

// Layer dialog and graph image
void TFDive::SaveConfig() {}
void TFDive::ButtonConfigClick() {}
void TFDive::MemuPopExportClick() {}
void TFDive::PopCopyClick() {}
void TFDive::PopSaveImageAsClick() {}
void TFDive::PopPrintClick() {}
