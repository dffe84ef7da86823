#pragma once
// The graph layer dialog ("Adjust Graph properties"): the user switches the
// 17 layers of a dive window's graph on and off and picks their colours, or
// resets them. Made for one use by the dive window, which copies its layers
// in and, on OK, back out. Results: mrOk, mrCancel, mrRetry (Reset).
#include <QColorDialog>
#include <QDialog>

#include "views/drawlayers.h"

class QCheckBox;
class QFrame;
class QPushButton;
class QToolButton;

class TFProp : public QDialog {
  Q_OBJECT
 public:
  explicit TFProp(QWidget* owner);

  QCheckBox* CheckBox[DrawLayerCount] = {};      // "CheckBox0".."CheckBox16", Tag = layer
  QToolButton* ToolButton[DrawLayerCount] = {};  // colour buttons, Tag = layer
  QFrame* Bevel = nullptr;
  QPushButton* ButtonReset = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QPushButton* ButtonOK = nullptr;
  QColorDialog* ColorDialog = nullptr;

  bool Filling = false;
  TDrawLayerDetailsArray Layers = DefaultDrawLayers();
  bool Changed = false;

  QCheckBox* GetCheckBox(int Index) const;
  void CheckBox0Click(QCheckBox* Sender);
  void ToolButtonClick(QToolButton* Sender);
  void ButtonResetClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};
