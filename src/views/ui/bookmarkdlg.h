#pragma once
// The Add bookmark dialog: created once at program start and used by every
// dive window; it keeps its text and corner from one use to the next. The
// dive window sets the time, shows it modally and reads the answer.
#include <QDialog>
#include <QPointer>
#include <cstdint>

class QLineEdit;
class QRadioButton;
class QPushButton;
class QToolButton;

// Two arrow buttons that move a value up or down one step per click.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent);
  QToolButton* Up = nullptr;
  QToolButton* Down = nullptr;
 signals:
  void Clicked(bool up);
};

class TFBookmark : public QDialog {
  Q_OBJECT
 public:
  explicit TFBookmark(QWidget* owner = nullptr);
  ~TFBookmark() override;

  QLineEdit* EditTime = nullptr;          // read-only " mm:ss"
  TUpDown* UpDownHour = nullptr;          // 60 seconds a click
  TUpDown* UpDownMin = nullptr;           // StepSeconds a click
  QLineEdit* EditBookMarkText = nullptr;  // the label, as long as its record holds
  QRadioButton* RadBtnBR = nullptr;       // Tag 0, top left
  QRadioButton* RadBtnBL = nullptr;       // Tag 1, top right
  QRadioButton* RadBtnTR = nullptr;       // Tag 2, bottom left
  QRadioButton* RadBtnTL = nullptr;       // Tag 3, bottom right
  QPushButton* ButtonSave = nullptr;
  QPushButton* ButtonCancel = nullptr;

  std::int32_t BookmarkTime = 0;      // seconds into the dive
  std::int32_t BookmarkLocation = 0;  // Tag of the last corner clicked
  QPointer<QWidget> GraphBox;         // repainted when the time changes
  std::int32_t StepSeconds = 1;

  // Sets the time and shows it (the graph is not repainted).
  void SetTime(std::int32_t Seconds);
  void UpDownClick(TUpDown* Sender, bool Up);
  void RadBtnBRClick(QRadioButton* Sender);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // How far the corner group stands right of its usual place, so that the
  // "Location:" caption before it reads whole with the font in use.
  int groupShift_ = 0;
};
extern TFBookmark* FBookmark;
