#pragma once
// Contents of the main window's "DAN upload" tab: the project texts, the
// diver's details for the DAN PDE project as stored in [Details] of
// "PDE_data.ini", the history button and the project's web link.
//
// The project has ended: the details are shown read-only. The participation
// check box stays disabled, so the detail controls stay disabled and the
// save button too; the editing rules below still apply whenever the
// controls are enabled.
#include <QWidget>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TLinkLabel;

class TDANPanel : public QWidget {
  Q_OBJECT
 public:
  // Folder: the data folder that holds "PDE_data.ini".
  TDANPanel(const std::string& Folder, QWidget* Parent);

  QLabel* Label7 = nullptr;
  QLabel* Label9 = nullptr;
  TLinkLabel* Label10 = nullptr;
  QLabel* ImageDAN = nullptr;
  QGroupBox* GroupBoxDAN = nullptr;
  QCheckBox* CheckBoxDAN = nullptr;
  QComboBox* ComboBoxTitle = nullptr;
  QLineEdit* EditFirstName = nullptr;
  QLineEdit* EditSurName = nullptr;
  QLineEdit* EditSuffix = nullptr;
  QLineEdit* EditEmail = nullptr;
  QComboBox* ComboBoxDay = nullptr;
  QComboBox* ComboBoxMonth = nullptr;
  QComboBox* ComboBoxYear = nullptr;
  QRadioButton* RadioButtonMale = nullptr;
  QRadioButton* RadioButtonFemale = nullptr;
  QLineEdit* EditIDD = nullptr;
  QLineEdit* EditAreaCode = nullptr;
  QLineEdit* EditPhone = nullptr;
  QLineEdit* EditExt = nullptr;
  QLineEdit* EditPDEnum = nullptr;
  QLineEdit* EditDANnum = nullptr;
  QPushButton* ButtonPDESave = nullptr;
  QPushButton* ButtonPDEHist = nullptr;
  QLabel* LabelPDEMissing = nullptr;

  // True while the controls are being filled from the file.
  bool PDEFormLoading = false;

  // Fills the controls from the file (the day, month and year lists must be
  // filled first), then disables the detail controls unless participation is
  // ticked and shows whether the stored details are complete.
  void TabSheetDANSetConfig();
  // Sender: the control that changed (nullptr: none).
  void EditPDEReqdChange(QWidget* Sender);
  void EditDANnumChange();
  void ComboBoxTitleExit(QComboBox* Sender);
  void ButtonPDESaveClick();
  void CheckBoxDANClick();
  void SetEnablePDEComponents(bool Enable);
  void Label10Click();
  void ButtonPDEHistClick();

  // The diver's details are complete (the survey form asks before a dive is
  // submitted).
  bool DetailsComplete() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetSex(int sex);  // 0 none, 1 female, 2 male
  std::string folder_;
};
