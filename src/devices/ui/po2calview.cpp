#include "devices/ui/po2calview.h"

TFPO2CalView* FPO2CalView = nullptr;

TFPO2CalView::TFPO2CalView(QWidget* owner) : QDialog(owner) {
  FPO2CalView = this;
}
