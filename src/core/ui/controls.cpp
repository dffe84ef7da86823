#include "core/ui/controls.h"

#include <QComboBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 2, 6, 2);
  if (columns < 1) columns = 1;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    group_.addButton(b, i);
    buttons_.push_back(b);
    grid->addWidget(b, i / columns, i % columns);
  }
  connect(&group_, &QButtonGroup::idClicked, this, [this](int) {
    if (OnClick) OnClick();
  });
}

int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int i) {
  if (i < 0 || i >= ItemCount()) {
    group_.setExclusive(false);
    for (auto* b : buttons_) b->setChecked(false);
    group_.setExclusive(true);
    return;
  }
  buttons_[static_cast<std::size_t>(i)]->setChecked(true);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // A press that is dragged off the label before release is no click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick(this);
}

QString FittedText(const QFont& font, const QString& whole, int width) {
  const QFontMetrics fm(font);
  if (fm.horizontalAdvance(whole) <= width) return whole;
  return fm.elidedText(whole, Qt::ElideRight, std::max(0, width));
}

void SetFittedText(QLabel* label, const QString& whole) {
  label->setProperty("wholeText", whole);
  const QRect cr = label->contentsRect();
  const int room = cr.width() - 2 * label->margin() - label->indent() * (label->indent() > 0 ? 1 : 0);
  const QString shown = FittedText(label->font(), whole, room);
  label->setText(shown);
  label->setToolTip(shown == whole ? QString() : whole);
}

QString CellToolTip(const QFont& font, const QString& text, int cellWidth, int margin) {
  if (text.isEmpty()) return {};
  return QFontMetrics(font).horizontalAdvance(text) + 2 * margin > cellWidth ? text : QString();
}

namespace {

// Refits the bar of a tab control when the control changes size or font.
class TTabCaptionFitter : public QObject {
 public:
  explicit TTabCaptionFitter(QTabWidget* tabs) : QObject(tabs) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::FontChange)
      if (auto* tabs = qobject_cast<QTabWidget*>(watched)) FitTabCaptions(tabs);
    return false;
  }
};

}  // namespace

void FitTabCaptions(QTabWidget* tabs) {
  if (!tabs->findChild<TTabCaptionFitter*>(QString(), Qt::FindDirectChildrenOnly))
    tabs->installEventFilter(new TTabCaptionFitter(tabs));
  QTabBar* bar = tabs->tabBar();
  // Start from the control's own font each time, so that a wider control
  // or a smaller face gets the full size back.
  QFont f = tabs->font();
  bar->setFont(f);
  // The room the bar has: the control's width less the corner widgets.
  int room = tabs->width();
  for (Qt::Corner c : {Qt::TopLeftCorner, Qt::TopRightCorner})
    if (const QWidget* w = tabs->cornerWidget(c); w && w->isVisible()) room -= w->width();
  double pt = f.pointSizeF();
  const bool pixels = pt <= 0;
  if (pixels) pt = f.pixelSize();
  const double smallest = pixels ? 8 : 6;
  while (bar->sizeHint().width() > room && pt - 0.5 >= smallest) {
    pt -= 0.5;
    if (pixels)
      f.setPixelSize(static_cast<int>(pt));
    else
      f.setPointSizeF(pt);
    bar->setFont(f);
  }
}

namespace {

// Sizes a scroll area's content again when the content's layout changes
// (a refilled list, another font), so that it shrinks back as well as grows.
class TContentRefitter : public QObject {
 public:
  TContentRefitter(QScrollArea* area) : QObject(area), area_(area) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest && watched == area_->widget()) area_->setWidgetResizable(true);
    return false;
  }

 private:
  QScrollArea* area_;
};

// The content of a scrolling page. The scroll area gives a content whose
// height follows its width the height it asks for at that width; a box
// layout asks for its controls' preferred heights there (a log box asks for
// 192 px), so the page would scroll while its controls still fit. Asking for
// the least height instead lets the stretching controls give up their extra
// room first, and the page scrolls only when the controls need more than
// the page has.
class TPageContent : public QWidget {
 public:
  int heightForWidth(int w) const override {
    return layout() ? layout()->totalMinimumHeightForWidth(w) : QWidget::heightForWidth(w);
  }
};

}  // namespace

void ScrollWhenTooSmall(QWidget* page) {
  QLayout* layout = page->layout();
  if (!layout) return;
  auto* content = new TPageContent();
  // Takes the layout off the page and moves the widgets it manages along.
  content->setLayout(layout);
  auto* area = new QScrollArea(page);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(content);
  content->installEventFilter(new TContentRefitter(area));
  // The page's own look shows through.
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(area);
}

void FitComboToItems(QComboBox* box) {
  const QFontMetrics fm(box->font());
  int widest = 0;
  for (int i = 0; i < box->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(box->itemText(i)));
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  opt.editable = box->isEditable();
  box->setMinimumWidth(box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(widest, fm.height()), box).width());
}

TDialogLoan::TDialogLoan(QWidget* dialog, QWidget* window) : dialog_(dialog) {
  if (!dialog || !window) return;
  window = window->window();
  window_ = window;
  owner_ = dialog->parentWidget();
  if (owner_ == window) return;
  dialog->setParent(window, dialog->windowFlags());
  lent_ = true;
}

TDialogLoan::~TDialogLoan() {
  if (lent_ && dialog_) {
    dialog_->hide();
    dialog_->setParent(owner_, dialog_->windowFlags());
  }
  // Closing the dialog returns to the window that opened it, whatever the
  // platform would activate next.
  if (window_ && window_->isVisible()) {
    window_->raise();
    window_->activateWindow();
  }
}
