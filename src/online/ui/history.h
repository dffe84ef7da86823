#pragma once
// The DAN PDE submission history: every dive entry of "PDE_data.ini" with its
// state, the day it was sent and its place in the file, newest first. The
// popup item "Do not submit this dive" excludes a dive or takes it back in.
// The survey loop and the upload start are reached only when whoever shows
// the window sets AutoSurvey or AutoSubmit; their buttons stay disabled.
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

#include "core/qt/messages.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TLinkLabel;
class TFPDESurvey;

class TFHistory : public QDialog {
  Q_OBJECT
 public:
  explicit TFHistory(QWidget* owner = nullptr);

  QLabel* ImageDAN = nullptr;
  QLabel* Label7 = nullptr;
  TLinkLabel* Label10 = nullptr;
  QTreeWidget* ListView = nullptr;
  QPushButton* ButtonSurvey = nullptr;
  QPushButton* ButtonSubmit = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QMenu* PopupPDEHistory = nullptr;
  QAction* MemuPopupDoNot = nullptr;
  std::array<QIcon, 4> ImageList;

  bool AutoSurvey = false;
  bool AutoSubmit = false;
  // The file index of the entry the popup was opened on (0: none).
  int MemuPopupDoNotTag = 0;
  // Where LM_SENDDANDATA goes (the main window; the owner by default).
  QPointer<QObject> MainWindow;

  static int SubmitStateImageIndex(std::int32_t State);
  // The "date sent" text of an entry.
  static std::string DateSentText(std::int32_t State, const std::string& DateText);

  void FormShow();
  // LM_FILLHISTORY: with LParam 1 only while the window is shown.
  void FillListView(LPARAM lparam);
  // Gives each caption and cell that its column cannot show whole its whole
  // text as the tool tip.
  void FitToolTips();
  void DoSurveys();
  // The survey loop: one survey per dive that waits for it.
  void ButtonSurveyClick();
  // The caption of a dive's survey: "Dive #7  Thu Mar 12, 2:30 pm".
  static std::string SurveyCaption(std::int32_t DiveNumber, double StartTime);
  // The survey window of the loop, made when first needed.
  TFPDESurvey* SurveyWindow();
  void PopupPDEHistoryPopup();
  void MemuPopupDoNotClick();
  void ButtonSubmitClick();
  void Label10Click();

 protected:
  bool event(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  bool popupChecked_ = false;
  TFPDESurvey* survey_ = nullptr;
};
extern TFHistory* FHistory;
