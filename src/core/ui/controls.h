#pragma once
// Small widgets with the behaviour the windows rely on: a radio group with an
// item index, and a label that acts as a link.
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <functional>
#include <vector>

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);
  int ItemIndex() const;
  // Selects item i (-1 clears); does not run the click handler.
  void SetItemIndex(int i);
  int ItemCount() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Button(int i) const { return buttons_.at(static_cast<std::size_t>(i)); }
  std::function<void()> OnClick;

 private:
  QButtonGroup group_;
  std::vector<QRadioButton*> buttons_;
};

class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  std::function<void(TLinkLabel*)> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class QTabWidget;

// Text fitting: what a control whose size is fixed shows of a longer text.
// The text is shortened at its end with an ellipsis ("…") to the room it has,
// measured with the font given; a text that fits is returned as it is.
QString FittedText(const QFont& font, const QString& whole, int width);

// Shows whole in the label, shortened to the label's width with its font,
// and whole as the tool tip when it had to be shortened (no tool tip
// otherwise). The label keeps whole in its "wholeText" property, so it can be
// fitted again after a resize.
void SetFittedText(QLabel* label, const QString& whole);

// The item-view form: the tool tip a cell of the given width shows, i.e. the
// whole text when the cell cannot show it whole and nothing otherwise.
QString CellToolTip(const QFont& font, const QString& text, int cellWidth, int margin);

// Keeps every caption of the tab bar whole within the tab control's width:
// when the captions with the control's font are wider than the control, the
// bar's font is made smaller step by step until they fit (never below 6 pt),
// so the captions are never cut or hidden behind scroll arrows. Refits when
// the control is resized or its font changes; call again after showing or
// hiding a tab.
void FitTabCaptions(QTabWidget* tabs);

// Lets a page of a fixed-size window scroll instead of squeezing its
// controls below the size their texts need: the page's layout moves into a
// frameless scroll area that fills the page, and scroll bars show only when
// the font in use makes the content larger than the page. The page's
// controls keep their parents' page as ancestor; their own objects do not
// change.
void ScrollWhenTooSmall(QWidget* page);

class QComboBox;
// Lets a combo box that holds short entries (days, years) be as narrow as
// its widest entry with its font, instead of the wider least width the
// style gives every combo box.
void FitComboToItems(QComboBox* box);

#include <QPointer>
#include <QWidget>

// Lends a dialog made once for the whole run to the window that opens it:
// while the lender lives, the dialog is that window's own (it stands over it,
// and closing it returns there instead of raising the dialog's owner); when
// the lender goes, the dialog returns to its owner, so that closing the
// window does not take the dialog along. The dialog keeps its window flags.
class TDialogLoan {
 public:
  TDialogLoan(QWidget* dialog, QWidget* window);
  ~TDialogLoan();
  TDialogLoan(const TDialogLoan&) = delete;
  TDialogLoan& operator=(const TDialogLoan&) = delete;

 private:
  QPointer<QWidget> dialog_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> window_;
  bool lent_ = false;
};
