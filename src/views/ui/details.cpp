#include "views/ui/details.h"

TFDetails* FDetails = nullptr;

TFDetails::TFDetails(QWidget* owner) : QDialog(owner) {
  FDetails = this;
}
