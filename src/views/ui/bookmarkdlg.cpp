#include "views/ui/bookmarkdlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/controls.h"
#include "data/bookmarks.h"
#include "views/divebookmarks.h"
#include "views/profilegraph.h"

TFBookmark* FBookmark = nullptr;

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Up = new QToolButton(this);
  Up->setArrowType(Qt::UpArrow);
  Down = new QToolButton(this);
  Down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {Up, Down}) {
    b->setFixedSize(17, 11);
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  connect(Up, &QToolButton::clicked, this, [this] { emit Clicked(true); });
  connect(Down, &QToolButton::clicked, this, [this] { emit Clicked(false); });
}

TFBookmark::TFBookmark(QWidget* owner) : QDialog(owner, Qt::Tool) {
  FBookmark = this;
  setObjectName("FBookmark");
  setWindowTitle("Add bookmark");
  setFixedSize(261, 173);

  // The captions stand left of their controls. The window's size is fixed:
  // with a wide face the controls move right as far as the window allows,
  // and a caption that still has no room is shortened with its whole text
  // as the tool tip, never covered.
  const QFontMetrics fm(font());
  const auto widthOf = [&fm](const char* text) { return fm.horizontalAdvance(QString::fromLatin1(text)); };
  const int gap = 6;
  const int rowShift = std::clamp(10 + std::max(widthOf("Dive time:"), widthOf("Text:")) + gap - 80, 0, 40);
  groupShift_ = std::clamp(10 + widthOf("Location:") + gap - 60, 0, 51);
  // Each caption is one line high and centred on its row (rows 30 apart).
  auto label = [this](const char* text, int rowCentre, int room) {
    auto* l = new QLabel(this);
    // A face whose line is taller than the rows' pitch gets a smaller size.
    QFont f = l->font();
    while (QFontMetrics(f).height() > 30 && f.pointSizeF() > 6) f.setPointSizeF(f.pointSizeF() - 0.5);
    l->setFont(f);
    const int h = QFontMetrics(f).height();
    l->setGeometry(10, rowCentre - h / 2, room, h);
    SetFittedText(l, QString::fromLatin1(text));
  };
  label("Dive time:", 21, 80 + rowShift - gap - 10);
  label("Text:", 51, 80 + rowShift - gap - 10);
  label("Location:", 81, 60 + groupShift_ - gap - 10);

  UpDownHour = new TUpDown(this);
  UpDownHour->setObjectName("UpDownHour");
  UpDownHour->move(80 + rowShift, 10);
  EditTime = new QLineEdit(this);
  EditTime->setObjectName("EditTime");
  EditTime->setReadOnly(true);
  // Wide enough for the time with the font in use (60 px at the usual sizes).
  const int timeWidth =
      std::max(60, QFontMetrics(EditTime->font()).horizontalAdvance(QString::fromStdString(BookmarkTimeText(5999))) +
                       2 * 2 + 2 * EditTime->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
  // Fields 22 high, or as high as a line of the font in use needs.
  const int editHeight =
      std::max(22, QFontMetrics(EditTime->font()).height() + 2 * EditTime->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
  EditTime->setGeometry(100 + rowShift, 10, timeWidth, editHeight);
  UpDownMin = new TUpDown(this);
  UpDownMin->setObjectName("UpDownMin");
  UpDownMin->move(102 + rowShift + timeWidth, 10);

  EditBookMarkText = new QLineEdit(this);
  EditBookMarkText->setObjectName("EditBookMarkText");
  EditBookMarkText->setGeometry(80 + rowShift, 40, 170 - rowShift, editHeight);
  EditBookMarkText->setMaxLength(static_cast<int>(BookMarkTextMax));
  // The label is kept in a record of 24 bytes: a text that would not fit
  // is refused as it is typed rather than cut when it is stored.
  connect(EditBookMarkText, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (static_cast<std::size_t>(utf8.size()) <= BookMarkTextMax) return;
    const std::string cut = CutUtf8(utf8.toStdString(), BookMarkTextMax);
    EditBookMarkText->setText(QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())));
  });

  // The corners stand where the label would stand around the point.
  auto radio = [this](const char* name, int tag, int x, int y) {
    auto* r = new QRadioButton(this);
    r->setObjectName(name);
    r->setProperty("Tag", tag);
    r->setGeometry(x + groupShift_, y, 20, 20);
    connect(r, &QRadioButton::clicked, this, [this, r] { RadBtnBRClick(r); });
    return r;
  };
  RadBtnBR = radio("RadBtnBR", 0, 110, 70);
  RadBtnBL = radio("RadBtnBL", 1, 140, 70);
  RadBtnTR = radio("RadBtnTR", 2, 110, 110);
  RadBtnTL = radio("RadBtnTL", 3, 140, 110);
  RadBtnBR->setChecked(true);

  ButtonSave = new QPushButton("Save", this);
  ButtonSave->setObjectName("ButtonSave");
  const int buttonHeight = std::max(24, ButtonSave->sizeHint().height());
  const int buttonTop = std::min(142, height() - buttonHeight - 4);
  // 75 wide at 90 and 175; wider captions keep the pair at the right edge.
  const int saveWidth = std::max(75, ButtonSave->sizeHint().width());
  int saveX = 90;
  ButtonSave->setDefault(true);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  const int cancelWidth = std::max(75, ButtonCancel->sizeHint().width());
  int cancelX = 175;
  if (saveX + saveWidth + 10 > cancelX || cancelX + cancelWidth > width() - 10) {
    cancelX = width() - 10 - cancelWidth;
    saveX = cancelX - 10 - saveWidth;
  }
  ButtonSave->setGeometry(saveX, buttonTop, saveWidth, buttonHeight);
  ButtonCancel->setGeometry(cancelX, buttonTop, cancelWidth, buttonHeight);
  connect(ButtonSave, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);  // Escape as well

  connect(UpDownHour, &TUpDown::Clicked, this, [this](bool up) { UpDownClick(UpDownHour, up); });
  connect(UpDownMin, &TUpDown::Clicked, this, [this](bool up) { UpDownClick(UpDownMin, up); });

  // The graph's target marker follows the time chosen here.
  GraphBookmarkTimeSource = [] { return FBookmark ? FBookmark->BookmarkTime : 0; };
  SetTime(0);
}

TFBookmark::~TFBookmark() {
  if (FBookmark == this) {
    FBookmark = nullptr;
    GraphBookmarkTimeSource = nullptr;
  }
}

void TFBookmark::SetTime(std::int32_t Seconds) {
  BookmarkTime = Seconds;
  EditTime->setText(QString::fromStdString(BookmarkTimeText(Seconds)));
}

void TFBookmark::UpDownClick(TUpDown* Sender, bool Up) {
  const std::int32_t step = Sender == UpDownHour ? 60 : StepSeconds;
  std::int32_t t = BookmarkTime + (Up ? step : -step);
  if (t < 0) t = 0;
  SetTime(t);
  if (GraphBox) GraphBox->update();
}

void TFBookmark::RadBtnBRClick(QRadioButton* Sender) { BookmarkLocation = Sender->property("Tag").toInt(); }

void TFBookmark::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  // Four sample labels around the corner buttons, each with its leader
  // towards the group.
  QPainter p(this);
  p.setBrush(QColor(255, 255, 0));
  p.setPen(QPen(QColor(255, 0, 255), 1));
  p.translate(groupShift_, 0);
  for (const QRect& r : {QRect(160, 70, 40, 20), QRect(160, 110, 40, 20), QRect(60, 70, 40, 20),
                         QRect(60, 110, 40, 20)})
    p.drawRoundedRect(r, 5, 5);
  p.setPen(QPen(QColor(255, 0, 255), 2));
  p.drawLine(162, 88, 156, 94);
  p.drawLine(162, 112, 156, 106);
  p.drawLine(98, 88, 104, 94);
  p.drawLine(98, 112, 104, 106);
}
