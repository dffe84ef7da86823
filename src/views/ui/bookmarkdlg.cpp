#include "views/ui/bookmarkdlg.h"

TFBookmark* FBookmark = nullptr;

TFBookmark::TFBookmark(QWidget* owner) : QDialog(owner) {
  FBookmark = this;
}
