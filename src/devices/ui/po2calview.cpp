/*
 * Shows PO2 calibration records in a fixed-size dialog with a seven-column list, filtered by three
 * radio buttons: passed only, failed only, or both. PopulatePO2List refills the Calibrations
 * vector, but the list is rebuilt from that vector only when the dialog is shown or a radio button
 * is switched on. So PopulatePO2List must run before the dialog is shown for new records to
 * appear. However the dialog ends, the records are freed and the list is emptied.
 */
#include "devices/ui/po2calview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

TFPO2CalView* FPO2CalView = nullptr;

TFPO2CalView::TFPO2CalView(QWidget* owner) : QDialog(owner) {
  FPO2CalView = this;
  setWindowTitle("PO2 Calibration records");
  setFixedSize(740, 378);
  auto* v = new QVBoxLayout(this);
  auto* radios = new QHBoxLayout();
  RadioBtnGood = new QRadioButton("Good", this);
  RadioBtnFail = new QRadioButton("Failed", this);
  RadioButton3 = new QRadioButton("Both", this);
  RadioButton3->setChecked(true);
  for (auto* r : {RadioBtnGood, RadioBtnFail, RadioButton3}) {
    radios->addWidget(r);
    // toggled fires for the button turned off as well as the one turned on. Checking on means each
    // switch rebuilds the list once, not twice.
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) FillListView();
    });
  }
  radios->addStretch(1);
  v->addLayout(radios);

  ListView = new QTreeWidget(this);
  ListView->setRootIsDecorated(false);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont small = ListView->font();
  small.setPixelSize(11);
  ListView->setFont(small);
  const std::pair<const char*, int> columns[] = {{"Device #", 70},       {"Date", 140},
                                                 {"State", 60},          {"Air pressure", 85},
                                                 {"Cal mix", 65},        {"Cell readings Hi mv", 140},
                                                 {"Cell readings Air mv", 140}};
  QStringList headers;
  for (const auto& c : columns) headers << c.first;
  ListView->setHeaderLabels(headers);
  // The 7 must match the number of entries in columns, so adding a column means changing both.
  for (int i = 0; i < 7; ++i) ListView->setColumnWidth(i, columns[i].second);
  v->addWidget(ListView, 1);

  // The empty first icon keeps index 1 for passed and index 2 for failed, as the State column
  // picks them.
  ImageList = {QIcon(), style()->standardIcon(QStyle::SP_DialogApplyButton),
               style()->standardIcon(QStyle::SP_DialogCancelButton)};

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ButtonCancel = new QPushButton("Close", this);
  buttons->addWidget(ButtonCancel);
  v->addLayout(buttons);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFPO2CalView::PopulatePO2List() {
  Calibrations.clear();
  GetAllCalibrations(Calibrations);
}

void TFPO2CalView::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FillListView();
}

void TFPO2CalView::FillListView() {
  // Repainting stays off while rows are added, so the list is drawn once rather than after each
  // row.
  ListView->setUpdatesEnabled(false);
  ListView->clear();
  // The walk runs backwards, so the last record GetAllCalibrations stored becomes the top row.
  for (auto it = Calibrations.rbegin(); it != Calibrations.rend(); ++it) {
    const TPPO2RecordStruct& r = it->CalRecord;
    if (RadioBtnGood->isChecked() && !r.Passed()) continue;
    if (RadioBtnFail->isChecked() && r.Passed()) continue;
    auto* row = new QTreeWidgetItem(ListView);
    row->setText(0, QString::number(it->CalSerial));
    row->setText(1, QString::fromStdString(PO2CalDateText(r.CalTimestamp)));
    row->setText(2, r.Passed() ? "OK" : "FAIL");
    row->setIcon(2, ImageList[r.Passed() ? 1 : 2]);
    row->setText(3, QString::number(r.CalAirPressure) + " mb");
    row->setText(4, QString::number(r.CalMix));
    row->setText(5, QString::fromStdString(PO2CellText(r.CellHighReadings)));
    row->setText(6, QString::fromStdString(PO2CellText(r.CellAirReadings)));
  }
  ListView->setUpdatesEnabled(true);
}

void TFPO2CalView::FormClose() {
  Calibrations.clear();
  Calibrations.shrink_to_fit();
  ListView->clear();
}

// done is the common exit for accept, reject and the Close button, so FormClose runs whichever way
// the dialog ends.
void TFPO2CalView::done(int r) {
  FormClose();
  QDialog::done(r);
}
