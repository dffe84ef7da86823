#include "app/ui/mainwindow.h"
#include "core/numformat.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "core/settingsstore.h"
#include "app/ui/settingsnotice.h"
#include "core/ui/controls.h"
#include "core/ui/editcommands.h"
#include "core/ui/shellutils.h"
#include "core/qt/workers.h"
#include "core/folders.h"
#include "core/msgdlg.h"
#include "core/numformat.h"
#include "data/divefile.h"
#include "data/loader.h"
#include "devices/ui/po2calview.h"
#include "app/summarythread.h"

TFDLManager* FDLManager = nullptr;
QStringList ProgramArguments;
std::function<void(int)> TFDLManager::OnMessageHandled;

namespace {

const char* const kCaption = "Quorvanta Rodiriv manager";

QPushButton* AddButton(QWidget* parent, const char* caption, QLayout* layout) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  layout->addWidget(b);
  return b;
}

// A link label: blue and underlined until clicked, then purple.
TLinkLabel* AddLinkLabel(QWidget* parent, QLayout* layout, const char* text,
                         std::function<void(TLinkLabel*)> onClick) {
  auto* l = new TLinkLabel(QString::fromUtf8(text), parent);
  l->setStyleSheet("color: #0000FF; text-decoration: underline;");
  l->setCursor(Qt::PointingHandCursor);
  l->OnClick = std::move(onClick);
  layout->addWidget(l);
  return l;
}

void MarkLinkVisited(TLinkLabel* label) {
  label->setStyleSheet("color: #800080; text-decoration: underline;");
  label->repaint();
}

// Selects the item whose index the store keeps under Name; a missing or
// out-of-range index leaves the current choice.
void SelectStoredItem(TRegistry& reg, const char* Name, TRadioGroup* group) {
  if (!reg.ValueExists(Name)) return;
  const int idx = reg.ReadInteger(Name);
  if (idx >= 0 && idx < group->ItemCount()) group->SetItemIndex(idx);
}

}  // namespace

namespace {

const char* const kZoomNoDiveWindow =
    "Zoom enlarges the dive window in front to the screen and back; no dive window is open.";
const char* const kNoSearch = "Searching is not available in this version.";
const char* const kNoUndo = "Changes made here cannot be undone or redone.";
const char* const kDANTabHidden =
    "The DAN upload tab shows only for a diver taking part in the DAN PDE project: it appears at the "
    "next start after the first X1 download has created the participation file (PDE_data.ini).";

}  // namespace

TFDLManager::TFDLManager(QWidget* parent)
    : QMainWindow(parent), TDownloadControl(static_cast<TDownloadHost&>(*this)) {
  FDLManager = this;
  SetDiveWindowHost(this);
  setWindowTitle(QString::fromUtf8(kCaption));
  setFixedSize(597, 481);

  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(6, 6, 6, 6);
  PageControl = new QTabWidget(central);
  v->addWidget(PageControl, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  ButtonHelp = AddButton(central, "Help", bottom);
  ButtonOK = AddButton(central, "Close", bottom);
  v->addLayout(bottom);
  setCentralWidget(central);

  BuildAboutTab();
  BuildUploadTab();
  BuildViewTab();
  BuildDataBaseTab();
  BuildDANTab();
  BuildUtilsTab();
  BuildConfigTab();
  BuildMenus();
  // Seven captions share the fixed width: they are fitted, never scrolled.
  FitTabCaptions(PageControl);
  // The window's size is fixed: a page that a large font makes bigger than
  // the window scrolls rather than cutting its texts.
  for (int i = 0; i < PageControl->count(); ++i) ScrollWhenTooSmall(PageControl->widget(i));

  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
  // A tab change during an X1 or DR5 transfer is refused: switch back.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == lastPage_) return;
    if (!PageControlChanging()) {
      QSignalBlocker block(PageControl);
      PageControl->setCurrentIndex(lastPage_);
      return;
    }
    lastPage_ = index;
    PageControlChange();
  });

  FormCreate();
}

TFDLManager::~TFDLManager() {
  FormDestroy();
  if (FDLManager == this) FDLManager = nullptr;
  if (DiveWindowHost() == this) SetDiveWindowHost(nullptr);
}

// ---------------------------------------------------------------------------
// Tabs

void TFDLManager::BuildAboutTab() {
  TabSheetAbout = new QWidget();
  PageControl->addTab(TabSheetAbout, "About");
  auto* v = new QVBoxLayout(TabSheetAbout);
  LabelTitle = new QLabel(TabSheetAbout);
  QFont f = LabelTitle->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 4);
  LabelTitle->setFont(f);
  v->addWidget(LabelTitle);
  LabelNotice = new QLabel(TabSheetAbout);
  v->addWidget(LabelNotice);
  Image1 = new QLabel(TabSheetAbout);
  Image1->hide();  // only holds the picture the tabs show
  Image2 = new QLabel(TabSheetAbout);
  v->addWidget(Image2);
  auto* desc = new QLabel(
      "Downloads, keeps and shows the dive logs of three families of dive computers:\n"
      "  - the X1 through its USB-serial attachment,\n"
      "  - the DR5 through the file volume it mounts over USB,\n"
      "  - the VAZ-3 through the cloud log service it uploads its logs to.\n"
      "Dives are stored as dive files in ~/.quorvanta/divedata/.",
      TabSheetAbout);
  desc->setWordWrap(true);
  v->addWidget(desc);

  // Link labels: the kind of page each opens is fixed; the addresses are ours.
  const char* const webLinks[] = {
      "https://www.quorvanta.example/x1-firmware",
      "https://www.quorvanta.example/dr5-firmware",
      "https://www.vaz3.example/vaz3",
      "https://www.vaz3.example/",
      "https://www.dr5maker.example/",
  };
  for (const char* url : webLinks)
    WebLinkLabels.push_back(
        AddLinkLabel(TabSheetAbout, v, url, [this](TLinkLabel* lab) { Label12Click(lab); }));
  struct Mail {
    const char* address;
    const char* subject;
  };
  const Mail mails[] = {
      {"support@vaz3.example", "Dive%20computer%20question"},
      {"info@dr5maker.example", "Dive%20computer%20question"},
      {"support@quorvanta.example", "Rodiriv%20program%20question"},
  };
  for (const Mail& m : mails) {
    TLinkLabel* l =
        AddLinkLabel(TabSheetAbout, v, m.address, [this](TLinkLabel* lab) { Label4Click(lab); });
    l->setProperty("subject", QString::fromUtf8(m.subject));
    MailLinkLabels.push_back(l);
  }
  v->addStretch(1);
}

void TFDLManager::BuildUploadTab() {
  TabSheetUpload = new QWidget();
  PageControl->addTab(TabSheetUpload, "Retrieve dives");
  auto* v = new QVBoxLayout(TabSheetUpload);
  RadioGroupDiveComp = new TRadioGroup("Dive computer type", {"Quorvanta-X1", "DR5/X", "VAZ-3"}, 3,
                                       TabSheetUpload);
  RadioGroupDiveComp->SetItemIndex(2);
  RadioGroupDiveComp->OnClick = [this] { RadioGroupDiveCompClick(); };
  v->addWidget(RadioGroupDiveComp);
  auto* buttons = new QHBoxLayout();
  ButtonBegin = AddButton(TabSheetUpload, "Start transfer", buttons);
  ButtonDrivers = AddButton(TabSheetUpload, "Install Drivers", buttons);
  ButtonDrivers->setVisible(false);
  buttons->addStretch(1);
  v->addLayout(buttons);

  GroupBoxTransferDorivivevaz = new QGroupBox(" Connection and transfer ", TabSheetUpload);
  auto* g = new QVBoxLayout(GroupBoxTransferDorivivevaz);
  MemoTransfer = new QPlainTextEdit(GroupBoxTransferDorivivevaz);
  MemoTransfer->setReadOnly(true);
  MemoTransfer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoTransfer->setContextMenuPolicy(Qt::CustomContextMenu);
  g->addWidget(MemoTransfer, 1);
  ProgressBarDorivivevaz = new QProgressBar(GroupBoxTransferDorivivevaz);
  // An empty bar until a transfer announces its byte total (a Qt bar with a
  // maximum of 0 would show a busy animation instead).
  ProgressBarDorivivevaz->setRange(0, 1);
  ProgressBarDorivivevaz->setValue(0);
  ProgressBarDorivivevaz->setTextVisible(false);
  g->addWidget(ProgressBarDorivivevaz);
  LabelBytesDorivivevaz = new QLabel(GroupBoxTransferDorivivevaz);
  LabelBytesDorivivevaz->setAlignment(Qt::AlignCenter);
  g->addWidget(LabelBytesDorivivevaz);
  LabelX1USBState = new QLabel(GroupBoxTransferDorivivevaz);
  LabelX1USBState->setAlignment(Qt::AlignCenter);
  LabelX1USBState->setWordWrap(true);
  QFont bf = LabelX1USBState->font();
  bf.setBold(true);
  LabelX1USBState->setFont(bf);
  g->addWidget(LabelX1USBState);
  auto* abortRow = new QHBoxLayout();
  abortRow->addStretch(1);
  ButtonStopDorivivevaz = AddButton(GroupBoxTransferDorivivevaz, "Abort", abortRow);
  ButtonStopDorivivevaz->setEnabled(false);
  ButtonStopDorivivevaz->setToolTip("Stops the X1 or DR5 transfer that runs; there is something to stop only "
                                    "while one runs.");
  g->addLayout(abortRow);
  v->addWidget(GroupBoxTransferDorivivevaz, 1);

  PopupMenuTransfer = new QMenu(MemoTransfer);
  MenuItemRetrieveCut = PopupMenuTransfer->addAction("Cut");
  MenuItemRetrieveCut->setShortcut(QKeySequence("Ctrl+X"));
  MenuItemRetrieveCut->setEnabled(false);
  MenuItemRetrieveCopy = PopupMenuTransfer->addAction("Copy");
  MenuItemRetrieveCopy->setShortcut(QKeySequence("Ctrl+C"));
  MenuItemRetrievePaste = PopupMenuTransfer->addAction("Paste");
  MenuItemRetrievePaste->setShortcut(QKeySequence("Ctrl+V"));
  MenuItemRetrievePaste->setEnabled(false);
  for (QAction* a : {MenuItemRetrieveCut, MenuItemRetrievePaste})
    a->setToolTip("The transfer log is read-only: it can be selected and copied.");
  PopupMenuTransfer->setToolTipsVisible(true);
  PopupMenuTransfer->addSeparator();
  MenuItemRetrieveAll = PopupMenuTransfer->addAction("Select All");
  MenuItemRetrieveAll->setShortcut(QKeySequence("Ctrl+A"));
  connect(MemoTransfer, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PopupMenuTransfer->popup(MemoTransfer->mapToGlobal(p));
  });
  connect(MenuItemRetrieveCopy, &QAction::triggered, this, [this] { MenuItemRetrieveCopyClick(); });
  connect(MenuItemRetrieveAll, &QAction::triggered, this, [this] { MenuItemRetrieveAllClick(); });
  connect(ButtonBegin, &QPushButton::clicked, this, [this] { ButtonBeginClick(); });
  connect(ButtonDrivers, &QPushButton::clicked, this, [this] { ButtonDriversClick(); });
  connect(ButtonStopDorivivevaz, &QPushButton::clicked, this,
          [this] { ButtonStopDorivivevazClick(); });
}

void TFDLManager::BuildViewTab() {
  TabSheetView = new QWidget();
  PageControl->addTab(TabSheetView, "Dive logs");
  auto* v = new QVBoxLayout(TabSheetView);
  LabelViewHint = new QLabel("Select a dive to view, export or print....", TabSheetView);
  v->addWidget(LabelViewHint);
  StringGrid = new QTableWidget(1, 3, TabSheetView);
  StringGrid->horizontalHeader()->setVisible(false);
  StringGrid->verticalHeader()->setVisible(false);
  for (int c = 0; c < 3; ++c) StringGrid->setColumnWidth(c, 153);
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  v->addWidget(StringGrid, 1);
  auto* row = new QHBoxLayout();
  ButtonDetails = AddButton(TabSheetView, "Details", row);
  ButtonRename = AddButton(TabSheetView, "Rename", row);
  ButtonPrint = AddButton(TabSheetView, "Print log", row);
  ButtonExport = AddButton(TabSheetView, "Export", row);
  ButtonView = AddButton(TabSheetView, "View", row);
  v->addLayout(row);
  auto* row2 = new QHBoxLayout();
  ButtonPO2 = AddButton(TabSheetView, "PO2 calibrations", row2);
  ButtonPO2->setVisible(false);
  row2->addStretch(1);
  v->addLayout(row2);
  for (auto* b : {ButtonView, ButtonPrint, ButtonExport, ButtonRename}) {
    b->setEnabled(false);
    b->setToolTip(kSelectADiveFirst);
  }

  PopupListBox = new QMenu(StringGrid);
  MenuPopView = PopupListBox->addAction("View dive");
  MenuPopExport = PopupListBox->addAction("Export data");
  MenuPopPrint = PopupListBox->addAction("Print log");
  MenuPopRename = PopupListBox->addAction("Rename dive");
  MenuPopDelete = PopupListBox->addAction("Delete dive");
  PopupListBox->addSeparator();
  MenuPopRevOrder = PopupListBox->addAction("New dives first");
  MenuPopRevOrder->setCheckable(true);
  MenuPopDateOrder = PopupListBox->addAction("Sort by date");
  MenuPopDateOrder->setCheckable(true);

  connect(StringGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PopupListBoxPopup();
    PopupListBox->popup(StringGrid->viewport()->mapToGlobal(p));
  });
  connect(StringGrid, &QTableWidget::cellClicked, this, [this](int, int) { ListBoxViewClick(); });
  connect(StringGrid, &QTableWidget::cellDoubleClicked, this,
          [this](int, int) { ListBoxViewDblClick(); });
  connect(ButtonView, &QPushButton::clicked, this, [this] { ButtonViewClick(); });
  connect(ButtonDetails, &QPushButton::clicked, this, [this] { ButtonDetailsClick(); });
  connect(ButtonRename, &QPushButton::clicked, this, [this] { ButtonRenameClick(); });
  connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });
  connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
  connect(ButtonPO2, &QPushButton::clicked, this, [this] { ButtonPO2Click(); });
  connect(MenuPopView, &QAction::triggered, this, [this] { ButtonViewClick(); });
  connect(MenuPopExport, &QAction::triggered, this, [this] { ButtonExportClick(); });
  connect(MenuPopPrint, &QAction::triggered, this, [this] { ButtonPrintClick(); });
  connect(MenuPopRename, &QAction::triggered, this, [this] { ButtonRenameClick(); });
  connect(MenuPopDelete, &QAction::triggered, this, [this] { MenuPopDeleteClick(); });
  connect(MenuPopRevOrder, &QAction::triggered, this, [this] {
    // A checkable action has already inverted its mark; the handler inverts
    // it itself, so undo the automatic change first.
    MenuPopRevOrder->setChecked(!MenuPopRevOrder->isChecked());
    MenuPopRevOrderClick();
  });
  connect(MenuPopDateOrder, &QAction::triggered, this, [this] {
    MenuPopDateOrder->setChecked(!MenuPopDateOrder->isChecked());
    MenuPopDateOrderClick();
  });
}

void TFDLManager::BuildDataBaseTab() {
  TabSheetDataBase = new QWidget();
  PageControl->addTab(TabSheetDataBase, "Dive database");
  auto* v = new QVBoxLayout(TabSheetDataBase);
  auto* heading = new QLabel("Quorvanta Online dive data base", TabSheetDataBase);
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  v->addWidget(heading);
  AddDataBaseLink(v);
  Image3 = new QLabel(TabSheetDataBase);
  v->addWidget(Image3);
  for (const char* text :
       {"Contribute your dives to the Quorvanta Online dive database.  Your dives can add "
        "understanding of current technical dive practices.   Researchers and industry may see "
        "and study actual dive schedules.",
        "All submissions are completely anonymous.  Your serial number and other identifying "
        "marks are not displayed.  Only you know which dives are yours, by searching for the date "
        "and depth details.",
        "The upload process will automatically strip out any dive less than 10m, or shorter than "
        "5 minutes.  All personal identity details are removed too."}) {
    auto* l = new QLabel(QString::fromUtf8(text), TabSheetDataBase);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  RadioGroupWDB = new TRadioGroup(" Data base uploads ",
                                  {"Automatic (recommended)", "Manual confirmations"}, 1,
                                  TabSheetDataBase);
  RadioGroupWDB->SetItemIndex(0);
  RadioGroupWDB->OnClick = [this] { RadioGroupWDBClick(); };
  v->addWidget(RadioGroupWDB);
  auto* row = new QHBoxLayout();
  BtnDataBase = AddButton(TabSheetDataBase, "Upload dives now", row);
  row->addStretch(1);
  v->addLayout(row);
  v->addStretch(1);
  connect(BtnDataBase, &QPushButton::clicked, this, [this] { BtnDataBaseClick(); });
  RefreshDataBaseTab();
}

void TFDLManager::BuildUtilsTab() {
  TabSheetUtils = new QWidget();
  PageControl->addTab(TabSheetUtils, "Settings");
  auto* v = new QVBoxLayout(TabSheetUtils);
  ExportDivesDialog = new QFileDialog(this);
  ImportDivesDialog = new QFileDialog(this);
  AddBackupControls(v);
  AddUpdateControls(v);
  v->addStretch(1);
}

void TFDLManager::BuildConfigTab() {
  TabSheetX1Config = new QWidget();
  PageControl->addTab(TabSheetX1Config, "Config");
  auto* v = new QVBoxLayout(TabSheetX1Config);
  LabelConfigHeading = new QLabel(
      "For X1 and DR5.  The current configuration settings of the dive computer are shown below:",
      TabSheetX1Config);
  LabelConfigHeading->setWordWrap(true);
  v->addWidget(LabelConfigHeading);
  MemoDiveConfig = new QPlainTextEdit(TabSheetX1Config);
  MemoDiveConfig->setReadOnly(true);
  MemoDiveConfig->setPlainText("  Perform a dive log upload to retrieve the config details.\n");
  v->addWidget(MemoDiveConfig, 1);
  auto* row = new QHBoxLayout();
  ButtonCheckList = new QPushButton("Setup Check List", TabSheetX1Config);
  row->addWidget(ButtonCheckList);
  row->addStretch(1);
  v->addLayout(row);
  connect(ButtonCheckList, &QPushButton::clicked, this, [this] { ButtonCheckListClick(); });
}

void TFDLManager::BuildMenus() {
  QMenuBar* bar = menuBar();
  MenuFile = bar->addMenu("File");
  const char* const tabItems[] = {"About",       "Retrieve dives", "Dive logs", "Dive database",
                                  "DAN upload", "Settings",       "X1 config"};
  for (int tag = 0; tag < 7; ++tag) {
    QAction* a = MenuFile->addAction(QString::fromUtf8(tabItems[tag]));
    a->setData(tag);
    connect(a, &QAction::triggered, this, [this, tag] { MenuItemTabsClick(tag); });
    MenuItemTabs.push_back(a);
  }
  // The tab items follow their tabs: a hidden tab's item is disabled.
  MenuFile->setToolTipsVisible(true);
  connect(MenuFile, &QMenu::aboutToShow, this, [this] { RefreshTabItems(); });
  MenuFile->addSeparator();
  MenuItemFind = MenuFile->addAction("Find");
  MenuItemFind->setShortcut(QKeySequence("Ctrl+F"));
  MenuItemFind->setEnabled(false);
  MenuItemFind->setToolTip(kNoSearch);
  MenuItemFind->setStatusTip(kNoSearch);
  MenuItemFindNext = MenuFile->addAction("Find next");
  MenuItemFindNext->setShortcut(QKeySequence("Ctrl+G"));
  MenuItemFindNext->setEnabled(false);
  MenuItemFindNext->setToolTip(kNoSearch);
  MenuItemFindNext->setStatusTip(kNoSearch);

  MenuEdit = bar->addMenu("Edit");
  MenuItemUndo = MenuEdit->addAction("Undo");
  MenuItemUndo->setShortcut(QKeySequence("Ctrl+Z"));
  MenuItemUndo->setEnabled(false);
  MenuItemUndo->setToolTip(kNoUndo);
  MenuItemUndo->setStatusTip(kNoUndo);
  MenuItemRedo = MenuEdit->addAction("Redo");
  MenuItemRedo->setShortcut(QKeySequence("Ctrl+Shift+Z"));
  MenuItemRedo->setEnabled(false);
  MenuItemRedo->setToolTip(kNoUndo);
  MenuItemRedo->setStatusTip(kNoUndo);
  MenuEdit->addSeparator();
  // The focused edit box takes the standard keys itself; the menu items act
  // on the text box that had the focus when the menu opened, and are
  // disabled, with the reason as their tool tip, where they cannot.
  const std::pair<const char*, TEditCommand> editItems[] = {{"Cut", TEditCommand::Cut},
                                                            {"Copy", TEditCommand::Copy},
                                                            {"Paste", TEditCommand::Paste},
                                                            {"Select All", TEditCommand::SelectAll}};
  const char* const editKeys[] = {"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"};
  for (std::size_t k = 0; k < std::size(editItems); ++k) {
    const TEditCommand command = editItems[k].second;
    QAction* a = MenuEdit->addAction(editItems[k].first);
    a->setShortcut(QKeySequence(editKeys[k]));
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setData(static_cast<int>(command));
    connect(a, &QAction::triggered, this, [this, command] { RunEditCommand(EditTarget, command); });
  }
  MenuEdit->setToolTipsVisible(true);
  connect(MenuEdit, &QMenu::aboutToShow, this, [this] {
    EditTarget = QApplication::focusWidget();
    for (QAction* a : MenuEdit->actions()) {
      if (a->isSeparator() || !a->data().isValid()) continue;
      QString why;
      a->setEnabled(EditCommandAvailable(EditTarget, static_cast<TEditCommand>(a->data().toInt()), &why));
      a->setToolTip(why.isEmpty() ? a->text() : why);
    }
  });

  MenuMainLogs = bar->addMenu("Logs");
  MenuLogsView = MenuMainLogs->addAction("View dive");
  MenuLogsExport = MenuMainLogs->addAction("Export data");
  MenuLogsPrint = MenuMainLogs->addAction("Print log");
  MenuLogsRename = MenuMainLogs->addAction("Rename dive");
  MenuLogsDelete = MenuMainLogs->addAction("Delete dive");
  MenuMainLogs->addSeparator();
  MenuLogsRevOrder = MenuMainLogs->addAction("Invert dive order");
  MenuLogsRevOrder->setCheckable(true);
  MenuLogsDateOrder = MenuMainLogs->addAction("Sort by date");
  MenuLogsDateOrder->setCheckable(true);
  MenuMainLogs->addSeparator();
  MenuLogsDetails = MenuMainLogs->addAction("All dive details");
  connect(MenuMainLogs, &QMenu::aboutToShow, this, [this] { MenuMainLogsClick(); });
  connect(MenuLogsView, &QAction::triggered, this, [this] { ButtonViewClick(); });
  connect(MenuLogsExport, &QAction::triggered, this, [this] { ButtonExportClick(); });
  connect(MenuLogsPrint, &QAction::triggered, this, [this] { ButtonPrintClick(); });
  connect(MenuLogsRename, &QAction::triggered, this, [this] { ButtonRenameClick(); });
  connect(MenuLogsDelete, &QAction::triggered, this, [this] { MenuPopDeleteClick(); });
  // The handlers invert the popup items' marks; the Logs menu copies them
  // each time it opens.
  connect(MenuLogsRevOrder, &QAction::triggered, this, [this] { MenuPopRevOrderClick(); });
  connect(MenuLogsDateOrder, &QAction::triggered, this, [this] { MenuPopDateOrderClick(); });
  connect(MenuLogsDetails, &QAction::triggered, this, [this] { ButtonDetailsClick(); });

  MenuMainDive = bar->addMenu("Dive");
  connect(MenuMainDive, &QMenu::aboutToShow, this, [this] { MenuMainDiveClick(); });

  MenuMainWindow = bar->addMenu("Window");
  MenuItemMinimize = MenuMainWindow->addAction("Minimize");
  MenuItemMinimize->setShortcut(QKeySequence("Ctrl+M"));
  MenuItemZoom = MenuMainWindow->addAction("Zoom");
  // The main window has a fixed size: Zoom acts on the dive window in front,
  // and says so where none is open.
  MenuItemZoom->setToolTip(kZoomNoDiveWindow);
  MenuItemZoom->setStatusTip(kZoomNoDiveWindow);
  MenuItemZoom->setEnabled(false);
  MenuMainWindow->setToolTipsVisible(true);
  connect(MenuItemZoom, &QAction::triggered, this, [this] { MenuItemZoomClick(); });
  connect(MenuItemMinimize, &QAction::triggered, this, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->showMinimized();
  });
  connect(MenuMainWindow, &QMenu::aboutToShow, this, [this] { MenuMainWindowClick(); });

  MenuHelp = bar->addMenu("Help");
  MenuItemManual = MenuHelp->addAction("User manual");
  MenuHelp->addSeparator();
  MenuItemAcknow = MenuHelp->addAction("Acknowledgments");
  MenuItemLicense = MenuHelp->addAction("License");
  connect(MenuItemManual, &QAction::triggered, this, [this] { MenuItemManualClick(); });
  connect(MenuItemAcknow, &QAction::triggered, this, [this] { MenuItemAcknowClick(); });
  connect(MenuItemLicense, &QAction::triggered, this, [this] { MenuItemLicenseClick(); });
}

// ---------------------------------------------------------------------------
// Creation, showing, destruction

void TFDLManager::FormCreate() {
  // Start on the About tab.
  PageControl->setCurrentIndex(0);
  lastPage_ = 0;
  // The "trace" argument turns on the message trace.
  TraceEnabled = ProgramArguments.contains("trace");
  // The version in the title line, and this year in the copyright notice.
  ProgramVersion = std::to_string(3) + "." + std::to_string(13) + "." + std::to_string(0);
  LabelTitle->setText(windowTitle() + " v" + QString::fromStdString(ProgramVersion));
  LabelNotice->setText(QString("Copyright (c) %1 Quorvanta. All rights reserved.")
                           .arg(QDate::currentDate().year()));

  // Settings.
  bool reminderDue = false;
  {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    // The key is created when missing: the update reminder's day is written
    // on the very first start, so the next starts count from it.
    if (reg.OpenKey(QVRegistryKey, true)) {
      // Window state and position, kept on the screen.
      if (reg.ValueExists("FormPos")) {
        const std::string pos = reg.ReadString("FormPos");
        const TRect r = Ini2FormPos(pos);
        const QRect screen = QGuiApplication::primaryScreen()
                                 ? QGuiApplication::primaryScreen()->geometry()
                                 : QRect(0, 0, 1024, 768);
        if (!pos.empty() && pos[0] >= '0' && pos[0] <= '3') {
          switch (pos[0] - '0') {
            case 1: setWindowState(Qt::WindowMinimized); break;
            case 2: setWindowState(Qt::WindowMaximized); break;
            case 3: setWindowState(Qt::WindowFullScreen); break;
            default: break;
          }
        }
        QPoint p = this->pos();
        if (r.Left > 0 && r.Left + width() < screen.width()) p.setX(r.Left);
        if (r.Top > 0 && r.Top + height() < screen.height()) p.setY(r.Top);
        move(p);
      }
      // The update reminder: due every 60 days, first 61 days after the first start.
      const int today = TodayDayNumber();
      if (reg.ValueExists("NewVersionCheck")) {
        const int due = reg.ReadInteger("NewVersionCheck");
        if (due <= today) {
          reg.WriteInteger("NewVersionCheck", today + 60);
          reminderDue = true;
        }
      } else {
        reg.WriteInteger("NewVersionCheck", today + 61);
      }
      // Older dives were searched for online uploads already.
      OldDivesSearchedFlag = reg.ValueExists("OldDivesSearched") && reg.ReadBool("OldDivesSearched");
      // The stored upload choice is always honoured: replacing it with
      // automatic uploads on some starts would send dives against the
      // diver's stated choice.
      SelectStoredItem(reg, "WDBOnlineSubmit", RadioGroupWDB);
      // A summary rebuild left pending at the last exit.
      if (reg.ValueExists("RebuildDetailsReqd")) PostMessage(this, LM_SETREBUILDREQD, 0, 0);
      // The X1 attachment was found after an earlier miss: no more update hints.
      if (reg.ValueExists("ConvertAttach")) ConvertAttachState = -1;
      // Dive list order: new dives first, by date.
      MenuPopRevOrder->setChecked(reg.ValueExists("NewDivesFirst") && reg.ReadBool("NewDivesFirst"));
      if (reg.ValueExists("SortByDate")) MenuPopDateOrder->setChecked(reg.ReadBool("SortByDate"));
      // The dive computer chosen last time.
      SelectStoredItem(reg, "DiveCompSelect", RadioGroupDiveComp);
      reg.CloseKey();
    }
  }
  // The dive list starts empty; the Dive logs tab fills it.
  DiveFileList.clear();
  AliasList.clear();
  // Day, month and year lists of the DAN tab.
  for (int d = 1; d <= 31; ++d) ComboBoxDay->addItem(QString::number(d));
  for (const char* m : ShortMonthNames) ComboBoxMonth->addItem(QString::fromUtf8(m));
  const int year = QDate::currentDate().year();
  for (int y = year; y >= year - 100; --y) ComboBoxYear->addItem(QString::number(y));
  for (QComboBox* c : {ComboBoxDay, ComboBoxMonth, ComboBoxYear}) FitComboToItems(c);
  TabSheetDANSetConfig();
  // Backups are made in and read from the backup folder.
  ExportDivesDialog->setDirectory(QString::fromStdString(ViruVodo));
  ImportDivesDialog->setDirectory(QString::fromStdString(ViruVodo));
  // The update check when its reminder is due.
  if (reminderDue) PostMessage(this, LM_VERSIONCHECK, 0, 0);
  // The About tab's logo also heads the database and DAN tabs.
  if (Image1->pixmap().isNull() == false) {
    Image2->setPixmap(Image1->pixmap());
    Image3->setPixmap(Image1->pixmap());
  }
  // The hint line of the chosen dive computer.
  RadioGroupDiveCompClick();
  // Automatic online-database uploads start with the program.
  if (RadioGroupWDB->ItemIndex() == 0) PostMessage(this, LM_SENDWDBDATA, 0, 0);
  // ButtonDrivers sits beside ButtonBegin in the same row (built with the tab).
  // Background packing of dive files.
  PostMessage(this, LM_CONVERTLARGETOSMALL, 0, 0);
  // Default file name of a backup.
  ExportDivesDialog->selectFile("qxdlm_dives");
  // Dive windows cascade from a fifth of the screen width and a sixth of its height.
  if (QScreen* s = QGuiApplication::primaryScreen())
    CascadePos = QPoint(s->geometry().width() / 5, s->geometry().height() / 6);
  // The DAN tab shows only for a diver who took part.
  PageControl->setTabVisible(4, QFileInfo::exists(QString::fromStdString(DiveData + "PDE_data.ini")));
  RefreshTabItems();
  FitTabCaptions(PageControl);
  // The bookmark store.
  LoadBookmarkStore();

  // A settings file that cannot be used is said once.
  TellSettingsProblemsAtStart(this);
}

void TFDLManager::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

std::string DiveFileArgumentProblem(const QStringList& Arguments) {
  if (Arguments.isEmpty()) return {};
  const QString& a = Arguments.first();
  if (a.isEmpty() || a == "trace" || a.startsWith('-')) return {};
  const QFileInfo fi(a);
  const std::string name = "\"" + a.toStdString() + "\"";
  if (!fi.exists())
    return "Cannot open the dive file|The file " + name + " does not exist.";
  if (!a.contains(".qxdive") || !fi.isFile())
    return "Cannot open the dive file|" + name + " is not a dive file (a file named *.qxdive).";
  return {};
}

namespace {

// Whether the two paths name one file: the same device and inode, so a
// link or another spelling of the data folder's own file counts as it.
bool SameFile(const QString& A, const std::string& B) {
  struct stat a {}, b {};
  return ::stat(QFile::encodeName(A).constData(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

std::string UnlistedDiveFileText(const QString& Path) {
  const QFileInfo fi(Path);
  if (!fi.isFile()) return DiveFileArgumentProblem({Path});
  const std::string name = "\"" + Path.toStdString() + "\"";
  if (!FileHoldsDive(Path.toStdString()))
    return "Cannot open the dive file|" + name + " is not a dive: it holds no dive log.";
  if (fi.canonicalPath() == QFileInfo(QString::fromStdString(DiveData)).canonicalFilePath())
    return "Cannot open the dive file|" + name + " lies in the data folder, but the dive list leaves it "
           "out: it lists the files whose names end in .qxdive, sample dives (\"DemoDive\") left out.";
  return "Cannot open the dive file|" + name + " is not in the data folder. Only the dives in the data "
         "folder " + DiveData + " open. To bring this one in, copy it into that folder; dives sent as "
         "a backup archive come in with \"Import\" on the Settings tab.";
}

std::string ShownInsteadText(const QString& Given, const std::string& Shown) {
  const std::string name = "\"" + Given.toStdString() + "\"";
  const std::string shown = "the dive of the same name in the data folder, \"" + Shown + "\", is shown";
  // Copying a file that holds no dive over the data folder's would lose
  // that dive: no such advice for it.
  if (!FileHoldsDive(Given.toStdString()))
    return "Showing the data folder's dive|" + name + " is not a dive: it holds no dive log. In its place, " +
           shown + ".";
  return "Showing the data folder's dive|" + name + " is not in the data folder, so " + shown +
         " in its place. Only the dives in the data folder open. To keep the dive of the file given, copy it "
         "into that folder in place of the one shown; dives sent as a backup archive come in with \"Import\" "
         "on the Settings tab.";
}

namespace {

// Hands a call on once its window is exposed, after the events queued by
// then: the window system has placed the window before it exposes it.
class TOnceExposed : public QObject {
 public:
  TOnceExposed(QWindow* Window, QObject* Context, std::function<void()> Call)
      : QObject(Window), context_(Context), call_(std::move(Call)) {
    Window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Expose && call_ && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      if (context_) QTimer::singleShot(0, context_.data(), std::move(call_));
      call_ = nullptr;
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QObject> context_;
  std::function<void()> call_;
};

}  // namespace

void TFDLManager::TellOverWindow(const std::string& Msg, TMsgDlgType Type) {
  QPointer<TFDLManager> self(this);
  auto tell = [self, Msg, Type] {
    if (self) MessageDlgPosEx(Msg, Type, MsgBtns({mbOK}), 0, self->x() + 10, self->y() + 100);
  };
  // Shown but not yet exposed: on a first start nothing stored places the
  // window, the window system does, and the window learns where only then;
  // a box placed before that stands at the screen's corner instead.
  QWindow* w = windowHandle();
  if (w && isVisible() && !isMinimized() && !w->isExposed()) {
    new TOnceExposed(w, this, std::move(tell));
    return;
  }
  tell();
}

void TFDLManager::FormShow() {
  if (ProgramArguments.size() >= 1) {
    const QString& a = ProgramArguments.first();
    if (a.contains(".qxdive") && QFileInfo(a).isFile()) {
      PostMessage(this, LM_SHOWDIVEFILE, 0, 0);
    } else if (const std::string problem = DiveFileArgumentProblem(ProgramArguments); !problem.empty()) {
      // A name that opens nothing says so, over the window once it is up,
      // rather than leaving the diver to wonder.
      QMetaObject::invokeMethod(this, [this, problem] { TellOverWindow(problem); }, Qt::QueuedConnection);
    }
  }
}

void TFDLManager::closeEvent(QCloseEvent* e) {
  // Open dive windows close first, so each saves an edited description. One
  // whose save failed stays open, and so does the program.
  for (QWidget* w : DiveWindowsInZOrder())
    if (w->isVisible() && !w->close()) {
      e->ignore();
      return;
    }
  QMainWindow::closeEvent(e);
  if (e->isAccepted()) {
    FormDestroy();
    // Closing the main window ends the program, also with other windows open.
    QCoreApplication::quit();
  }
}

void TFDLManager::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // Settings.
  {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    if (reg.OpenKey(QVRegistryKey, true)) {
      // A description saved by a dive window that closed with the program
      // counts too: its message was posted but not handled.
      if (RebuildDetailsPending() || rebuildPostPending_)
        reg.WriteBool("RebuildDetailsReqd", true);
      else
        reg.DeleteValue("RebuildDetailsReqd");
      if (ConvertAttachState == -2) reg.WriteBool("ConvertAttach", true);
      reg.WriteInteger("DiveCompSelect", RadioGroupDiveComp->ItemIndex());
      reg.CloseKey();
    }
  }
  // A rebuild still running was recorded above; it stops here unsaved.
  CheckDiveSummaryThreadEnded();
  // The dive list goes.
  DiveFileList.clear();
  AliasList.clear();
  // Every worker thread still running is asked to stop and waited for
  // (bounded), so no file is left half-written and the process never ends
  // under a running thread.
  for (QThread* t : {X1Thread.data(), DR5Thread.data(), TDCThread.data(), WDBThread.data(),
                     PDEThread.data(), ConvertThread.data()})
    if (t && t->isRunning()) RegisterWorkerThread(t);
  StopAllWorkerThreads(5000);
  // An update check stopped here shows nothing more; its hourglass goes.
  if (updateCheckBusy_) {
    updateCheckBusy_ = false;
    QApplication::restoreOverrideCursor();
  }
}

// ---------------------------------------------------------------------------
// Messages

bool TFDLManager::event(QEvent* e) {
  if (e->type() == TLMessageEvent::EventType()) {
    auto* m = static_cast<TLMessageEvent*>(e);
    DispatchMessage(m->Msg, m->WParam, m->LParam, m->Text);
    return true;
  }
  return QMainWindow::event(e);
}

void TFDLManager::DispatchMessage(int msg, WPARAM w, LPARAM l, const std::optional<std::string>& text) {
  switch (msg) {
    case LM_X1USB: MsgX1USB(w, l, text); break;
    case LM_TDCDOWNLOAD: MsgTDCDownload(w, l); break;
    case LM_PROCX1DIVES: ProcX1Dives(w, l); break;
    case LM_PROCPO2DATA: ProcPO2Data(w, l); break;
    case LM_PROCDIVECONFIG: ProcDiveConfig(w, l); break;
    case LM_SHOWDIVEFILE: ShowDiveFile(w, l, text); break;
    case LM_CONVERTLARGETOSMALL: ConvertLargeToSmall(w, l); break;
    case LM_USBBYTES: MsgUSBBytes(w, l); break;
    case LM_PROCDR5DIVES: ProcDR5Dives(w, l); break;
    case LM_DR5USB: MsgDR5USB(w, l, text); break;
    case LM_SETREBUILDREQD: SetRebuldReqd(w, l); break;
    case LM_SENDDANDATA: SendDANData(w, l); break;
    case LM_COMPLETEDANDETAILS: CompleteDANDetails(w, l); break;
    case LM_SENDWDBDATA: SendWDBData(w, l); break;
    case LM_PROMPTWDBDATA: PromptWDBData(w, l); break;
    case LM_VERSIONCHECK: VersionCheck(w, l); break;
    default: return;
  }
  if (OnMessageHandled) OnMessageHandled(msg);
}

void TFDLManager::ShowDiveFile(WPARAM, LPARAM, const std::optional<std::string>& file) {
  if (!file && ProgramArguments.isEmpty()) return;
  const QString path = file ? QString::fromStdString(*file) : ProgramArguments.first();
  // The base name without ".qxdive".
  QString name = QFileInfo(path).fileName();
  const int p = name.indexOf(".qxdive");
  if (p >= 0) name.remove(p, 7);
  // The Dive logs tab, listed afresh.
  PageControl->setCurrentIndex(2);
  if (PageControl->currentIndex() == 2) TabSheetViewShow();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // A listed dive gets its cell selected and opened; the list buttons then
  // follow the selection either way. Any other file opens nothing, and
  // says why.
  const bool listed = DiveFileList.indexOf(name) >= 0;
  const bool shown = listed && LaunchDiveGraph(name.toStdString());
  LogsViewEnabled();
  if (!listed) {
    TellOverWindow(UnlistedDiveFileText(path));
    return;
  }
  // Dives are looked up by name, so a file from elsewhere that bears a
  // listed dive's name opens the data folder's dive: the window then shows
  // another file than the one given, and says so. When that dive did not
  // open either (its load said why), the file given is named as any file
  // from elsewhere is.
  const std::string own = DiveData + name.toStdString() + DiveFileExt;
  if (SameFile(path, own)) return;
  TellOverWindow(shown ? ShownInsteadText(path, own) : UnlistedDiveFileText(path));
}

void TFDLManager::ShowForLaterStart(const QString& DiveFile) {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // The same test as for the program's own command line. A file that opens
  // nothing is named here: the later start that gave it has ended.
  if (DiveFile.contains(".qxdive") && QFileInfo(DiveFile).isFile()) {
    PostTextMessage(this, LM_SHOWDIVEFILE, 0, 0, DiveFile.toStdString());
  } else if (const std::string problem = DiveFileArgumentProblem({DiveFile}); !problem.empty()) {
    QMetaObject::invokeMethod(this, [this, problem] { TellOverWindow(problem); }, Qt::QueuedConnection);
  }
}

void TFDLManager::SetRebuldReqd(WPARAM w, LPARAM) {
  if (w != 1) rebuildPostPending_ = false;
  SetDetailsRebuildReqd(w != 1);
}

// ---------------------------------------------------------------------------
// Buttons, tabs and menus

void TFDLManager::ButtonOKClick() { close(); }

void TFDLManager::ButtonHelpClick() { MenuItemManualClick(); }

void TFDLManager::MenuItemTabsClick(int tag) {
  // A hidden tab (the DAN tab without the diver's details) is not shown
  // through the menu either.
  if (!PageControl->isTabVisible(tag)) return;
  PageControl->setCurrentIndex(tag);
}

bool TFDLManager::PageControlChanging() { return !TransferBusy; }

void TFDLManager::PageControlChange() {
  QWidget* active = PageControl->currentWidget();
  if (active == TabSheetDataBase) {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    if (reg.OpenKey(QVRegistryKey, false)) {
      SelectStoredItem(reg, "WDBOnlineSubmit", RadioGroupWDB);
      reg.CloseKey();
    }
    RefreshDataBaseTab();
  } else if (active == TabSheetUtils) {
    TabSheetUtilsShow();
  } else if (active == TabSheetView) {
    TabSheetViewShow();
  }
}

void TFDLManager::TabSheetUtilsShow() { ProgressBarZip->setValue(0); }

void TFDLManager::Label12Click(TLinkLabel* label) {
  MarkLinkVisited(label);
  ShellExecOpen(true, "", label->text().toStdString(), "");
}

void TFDLManager::Label4Click(TLinkLabel* label) {
  MarkLinkVisited(label);
  ShellExecOpen(true, "",
                "mailto:" + label->text().toStdString() + "?subject=" +
                    label->property("subject").toString().toStdString(),
                "");
}

void TFDLManager::OpenBundleDocument(const std::string& name, const std::string& title) {
  const std::string path = BundleDocumentsFolder() + name;
  // Builds for other desktops ship no documents: say so rather than hand
  // the desktop a path that leads nowhere.
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    MessageDlgPosEx(title + "|The document \"" + title +
                        "\" is not installed with this build.\n\nIt was looked for at \"" + path + "\".",
                    mtInformation, MsgBtns({mbOK}), 0, x() + 10, y() + 100);
    return;
  }
  ShellExecOpen(true, "", "\"" + path + "\"", "");
}

void TFDLManager::MenuItemManualClick() { OpenBundleDocument(AppName + ".pdf", "User manual"); }
void TFDLManager::MenuItemAcknowClick() { OpenBundleDocument("acknowledgments.txt", "Acknowledgments"); }
void TFDLManager::MenuItemLicenseClick() { OpenBundleDocument("license.txt", "License"); }

void TFDLManager::MenuMainLogsClick() {
  const bool onLogs = PageControl->currentIndex() == 2;
  const bool active = isActiveWindow() || QApplication::activeWindow() == nullptr;
  const bool base = onLogs && active;
  MenuLogsView->setEnabled(base && ButtonView->isEnabled());
  MenuLogsExport->setEnabled(base && ButtonExport->isEnabled());
  MenuLogsPrint->setEnabled(base && ButtonPrint->isEnabled());
  MenuLogsRename->setEnabled(base && ButtonRename->isEnabled());
  MenuLogsDelete->setEnabled(base && ButtonRename->isEnabled());
  MenuLogsRevOrder->setEnabled(onLogs);
  MenuLogsDateOrder->setEnabled(onLogs);
  MenuMainLogs->setToolTipsVisible(true);
  for (QAction* a : {MenuLogsView, MenuLogsExport, MenuLogsPrint, MenuLogsRename, MenuLogsDelete, MenuLogsRevOrder,
                     MenuLogsDateOrder}) {
    QString why;
    if (!onLogs)
      why = "These commands act on the dive list: open the Dive logs tab first.";
    else if (!a->isEnabled() && !active)
      why = "These commands act on the dive list: bring the main window to the front first.";
    else if (!a->isEnabled())
      why = kSelectADiveFirst;
    a->setToolTip(why.isEmpty() ? a->text() : why);
    a->setStatusTip(why);
  }
  MenuLogsRevOrder->setChecked(MenuPopRevOrder->isChecked());
  MenuLogsDateOrder->setChecked(MenuPopDateOrder->isChecked());
}

void TFDLManager::RefreshTabItems() {
  for (int tag = 0; tag < static_cast<int>(MenuItemTabs.size()); ++tag) {
    QAction* a = MenuItemTabs[static_cast<std::size_t>(tag)];
    const bool shown = PageControl->isTabVisible(tag);
    a->setEnabled(shown);
    // Only the DAN tab is ever hidden.
    const QString why = shown ? QString() : QString::fromUtf8(kDANTabHidden);
    a->setToolTip(why.isEmpty() ? a->text() : why);
    a->setStatusTip(why);
  }
}

void TFDLManager::RefreshZoomItem() {
  const bool any = !DiveWindowsInZOrder().empty();
  MenuItemZoom->setEnabled(any);
  MenuItemZoom->setToolTip(any ? QString("Zoom the dive window in front") : QString(kZoomNoDiveWindow));
  MenuItemZoom->setStatusTip(any ? QString() : QString(kZoomNoDiveWindow));
}

// Zoom switches the dive window in front between the screen's work area and
// the place and size it had before.
void TFDLManager::MenuItemZoomClick() {
  const std::vector<QWidget*> dives = DiveWindowsInZOrder();
  if (dives.empty()) {
    RefreshZoomItem();
    return;
  }
  QWidget* w = dives.front();
  if (w->isMaximized()) {
    const QVariant normal = w->property("zoomNormalGeometry");
    w->showNormal();
    if (normal.isValid()) w->setGeometry(normal.toRect());
    w->setProperty("zoomNormalGeometry", QVariant());
  } else {
    w->setProperty("zoomNormalGeometry", w->geometry());
    w->showMaximized();
  }
  MenuShowDiveClick(w);
}

void TFDLManager::MenuMainWindowClick() {
  RefreshZoomItem();
  // Every item from index 2 on is rebuilt.
  const QList<QAction*> items = MenuMainWindow->actions();
  for (int i = 2; i < items.size(); ++i) {
    MenuMainWindow->removeAction(items[i]);
    items[i]->deleteLater();
  }
  const std::vector<QWidget*> dives = DiveWindowsInZOrder();
  if (dives.empty()) return;
  QAction* closeAll = MenuMainWindow->addAction("Close all dives");
  connect(closeAll, &QAction::triggered, this, [this] { MenuShowDiveClick(nullptr); });
  MenuMainWindow->addSeparator();
  for (QWidget* w : dives) {
    QPointer<QWidget> target(w);
    QAction* a = MenuMainWindow->addAction(w->windowTitle());
    connect(a, &QAction::triggered, this, [this, target] {
      if (target) MenuShowDiveClick(target);
    });
  }
}

void TFDLManager::MenuShowDiveClick(QWidget* diveWindow) {
  if (!diveWindow) {
    for (QWidget* w : DiveWindowsInZOrder())
      if (w->isVisible()) w->close();
    return;
  }
  if (!IsDiveWindow(diveWindow)) return;
  diveWindow->show();
  diveWindow->raise();
  diveWindow->activateWindow();
}

void TFDLManager::keyReleaseEvent(QKeyEvent* e) {
  FormKeyUp(e);
  QMainWindow::keyReleaseEvent(e);
}

void TFDLManager::LogTrace(const std::string& text, WPARAM w, LPARAM l) {
  // Appends to the trace file in the backup folder.
  const std::string path = ViruVodo + "msgtrace.txt";
  std::ofstream out(path, std::ios::app | std::ios::binary);
  if (!out) return;
  out << QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss ").toStdString() << text
      << "\tW=" << w << "\tL=" << l << "\r\n";
}

void TFDLManager::MenuItemRetrieveAllClick() {
  MemoTransfer->setFocus();
  MemoTransfer->selectAll();
}

void TFDLManager::MenuItemRetrieveCopyClick() {
  if (MemoTransfer->textCursor().hasSelection()) MemoTransfer->copy();
}

void TFDLManager::ButtonPO2Click() {
  if (!FPO2CalView) return;
  FPO2CalView->move(x() + 25, y() + 30);
  FPO2CalView->PopulatePO2List();
  FPO2CalView->exec();
}

void TFDLManager::CompleteDANDetails(WPARAM, LPARAM) { PageControl->setCurrentWidget(TabSheetDAN); }

void TFDLManager::RadioGroupWDBClick() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (reg.OpenKey(QVRegistryKey, true)) {
    reg.WriteInteger("WDBOnlineSubmit", RadioGroupWDB->ItemIndex());
    reg.CloseKey();
  }
}
