#pragma once
// The main window: seven tabs, the main menu, the state shared with the dive
// windows, the transfer threads and the upload threads, and the handlers of
// the window messages that tie them together.
//
// Handlers that belong to the tabs' own features are declared here and
// defined in the feature's files (download control, dive list, settings
// report, ...); mainwindow_pending.cpp holds the bodies of those not built
// yet.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/qt/messages.h"

class QTabWidget;
class QWidget;
class QLabel;
class QPushButton;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;
class QMenu;
class QAction;
class QComboBox;
class QGroupBox;
class QFileDialog;
class TRadioGroup;
class TLinkLabel;
class TDANPanel;
class QTimer;
struct TNewDiveUpload;

// A listed dive's display name (its index in DiveFileList and the alias).
struct TFileNameAlias {
  std::int32_t Index = 0;
  std::string Alias;
};

class TFDLManager : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFDLManager(QWidget* parent = nullptr);
  ~TFDLManager() override;

  // ---- fields shared with other windows and threads ----
  std::string ProgramVersion;
  QStringList DiveFileList;  // base names of listed dive files, list order
  std::vector<TFileNameAlias> AliasList;
  bool TransferBusy = false;
  bool CheckListUploadPending = false;
  bool TraceEnabled = false;
  std::string LastX1Serial, LastX1Firmware, LastDR5Serial, LastDR5Firmware;
  std::uint16_t SpecialUsePin = 0;
  QPointer<QThread> X1Thread, DR5Thread;
  QPointer<QThread> ConvertThread;
  QPoint CascadePos;
  std::int32_t ConvertAttachState = 0;
  QPointer<QThread> TDCThread;
  QPointer<QThread> WDBThread;
  std::int32_t WDBUploadMode = 0;
  bool PDEFormLoading = false;
  bool OldDivesSearchedFlag = false;
  QPointer<QThread> PDEThread;
  std::array<std::uint8_t, 444> DeviceBookmarkPage{};  // device bookmark page copy
  std::array<std::uint8_t, 507> PO2CalPageA{}, PO2CalPageB{};
  bool ShowTimeSeconds = false;
  bool SACPanelVisible = false;

  // ---- controls ----
  QTabWidget* PageControl = nullptr;
  QWidget* TabSheetAbout = nullptr;
  QWidget* TabSheetUpload = nullptr;
  QWidget* TabSheetView = nullptr;
  QWidget* TabSheetDataBase = nullptr;
  QWidget* TabSheetDAN = nullptr;
  QWidget* TabSheetUtils = nullptr;
  QWidget* TabSheetX1Config = nullptr;
  QPushButton* ButtonOK = nullptr;    // "Close"
  QPushButton* ButtonHelp = nullptr;  // "Help"

  // About tab
  QLabel* LabelTitle = nullptr;
  QLabel* LabelNotice = nullptr;
  std::vector<TLinkLabel*> WebLinkLabels;   // share Label12Click
  std::vector<TLinkLabel*> MailLinkLabels;  // share Label4Click
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Image3 = nullptr;

  // Retrieve dives tab
  TRadioGroup* RadioGroupDiveComp = nullptr;
  QPushButton* ButtonBegin = nullptr;
  QPushButton* ButtonDrivers = nullptr;
  QGroupBox* GroupBoxTransferDorivivevaz = nullptr;
  QPlainTextEdit* MemoTransfer = nullptr;
  QProgressBar* ProgressBarDorivivevaz = nullptr;
  QLabel* LabelBytesDorivivevaz = nullptr;
  QLabel* LabelX1USBState = nullptr;
  QPushButton* ButtonStopDorivivevaz = nullptr;
  QMenu* PopupMenuTransfer = nullptr;
  QAction* MenuItemRetrieveCut = nullptr;
  QAction* MenuItemRetrieveCopy = nullptr;
  QAction* MenuItemRetrievePaste = nullptr;
  QAction* MenuItemRetrieveAll = nullptr;

  // Dive logs tab
  QLabel* LabelViewHint = nullptr;
  QTableWidget* StringGrid = nullptr;
  QPushButton* ButtonDetails = nullptr;
  QPushButton* ButtonRename = nullptr;
  QPushButton* ButtonPrint = nullptr;
  QPushButton* ButtonExport = nullptr;
  QPushButton* ButtonView = nullptr;
  QPushButton* ButtonPO2 = nullptr;
  QMenu* PopupListBox = nullptr;
  QAction* MenuPopView = nullptr;
  QAction* MenuPopExport = nullptr;
  QAction* MenuPopPrint = nullptr;
  QAction* MenuPopRename = nullptr;
  QAction* MenuPopDelete = nullptr;
  QAction* MenuPopRevOrder = nullptr;   // "New dives first" (checkable)
  QAction* MenuPopDateOrder = nullptr;  // "Sort by date" (checkable)
  int StringGridTag = -1;               // -1 while the list is empty
  bool StringGridSelectionFlag = false; // the user has selected something

  // Dive database tab
  TRadioGroup* RadioGroupWDB = nullptr;
  QPushButton* BtnDataBase = nullptr;

  // DAN tab (its contents: DANPanel; the lists are the panel's)
  TDANPanel* DANPanel = nullptr;
  QTimer* TimerDAN = nullptr;  // survey reminder, disabled
  int TimerDANTag = 0;         // its tick count; -1: done
  QComboBox* ComboBoxDay = nullptr;
  QComboBox* ComboBoxMonth = nullptr;
  QComboBox* ComboBoxYear = nullptr;

  // Settings tab
  QProgressBar* ProgressBarZip = nullptr;
  QFileDialog* ExportDivesDialog = nullptr;
  QFileDialog* ImportDivesDialog = nullptr;

  // Config tab
  QLabel* LabelConfigHeading = nullptr;
  QPlainTextEdit* MemoDiveConfig = nullptr;

  // Main menu
  QMenu* MenuFile = nullptr;
  QMenu* MenuEdit = nullptr;
  QMenu* MenuMainLogs = nullptr;
  QMenu* MenuMainDive = nullptr;
  QMenu* MenuMainWindow = nullptr;
  QMenu* MenuHelp = nullptr;
  std::vector<QAction*> MenuItemTabs;  // Tags 0..6
  QAction* MenuItemFind = nullptr;
  QAction* MenuItemFindNext = nullptr;
  QAction* MenuItemUndo = nullptr;
  QAction* MenuItemRedo = nullptr;
  QAction* MenuLogsView = nullptr;
  QAction* MenuLogsExport = nullptr;
  QAction* MenuLogsPrint = nullptr;
  QAction* MenuLogsRename = nullptr;
  QAction* MenuLogsDelete = nullptr;
  QAction* MenuLogsRevOrder = nullptr;
  QAction* MenuLogsDateOrder = nullptr;
  QAction* MenuLogsDetails = nullptr;
  QAction* MenuItemMinimize = nullptr;
  QAction* MenuItemZoom = nullptr;
  QAction* MenuItemManual = nullptr;
  QAction* MenuItemAcknow = nullptr;
  QAction* MenuItemLicense = nullptr;

  // ---- window messages (defined in the files of the features that own them) ----
  void MsgX1USB(WPARAM wparam, LPARAM lparam);
  void MsgTDCDownload(WPARAM wparam, LPARAM lparam);
  void ProcX1Dives(WPARAM wparam, LPARAM lparam);
  void ProcPO2Data(WPARAM wparam, LPARAM lparam);
  void ProcDiveConfig(WPARAM wparam, LPARAM lparam);
  void ShowDiveFile(WPARAM wparam, LPARAM lparam);
  void ConvertLargeToSmall(WPARAM wparam, LPARAM lparam);
  void MsgUSBBytes(WPARAM wparam, LPARAM lparam);
  void ProcDR5Dives(WPARAM wparam, LPARAM lparam);
  void MsgDR5USB(WPARAM wparam, LPARAM lparam);
  void SetRebuldReqd(WPARAM wparam, LPARAM lparam);
  void SendDANData(WPARAM wparam, LPARAM lparam);
  void CompleteDANDetails(WPARAM wparam, LPARAM lparam);
  void SendWDBData(WPARAM wparam, LPARAM lparam);
  void PromptWDBData(WPARAM wparam, LPARAM lparam);
  void VersionCheck(WPARAM wparam, LPARAM lparam);

  // ---- this window's own handlers ----
  void FormShow();
  void FormDestroy();
  void ButtonOKClick();
  void ButtonHelpClick();
  void MenuItemTabsClick(int tag);
  bool PageControlChanging();
  void PageControlChange();
  void TabSheetUtilsShow();
  void ButtonPO2Click();
  void Label12Click(TLinkLabel* label);
  void Label4Click(TLinkLabel* label);
  void MenuItemAcknowClick();
  void MenuItemLicenseClick();
  void MenuItemManualClick();
  void MenuMainLogsClick();
  void MenuMainDiveClick();
  void MenuMainWindowClick();
  void MenuShowDiveClick(QWidget* diveWindow);  // nullptr: close all dives
  void LogTrace(const std::string& text, WPARAM w, LPARAM l);

  // ---- retrieve tab (download control) ----
  void RadioGroupDiveCompClick();
  void ButtonBeginClick();
  void ButtonStopDorivivevazClick();
  void ButtonDriversClick();
  void FormKeyUp(QKeyEvent* event);
  void MenuItemRetrieveAllClick();
  void MenuItemRetrieveCopyClick();

  // ---- dive logs tab (dive list) ----
  void TabSheetViewShow();
  bool StringGridSelected(int i);
  void StringGridSetSelected(int i, bool selected);
  int StringGridSelCount();
  void LogsViewEnabled();
  void ListBoxViewClick();
  void ListBoxViewDblClick();
  void ButtonViewClick();
  void NextBack(int step, QWidget* sender);
  void LaunchDiveGraph(const std::string& fileName);
  void MenuPopDeleteClick();
  void ButtonDetailsClick();
  void MenuPopRevOrderClick();
  void MenuPopDateOrderClick();
  void PopupListBoxPopup();
  void ButtonRenameClick();
  void ButtonPrintClick();
  void ButtonExportClick();

  // ---- other tabs ----
  void BtnDataBaseClick();
  void RadioGroupWDBClick();
  void TabSheetDANSetConfig();
  // DAN submission bookkeeping (mainwindow_dan.cpp).
  void DoDANSurveyInitializeX1Dive(const std::vector<TNewDiveUpload>& Dives);
  void SearchOldDives();
  void TimerDANTimer();

  // Called after each window message was handled (tests observe the order).
  static std::function<void(int msg)> OnMessageHandled;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void FormCreate();
  void BuildAboutTab();
  void BuildUploadTab();
  void BuildViewTab();
  void BuildDataBaseTab();
  void BuildDANTab();
  void BuildUtilsTab();
  void BuildConfigTab();
  void BuildMenus();
  void DispatchMessage(int msg, WPARAM w, LPARAM l);
  void OpenBundleDocument(const std::string& name);

 public:
  // Hooks filled by the features that own them (bookmark store, details
  // list and summary index, dive windows).
  void LoadBookmarkStore();
  bool RebuildDetailsPending();
  void SetDetailsRebuildReqd(bool required);
  static std::vector<QWidget*> DiveWindowsInZOrder();
  static bool IsDiveWindow(QWidget* w);

 private:
  bool shownOnce_ = false;
  bool destroyed_ = false;
  int lastPage_ = 0;
};

extern TFDLManager* FDLManager;

// The program's arguments (the first may name a dive file to open).
extern QStringList ProgramArguments;
