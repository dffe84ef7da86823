#pragma once
// The dive window: one stored dive with its description, its profile graph,
// a summary grid of twelve figures, the info box, its bookmarks and the gas
// consumption panel. One instance per open dive, created on demand by the
// main window; dive windows are found through DiveWindows() (front-most
// first) and identified by Tag (the dive number) and DiveFileName.
//
// The profile graph, the info box, zoom and drag, bookmarks, the gas
// consumption panel, the layer dialog and image export are built by their
// own features; their handlers are declared here and live in their own
// files (divewindow_graph, _interaction, _bookmarks, _gas, _image).
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qt/messages.h"
#include "data/bookmarks.h"
#include "data/divedata.h"
#include "data/divefile.h"
#include "data/gasmixes.h"
#include "core/folders.h"
#include "views/drawlayers.h"
#include "views/profilegraph.h"

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTableWidget;
class QTimer;
class QKeyEvent;
class QWheelEvent;
class QMouseEvent;
class TFDive;

// The graph's paint box: forwards painting and mouse events to its window.
class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  TPaintBox(TFDive* owner, QWidget* parent);
  int Tag = 0;  // zoom step the box was last sized for (0..6)
  // Called from PBMouseDown: the press starts a drag; moves beyond the
  // system's drag distance then go to PBDragOver until the button is up.
  void BeginDrag() { dragging_ = true; }
  bool Dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  TFDive* owner_;
  bool pressed_ = false;    // left button down on the box
  bool dragging_ = false;   // a drag began with this press
  bool moved_ = false;      // the press turned into a drag move
  QPoint pressPos_;
};

class TFDive : public QWidget {
  Q_OBJECT
 public:
  explicit TFDive(QWidget* owner = nullptr);
  ~TFDive() override;

  // Every dive window alive, front-most (most recently activated) first.
  static std::vector<TFDive*> DiveWindows();

  int Tag = 0;  // the dive number

  // ---- controls ----
  QLabel* Label2 = nullptr;             // "Description:"
  QFrame* PanelMemo = nullptr;
  QLineEdit* EditDescription = nullptr;
  int EditDescriptionTag = 0;           // 1 once the description was typed in
  QScrollArea* SB = nullptr;            // graph area
  TPaintBox* PB = nullptr;              // the graph (paint box inside SB)
  QFrame* PanelInfo = nullptr;          // info box, hidden
  QPushButton* BtnLL = nullptr;         // "<<" Tag -10
  QPushButton* BtnL = nullptr;          // "<"  Tag -1
  QPushButton* BtnR = nullptr;          // ">"  Tag 1
  QPushButton* BtnRR = nullptr;         // ">>" Tag 10
  QFrame* PanelMix = nullptr;           // gas consumption panel, hidden
  QLabel* Label6 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* LabelFromTo = nullptr;
  QLabel* LabelSAC = nullptr;
  QLabel* LabelMix1 = nullptr;
  QComboBox* ComboTanks1 = nullptr;
  QLineEdit* EditFrom1 = nullptr;
  QLineEdit* EditTo1 = nullptr;
  QLabel* LabelResult1 = nullptr;
  QPushButton* ButtonX = nullptr;       // "X"
  QPushButton* Button1 = nullptr;       // "Setup"
  QSlider* ZoomBar = nullptr;           // 0..6
  QLabel* Label1 = nullptr;             // " -  zoom  +"
  QTableWidget* StringGrid = nullptr;   // 4 x 3 summary grid
  QPushButton* BitBtnMix = nullptr;     // gas consumption panel on/off
  QPushButton* ButtonConfig = nullptr;  // "Properties"
  QPushButton* ButtonBack = nullptr;    // "<<" Tag -1
  QPushButton* ButtonNext = nullptr;    // ">>" Tag 1
  QPushButton* ButtonClose = nullptr;   // "Close"
  QMenu* PopupMenuDive = nullptr;       // graph popup
  QAction* PopCut = nullptr;
  QAction* PopCopy = nullptr;
  QAction* PopPaste = nullptr;
  QAction* PopDelete = nullptr;
  QAction* N1 = nullptr;
  QAction* MenuPopBookmark = nullptr;        // "Insert bookmark" (item index 5)
  QMenu* MenuPopDeleteBookmarks = nullptr;   // "Delete bookmarks" submenu
  QAction* MenuDeleteAllBookmarks = nullptr; // "Delete all", Tag -1
  QAction* MenuSeperatorBookmarks = nullptr;
  QAction* N3 = nullptr;
  QAction* PopSaveImageAs = nullptr;
  QAction* PopPrint = nullptr;
  QAction* MemuPopExport = nullptr;
  QAction* N2 = nullptr;
  QAction* PopProperties = nullptr;
  QMenu* PopupMenuDetail = nullptr;     // grid popup
  QAction* MenuItemDetails = nullptr;   // "Save details"
  QMenu* PopupMenuDiveMemo = nullptr;   // description popup
  QAction* PopMemoCut = nullptr;
  QAction* MenuPopMemoCopy = nullptr;
  QAction* MenuPopMemoPaste = nullptr;
  QAction* MenuPopMemoDelete = nullptr;
  QAction* MenuPopMemoAll = nullptr;
  QTimer* TimerClicks = nullptr;        // disabled; interval = double-click time
  int TimerClicksTag = 1;               // 0 single click pending, 1 cancelled

  // Filters of the save dialogs (the dialogs are made when used).
  static constexpr const char* SaveDialogFilter =
      "PNG (*.png)|*.png|Bitmap (*.bmp)|*.bmp|JPeg (*.jpg)|*.jpg|TIFF (*.tiff)|*.tiff";
  static constexpr const char* SaveDialogDetailsFilter = "Text (*.txt)|*.txt";

  // ---- fields shared by the dive-window features ----
  float InfoSampleWidth = 0;            // pixels per sample of the last info lookup
  TRect InfoCursorRect;                 // 10 x 10 box around the info point (paint box)
  TRect InfoCursorLine;                 // (Left, Top) box centre, (Right, Bottom) info point
  QPoint ClickPoint;                    // screen position of the last single click
  bool ShowBookmarkMarker = false;      // the Add bookmark dialog is open for this window
  std::int32_t GraphRightSpace = 0;     // plot pixels right of the last sample
  std::int32_t SamplesPerMin = 0;
  TMemoryStream DiveStream;             // the loaded dive's block
  TSWDive* SWDive = nullptr;            // the loaded dive; nullptr until loaded
  float MaxPP = 0;                      // greatest PO2, PN2 or PHe of the dive's samples
  std::vector<std::int32_t> MixChanges; // sample indices where the mix changes; [0] = 1
  std::vector<TGasMix> GasMixes;        // distinct mixes in order of first use
  std::uint32_t MouseDownBlockedUntil = 0;  // tick count (ms)
  QPoint DragStart;                     // paint-box coordinates
  bool IsDeviceLog = false;
  bool IsTDCLog = false;
  // Firmware text of this window's dive, as its own load found it (the
  // loader's shared global may be rewritten by a load on another thread).
  std::string LoadedFirmware;
  std::int32_t SampleRate = -1;         // quarter seconds; -1 internal form
  float DepthPerAtm = 0;
  std::vector<TBookMark> Bookmarks;     // this dive's bookmarks, by time
  bool TankSelectChanged = false;
  std::string DiveFileName;             // full path of the dive file
  std::int32_t DiveListIndex = 0;       // index in the main window's dive list
  TDrawLayerDetailsArray DrawLayers = DefaultDrawLayers();

  // Number of samples that can be indexed: the header's SampleCount, never
  // more than the loaded block holds; 0 without a dive.
  std::int32_t SampleCount() const;
  // Sample i of the loaded dive (0 <= i < SampleCount()).
  const TDiveSeg& Sample(std::int32_t i) const { return SWDive->Samples[static_cast<std::size_t>(i)]; }

  // ---- this window (dive window feature) ----
  // Loads DiveFileName and fills the window. False when the loader failed:
  // the error box, naming the file, was shown (over this window when it is
  // on the screen, else over the shell's window) and the window is being
  // released (deleteLater); the caller must not show or use it.
  bool LoadDiveFile();
  // The error box's text for a dive file that cannot be loaded: the file's
  // full path and why (it holds no dive, it cannot be read, it no longer
  // exists).
  static std::string LoadFailureText(const std::string& DiveFile);
  void FormCreate();
  void FormResize();
  void SetComponentPositions();
  void SetDefaults();
  void EditDescriptionKeyPress(QChar key);
  void MenuPopMemoAllClick();
  void MenuPopMemoCopyClick();
  void MenuPopMemoPasteClick();
  void MenuPopMemoDeleteClick();
  void PopMemoCutClick();
  void ButtonCloseClick();
  void ButtonBackNextClick(int tag);
  void StringGridDblClick();
  void MenuItemDetailsClick();
  void CMMouseLeaveEx();
  void DropUpMemoClick();
  void UpDownClick();
  // The companion text file of the dive: the base name's ".qxdive..." part
  // replaced by ".txt" (the folder is never touched); empty when the base
  // name holds no ".qxdive".
  std::string CompanionFileName() const;
  // Saves the description into the dive file when it changed (the close
  // path, callable on its own). False when the rewrite failed; the file is
  // then unchanged and a message box said so.
  bool SaveDescription();
  // Saves the description and the tank choices; true when the window may
  // close (it is then released). False when saving failed: the window stays.
  bool FormClose();
  // Raises and activates the window and makes it the front-most dive window.
  void BringToFront();

  // ---- profile graph (graph feature) ----
  void PBPaint();
  // What the graph is painted from: the window's fields and controls.
  TProfileGraphState GraphState() const;

  // ---- interaction (graph feature) ----
  void PBClick();
  void TimerClicksTimer();
  void KillClickTimer(WPARAM wparam, LPARAM lparam);
  void PBDblClick();
  void DoPBClick();
  void BuildInfoData(QStringList& lines, QPoint& point);
  void DrawInfoBox(const QStringList& lines, const QPoint& point);
  void CleanInfoBox();
  void HidePanelInfo();
  void InvalidateRectPBtoSB(const TRect& r);
  void PanelInfoClick();
  void BtnInfoNavClick(int tag);
  void ZoomBarChange();
  bool SizePB();
  void FormMouseWheel(QWheelEvent* e);
  void PBMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void PBDragOver(int x, int y, bool& accept);
  bool KillMouseDown(bool setBlock);
  void FormKeyDown(QKeyEvent* e);
  void PanelMemoHeight(WPARAM wparam, LPARAM lparam);

  // ---- what the dive tools ask of the shell ----
  // Whether the gas consumption panel shows: one choice for all dive windows.
  static bool SACPanelShown();
  static void SetSACPanelShown(bool Shown);
  // The shell's export of the dive shown (the data export of the dive list);
  // CanExportDive is false when no shell hosts the window.
  bool CanExportDive() const;
  void ExportDive();

  // ---- bookmarks (bookmark feature) ----
  QPoint PopupPoint;  // screen position where the graph popup last opened
  void LoadBookmarks();
  void PopupMenuDivePopup();
  void MenuPopBookmarkClick();
  void MenuPopDeleteBookmarksClick();
  void MenuDeleteBookmarkClick(QAction* item);

  // ---- gas consumption panel (gas feature) ----
  void LoadGasMixes();
  // Places the gas panel's columns and buttons for the font in use; returns
  // the panel's width.
  int FitGasPanelColumns();
  void SaveGasMixes();
  void BitBtnMixClick();
  void Button1Click();  // "Setup": the tank list dialog
  void ButtonXClick();
  void GasMixSACOnChange(int Row);
  // The panel's rows as the diver left them, one per mix.
  std::vector<TTankRowEntry> TankRowEntries() const;
  // Before the window closes or shows another dive: when tank choices were
  // typed that cannot be saved because a row is incomplete, says which rows
  // lack what and asks whether to close anyway. False when the diver goes
  // back to complete them (the panel then shows, at the first field to
  // fill); true when the window may go.
  bool ConfirmIncompleteTankChoices();
  // A row's controls by their names ("LabelMix2", "ComboTanks2", ...).
  QLabel* MixLabel(int Row) const;
  QComboBox* MixCombo(int Row) const;
  QLineEdit* MixFrom(int Row) const;
  QLineEdit* MixTo(int Row) const;
  QLabel* MixResult(int Row) const;

  // ---- layers and image (layer dialog and image features) ----
  void LoadLayerSettings();  // "ColorSelections" / "ActiveElements" over the defaults
  void SaveConfig();
  void ButtonConfigClick();
  void MemuPopExportClick();
  void PopCopyClick();
  void PopSaveImageAsClick();
  void PopPrintClick();

  // Asks for the "Save details" file (tests replace it); empty: cancelled.
  static std::function<std::string(TFDive* window, const std::string& folder,
                                   const std::string& defaultName)>
      AskDetailsFileName;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void BuildControls();
  void WireControls();
  void FillGrid();
  void ReleaseDive();

  std::unique_ptr<TSWDive> dive_;       // what SWDive points at
  std::string storedRaw_;               // the description bytes as stored (up to NUL)
  std::string shownText_;               // UTF-8 text put into the box at load
  bool companionShown_ = false;         // the box shows the companion file's text
  bool loadedOnce_ = false;             // a dive was loaded (later loads keep typed text)
  bool tankRowsEdited_ = false;         // a gas row was changed since the dive's rows were
                                        // built (a later load of the window keeps the rows)
  const QEvent* lastKeyEvent_ = nullptr;
  unsigned long lastKeyTime_ = 0;
  QPointer<QObject> lastKeyWatched_;
};
