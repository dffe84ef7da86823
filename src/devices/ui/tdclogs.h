#pragma once
// The "VAZ-3 Logs" dialog: the VAZ-3 serial numbers whose logs are fetched
// from the cloud log service. Shown modally before each VAZ-3 retrieval; a
// diver with no stored access adds serial numbers with their registered
// owner names, and the next retrieval registers them with the service.
// It also keeps the status lines of the current retrieval.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QShowEvent;

class TFTDCLogs : public QDialog {
  Q_OBJECT
 public:
  explicit TFTDCLogs(QWidget* owner = nullptr);
  ~TFTDCLogs() override;

  QLabel* LabelInfo = nullptr;
  QListWidget* ListBoxSN = nullptr;
  QPushButton* ButtonDelete = nullptr;  // "Delete All"
  QPushButton* ButtonAdd = nullptr;     // "Add s/n"
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonOK = nullptr;

  bool RegisterMode = false;                // serial numbers were added in this showing
  std::vector<std::string> TDCOwnerNames;   // added in this showing, in order
  std::vector<std::string> TDCSerials;      // parallel to TDCOwnerNames
  std::vector<std::string> StatusLines;     // status lines of the current retrieval

  void FormShow();
  void ButtonAddClick();
  void ButtonDeleteClick();
  void ButtonOKClick();
  void FormDestroy();

  // The next dive number to ask the service for (data folder).
  std::int32_t TDC_NextDiveFile(const std::string& Serial);

 protected:
  void showEvent(QShowEvent* e) override;
};
extern TFTDCLogs* FTDCLogs;
