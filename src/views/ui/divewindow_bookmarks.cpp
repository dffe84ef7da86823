// The dive window's bookmarks: taking the dive's bookmarks from the store,
// inserting one at the point of the graph where the popup menu opened with
// the Add bookmark dialog, and deleting one or all of them.
#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <stdexcept>

#include "core/msgdlg.h"
#include "core/ui/controls.h"
#include "data/bookmarks.h"
#include "views/divebookmarks.h"
#include "views/ui/bookmarkdlg.h"
#include "views/ui/divewindow.h"

namespace {

bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t' || c < 32; });
}

}  // namespace

void TFDive::LoadBookmarks() { Bookmarks = DiveBookmarks(BookmarksAll, DiveFileName); }

void TFDive::PopupMenuDivePopup() {
  MenuPopBookmark->setEnabled(SWDive != nullptr);  // no dive, no time to mark
  MenuPopBookmark->setToolTip(SWDive ? MenuPopBookmark->text() : QString("No dive is loaded in this window."));
  QAction* deleteItem = MenuPopDeleteBookmarks->menuAction();
  deleteItem->setEnabled(!Bookmarks.empty());
  deleteItem->setToolTip(Bookmarks.empty() ? QString("This dive has no bookmarks.") : deleteItem->text());
  MemuPopExport->setEnabled(CanExportDive());
  MemuPopExport->setToolTip(CanExportDive() ? MemuPopExport->text()
                                            : QString("Only a dive opened from the dive list can be exported."));
}

void TFDive::MenuPopBookmarkClick() {
  if (!SWDive) return;
  if (!PanelInfo->isHidden()) HidePanelInfo();
  TFBookmark* dlg = FBookmark ? FBookmark : new TFBookmark(nullptr);
  // The dialog stands over this window while the diver picks the time on
  // its graph, and closing it comes back here.
  const TDialogLoan loan(dlg, this);

  // Chosen from the Dive menu before the graph's popup ever opened: the
  // dive's start.
  const int x = PopupPoint.isNull() ? 25 : SB->viewport()->mapFromGlobal(PopupPoint).x();
  const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
  int left = this->x() + (width() - dlg->width()) / 2;
  left = std::max(0, std::min(left, screenRect.width() - dlg->width()));
  dlg->move(left, std::max(0, this->y() + 28));

  // The graph's width: the enlarged paint box, else the scroll box.
  const int graphWidth = PB->Tag > 0 ? PB->width() : SB->width();
  dlg->SetTime(BookmarkTimeAt(SB->horizontalScrollBar()->value(), x, graphWidth, GraphRightSpace,
                              SWDive->Header.DiveMinutes));
  dlg->GraphBox = PB;
  ShowBookmarkMarker = true;
  dlg->StepSeconds = BookmarkStepSeconds(SamplesPerMin);
  PB->update();

  const bool save = dlg->exec() == QDialog::Accepted;
  bool layerTurnedOn = false;
  const std::string text = dlg->EditBookMarkText->text().toUtf8().toStdString();
  if (save && !IsBlank(text)) {
    bool added = false;
    try {
      AddBookmark(dlg->BookmarkTime, dlg->BookmarkLocation, DiveFileName, text);
      added = true;
    } catch (const std::exception& e) {
      MessageDlgPosEx(std::string("Unable to save the bookmark.|") + e.what(), mtError, MsgBtns({mbOK}), 0,
                      this->x(), this->y() + 100);
    }
    if (added) {
      LoadBookmarks();
      if (!DrawLayers[dlBookmark].Visible) {
        DrawLayers[dlBookmark].Visible = true;
        layerTurnedOn = true;
      }
    }
  }
  dlg->SetTime(0);
  dlg->GraphBox = nullptr;
  ShowBookmarkMarker = false;
  PB->update();
  if (layerTurnedOn) SaveConfig();
}

void TFDive::MenuPopDeleteBookmarksClick() {
  const QList<QAction*> items = MenuPopDeleteBookmarks->actions();
  for (int i = 2; i < items.size(); ++i) {
    MenuPopDeleteBookmarks->removeAction(items[i]);
    items[i]->deleteLater();
  }
  MenuSeperatorBookmarks->setVisible(Bookmarks.size() >= 2);
  if (Bookmarks.size() < 2) return;
  for (std::size_t i = 0; i < Bookmarks.size(); ++i) {
    const std::string caption = BookmarkMenuCaption(Bookmarks[i]);
    QAction* a = MenuPopDeleteBookmarks->addAction(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    a->setProperty("Tag", static_cast<int>(i));
  }
}

void TFDive::MenuDeleteBookmarkClick(QAction* item) {
  if (!item) return;
  const QVariant tagValue = item->property("Tag");
  if (!tagValue.isValid()) return;
  const int tag = tagValue.toInt();
  if (tag == -1) {
    for (const TBookMark& b : Bookmarks) DeleteBookmark(b);
  } else if (tag >= 0 && static_cast<std::size_t>(tag) < Bookmarks.size()) {
    DeleteBookmark(Bookmarks[static_cast<std::size_t>(tag)]);
  } else {
    return;
  }
  try {
    SaveBookmarks();
    LoadBookmarkFile();
  } catch (const std::exception& e) {
    MessageDlgPosEx(std::string("Unable to save the bookmarks.|") + e.what(), mtError, MsgBtns({mbOK}), 0, x(),
                    y() + 100);
    // The store on disk is unchanged; show what it holds.
    try {
      LoadBookmarkFile();
    } catch (const std::exception&) {
    }
  }
  LoadBookmarks();
  PB->update();
}
