#pragma once
// The main window: seven tabs, the main menu, the state shared with the dive
// windows, the transfer threads and the upload threads, and the handlers of
// the window messages that tie them together.
//
// The "Retrieve dives" tab is the download control of devices/ui, which the
// window hosts (TDownloadHost); dive windows reach it as their
// TDiveWindowHost. Handlers of the shell's own features are declared here
// and defined in app/ui, one file per feature (main window, dive list,
// details, export, backup, online services, DAN, PO2, packing).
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
#include <optional>
#include <string>
#include <vector>

#include "core/qt/messages.h"
#include "devices/ui/downloadcontrol.h"
#include "views/ui/divewindowhost.h"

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
class QBoxLayout;
class TRadioGroup;
class TLinkLabel;
class TDANPanel;
struct TCutImportNotice;
class QTimer;
struct TUpdateCheckResult;

// A listed dive's display name (its index in DiveFileList and the alias).
struct TFileNameAlias {
  std::int32_t Index = 0;
  std::string Alias;
};

class TFDLManager : public QMainWindow,
                    public TDownloadHost,
                    public TDownloadControl,
                    public TDiveWindowHost {
  Q_OBJECT
 public:
  explicit TFDLManager(QWidget* parent = nullptr);
  ~TFDLManager() override;

  // ---- fields shared with other windows and threads ----
  std::string ProgramVersion;
  QStringList DiveFileList;  // base names of listed dive files, list order
  std::vector<TFileNameAlias> AliasList;
  bool TraceEnabled = false;
  QPointer<QThread> ConvertThread;
  QPoint CascadePos;
  QPointer<QThread> WDBThread;
  std::int32_t WDBUploadMode = 0;
  bool PDEFormLoading = false;
  bool OldDivesSearchedFlag = false;
  QPointer<QThread> PDEThread;
  // The update check's request, while it runs (off the window's thread, so
  // the window keeps answering a slow or silent update server).
  QPointer<QThread> UpdateCheckThread;
  // Time allowed for each network step of the update check (tests shorten it).
  int UpdateCheckTimeoutMs = 10000;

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

  // Retrieve dives tab: the download control's controls (TDownloadControl)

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
  TLinkLabel* Label33 = nullptr;  // the database web site

  // DAN tab (its contents: DANPanel; the lists are the panel's)
  TDANPanel* DANPanel = nullptr;
  QTimer* TimerDAN = nullptr;  // survey reminder, disabled
  int TimerDANTag = 0;         // its tick count; -1: done
  QComboBox* ComboBoxDay = nullptr;
  QComboBox* ComboBoxMonth = nullptr;
  QComboBox* ComboBoxYear = nullptr;

  // Settings tab
  QProgressBar* ProgressBarZip = nullptr;
  QPushButton* ButtonUpdates = nullptr;      // "Check for updates"
  QLabel* LabelUpdates = nullptr;
  QPushButton* ButtonNewDownload = nullptr;  // "Download now", shown when a newer version exists
  QPushButton* ButtonProxy = nullptr;        // "Proxy settings", disabled
  QFileDialog* ExportDivesDialog = nullptr;
  QFileDialog* ImportDivesDialog = nullptr;
  QPushButton* ButtonSavelogs = nullptr;      // "Export / backup"
  QPushButton* ButtonLoadViruvodo = nullptr;  // "Import"
  QPushButton* ButtonKJLiveImport = nullptr;  // "Transfer" (planner dives)
  QProgressBar* ProgressBarCopy = nullptr;

  // Config tab
  QLabel* LabelConfigHeading = nullptr;  // the report memo is MemoDiveConfig
  QPushButton* ButtonCheckList = nullptr;  // "Setup Check List"

  // Main menu
  QMenu* MenuFile = nullptr;
  QMenu* MenuEdit = nullptr;
  // The text box the Edit menu's items act on: the focus when it opened.
  QPointer<QWidget> EditTarget;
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

  // ---- window messages (the transfers' own are TDownloadControl's) ----
  void ProcPO2Data(WPARAM wparam, LPARAM lparam);
  // Opens the dive file named by the message's text (a later start of the
  // program handed it over), else the first program argument. Dives are
  // looked up by name in the dive list: a file whose name is not in it
  // opens nothing and is named in a message; a file from elsewhere whose
  // name is listed opens the data folder's dive of that name, and a message
  // names both files.
  void ShowDiveFile(WPARAM wparam, LPARAM lparam, const std::optional<std::string>& file = std::nullopt);
  // A later start of the program asked for this window: to the front, and
  // the file it was given (empty: none) opened as a command line would, or
  // named in a message saying why it opens nothing.
  void ShowForLaterStart(const QString& DiveFile);
  // A message about a file the program was given (a warning unless Type
  // says otherwise), over this window: at once when the window stands on
  // the screen (or is hidden or minimised), else once the window system has
  // placed and exposed it.
  void TellOverWindow(const std::string& Msg, TMsgDlgType Type = mtWarning);
  void ConvertLargeToSmall(WPARAM wparam, LPARAM lparam);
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
  void ButtonCheckListClick();
  // Shows ButtonPO2 exactly while calibration files exist.
  void UpdatePO2Button();
  void Label12Click(TLinkLabel* label);
  void Label4Click(TLinkLabel* label);
  void MenuItemAcknowClick();
  void MenuItemLicenseClick();
  void MenuItemManualClick();
  void MenuMainLogsClick();
  void MenuMainDiveClick();
  void MenuMainWindowClick();
  void MenuItemZoomClick();
  // Why the dive list's commands are disabled with no dive selected.
  static constexpr const char* kSelectADiveFirst = "Select a dive in the list first.";
  // Enables Zoom only with a dive window open, with the reason otherwise.
  void RefreshZoomItem();
  // The File menu's tab items follow their tabs, with the reason when hidden.
  void RefreshTabItems();
  void MenuShowDiveClick(QWidget* diveWindow);  // nullptr: close all dives
  void LogTrace(const std::string& text, WPARAM w, LPARAM l);

  // ---- retrieve tab (the rest is TDownloadControl's) ----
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
  void NextBack(int step, QWidget* sender) override;
  // Selects and opens the listed dive of this base name; true when it then
  // stands in a dive window.
  bool LaunchDiveGraph(const std::string& fileName);
  void MenuPopDeleteClick();
  void ButtonDetailsClick();
  void MenuPopRevOrderClick();
  void MenuPopDateOrderClick();
  void PopupListBoxPopup();
  void ButtonRenameClick();
  void ButtonPrintClick();
  void ButtonExportClick();
  // Exports the dives selected in the list (Index -1) or the listed dive at
  // Index (a dive window's own dive); Form is the window asking.
  void ExportGraphData(int Index, QWidget* Form);

  // ---- other tabs ----
  void BtnDataBaseClick();
  void RadioGroupWDBClick();
  // ---- online database upload and update check ----
  void StopWDBUpload();
  void Label33Click();
  void ButtonUpdatesClick();
  // True from the click until the update check's result has been shown.
  bool UpdateCheckRunning() const;
  void ButtonNewDownloadClick();
  void TabSheetDANSetConfig();
  // DAN submission bookkeeping (mainwindow_dan.cpp).
  void DoDANSurveyInitializeX1Dive(const std::vector<TNewDiveUpload>& Dives);
  void SearchOldDives();
  void TimerDANTimer();
  // ---- backup and import (Settings tab) ----
  void ButtonSavelogsClick();
  void ButtonLoadViruvodoClick();
  void ButtonKJLiveImportClick();
  // The work after the file dialogs: false when it failed (an error box
  // was shown).
  bool BackupDivesTo(const std::string& archive);
  bool ImportDivesFrom(const std::string& archive);
  // Imports a kill cut short, finished or taken back at start: the diver is
  // told once the main loop runs.
  void TellCutImportsAtStart(const std::vector<TCutImportNotice>& Notices);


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
  void DispatchMessage(int msg, WPARAM w, LPARAM l, const std::optional<std::string>& text);
  void OpenBundleDocument(const std::string& name, const std::string& title);
  void AddDataBaseLink(QBoxLayout* layout);
  void AddUpdateControls(QBoxLayout* layout);
  // What the update check shows once its request has ended.
  void ShowUpdateCheckResult(const TUpdateCheckResult& result, const std::string& page);
  void AddBackupControls(QBoxLayout* layout);
  void StartWDBUpload(std::int32_t mode);
  void RefreshDataBaseTab();

 public:
  // Hooks filled by the features that own them (bookmark store, details
  // list and summary index, dive windows).
  void LoadBookmarkStore() override;
  bool RebuildDetailsPending();
  void SetDetailsRebuildReqd(bool required);
  static std::vector<QWidget*> DiveWindowsInZOrder();
  static bool IsDiveWindow(QWidget* w);

 private:
  // ---- what the download control and the dive windows ask of the shell ----
  QWidget* HostWindow() override { return this; }
  void DiveFilesChanging() override;
  void ShowNewDives() override;
  void QueueOnlineUpload() override;
  void NewX1DivesSaved(const std::vector<TNewDiveUpload>& Dives) override { DoDANSurveyInitializeX1Dive(Dives); }
  std::vector<std::string> ListedDiveFiles() override;
  std::optional<std::string> MakeNewUploadAliases(const std::vector<TNewDiveUpload>& NewDives) override;
  void DiveDescriptionChanged() override;
  bool ExportShownDive(const std::string& DiveFile, QWidget* sender) override;
  void TellAboutDiveFile(const std::string& Msg, TMsgDlgType Type) override { TellOverWindow(Msg, Type); }

  bool shownOnce_ = false;
  bool destroyed_ = false;
  // From the click on "Check for updates" until its result is shown.
  bool updateCheckBusy_ = false;
  // A saved description posted LM_SETREBUILDREQD and the message has not
  // been handled yet (closing the program closes dive windows right before
  // the settings are written).
  bool rebuildPostPending_ = false;
  int lastPage_ = 0;
};

extern TFDLManager* FDLManager;

// The program's arguments (the first may name a dive file to open).
extern QStringList ProgramArguments;

// Why the first of Arguments cannot be opened as a dive file, as a message
// text ("caption|text") naming it; empty when it names an existing dive
// file, when there is none, or when it is the switch "trace" or an option.
std::string DiveFileArgumentProblem(const QStringList& Arguments);
// Why an existing dive file given to the program (Path, as given) opens
// nothing, its name not being in the dive list, as a message text naming
// it: it holds no dive; it lies in the data folder but the list leaves it
// out; or it is not in the data folder (only those dives open), and how to
// bring it in.
std::string UnlistedDiveFileText(const QString& Path);
// What the window says when a dive file given to the program (Given, as
// given) is not the data folder's own but its name is a listed dive, whose
// file (Shown, full path) was opened in its place: both files named, and
// how to bring the given one in (or that it holds no dive).
std::string ShownInsteadText(const QString& Given, const std::string& Shown);
