#include "devices/ui/checklist.h"

TFCheckList* FCheckList = nullptr;

TFCheckList::TFCheckList(QWidget* owner) : QDialog(owner) {
  FCheckList = this;
  setWindowTitle("Check List");
}
