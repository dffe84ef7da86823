// Working with the dive window's graph: the click that shows the info box
// and marks the sample, its navigation buttons, the double click, zoom by
// bar and wheel, dragging the enlarged graph and the Control-key commands.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>

#include "views/canvas.h"
#include "views/graphscales.h"
#include "views/infobox.h"
#include "views/ui/divewindow.h"

namespace {

// What the window's interaction needs beyond the window's own fields: the
// place of the last button release on the graph (the click's position comes
// from the event, not from wherever the cursor is when the click timer
// fires), whether that release ends a double click (it then starts no new
// wait for a single click), and the scroll box's resizes, which size an
// enlarged paint box.
class TGraphHooks : public QObject {
 public:
  explicit TGraphHooks(TFDive* w) : QObject(w), w_(w) {
    setObjectName("GraphHooks");
    w->SB->installEventFilter(this);
    w->PB->installEventFilter(this);
  }
  bool HasRelease = false;
  QPoint ReleaseGlobal;
  bool AfterDoubleClick = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_->PB && e->type() == QEvent::MouseButtonPress) {
      AfterDoubleClick = false;
    } else if (o == w_->PB && e->type() == QEvent::MouseButtonDblClick) {
      AfterDoubleClick = true;
    } else if (o == w_->PB && e->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::LeftButton) {
        HasRelease = true;
        ReleaseGlobal = m->globalPosition().toPoint();
      }
    } else if (o == w_->SB && e->type() == QEvent::Resize && w_->PB->Tag > 0) {
      w_->SizePB();
    }
    return false;
  }

 private:
  TFDive* w_;
};

TGraphHooks* GraphHooksOf(TFDive* w) {
  if (auto* h = w->findChild<TGraphHooks*>("GraphHooks", Qt::FindDirectChildrenOnly)) return h;
  return new TGraphHooks(w);
}

std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr double ZoomFactors[7] = {1, 1.25, 1.5, 2, 3, 4, 5};

}  // namespace

void TFDive::LoadLayerSettings() {
  // Runs once while the window is created; the graph's event hooks are set
  // up with it.
  GraphHooksOf(this);
  ReadDrawLayerSettings(DrawLayers);
}

// ---- single and double click ----

void TFDive::PBClick() {
  TGraphHooks* h = GraphHooksOf(this);
  if (TimerClicks->isActive()) return;  // the second click of a double click
  if (h->AfterDoubleClick) {
    // The release of a double click's second press: the double click has
    // been handled and cancelled the wait.
    h->AfterDoubleClick = false;
    return;
  }
  if (!PanelInfo->isHidden()) CleanInfoBox();
  TimerClicks->start();
  TimerClicksTag = 0;
  ClickPoint = h->HasRelease ? h->ReleaseGlobal : QCursor::pos();
}

void TFDive::TimerClicksTimer() {
  PostMessage(this, LM_KILLCLICKTIMER, 0, 0);
  if (TimerClicksTag == 0) DoPBClick();
}

void TFDive::KillClickTimer(WPARAM, LPARAM) { TimerClicks->stop(); }

void TFDive::PBDblClick() {
  TimerClicks->stop();
  TimerClicksTag = 1;
  if (!PanelInfo->isHidden()) HidePanelInfo();
  ButtonConfigClick();
}

// ---- info box ----

void TFDive::DoPBClick() {
  QStringList lines;
  QPoint point;
  BuildInfoData(lines, point);
  if (lines.isEmpty()) return;
  CleanInfoBox();
  InvalidateRectPBtoSB(InfoCursorLine);
  InvalidateRectPBtoSB(InfoCursorRect);
  DrawInfoBox(lines, point);
}

void TFDive::BuildInfoData(QStringList& lines, QPoint& point) {
  const QPoint at = PB->mapFromGlobal(ClickPoint);
  if (!SWDive) {
    // Nothing is plotted; a click inside the plot finds no sample.
    TGraphScaleInput in;
    in.Width = PB->width();
    in.Height = PB->height();
    in.TextVisible = DrawLayers[dlText].Visible;
    if (!ComputeGraphScales(in).PlotContains(at.x(), at.y())) HidePanelInfo();
    return;
  }
  const TInfoLookup r = LookupInfoSample(*SWDive, PB->width(), PB->height(), DrawLayers[dlText].Visible,
                                         CanvasTextWidth(PB->font(), PB, "000"), IsDeviceLog,
                                         SampleRate, at.x(), at.y());
  if (!r.Inside) {
    HidePanelInfo();
    return;
  }
  SamplesPerMin = r.SamplesPerMin;
  if (!r.HasLines) return;
  for (const std::string& l :
       BuildInfoLines(*SWDive, r.Sample, SamplesPerMin, IsDeviceLog, SampleRate, DepthPerAtm))
    lines << QString::fromStdString(l);
  point = QPoint(r.PointX, r.PointY);
  InfoSampleWidth = r.SampleWidth;
}

void TFDive::DrawInfoBox(const QStringList& lines, const QPoint& point) {
  PanelInfo->show();
  PanelInfo->raise();
  int widest = 0;
  // Lines stand 16 px apart; a face whose lines are taller gets its own
  // line height, so that no line covers the next.
  const int step = std::max(16, QFontMetrics(PanelInfo->font()).height());
  for (int i = 0; i < lines.size(); ++i) {
    auto* label = new QLabel(lines[i], PanelInfo);
    label->setObjectName("InfoLine");
    label->setFont(PanelInfo->font());
    label->adjustSize();
    label->move(10, 5 + step * i);
    label->installEventFilter(this);  // a click on a line closes the box
    label->show();
    widest = std::max(widest, label->width());
  }
  const int bw = std::max(widest + 20, 150);
  const int b = 5 + step * static_cast<int>(lines.size());
  BtnLL->move(bw / 2 - 67, b + 5);
  BtnL->move(bw / 2 - 33, b + 5);
  BtnR->move(bw / 2 + 3, b + 5);
  BtnRR->move(bw / 2 + 37, b + 5);
  PanelInfo->setGeometry((SB->x() + SB->width()) / 2 - bw / 2, SB->y() + 30, bw, b + BtnLL->height() + 10);

  const QPoint centre = PanelInfo->geometry().topLeft() + QPoint(PanelInfo->width() / 2, PanelInfo->height() / 2);
  const QPoint c = PB->mapFromGlobal(mapToGlobal(centre));
  InfoCursorLine = TRect{c.x(), c.y(), point.x(), point.y()};
  InfoCursorRect = TRect{point.x() - 5, point.y() - 5, point.x() + 5, point.y() + 5};
  InvalidateRectPBtoSB(InfoCursorLine);
  InvalidateRectPBtoSB(InfoCursorRect);
}

void TFDive::CleanInfoBox() {
  if (PanelInfo->isHidden()) return;
  const QList<QLabel*> labels = PanelInfo->findChildren<QLabel*>("InfoLine", Qt::FindDirectChildrenOnly);
  // A click on a line clears the box from inside that line's own event, so
  // the lines are taken out now and freed once the event is over.
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    (*it)->hide();
    (*it)->setParent(nullptr);
    (*it)->deleteLater();
  }
  PanelInfo->update();
}

void TFDive::HidePanelInfo() {
  CleanInfoBox();
  PanelInfo->hide();
  InvalidateRectPBtoSB(InfoCursorLine);
  InvalidateRectPBtoSB(InfoCursorRect);
}

void TFDive::InvalidateRectPBtoSB(const TRect& r) {
  // The paint box draws the picture; asking it for the rectangle repaints
  // the same place of the scroll box.
  int l = std::min(r.Left, r.Right), rr = std::max(r.Left, r.Right);
  int t = std::min(r.Top, r.Bottom), b = std::max(r.Top, r.Bottom);
  if (rr - l <= 2) {
    --l;
    ++rr;
  }
  if (b - t <= 2) {
    --t;
    ++b;
  }
  PB->update(QRect(QPoint(l, t), QPoint(rr, b)));
}

void TFDive::PanelInfoClick() { HidePanelInfo(); }

void TFDive::BtnInfoNavClick(int tag) {
  int x = static_cast<int>(GraphNearest(ClickPoint.x() + tag * static_cast<double>(InfoSampleWidth)));
  if (x == ClickPoint.x()) x += tag > 0 ? 1 : -1;
  // A step past either end of the plot stays just inside it, so the lookup
  // snaps to the first or last sample instead of taking the step for a
  // click in the margin (which would hide the box).
  TGraphScaleInput in;
  in.Width = PB->width();
  in.Height = PB->height();
  in.TextVisible = DrawLayers[dlText].Visible;
  const TGraphScales s = ComputeGraphScales(in);
  const int origin = PB->mapToGlobal(QPoint(0, 0)).x();
  if (s.R - s.L > 2) x = std::clamp(x, origin + s.L + 1, origin + s.R - 1);
  ClickPoint.setX(x);
  CleanInfoBox();
  DoPBClick();
}

// ---- zoom ----

void TFDive::ZoomBarChange() {
  if (ZoomBar->value() == PB->Tag) return;
  HidePanelInfo();
  SizePB();
}

bool TFDive::SizePB() {
  GraphHooksOf(this);
  const int p = std::clamp(ZoomBar->value(), 0, 6);
  if (p == 0) {
    SB->setWidgetResizable(true);  // no scroll bars: the graph fills the box
  } else {
    const double f = ZoomFactors[p];
    const int w = static_cast<int>(GraphNearest(SB->width() * f));
    const int h = static_cast<int>(GraphNearest(SB->height() * f));
    SB->setWidgetResizable(false);
    PB->resize(w, h);
  }
  const bool changed = p != PB->Tag;
  PB->Tag = p;
  if (changed) PB->update();
  return changed;
}

void TFDive::FormMouseWheel(QWheelEvent* e) {
  e->accept();  // the scroll box never scrolls by wheel
  const QRect box(PB->mapToGlobal(QPoint(0, 0)), PB->size());
  if (!box.contains(e->globalPosition().toPoint())) return;
  const int delta = e->angleDelta().y();
  if (delta == 0) return;
  const int step = delta < 0 ? 1 : -1;  // towards the user enlarges
  ZoomBar->setValue(std::clamp(ZoomBar->value() + step, ZoomBar->minimum(), ZoomBar->maximum()));
}

// ---- dragging ----

void TFDive::PBMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
  GraphHooksOf(this);
  if (PB->Tag > 0 && button == Qt::LeftButton && !KillMouseDown(false)) {
    PB->BeginDrag();
    DragStart = QPoint(x, y);
  }
}

void TFDive::PBDragOver(int x, int y, bool& accept) {
  TimerClicks->stop();
  TimerClicksTag = 1;
  if (!PanelInfo->isHidden()) HidePanelInfo();
  accept = true;
  QScrollBar* hb = SB->horizontalScrollBar();
  QScrollBar* vb = SB->verticalScrollBar();
  const int h = hb->value(), v = vb->value();
  const int nh = h - (x - DragStart.x());
  const int nv = v - (y - DragStart.y());
  hb->setValue(nh);
  vb->setValue(nv);
  if (nh < 0) DragStart.rx() -= nh;
  if (nv < 0) DragStart.ry() -= nv;
  if (hb->value() == h && h < nh) DragStart.setX(x);
  if (vb->value() == v && v < nv) DragStart.setY(y);
}

bool TFDive::KillMouseDown(bool setBlock) {
  if (setBlock) MouseDownBlockedUntil = TickCount() + 100;
  return TickCount() < MouseDownBlockedUntil;
}

// ---- keys ----

void TFDive::FormKeyDown(QKeyEvent* e) {
  // Only Control alone; the key goes on to the control in every case. On
  // this platform Control is also the menus' modifier: the commands go
  // through the window's actions, so a key runs its command once.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::ControlModifier) return;
  switch (e->key()) {
    case Qt::Key_B: ButtonBackNextClick(-1); break;
    case Qt::Key_C: PopCopy->trigger(); break;
    case Qt::Key_E: MemuPopExport->trigger(); break;
    case Qt::Key_N: ButtonBackNextClick(1); break;
    case Qt::Key_P: PopPrint->trigger(); break;
    case Qt::Key_S: PopSaveImageAs->trigger(); break;
    default: break;
  }
}

void TFDive::PanelMemoHeight(WPARAM, LPARAM lparam) {
  PanelMemo->resize(PanelMemo->width(), static_cast<int>(lparam));
}
