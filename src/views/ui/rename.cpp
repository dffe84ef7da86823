#include "views/ui/rename.h"

TFRename* FRename = nullptr;

TFRename::TFRename(QWidget* owner) : QDialog(owner) {
  FRename = this;
}
