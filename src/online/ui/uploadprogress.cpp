#include "online/ui/uploadprogress.h"

TFUploadProgress* FUploadProgress = nullptr;

TFUploadProgress::TFUploadProgress(QWidget* owner) : QDialog(owner) {
  FUploadProgress = this;
}
