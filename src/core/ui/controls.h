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
