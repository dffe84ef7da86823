/*
 * Builds the graph layer dialog: one check box and one colour button per layer, placed by hand in
 * two columns, with a colour swatch painted to the left of each box. showEvent fills the boxes
 * from Layers. Ticks and colour picks write back into Layers and set Changed, and ticking a layer
 * unticks the layers that ExcludedBy pairs with it. The three buttons close the dialog with
 * mrRetry, mrCancel or mrOk, and the opener acts on Layers.
 */
#include "views/ui/layerdlg.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "core/msgdlg.h"
#include "views/canvas.h"

namespace {

// Row r of a column sits at y = 98 + r*34, so row 3 is at y 200.
constexpr int kRowTop = 98;
constexpr int kRowStep = 34;

// Which other layers a ticked layer clears: the left scale is depth or
// absolute pressure, the right one partial pressure or temperature.
std::vector<TDrawLayer> ExcludedBy(TDrawLayer Layer) {
  // The pairs work both ways: ticking water temperature clears the four inspired-gas and cell
  // layers, and ticking any of those clears water temperature.
  switch (Layer) {
    case dlGrid: return {dlATA};
    case dlATA: return {dlGrid};
    case dlWaterT: return {dlInspiredO2, dlInspiredN2, dlInspiredHe, dlPO2Cells};
    case dlInspiredO2:
    case dlInspiredN2:
    case dlInspiredHe:
    case dlPO2Cells: return {dlWaterT};
    default: return {};
  }
}

QIcon ColorGridIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::white);
  QPainter p(&pm);
  const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  // i%2 picks the column and i/2 the row, so red and green fill the top half and blue and yellow
  // the bottom half.
  for (int i = 0; i < 4; ++i) p.fillRect((i % 2) * 8, (i / 2) * 8, 8, 8, colours[i]);
  p.setPen(Qt::black);
  p.drawRect(0, 0, 15, 15);
  return QIcon(pm);
}

}  // namespace

TFProp::TFProp(QWidget* owner) : QDialog(owner) {
  setObjectName("FProp");
  setWindowTitle("Adjust Graph properties");
  auto* text = new QLabel("Activate an item with the check box. Change colors with the colored grid.", this);
  text->setWordWrap(true);
  text->setGeometry(20, 20, 337, 60);

  // Two columns of eight; the window grows by one row so the seventeenth
  // box takes the slot the left column's lower boxes move out of.
  for (int i = 0; i < static_cast<int>(DrawLayerCount); ++i) {
    auto* b = new QCheckBox(this);
    b->setObjectName(QString("CheckBox%1").arg(i));
    b->setProperty("Tag", i);
    // Boxes 0 to 7 fill the left column at x 44. Every later box goes to the right column at x
    // 230, so box 16 first lands on row 8, at y 370.
    const int col = i < 8 ? 0 : 1;
    const int row = i < 8 ? i : i - 8;
    b->setGeometry(col == 0 ? 44 : 230, kRowTop + row * kRowStep, 120, 20);
    CheckBox[i] = b;
    connect(b, &QCheckBox::toggled, this, [this, b] { CheckBox0Click(b); });
  }
  Bevel = new QFrame(this);
  Bevel->setFrameShape(QFrame::VLine);
  Bevel->setFrameShadow(QFrame::Sunken);
  Bevel->setGeometry(184, 96, 8, 252);
  ButtonReset = new QPushButton("Reset", this);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonOK = new QPushButton("OK", this);
  ButtonReset->setGeometry(44, 382, 75, 21);
  ButtonCancel->setGeometry(150, 382, 75, 21);
  ButtonOK->setGeometry(256, 382, 75, 21);
  ButtonOK->setDefault(true);
  resize(377, 423);

  // Creation: one more row.
  resize(width(), height() + kRowStep);
  // The buttons move from y 382 to 416, and the window grows from 423 to 457 pixels high.
  for (QWidget* w : std::initializer_list<QWidget*>{ButtonReset, ButtonCancel, ButtonOK})
    w->move(w->x(), w->y() + kRowStep);
  Bevel->resize(Bevel->width(), Bevel->height() + kRowStep);
  for (int i : {5, 6, 7}) CheckBox[i]->move(CheckBox[i]->x(), CheckBox[i]->y() + kRowStep);
  // Box 5 now sits at y 302. Box 16 moves to x 44 and to box 13's y of 268, the slot that box 5
  // left.
  CheckBox[16]->move(CheckBox[5]->x(), CheckBox[13]->y());
  CheckBox[16]->show();
  setFixedSize(size());
  // Tab order: the seventeenth box comes after the fifth.
  setTabOrder(CheckBox[4], CheckBox[16]);
  setTabOrder(CheckBox[16], CheckBox[5]);

  const QIcon grid = ColorGridIcon();
  // With no screen, or below 100 logical dpi, each colour button sits 2 pixels higher than its
  // box.
  const bool lowDpi = !screen() || screen()->logicalDotsPerInch() < 100;
  for (int i = 0; i < static_cast<int>(DrawLayerCount); ++i) {
    auto* t = new QToolButton(this);
    t->setObjectName(QString("ToolButton%1").arg(i));
    t->setProperty("Tag", i);
    t->setIcon(grid);
    t->setAutoRaise(true);
    t->setToolTip("Change color");
    t->setFixedSize(19, 19);
    const QRect cb = CheckBox[i]->geometry();
    // A left-column box's right() is 44+120-1 = 163, so its button goes to x 166.
    t->move(cb.right() + 1 + 2, cb.top() - (lowDpi ? 2 : 0));
    ToolButton[i] = t;
    connect(t, &QToolButton::clicked, this, [this, t] { ToolButtonClick(t); });
  }

  ColorDialog = new QColorDialog(this);
  ColorDialog->setObjectName("ColorDialog");

  connect(ButtonReset, &QPushButton::clicked, this, [this] {
    ButtonResetClick();
    // Reset only marks the dialog changed and closes it with mrRetry; Layers is left as it was.
    done(mrRetry);
  });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(ButtonOK, &QPushButton::clicked, this, [this] { done(mrOk); });
}

QCheckBox* TFProp::GetCheckBox(int Index) const {
  // The box is found by object name among direct children, so it must keep its "CheckBox<n>" name;
  // when no child matches, the result is nullptr.
  return findChild<QCheckBox*>(QString("CheckBox%1").arg(Index), Qt::FindDirectChildrenOnly);
}

void TFProp::showEvent(QShowEvent* e) {
  // Filling makes CheckBox0Click ignore the toggled signals that these setChecked calls emit.
  // Showing the dialog therefore neither marks it changed nor clears other layers.
  Filling = true;
  for (int i = 0; i < static_cast<int>(DrawLayerCount); ++i) {
    QCheckBox* b = GetCheckBox(i);
    b->setChecked(Layers[i].Visible);
    b->setText(QString::fromLatin1(TDRAWLAYERSTR[i].data(), static_cast<qsizetype>(TDRAWLAYERSTR[i].size())));
  }
  Filling = false;
  QDialog::showEvent(e);
}

void TFProp::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  QPainter p(this);
  p.setPen(Qt::black);
  for (int i = 0; i < static_cast<int>(DrawLayerCount); ++i) {
    const QRect cb = GetCheckBox(i)->geometry();
    // The swatch runs from 25 to 6 pixels left of the box, as tall as the box. The outline is
    // drawn one pixel smaller because a 1-pixel pen reaches one pixel past the rectangle's right
    // and bottom edges.
    const QRect swatch(QPoint(cb.left() - 25, cb.top()), QPoint(cb.left() - 5 - 1, cb.top() + cb.height() - 1));
    p.fillRect(swatch, ToQColor(Layers[i].Color));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
  }
}

void TFProp::CheckBox0Click(QCheckBox* Sender) {
  if (Filling) return;
  const auto layer = static_cast<TDrawLayer>(Sender->property("Tag").toInt());
  Layers[layer].Visible = Sender->isChecked();
  if (Sender->isChecked())
    for (TDrawLayer other : ExcludedBy(layer)) GetCheckBox(other)->setChecked(false);  // runs this for it
  Changed = true;
}

void TFProp::ToolButtonClick(QToolButton* Sender) {
  const int i = Sender->property("Tag").toInt();
  ColorDialog->setCurrentColor(ToQColor(Layers[i].Color));
  if (ColorDialog->exec() == QDialog::Accepted) {
    // An invalid selected colour falls back to the dialog's current colour; only red, green and
    // blue are kept.
    const QColor c = ColorDialog->selectedColor().isValid() ? ColorDialog->selectedColor()
                                                           : ColorDialog->currentColor();
    Layers[i].Color = RGBColor(c.red(), c.green(), c.blue());
  }
  update();
  Changed = true;
}

void TFProp::ButtonResetClick() { Changed = true; }
