#pragma once
// The dive details list: one row of key figures per dive from the dive
// summary index, sortable by every column, with the total dive time, export
// of the whole table and a double click that opens the dive. The window is
// non-modal and may stay open while the index is rebuilt: each row holds
// its own copy of its record.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/summaryindex.h"

class QTreeView;
class QPushButton;
class TDetailsModel;

// What the details list asks of the window that owns the dive list.
class TDetailsHost {
 public:
  virtual ~TDetailsHost() = default;
  // Opens the listed dive with this base name; an unlisted one opens nothing.
  virtual void LaunchDiveGraph(const std::string& FileName) = 0;
};

class TFDetails : public QDialog {
  Q_OBJECT
 public:
  explicit TFDetails(QWidget* owner = nullptr);
  ~TFDetails() override;

  bool RebuildReqd = false;   // the index no longer matches the dive files
  bool RefillOnShow = false;  // refill the rows when next shown
  int SortColumnIndex = 0;
  bool SortAscending = false;

  QTreeView* ListView = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonExport = nullptr;  // "Save all data"
  QPushButton* ButtonTotals = nullptr;

  TDetailsHost* Host = nullptr;
  // Asks for the file to save to (folder and name proposed); nothing when
  // cancelled. Replaceable for tests; the default shows the save dialog.
  std::function<std::optional<std::string>(const std::string& Folder, const std::string& Name)>
      ChooseSaveFile;

  void SetRebuildReqd(bool Value);
  // Shows the window (or brings it to the front), filling the rows first
  // when they must be refilled or there are none.
  void ShowList();
  void FormShow();
  void FillListView();
  // Widens each column to its caption and its widest text in the font in use.
  void FitColumns();
  void ListViewColumnClick(int Column);
  void ListViewDblClick();
  void ButtonTotalsClick();
  void ButtonExportClick();
  void ButtonOKClick();

  // The rows in their shown order.
  const std::vector<TDiveSmry>& Rows() const;
  int RowCount() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  TDetailsModel* model_ = nullptr;
  std::string saveFolder_;
};
extern TFDetails* FDetails;
