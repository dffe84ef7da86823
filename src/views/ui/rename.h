#pragma once
// The rename dialog: gives a listed dive a display name of its own, and
// holds the default naming scheme that newly downloaded dives get. The
// scheme lives in the dialog's controls for the whole run; "Save" stores it
// in the settings.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "data/serialmap.h"

class QLineEdit;
class QRadioButton;
class QCheckBox;
class QPushButton;
class QLabel;

class TFRename : public QDialog {
  Q_OBJECT
 public:
  explicit TFRename(QWidget* owner = nullptr);
  ~TFRename() override;

  QLineEdit* EditFilename = nullptr;  // read-only
  QLineEdit* EditAlias = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QRadioButton* RadioBtnOff = nullptr;    // Tag 0
  QRadioButton* RadioBtnDiveN = nullptr;  // Tag 1
  QRadioButton* RadioBtnDate = nullptr;   // Tag 2
  QCheckBox* CheckBoxAddSub = nullptr;    // Tag 1
  QLineEdit* EditExtraNum = nullptr;
  QLineEdit* EditAlias1 = nullptr;
  QLineEdit* EditAlias2 = nullptr;
  QLineEdit* EditDefaultAlias = nullptr;  // read-only example
  QPushButton* ButtonSave = nullptr;
  QPushButton* ButtonSchemeCancel = nullptr;

  // Today as a date-time; replaceable for tests.
  std::function<double()> Today;

  void FormCreate();
  void LoadConfig();
  void SaveConfig();
  void ButtonSaveClick();
  void RadioBtnDefaultClick(QWidget* Sender);
  // Enables the fields of naming scheme 1 (dive number) or 2 (date) only.
  void EnableSchemeFields(int Scheme);
  void SetEditDefaultAliasText();
  // The naming scheme the controls hold now.
  TAliasScheme Scheme() const;
  // Shows the dialog for one dive: its file name and current display name.
  // The edited display name on OK, nothing otherwise.
  std::optional<std::string> AskAlias(const std::string& FileName, const std::string& Alias);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};
extern TFRename* FRename;
