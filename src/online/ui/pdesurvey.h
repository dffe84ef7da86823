#pragma once
// The DAN PDE dive survey: one modal window per dive, shown by the survey
// loop of the history window. Submitting it writes the dive's coded answers
// and makes the dive ready to send; the diver's usual answers are kept as
// defaults.
#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <string>

#include "online/dan/surveyfields.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TLinkLabel;

class TFPDESurvey : public QDialog {
  Q_OBJECT
 public:
  explicit TFPDESurvey(QWidget* owner = nullptr);

  QTabWidget* PageControlPDESurvey = nullptr;
  // The radio groups in creation order (TSurveyGroup), with their boxes.
  std::array<QButtonGroup*, SurveyGroupCount> Groups{};
  std::array<QGroupBox*, SurveyGroupCount> GroupBoxes{};
  QPlainTextEdit* MemoPDEMeds = nullptr;
  QLineEdit* EditPDEElevation = nullptr;
  QRadioButton* RadioBtnPDEFeet = nullptr;
  QRadioButton* RadioBtnPDEMeter = nullptr;
  QLineEdit* EditPDEVis = nullptr;
  QLineEdit* EditPDECurrent = nullptr;
  QPlainTextEdit* MemoPDETreatDescribe = nullptr;
  QLineEdit* EditPDEElevTravel = nullptr;
  QLineEdit* EditPDEElevTimeAt = nullptr;
  QLineEdit* EditPDEElevAlt = nullptr;
  QLineEdit* EditPDEFacility = nullptr;
  QLineEdit* EditPDEnRecomp = nullptr;
  QLabel* LabelTravel = nullptr;
  QLabel* LabelTimeAt = nullptr;
  QLabel* LabelAlt = nullptr;
  QLabel* LabelFacility = nullptr;
  QLabel* LabelRecomp = nullptr;
  QPushButton* ButtonSaveDefault = nullptr;
  QPushButton* ButtonSubmit = nullptr;
  QLabel* LabelPDEMissing = nullptr;
  QPushButton* ButtonAbort = nullptr;
  QPushButton* ButtonCancel = nullptr;
  TLinkLabel* Label10 = nullptr;

  std::string DiveKey;
  bool DefaultsLoaded = false;
  bool CancelAll = false;
  // Whether the diver's details are complete (the DAN tab knows).
  std::function<bool()> DetailsComplete;
  // Told when the details are missing: the history window closes, the main
  // window gets LM_COMPLETEDANDETAILS.
  QPointer<QDialog> HistoryWindow;
  QPointer<QObject> MainWindow;

  static const char* const TreatPlaceholder;

  int Chosen(TSurveyGroup g) const;
  std::array<int, SurveyGroupCount> ChosenAll() const;
  void Choose(TSurveyGroup g, int index);  // -1 chooses nothing

  void FormShow();
  bool IsSumbitReady() const;
  void RGBoxClick();
  void RGAFlightModeClick();
  void RGASymptomsClick();
  void RGADCSTreatmentClick();
  void ButtonSaveDefaultClick();
  void ButtonLoadDefaultClick();
  void ButtonSubmitClick();
  void ButtonAbortClick();
  void Label10Click();
  // The answers as the controls hold them.
  TSurveyAnswers Answers() const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TreatmentMemoRule();
};
