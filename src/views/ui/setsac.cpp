#include "views/ui/setsac.h"

TFSetSAC* FSetSAC = nullptr;

TFSetSAC::TFSetSAC(QWidget* owner) : QDialog(owner) {
  FSetSAC = this;
}
