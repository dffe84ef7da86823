// Bodies of dive-window handlers whose features are not built yet. Each
// feature moves its handlers into its own file and deletes them here.
#include <QKeyEvent>
#include <QWheelEvent>

#include "views/ui/divewindow.h"

// Profile graph
void TFDive::PBPaint() {}

// Interaction
void TFDive::PBClick() {}
void TFDive::TimerClicksTimer() {}
void TFDive::KillClickTimer(WPARAM, LPARAM) {}
void TFDive::PBDblClick() {}
void TFDive::DoPBClick() {}
void TFDive::BuildInfoData(QStringList&, QPoint&) {}
void TFDive::DrawInfoBox(const QStringList&, const QPoint&) {}
void TFDive::CleanInfoBox() {}
void TFDive::HidePanelInfo() {}
void TFDive::InvalidateRectPBtoSB(const TRect&) {}
void TFDive::PanelInfoClick() {}
void TFDive::BtnInfoNavClick(int) {}
void TFDive::ZoomBarChange() {}
bool TFDive::SizePB() { return false; }
void TFDive::FormMouseWheel(QWheelEvent* e) { e->accept(); }
void TFDive::PBMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TFDive::PBDragOver(int, int, bool& accept) { accept = true; }
bool TFDive::KillMouseDown(bool) { return false; }
void TFDive::FormKeyDown(QKeyEvent*) {}
void TFDive::PanelMemoHeight(WPARAM, LPARAM) {}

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
void TFDive::LoadLayerSettings() {}
void TFDive::SaveConfig() {}
void TFDive::ButtonConfigClick() {}
void TFDive::MemuPopExportClick() {}
void TFDive::PopCopyClick() {}
void TFDive::PopSaveImageAsClick() {}
void TFDive::PopPrintClick() {}
