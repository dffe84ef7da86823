#include "views/ui/divewindow.h"
#include "views/ui/divewindowhost.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/loader.h"
#include "core/msgdlg.h"
#include "views/divefigures.h"
#include "views/graphscales.h"

namespace {

// Every dive window alive, front-most first.
std::vector<TFDive*>& DiveWindowList() {
  static std::vector<TFDive*> list;
  return list;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }

constexpr int kGridRowHeight = 17;
constexpr int kGridHeight = 3 * kGridRowHeight + 2;

// The column width that shows the widest text of the grid whole: the text,
// the cell's margins on both sides and the grid line.
int GridColumnWidthNeeded(const QTableWidget* grid) {
  const QFontMetrics fm(grid->font());
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  int widest = 0;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 0; c < grid->columnCount(); ++c)
      if (const QTableWidgetItem* it = grid->item(r, c)) widest = std::max(widest, fm.horizontalAdvance(it->text()));
  return widest + 2 * margin + 1;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setGeometry(x, y, w, h);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

std::string DefaultAskDetailsFileName(TFDive* window, const std::string& folder,
                                      const std::string& defaultName) {
  QFileDialog dlg(window, "Save details", Q(folder));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix("txt");
  dlg.setNameFilter("Text (*.txt)");
  dlg.selectFile(Q(defaultName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return S(dlg.selectedFiles().first());
}

}  // namespace

std::function<std::string(TFDive*, const std::string&, const std::string&)> TFDive::AskDetailsFileName =
    DefaultAskDetailsFileName;

// ---------------------------------------------------------------------------
// Paint box

TPaintBox::TPaintBox(TFDive* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TPaintBox::paintEvent(QPaintEvent*) { owner_->PBPaint(); }

void TPaintBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    pressed_ = true;
    dragging_ = false;
    moved_ = false;
    pressPos_ = e->position().toPoint();
  }
  owner_->PBMouseDown(e->button(), e->modifiers(), e->position().toPoint().x(),
                      e->position().toPoint().y());
}

void TPaintBox::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_ || !dragging_) return;
  const QPoint p = e->position().toPoint();
  if (!moved_ && (p - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
  moved_ = true;
  bool accept = false;
  owner_->PBDragOver(p.x(), p.y(), accept);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const bool wasClick = pressed_ && !moved_;
  pressed_ = false;
  dragging_ = false;
  moved_ = false;
  if (wasClick && rect().contains(e->position().toPoint())) owner_->PBClick();
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) owner_->PBDblClick();
}

void TPaintBox::contextMenuEvent(QContextMenuEvent* e) {
  owner_->PopupPoint = e->globalPos();
  owner_->PopupMenuDivePopup();
  owner_->PopupMenuDive->popup(e->globalPos());
}

// ---------------------------------------------------------------------------
// Window

TFDive::TFDive(QWidget* owner) : QWidget(owner, Qt::Window) {
  DiveWindowList().insert(DiveWindowList().begin(), this);
  BuildControls();
  WireControls();
  FormCreate();
}

TFDive::~TFDive() {
  auto& list = DiveWindowList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  ReleaseDive();
}

std::vector<TFDive*> TFDive::DiveWindows() { return DiveWindowList(); }

std::int32_t TFDive::SampleCount() const { return SWDive ? GraphSampleCount(*SWDive) : 0; }

void TFDive::BringToFront() {
  auto& list = DiveWindowList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
  raise();
  activateWindow();
}

void TFDive::BuildControls() {
  setWindowTitle("Dive ");
  resize(892, 537);
  setMinimumSize(600, 400);

  Label2 = MakeLabel(this, "Description:", 10, 10);
  PanelMemo = new QFrame(this);
  PanelMemo->setFrameShape(QFrame::NoFrame);
  // The description field starts at 90, or after its caption when the font
  // in use makes the caption wider.
  const int memoLeft = std::max(90, Label2->x() + Label2->width() + 6);
  PanelMemo->setGeometry(memoLeft, 6, 882 - memoLeft, std::max(24, Label2->height()));
  EditDescription = new QLineEdit(PanelMemo);
  auto* memoLayout = new QHBoxLayout(PanelMemo);
  memoLayout->setContentsMargins(0, 0, 0, 0);
  memoLayout->addWidget(EditDescription);
  EditDescription->setContextMenuPolicy(Qt::CustomContextMenu);

  SB = new QScrollArea(this);
  SB->setGeometry(10, 36, 872, 420);
  SB->setFrameShape(QFrame::StyledPanel);
  PB = new TPaintBox(this, SB);
  SB->setWidget(PB);
  SB->setWidgetResizable(true);  // zoom step 0: the graph fills the box

  // The info box and the gas panel stand over the graph, parented to the
  // window so they do not scroll with it.
  PanelInfo = new QFrame(this);
  PanelInfo->setFrameShape(QFrame::Panel);
  PanelInfo->setFrameShadow(QFrame::Sunken);
  PanelInfo->setLineWidth(1);
  PanelInfo->setAutoFillBackground(true);
  {
    QPalette pal = PanelInfo->palette();
    pal.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
    PanelInfo->setPalette(pal);
    QFont f = QToolTip::font();
    f.setPixelSize(11);
    PanelInfo->setFont(f);
  }
  QFont navFont("Arial");
  navFont.setPixelSize(12);
  navFont.setBold(true);
  auto navButton = [&](const char* text, int tag) {
    QPushButton* b = MakeButton(PanelInfo, text, 0, 0, 33, 20);
    b->setFont(navFont);
    b->setFocusPolicy(Qt::NoFocus);
    b->setProperty("Tag", tag);
    return b;
  };
  BtnLL = navButton("<<", -10);
  BtnL = navButton("<", -1);
  BtnR = navButton(">", 1);
  BtnRR = navButton(">>", 10);
  PanelInfo->hide();

  PanelMix = new QFrame(this);
  PanelMix->setFrameShape(QFrame::Box);
  PanelMix->setAutoFillBackground(true);
  {
    QPalette pal = PanelMix->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    PanelMix->setPalette(pal);
  }
  PanelMix->setGeometry(20, 46, 366, 87);
  Label6 = MakeLabel(PanelMix, "Gas consumption rate per minute (SAC)", 6, 4);
  Label3 = MakeLabel(PanelMix, "Mix", 6, 24);
  Label4 = MakeLabel(PanelMix, "Tank(s)", 96, 24);
  LabelFromTo = MakeLabel(PanelMix, "Start - SPG - Finish", 186, 24);
  LabelSAC = MakeLabel(PanelMix, "SAC rate", 300, 24);
  LabelMix1 = MakeLabel(PanelMix, "", 6, 46);
  ComboTanks1 = new QComboBox(PanelMix);
  ComboTanks1->setGeometry(96, 42, 86, 22);
  EditFrom1 = new QLineEdit(PanelMix);
  EditFrom1->setGeometry(186, 42, 50, 22);
  EditTo1 = new QLineEdit(PanelMix);
  EditTo1->setGeometry(240, 42, 50, 22);
  LabelResult1 = MakeLabel(PanelMix, "", 300, 46);
  for (QWidget* w : std::initializer_list<QWidget*>{LabelMix1, ComboTanks1, EditFrom1, EditTo1, LabelResult1})
    w->setProperty("Tag", 1);
  ButtonX = MakeButton(PanelMix, "X", 366 - 26, 2, 22, 20);
  Button1 = MakeButton(PanelMix, "Setup", 366 - 26 - 52, 2, 50, 20);
  PanelMix->hide();

  Label1 = MakeLabel(this, " -  zoom  +", 10, 466);
  ZoomBar = new QSlider(Qt::Horizontal, this);
  ZoomBar->setGeometry(10, 484, 110, 28);
  ZoomBar->setRange(0, 6);
  ZoomBar->setPageStep(1);
  ZoomBar->setSingleStep(1);
  ZoomBar->setTickPosition(QSlider::TicksAbove);
  ZoomBar->setTickInterval(1);

  StringGrid = new QTableWidget(3, 4, this);
  StringGrid->setGeometry(130, 474, 442, kGridHeight);
  StringGrid->horizontalHeader()->setVisible(false);
  StringGrid->verticalHeader()->setVisible(false);
  StringGrid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  StringGrid->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
  for (int r = 0; r < 3; ++r) StringGrid->setRowHeight(r, kGridRowHeight);
  StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid->setFocusPolicy(Qt::NoFocus);
  StringGrid->setShowGrid(true);
  StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  {
    QFont f("Arial");
    f.setPixelSize(12);
    StringGrid->setFont(f);
  }
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) StringGrid->setItem(r, c, new QTableWidgetItem());

  BitBtnMix = MakeButton(this, "", 0, 0, 28, 25);
  BitBtnMix->setText(QString::fromUtf8("\u2261"));
  BitBtnMix->setToolTip("Gas consumption");
  ButtonConfig = MakeButton(this, "Properties", 0, 0, 80, 25);
  ButtonBack = MakeButton(this, "<<", 0, 0, 40, 25);
  ButtonBack->setProperty("Tag", -1);
  ButtonNext = MakeButton(this, ">>", 0, 0, 40, 25);
  ButtonNext->setProperty("Tag", 1);
  ButtonClose = MakeButton(this, "Close", 0, 0, 80, 25);
  // The buttons keep their design sizes unless their captions need more
  // with the font in use; the layout below places them by their sizes.
  for (QPushButton* b : {BitBtnMix, ButtonConfig, ButtonBack, ButtonNext, ButtonClose}) {
    const QFontMetrics fm(b->font());
    const int textWidth = fm.horizontalAdvance(b->text()) + b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + 4;
    b->resize(std::max(b->width(), textWidth), std::max(b->height(), fm.height()));
  }

  PopupMenuDive = new QMenu(this);
  PopCut = PopupMenuDive->addAction("Cut");
  PopCut->setShortcut(QKeySequence::Cut);
  PopCut->setEnabled(false);
  PopCopy = PopupMenuDive->addAction("Copy");
  PopCopy->setShortcut(QKeySequence::Copy);
  PopPaste = PopupMenuDive->addAction("Paste");
  PopPaste->setShortcut(QKeySequence::Paste);
  PopPaste->setEnabled(false);
  PopDelete = PopupMenuDive->addAction("Delete");
  PopDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  PopDelete->setEnabled(false);
  // The graph is a picture: it can be copied, not cut, pasted over or deleted.
  for (QAction* a : {PopCut, PopPaste, PopDelete})
    a->setToolTip("The graph is a picture of the dive: it can be copied, not cut, pasted over or deleted.");
  PopupMenuDive->setToolTipsVisible(true);
  N1 = PopupMenuDive->addSeparator();
  MenuPopBookmark = PopupMenuDive->addAction("Insert bookmark");
  MenuPopDeleteBookmarks = PopupMenuDive->addMenu("Delete bookmarks");
  MenuDeleteAllBookmarks = MenuPopDeleteBookmarks->addAction("Delete all");
  MenuDeleteAllBookmarks->setProperty("Tag", -1);
  MenuSeperatorBookmarks = MenuPopDeleteBookmarks->addSeparator();
  N3 = PopupMenuDive->addSeparator();
  PopSaveImageAs = PopupMenuDive->addAction("Save image");
  PopSaveImageAs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  PopPrint = PopupMenuDive->addAction("Print image");
  PopPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  MemuPopExport = PopupMenuDive->addAction("Export data");
  MemuPopExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  N2 = PopupMenuDive->addSeparator();
  PopProperties = PopupMenuDive->addAction("Properties");

  PopupMenuDetail = new QMenu(this);
  MenuItemDetails = PopupMenuDetail->addAction("Save details");

  PopupMenuDiveMemo = new QMenu(this);
  PopMemoCut = PopupMenuDiveMemo->addAction("Cut");
  PopMemoCut->setShortcut(QKeySequence::Cut);
  MenuPopMemoCopy = PopupMenuDiveMemo->addAction("Copy");
  MenuPopMemoCopy->setShortcut(QKeySequence::Copy);
  MenuPopMemoPaste = PopupMenuDiveMemo->addAction("Paste");
  MenuPopMemoPaste->setShortcut(QKeySequence::Paste);
  MenuPopMemoDelete = PopupMenuDiveMemo->addAction("Delete");
  MenuPopMemoDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  PopupMenuDiveMemo->addSeparator();
  MenuPopMemoAll = PopupMenuDiveMemo->addAction("Select all");
  MenuPopMemoAll->setShortcut(QKeySequence::SelectAll);

  TimerClicks = new QTimer(this);
  TimerClicksTag = 1;
}

void TFDive::WireControls() {
  connect(EditDescription, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PopupMenuDiveMemo->popup(EditDescription->mapToGlobal(p));
  });
  connect(MenuPopMemoAll, &QAction::triggered, this, [this] { MenuPopMemoAllClick(); });
  connect(MenuPopMemoCopy, &QAction::triggered, this, [this] { MenuPopMemoCopyClick(); });
  connect(MenuPopMemoPaste, &QAction::triggered, this, [this] { MenuPopMemoPasteClick(); });
  connect(MenuPopMemoDelete, &QAction::triggered, this, [this] { MenuPopMemoDeleteClick(); });
  connect(PopMemoCut, &QAction::triggered, this, [this] { PopMemoCutClick(); });

  for (QPushButton* b : {BtnLL, BtnL, BtnR, BtnRR})
    connect(b, &QPushButton::clicked, this, [this, b] { BtnInfoNavClick(b->property("Tag").toInt()); });
  connect(ButtonX, &QPushButton::clicked, this, [this] { ButtonXClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ZoomBar, &QSlider::valueChanged, this, [this](int) { ZoomBarChange(); });
  connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { StringGridDblClick(); });
  connect(StringGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PopupMenuDetail->popup(StringGrid->viewport()->mapToGlobal(p));
  });
  connect(MenuItemDetails, &QAction::triggered, this, [this] { MenuItemDetailsClick(); });
  connect(BitBtnMix, &QPushButton::clicked, this, [this] { BitBtnMixClick(); });
  connect(ButtonConfig, &QPushButton::clicked, this, [this] { ButtonConfigClick(); });
  connect(ButtonBack, &QPushButton::clicked, this, [this] { ButtonBackNextClick(-1); });
  connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonBackNextClick(1); });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });

  connect(PopCopy, &QAction::triggered, this, [this] { PopCopyClick(); });
  connect(PopSaveImageAs, &QAction::triggered, this, [this] { PopSaveImageAsClick(); });
  connect(PopPrint, &QAction::triggered, this, [this] { PopPrintClick(); });
  connect(MemuPopExport, &QAction::triggered, this, [this] { MemuPopExportClick(); });
  connect(PopProperties, &QAction::triggered, this, [this] { ButtonConfigClick(); });
  connect(MenuPopBookmark, &QAction::triggered, this, [this] { MenuPopBookmarkClick(); });
  connect(MenuPopDeleteBookmarks, &QMenu::aboutToShow, this, [this] { MenuPopDeleteBookmarksClick(); });
  connect(MenuPopDeleteBookmarks, &QMenu::triggered, this, [this](QAction* a) { MenuDeleteBookmarkClick(a); });
  connect(PopupMenuDive, &QMenu::aboutToShow, this, [this] { PopupMenuDivePopup(); });
  connect(TimerClicks, &QTimer::timeout, this, [this] { TimerClicksTimer(); });

  // The window sees keys before its controls; the graph's wheel never
  // scrolls the scroll box; clicks on the info box close it.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  installEventFilter(this);
}

void TFDive::FormCreate() {
  // The click timer waits one double-click time.
  TimerClicks->setInterval(QApplication::doubleClickInterval());
  // PanelInfo and PanelMix are children of the window already; the info
  // box uses the hint font.
  // Drag cursor of the graph.
  PB->setCursor(Qt::ArrowCursor);
  // Layout and default layers.
  SetComponentPositions();
  SetDefaults();
  // The gas consumption panel shows when the shell keeps it open.
  if (SACPanelShown()) PanelMix->show();
  MemuPopExport->setEnabled(CanExportDive());
  // Stored layer colours and visibility.
  LoadLayerSettings();
  ZoomBar->setFocus();
}

void TFDive::SetDefaults() { DrawLayers = DefaultDrawLayers(); }

void TFDive::SetComponentPositions() {
  const int m = SB->x();
  const int W = width();
  const int H = height();
  PanelMemo->setGeometry(PanelMemo->x(), PanelMemo->y(), W - PanelMemo->x() - 10, PanelMemo->height());
  const int gridH = StringGrid->height();
  SB->setGeometry(SB->x(), SB->y(), W - 2 * m, H - SB->y() - m / 2 - gridH - m);
  const int gridTop = H - m - gridH;
  const int gridW = W - StringGrid->x() - ButtonBack->width() - ButtonNext->width() - ButtonClose->width() - 3 * m;
  StringGrid->setGeometry(StringGrid->x(), gridTop, std::max(gridW, 40), gridH);
  Label1->move(Label1->x(), gridTop);
  ZoomBar->move(ZoomBar->x(), Label1->y() + Label1->height() + 2);
  const int right = StringGrid->x() + StringGrid->width() + m;
  BitBtnMix->move(right, gridTop + 2);
  ButtonConfig->move(right + BitBtnMix->width() + 10, gridTop + 2);
  ButtonBack->move(right, gridTop + ButtonBack->height() + 8);
  ButtonNext->move(right + ButtonBack->width() + 6, gridTop + ButtonNext->height() + 8);
  ButtonClose->move(right + ButtonBack->width() + ButtonNext->width() + 12,
                    gridTop + ButtonConfig->height() + 8);
}

void TFDive::FormResize() {
  // The grid's own client width: its viewport is sized only once the grid
  // has been laid out, which a window not yet shown has not.
  const int w = StringGrid->contentsRect().width() / 4;
  for (int c = 0; c < 4; ++c) StringGrid->setColumnWidth(c, w);
  HidePanelInfo();
}

void TFDive::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The controls follow the window's edges as their anchors say: the same
  // arithmetic as the first layout.
  SetComponentPositions();
  FormResize();
}

void TFDive::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
    auto& list = DiveWindowList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(list.begin(), this);
  }
  QWidget::changeEvent(e);
}

void TFDive::mousePressEvent(QMouseEvent* e) {
  DropUpMemoClick();
  QWidget::mousePressEvent(e);
}

void TFDive::DropUpMemoClick() { UpDownClick(); }
void TFDive::UpDownClick() {}

void TFDive::CMMouseLeaveEx() {
  if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) && isAncestorOf(QApplication::focusWidget())) {
    QApplication::setOverrideCursor(Qt::IBeamCursor);
    QApplication::restoreOverrideCursor();
  }
}

bool TFDive::event(QEvent* e) {
  if (e->type() == TLMessageEvent::EventType()) {
    auto* m = static_cast<TLMessageEvent*>(e);
    if (m->Msg == LM_KILLCLICKTIMER) KillClickTimer(m->WParam, m->LParam);
    else if (m->Msg == LM_PANELMEMOHEIGHT) PanelMemoHeight(m->WParam, m->LParam);
    return true;
  }
  if (e->type() == QEvent::Leave) CMMouseLeaveEx();
  return QWidget::event(e);
}

bool TFDive::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(e);
      // A key a control leaves unhandled travels on to its parents; the
      // window looks at each key once. The same event seen again is one that
      // moved up from a child of this receiver; a new event may reuse the
      // address and the time stamp, but it starts again at the bottom.
      bool travelling = e == lastKeyEvent_ && k->timestamp() == lastKeyTime_;
      if (travelling) {
        travelling = false;
        for (QObject* o = lastKeyWatched_ ? lastKeyWatched_->parent() : nullptr; o; o = o->parent())
          if (o == watched) {
            travelling = true;
            break;
          }
      }
      lastKeyWatched_ = watched;
      if (!travelling) {
        lastKeyEvent_ = e;
        lastKeyTime_ = k->timestamp();
        FormKeyDown(k);
        if (watched == EditDescription && !k->text().isEmpty()) EditDescriptionKeyPress(k->text().at(0));
      }
      break;
    }
    case QEvent::Wheel:
      if (watched == SB || watched == SB->viewport() || watched == PB) {
        FormMouseWheel(static_cast<QWheelEvent*>(e));
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      if (watched == PanelInfo || (watched->parent() == PanelInfo && qobject_cast<QLabel*>(watched))) {
        PanelInfoClick();
        return true;
      }
      if (watched == Label1 || watched == Label2) DropUpMemoClick();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

void TFDive::wheelEvent(QWheelEvent* e) { FormMouseWheel(e); }

// ---------------------------------------------------------------------------
// Description

void TFDive::EditDescriptionKeyPress(QChar key) {
  if (key.unicode() > 31) EditDescriptionTag = 1;
}

void TFDive::MenuPopMemoAllClick() { EditDescription->selectAll(); }
void TFDive::MenuPopMemoCopyClick() { EditDescription->copy(); }
void TFDive::MenuPopMemoPasteClick() { EditDescription->paste(); }
void TFDive::MenuPopMemoDeleteClick() {
  if (EditDescription->hasSelectedText()) EditDescription->del();
}
void TFDive::PopMemoCutClick() { EditDescription->cut(); }

std::string TFDive::CompanionFileName() const {
  const auto slash = DiveFileName.find_last_of('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const auto ext = DiveFileName.find(".qxdive", baseStart);
  if (ext == std::string::npos) return {};
  return DiveFileName.substr(0, ext) + ".txt";
}

// ---------------------------------------------------------------------------
// Loading

void TFDive::ReleaseDive() {
  SWDive = nullptr;
  dive_.reset();  // its PO2CellArray and BailSwaps go with it
  WipeStream(DiveStream);
  MixChanges.clear();
  GasMixes.clear();
}

std::string TFDive::LoadFailureText(const std::string& DiveFile) {
  std::string why = "it holds no dive.";
  struct stat st {};
  if (::stat(DiveFile.c_str(), &st) != 0) {
    why = errno == ENOENT ? std::string("it no longer exists.")
                          : "it cannot be reached (" + std::string(std::strerror(errno)) + ").";
  } else if (const int fd = ::open(DiveFile.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    why = "it cannot be read (" + std::string(std::strerror(errno)) + ").";
  } else {
    ::close(fd);
  }
  return "Cannot access a dive data file from the drive.|Unable to load dive file \"" + DiveFile + "\": " + why;
}

bool TFDive::LoadDiveFile() {
  // A fresh load replaces what an earlier one built.
  ReleaseDive();
  MaxPP = 0;
  TDiveData header;
  bool ok = false;
  try {
    ok = LoadToSWDiveFormat(DiveStream, DiveFileName, SampleRate, DepthPerAtm, IsDeviceLog, IsTDCLog,
                            &header, &LoadedFirmware);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // A window being made has no place on the screen yet: its box would
    // stand at the screen's corner, so the shell shows it over its own.
    const std::string text = LoadFailureText(DiveFileName);
    TDiveWindowHost* host = DiveWindowHost();
    if (host && !isVisible())
      host->TellAboutDiveFile(text, mtError);
    else
      MessageDlgPosEx(text, mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
    WipeStream(DiveStream);
    hide();
    deleteLater();
    return false;
  }
  // A header and no sample (a log cut short): the window stays empty.
  if (DiveStream.size() <= DiveDataSize) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 3; ++r) StringGrid->item(r, c)->setText(QString());
    PB->update();
    return true;
  }
  // The dive: the header as the loader handed it over (with its cell and
  // circuit-change blocks) and every whole sample the block holds, which
  // is what SampleCount() lets the views index.
  dive_ = std::make_unique<TSWDive>();
  dive_->Header = std::move(header);
  const std::size_t held = (DiveStream.size() - DiveDataSize) / DiveSegSize;
  dive_->Samples.resize(held);
  for (std::size_t i = 0; i < held; ++i)
    DecodeDiveSeg(std::span<const std::uint8_t>(DiveStream.data() + DiveSegOffset(i), DiveSegSize),
                  dive_->Samples[i]);
  SWDive = dive_.get();
  const TDiveData& h = SWDive->Header;

  // Description. A later load of the same window (the time-format
  // toggle) keeps whatever the box holds, typed or not yet saved.
  if (!loadedOnce_) {
    storedRaw_ = h.DescriptionText();
    const std::string companion = CompanionFileName();
    std::string notes;
    if (storedRaw_.empty() && !companion.empty() && FileExists(companion) && ReadFileBytes(companion, notes)) {
      // Older notes kept beside the dive: shown on one line in the box.
      // Showing them is no edit: they reach the dive file only when the
      // diver changes the description.
      notes = notes.substr(0, notes.find('\0'));
      std::replace(notes.begin(), notes.end(), '\r', ' ');
      std::replace(notes.begin(), notes.end(), '\n', ' ');
      while (!notes.empty() && notes.back() == ' ') notes.pop_back();
      const std::string text = TextFromBytes(notes);
      EditDescription->clear();
      EditDescription->setText(Q(text));
      shownText_ = text;
      companionShown_ = true;
    } else if (!storedRaw_.empty()) {
      EditDescription->clear();
      shownText_ = DescriptionFromField(storedRaw_);
      EditDescription->setText(Q(shownText_));
    } else {
      shownText_.clear();
    }
    EditDescription->setCursorPosition(0);
    loadedOnce_ = true;
  }

  // Summary grid, no selection.
  FillGrid();

  // Partial pressure scale and the mixes breathed.
  MaxPP = MaxPartialPressure(SWDive->Samples, SampleCount());
  TGasMixList mixes = BuildGasMixes(SWDive->Samples, SampleCount(), h.SurfacePressure, DepthPerAtm,
                                    IsDeviceLog, SampleRate);
  MixChanges = std::move(mixes.MixChanges);
  GasMixes = std::move(mixes.GasMixes);

  // Gas consumption rows and bookmarks.
  LoadGasMixes();
  LoadBookmarks();
  PB->update();
  return true;
}

void TFDive::FillGrid() {
  TSummaryContext c;
  c.IsDeviceLog = IsDeviceLog;
  c.IsTDCLog = IsTDCLog;
  c.ShowTimeSeconds = DiveWindowHost() && DiveWindowHost()->ShowTimeSeconds;
  c.Firmware = LoadedFirmware;
  c.PrevBattery = S(StringGrid->item(2, 1)->text());
  c.PrevCNS = S(StringGrid->item(1, 3)->text());
  const TSummaryGrid g = BuildSummaryGrid(SWDive->Header, c);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 3; ++row)
      StringGrid->item(row, col)->setText(Q(g[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)]));
  StringGrid->clearSelection();
  StringGrid->setCurrentItem(nullptr);
  // Every figure stays readable: the window is never narrower than four
  // columns of the widest text, beside the zoom bar and the buttons.
  const int column = GridColumnWidthNeeded(StringGrid);
  const int frame = StringGrid->width() - StringGrid->contentsRect().width();
  const int m = SB->x();
  const int needed = StringGrid->x() + 4 * column + frame + ButtonBack->width() + ButtonNext->width() +
                     ButtonClose->width() + 3 * m;
  setMinimumWidth(std::max(600, needed));
  if (width() < minimumWidth()) resize(minimumWidth(), height());
  FormResize();
}

// ---------------------------------------------------------------------------
// Commands

void TFDive::ButtonCloseClick() { close(); }

void TFDive::ButtonBackNextClick(int tag) {
  if (DiveWindowHost()) DiveWindowHost()->NextBack(tag, this);
}

bool TFDive::SACPanelShown() { return DiveWindowHost() && DiveWindowHost()->SACPanelVisible; }

void TFDive::SetSACPanelShown(bool Shown) {
  if (TDiveWindowHost* host = DiveWindowHost()) host->SACPanelVisible = Shown;
}

// The dive list's data export is not part of the shell yet.
bool TFDive::CanExportDive() const { return DiveWindowHost() != nullptr; }

void TFDive::ExportDive() {
  if (DiveWindowHost() && !DiveWindowHost()->ExportShownDive(DiveFileName, this))
    MessageDlgPosEx("Export data|This dive is not in the dive list, so it cannot be exported from here.",
                    mtInformation, MsgBtns({mbOK}), 0, x() + 50, y() + 100);
}

// The toggle changes only how times are shown: the description and the tank
// rows keep what the diver typed across the load (see LoadDiveFile and
// LoadGasMixes).
void TFDive::StringGridDblClick() {
  if (TDiveWindowHost* host = DiveWindowHost()) host->ShowTimeSeconds = !host->ShowTimeSeconds;
  LoadDiveFile();
}

void TFDive::MenuItemDetailsClick() {
  const std::string name = DetailsDefaultFileName(DiveFileName);
  const std::string path = AskDetailsFileName ? AskDetailsFileName(this, DiveExport, name) : std::string();
  if (path.empty()) return;
  TSummaryGrid g;
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 3; ++row)
      g[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)] = S(StringGrid->item(row, col)->text());
  std::string text;
  for (const std::string& line : DetailsLines(g)) text += line + "\n";
  // The new file is renamed over an older one of that name, which stays
  // whole when the write fails.
  std::string err;
  if (!WriteFileAtomic(path, text, -1, &err))
    MessageDlgPosEx("Unable to save the details.|" + err, mtError, MsgBtns({mbOK}), 0, x(), y() + 100);
}

// ---------------------------------------------------------------------------
// Closing

bool TFDive::SaveDescription() {
  if (!SWDive) return true;
  const std::string box = S(EditDescription->text());
  const std::string field = DescriptionForField(box);
  // Unchanged: the box still shows what was loaded (a stored text that was
  // not UTF-8 is shown converted, and older notes from the companion file
  // are shown flattened; neither is rewritten for that alone).
  const bool differs = box != shownText_ && field != storedRaw_;
  if (!differs) return true;

  std::string fail;
  TMemoryStream stream;
  {
    std::string bytes;
    std::string err;
    if (!ReadFileBytes(DiveFileName, bytes, nullptr, &err))
      fail = "The dive file cannot be read: " + err;
    else
      stream.assign(bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), '\0');
  }
  if (fail.empty()) {
    TPackOutcome outcome = TPackOutcome::Failed;
    SmallToLarge(stream, &outcome);
    const TLargeKind want = !IsDeviceLog ? TLargeKind::Internal
                            : IsTDCLog   ? TLargeKind::VAZ3Log
                                         : TLargeKind::DeviceLog;
    if (outcome != TPackOutcome::Unpacked && outcome != TPackOutcome::NotPacked)
      fail = "The dive file cannot be unpacked.";
    else if (stream.size() <= DescriptionSize || ClassifyLargeForm(stream, DiveFileName) != want)
      fail = "The dive file no longer holds the dive that was loaded.";
  }
  if (fail.empty()) {
    const auto f = DescriptionFieldBytes(field);
    std::copy(f.begin(), f.end(), stream.begin());
    if (!LargeToSmall(stream)) fail = "The dive file cannot be packed.";
  }
  if (fail.empty()) {
    std::string err;
    if (!WriteFileAtomic(DiveFileName, std::string(stream.begin(), stream.end()), -1, &err))
      fail = "The dive file cannot be written: " + err;
  }
  WipeStream(stream);
  if (!fail.empty()) {
    MessageDlgPosEx("Unable to save the dive description.|" + fail + " The file was left as it was.", mtError,
                    MsgBtns({mbOK}), 0, x(), y() + 100);
    return false;
  }
  storedRaw_ = field;
  shownText_ = box;
  return true;
}

bool TFDive::FormClose() {
  if (SWDive) {
    // Typed tank choices that cannot be saved are not dropped unseen.
    if (!ConfirmIncompleteTankChoices()) return false;
    const std::string before = storedRaw_;
    if (!SaveDescription()) return false;
    const bool rewritten = storedRaw_ != before;
    // A typed change, or a change by pasting or cutting that reached the
    // file, means the dive summary must be rebuilt.
    if ((EditDescriptionTag > 0 || rewritten) && DiveWindowHost())
      DiveWindowHost()->DiveDescriptionChanged();
    // Older notes go only once the diver has typed a description and it was
    // saved; never while the box holds more than the field took (the rest
    // would be lost with the notes).
    const std::string box = S(EditDescription->text());
    const bool boxStoredWhole = DescriptionForField(box) == box;
    if (companionShown_ && EditDescriptionTag > 0 && rewritten && boxStoredWhole) {
      const std::string companion = CompanionFileName();
      if (!companion.empty()) std::remove(companion.c_str());
      companionShown_ = false;
    }
    if (TankSelectChanged) SaveGasMixes();
  }
  ReleaseDive();
  return true;
}

void TFDive::closeEvent(QCloseEvent* e) {
  if (!FormClose()) {
    e->ignore();
    return;
  }
  e->accept();
  deleteLater();
}
