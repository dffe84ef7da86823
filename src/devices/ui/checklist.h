#pragma once
// The check-list window: the diver edits the X1's pre-dive check list,
// kept in "CheckList.txt" of the data folder; "Upload to X1" builds the
// check-list page that the next X1 transfer writes to the device.
#include <QDialog>
#include <string>
#include <vector>

#include "devices/checklist.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFCheckList : public QDialog {
  Q_OBJECT
 public:
  explicit TFCheckList(QWidget* owner = nullptr);

  QLabel* Label1 = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* ButtonUpload = nullptr;  // "Upload to X1"
  QPushButton* ButtonCancel = nullptr;  // "Cancel"

  std::string FileName;  // data folder + "CheckList.txt"
  TCheckListPage Page{};  // what the next X1 transfer writes

  void FormShow();
  void LoadCheckList();
  // False when the file could not be written or deleted. A file in place
  // whose folder could not be flushed after it is saved (true), and the
  // diver is told that it may not survive a power cut.
  bool SaveCheckList();
  void ButtonUploadClick();
  // Builds Page from the memo; false when the diver cancelled erasing the
  // device's list (empty memo) or a list with lines has no header value
  // ("CheckListMarker" missing: the window said so).
  bool SetCheckListData();

  // The memo's lines (an empty memo has none).
  std::vector<std::string> MemoLines() const;
  // Width in pixels of a line of page bytes in the list's font: the font
  // shipped with the program at 12 pixels, the same on every machine.
  static int MeasureLine(const std::string& Latin1);

 protected:
  void showEvent(QShowEvent* e) override;
};
extern TFCheckList* FCheckList;
