#pragma once
// The tank list dialog ("Consumption rate"): created once at program start;
// it holds the diver's tanks (gasmixes.dat), read when it is created and
// written on every Add and Delete. The dive windows' gas consumption rows
// choose from this list.
#include <QDialog>
#include <string>
#include <vector>

#include "data/gasmixes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class TFSetSAC : public QDialog {
  Q_OBJECT
 public:
  explicit TFSetSAC(QWidget* owner = nullptr);
  ~TFSetSAC() override;

  QLabel* Label1 = nullptr;
  QListWidget* ListBoxTanks = nullptr;
  QPushButton* ButtonDelete = nullptr;
  QPushButton* ButtonAdd = nullptr;
  QLineEdit* EditTank = nullptr;
  QRadioButton* RadioButtonFeet = nullptr;   // cu. ft. (full)
  QRadioButton* RadioButtonLiter = nullptr;  // liter (tank vol)
  QCheckBox* CheckBoxDouble = nullptr;
  QLineEdit* EditFill = nullptr;
  QRadioButton* RadioButtonFillpsi = nullptr;
  QRadioButton* RadioButtonfillbar = nullptr;
  QRadioButton* RadioBtnSACCuFt = nullptr;
  QRadioButton* RadioBtnSACLPM = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancel = nullptr;

  std::vector<TTankSize> Tanks;  // the list, in list order

  void ReadGasMixData();
  // Writes the list; false (and a message box) when the file could not be
  // written.
  bool SaveGasMixData();
  void LoadList();
  void ButtonAddClick();
  void ButtonDeleteClick();
  // Delete with a tank selected, Add with both figures typed; each says
  // otherwise what it needs.
  void EnableListButtons();
  // The selected tank's index in Tanks, or -1.
  int SelectedTank() const;
  // The field word of an edit for CheckInput's messages.
  std::string SenderDescript(const QLineEdit* Edit) const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};
extern TFSetSAC* FSetSAC;
// The resident tank list dialog, made when a window needs it before the
// program made it (windows shown on their own).
TFSetSAC* TankListDialog();
