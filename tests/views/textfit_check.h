// Walks a shown window and lists every text that its control cuts or that a
// neighbour covers, measured with the font each control uses, so that the
// same check holds whatever face the font configuration picks.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest>
#include <algorithm>

namespace textfit {

inline QString Name(const QWidget* w, const QString& text) {
  return QString("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// Shown on screen: the widget and all its ancestors up to the root visible.
inline bool Shown(const QWidget* w) { return w->isVisible() && w->width() > 0 && w->height() > 0; }

inline QString Plain(QString text) {
  text.remove(QRegularExpression("&(?!&)"));
  return text;
}

// The widest line of a text and the height of its lines.
inline QSize TextSize(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  const QStringList lines = text.split('\n');
  for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
  return {w, fm.height() * static_cast<int>(lines.size())};
}

// Another shown widget of the same parent that covers part of rect (in the
// parent's coordinates).
inline const QWidget* CoveringSibling(const QWidget* w, const QRect& rect) {
  const QWidget* parent = w->parentWidget();
  if (!parent) return nullptr;
  for (const QObject* o : parent->children()) {
    const auto* s = qobject_cast<const QWidget*>(o);
    if (!s || s == w || s->isWindow() || !s->isVisible()) continue;
    if (s->geometry().intersects(rect)) return s;
  }
  return nullptr;
}

inline void CheckLabel(const QLabel* l, QStringList& out) {
  if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())) return;
  const QFontMetrics fm(l->font());
  const QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
  QSize need;
  if (l->wordWrap()) {
    need = QSize(0, l->heightForWidth(l->width()) - (l->height() - cr.height()));
    if (need.height() > cr.height())
      out << Name(l, l->text()) + QString(": wrapped text needs %1 px, has %2").arg(need.height()).arg(cr.height());
    return;
  }
  need = TextSize(fm, l->text());
  if (need.width() > cr.width() || need.height() > cr.height()) {
    // Elided on purpose: the whole text is the tool tip.
    if (l->toolTip() == l->property("wholeText").toString() && !l->toolTip().isEmpty() &&
        l->text().contains(QChar(0x2026)))
      return;
    out << Name(l, l->text()) +
               QString(": needs %1x%2, has %3x%4").arg(need.width()).arg(need.height()).arg(cr.width()).arg(cr.height());
    return;
  }
  // Where the text stands inside the label, in the parent's coordinates.
  const QRect textRect =
      QStyle::alignedRect(l->layoutDirection(), l->alignment(), need, cr).translated(l->pos());
  if (const QWidget* s = CoveringSibling(l, textRect))
    out << Name(l, l->text()) + " is covered by " + QString::fromLatin1(s->metaObject()->className()) + " " +
               s->objectName();
}

inline void CheckButton(const QAbstractButton* b, QStringList& out) {
  const QString text = Plain(b->text());
  if (text.isEmpty()) return;
  const QFontMetrics fm(b->font());
  const int tw = fm.horizontalAdvance(text);
  int room = b->width();
  if (qobject_cast<const QPushButton*>(b)) {
    room -= b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
  } else if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
    const bool radio = qobject_cast<const QRadioButton*>(b) != nullptr;
    room -= b->style()->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b) +
            b->style()->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                    nullptr, b);
  }
  if (tw > room || fm.height() > b->height())
    out << Name(b, text) + QString(": needs %1x%2, has %3x%4").arg(tw).arg(fm.height()).arg(room).arg(b->height());
}

inline void CheckTabBar(const QTabBar* bar, QStringList& out) {
  const QFontMetrics fm(bar->font());
  for (const QObject* o : bar->children())
    if (const auto* t = qobject_cast<const QToolButton*>(o); t && t->isVisible())
      out << Name(bar, "") + ": scroll arrows shown";
  for (int i = 0; i < bar->count(); ++i) {
    if (!bar->isTabVisible(i)) continue;
    const QRect r = bar->tabRect(i);
    const QString text = Plain(bar->tabText(i));
    if (r.left() < 0 || r.right() >= bar->width())
      out << Name(bar, text) + QString(": tab %1..%2 outside the bar's %3 px").arg(r.left()).arg(r.right()).arg(bar->width());
    const int tw = fm.horizontalAdvance(text);
    if (tw > r.width() - 4 || fm.height() > r.height())
      out << Name(bar, text) + QString(": needs %1x%2, tab is %3x%4").arg(tw).arg(fm.height()).arg(r.width()).arg(r.height());
  }
  if (const auto* tabs = qobject_cast<const QTabWidget*>(bar->parentWidget());
      tabs && bar->geometry().right() >= tabs->width())
    out << Name(bar, "") + ": bar wider than its tab control";
}

inline void CheckHeader(const QHeaderView* h, QStringList& out) {
  if (!h->model()) return;
  const QFontMetrics fm(h->font());
  const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
  for (int s = 0; s < h->count(); ++s) {
    if (h->isSectionHidden(s)) continue;
    const QString text = h->model()->headerData(s, h->orientation(), Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    const int tw = fm.horizontalAdvance(text) + 2 * margin;
    if (tw > h->sectionSize(s) && h->model()->headerData(s, h->orientation(), Qt::ToolTipRole).toString() != text)
      out << Name(h, text) + QString(": needs %1, section is %2").arg(tw).arg(h->sectionSize(s));
  }
}

// A cell whose text does not fit shows its whole text as the tool tip.
inline void CheckCells(const QAbstractItemView* v, QStringList& out) {
  const QAbstractItemModel* m = v->model();
  if (!m) return;
  const QFontMetrics fm(v->font());
  const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
  for (int r = 0; r < m->rowCount(); ++r)
    for (int c = 0; c < m->columnCount(); ++c) {
      const QModelIndex i = m->index(r, c);
      const QString text = i.data(Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      const QRect rect = v->visualRect(i);
      if (rect.isEmpty()) continue;
      const QVariant fontData = i.data(Qt::FontRole);
      const QFontMetrics cfm(fontData.isValid() ? fontData.value<QFont>() : v->font());
      const bool icon = i.data(Qt::DecorationRole).isValid();
      const int tw = cfm.horizontalAdvance(text) + 2 * margin + (icon ? v->iconSize().width() + 4 : 0);
      if (cfm.height() > rect.height() + 1)
        out << Name(v, text) + QString(": cell %1,%2 is %3 px high, text %4").arg(r).arg(c).arg(rect.height()).arg(cfm.height());
      if (tw > rect.width() && i.data(Qt::ToolTipRole).toString() != text)
        out << Name(v, text) + QString(": cell %1,%2 cut (%3 > %4) without its text as tool tip")
                                   .arg(r).arg(c).arg(tw).arg(rect.width());
    }
  (void)fm;
}

inline void CheckLineEdit(const QLineEdit* e, QStringList& out) {
  if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return;
  const QFontMetrics fm(e->font());
  // The frame and the text margins of the style (2 px each side in the
  // usual styles) and the cursor.
  const int tw = fm.horizontalAdvance(e->text()) + 2 * 2 + 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;
  if (tw > e->width() || fm.height() > e->height())
    out << Name(e, e->text()) + QString(": needs %1x%2, has %3x%4").arg(tw).arg(fm.height()).arg(e->width()).arg(e->height());
}

// Every cut text of root and the widgets in it that are shown.
inline QStringList CutTexts(const QWidget* root) {
  QStringList out;
  QList<const QWidget*> all{root};
  for (const QWidget* w : root->findChildren<const QWidget*>()) all << w;
  for (const QWidget* w : all) {
    if (!Shown(w) || (w != root && w->isWindow())) continue;
    if (const auto* l = qobject_cast<const QLabel*>(w)) CheckLabel(l, out);
    else if (const auto* t = qobject_cast<const QTabBar*>(w)) CheckTabBar(t, out);
    else if (const auto* h = qobject_cast<const QHeaderView*>(w)) CheckHeader(h, out);
    else if (const auto* v = qobject_cast<const QAbstractItemView*>(w)) CheckCells(v, out);
    else if (const auto* e = qobject_cast<const QLineEdit*>(w)) CheckLineEdit(e, out);
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !qobject_cast<const QToolButton*>(w))
      CheckButton(b, out);
  }
  return out;
}

// Controls whose place the window cuts: a button, a text field, a drop-down
// or a captioned label not wholly inside every widget it stands in (the edge
// of a page, of a scroll area's view, of a group or of the window itself),
// or a button that a neighbour covers. A window manager that takes its title
// bar from a window's height leaves less room than the window was made for;
// this is the check that sees what then falls off the edge.
inline QStringList ClippedControls(const QWidget* root) {
  QStringList out;
  for (const QWidget* w : root->findChildren<const QWidget*>()) {
    if (!Shown(w) || w->isWindow() || w->window() != root->window()) continue;
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = Plain(b->text());
    else if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    else if (!qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w)) continue;
    if (qobject_cast<const QLabel*>(w) && text.isEmpty()) continue;
    // A line edit or drop-down that is part of another control (a spin box,
    // an editable drop-down) goes with that control.
    if (qobject_cast<const QLineEdit*>(w) && w->parentWidget() &&
        (qobject_cast<const QComboBox*>(w->parentWidget()) || w->parentWidget()->inherits("QAbstractSpinBox")))
      continue;
    if (qobject_cast<const QToolButton*>(w) && qobject_cast<const QTabBar*>(w->parentWidget())) continue;
    QRect r = w->rect();
    const QWidget* c = w;
    for (const QWidget* p = w->parentWidget(); p; c = p, p = p->parentWidget()) {
      r.translate(c->pos());
      if (!p->rect().contains(r)) {
        out << Name(w, text) + QString(" is cut by the edge of %1 %2 (%3,%4 %5x%6 in %7x%8)")
                                   .arg(QString::fromLatin1(p->metaObject()->className()), p->objectName())
                                   .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                   .arg(p->width()).arg(p->height());
        break;
      }
      if (p == root || p->isWindow()) break;
    }
    if (qobject_cast<const QAbstractButton*>(w))
      if (const QWidget* s = CoveringSibling(w, w->geometry()))
        out << Name(w, text) + " is covered by " + QString::fromLatin1(s->metaObject()->className()) + " " +
                   s->objectName();
  }
  return out;
}

// Runs cases with the application's font and with the same family made
// larger (wider and taller than the windows' usual text): Keep() in
// initTestCase, Restore() in cleanup, AddRows() in a case's _data and
// Use(scale) at its start.
class Faces {
 public:
  void Keep() { app_ = QApplication::font(); }
  void Restore() const { QApplication::setFont(app_); }
  // A column "scale": the application font, one half as large again, and
  // with muchWider one more than twice as large.
  static void AddRows(bool muchWider = false) {
    QTest::addColumn<double>("scale");
    QTest::newRow("application font") << 1.0;
    QTest::newRow("wider face") << 1.5;
    if (muchWider) QTest::newRow("much wider face") << 2.2;
  }
  void Use(double scale) const {
    QFont f = app_;
    f.setPointSizeF(app_.pointSizeF() * scale);
    QApplication::setFont(f);
  }
  // The same family at a given size.
  void UsePointSize(double points) const {
    QFont f = app_;
    f.setPointSizeF(points);
    QApplication::setFont(f);
  }

 private:
  QFont app_;
};

}  // namespace textfit
