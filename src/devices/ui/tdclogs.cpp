/*
 * Holds the dialog of serial numbers whose logs are fetched, plus the status lines of the current
 * retrieval. Each program-initiated show rebuilds the list from the stored serials and forgets
 * what was added before. Add s/n, enabled only while the list is empty, collects a normalised
 * serial and an accepted owner name into the parallel vectors and sets RegisterMode, which the
 * caller reads after OK. Delete All empties the list and the stored access. OK closes with
 * Accepted only when some serial is listed or added.
 */
#include "devices/ui/tdclogs.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "core/msgdlg.h"
#include "devices/tdcaccess.h"
#include "devices/tdcimport.h"

// Set by the constructor and cleared by the destructor, but only while it still names that dialog.
TFTDCLogs* FTDCLogs = nullptr;

TFTDCLogs::TFTDCLogs(QWidget* owner) : QDialog(owner) {
  FTDCLogs = this;
  setWindowTitle("VAZ-3 Logs");
  setModal(true);
  setFixedSize(301, 245);
  QFont f("Tahoma");
  setFont(f);

  LabelInfo = new QLabel(
      "The logs for these VAZ-3 will be retrieved from the cloud server.  Add new s/n requires the "
      "list to be empty to start over.",
      this);
  LabelInfo->setWordWrap(true);
  LabelInfo->setGeometry(10, 8, 281, 48);

  ListBoxSN = new QListWidget(this);
  ListBoxSN->setGeometry(10, 60, 281, 130);

  ButtonDelete = new QPushButton("Delete All", this);
  ButtonDelete->setGeometry(10, 205, 66, 27);
  ButtonAdd = new QPushButton("Add s/n", this);
  ButtonAdd->setGeometry(82, 205, 66, 27);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setGeometry(154, 205, 66, 27);
  ButtonOK = new QPushButton("OK", this);
  ButtonOK->setGeometry(226, 205, 66, 27);
  ButtonOK->setDefault(true);
  ButtonOK->setAutoDefault(true);
  // Only OK answers Enter, so Enter never triggers Delete All.
  for (QPushButton* b : {ButtonDelete, ButtonAdd, ButtonCancel}) b->setAutoDefault(false);

  connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
  connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  // Cancel and Escape close with Cancel (QDialog::reject).
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFTDCLogs::~TFTDCLogs() {
  FormDestroy();
  if (FTDCLogs == this) FTDCLogs = nullptr;
}

void TFTDCLogs::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous shows, such as a restore from minimised, keep the entries already added in this
  // showing.
  if (!e->spontaneous()) FormShow();
}

void TFTDCLogs::FormShow() {
  TDCOwnerNames.clear();
  TDCSerials.clear();
  RegisterMode = false;
  ListBoxSN->clear();
  for (const auto& sn : TDCListedSerials()) ListBoxSN->addItem(QString::fromStdString(sn));
  // A stored list can only be replaced as a whole: first Delete All, then Add s/n.
  const bool empty = ListBoxSN->count() == 0;
  ButtonAdd->setEnabled(empty);
  ButtonDelete->setEnabled(!empty);
}

void TFTDCLogs::ButtonAddClick() {
  std::string typed;
  if (!InputQueryPos("Add VAZ-3 log access", "Enter the VAZ-3 s/n?   eg.  \"1803-0022\"", typed,
                     x() + 10, y() + 30))
    return;
  const auto serial = TDCNormaliseSerial(typed);
  // A serial that does not normalise ends the add before the owner name is asked.
  if (!serial) return;
  std::string name;
  if (!InputQueryPos("Add VAZ-3 log access",
                     "Enter the registered owner name - as shown on the VAZ-3 screen.", name,
                     x() + 20, y() + 40))
    return;
  if (!TDCOwnerNameAccepted(name)) return;
  TDCOwnerNames.push_back(name);
  // Name and serial are pushed together, so index i of both vectors describes one device.
  TDCSerials.push_back(*serial);
  ListBoxSN->addItem(QString::fromStdString(*serial));
  RegisterMode = true;
}

void TFTDCLogs::ButtonDeleteClick() {
  ListBoxSN->clear();
  std::vector<std::string> none;
  // Calls the access routine with true and an empty list. The entries added in this showing stay
  // in the vectors.
  TDC3RodiRivAcess(true, "", none);
  ButtonAdd->setEnabled(true);
  ButtonDelete->setEnabled(false);
}

void TFTDCLogs::ButtonOKClick() {
  // With no serial number listed or added there is nothing to retrieve: the
  // dialog stays open and says what is missing.
  if (ListBoxSN->count() == 0 && TDCSerials.empty()) {
    MessageDlgPosEx("VAZ-3 Logs|A VAZ-3 serial number must be entered first.\n\nPress \"Add s/n\" and enter the "
                    "serial number and the registered owner name of your VAZ-3.",
                    mtInformation, MsgBtns({mbOK}), 0, x() + 10, y() + 30);
    return;
  }
  accept();
}

void TFTDCLogs::FormDestroy() { StatusLines.clear(); }

std::int32_t TFTDCLogs::TDC_NextDiveFile(const std::string& Serial) {
  return ::TDC_NextDiveFile(Serial);
}
