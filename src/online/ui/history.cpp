#include "online/ui/history.h"

TFHistory* FHistory = nullptr;

TFHistory::TFHistory(QWidget* owner) : QDialog(owner) {
  FHistory = this;
}
