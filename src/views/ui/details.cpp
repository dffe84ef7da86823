#include "views/ui/details.h"

#include <QAbstractTableModel>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTreeView>

#include "core/folders.h"
#include "core/ui/controls.h"
#include "core/msgdlg.h"
#include "views/detailslist.h"

TFDetails* FDetails = nullptr;

namespace {

// Texts are stored as bytes; show valid UTF-8 as such and anything else
// byte for byte as Latin-1.
QString ShownText(const std::string& s) {
  const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
  QString u = QString::fromUtf8(bytes);
  if (u.toUtf8() == bytes) return u;
  return QString::fromLatin1(bytes);
}

// The room a cell's text leaves on each side: the focus frame margin and
// the grid line.
int CellMargin(const QWidget* view) {
  return view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

}  // namespace

// The rows of the list: copies of the index records, in their shown order.
// Texts are made when a cell is drawn, so filling costs a copy per row.
class TDetailsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  std::vector<TDiveSmry> rows;
  // The list's header: a cell's tool tip is its whole text when the
  // column is too narrow to show it.
  const QHeaderView* header = nullptr;
  QFont font;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : DetailsColumnCount;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows.size()) return {};
    if (role == Qt::DisplayRole)
      return ShownText(DetailsColumnText(rows[static_cast<std::size_t>(index.row())], index.column()));
    if (role == Qt::ToolTipRole && header) {
      const QString text = ShownText(DetailsColumnText(rows[static_cast<std::size_t>(index.row())], index.column()));
      return CellToolTip(font, text, header->sectionSize(index.column()), CellMargin(header));
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && (role == Qt::DisplayRole || (role == Qt::ToolTipRole && header)) && section >= 0 &&
        section < DetailsColumnCount) {
      const QString caption = QString::fromLatin1(DetailsColumnCaptions[static_cast<std::size_t>(section)]);
      if (role == Qt::DisplayRole) return caption;
      return CellToolTip(header->font(), caption, header->sectionSize(section),
                         header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header));
    }
    return {};
  }
  void Reset(std::vector<TDiveSmry> r) {
    beginResetModel();
    rows = std::move(r);
    endResetModel();
  }
  void Sort(int column, bool ascending) {
    emit layoutAboutToBeChanged();
    SortDetailsRows(rows, column, ascending);
    emit layoutChanged();
  }
};

TFDetails::TFDetails(QWidget* owner) : QDialog(owner) {
  FDetails = this;
  setWindowTitle("Dive details");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setMinimumSize(400, 200);
  resize(936, 547);

  model_ = new TDetailsModel(this);
  ListView = new QTreeView(this);
  ListView->setModel(model_);
  ListView->setRootIsDecorated(false);
  ListView->setItemsExpandable(false);
  ListView->setUniformRowHeights(true);
  ListView->setAllColumnsShowFocus(true);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* header = ListView->header();
  header->setSectionsClickable(true);
  header->setStretchLastSection(false);
  model_->header = header;
  FitColumns();

  ButtonOK = new QPushButton("OK", this);
  ButtonExport = new QPushButton("Save all data", this);
  ButtonTotals = new QPushButton("Totals", this);
  for (QPushButton* b : {ButtonOK, ButtonExport, ButtonTotals}) {
    b->setAutoDefault(false);
    // 120 wide, or as wide as the caption needs with the font in use.
    b->resize(std::max(120, b->sizeHint().width()), std::max(25, b->sizeHint().height()));
  }

  connect(header, &QHeaderView::sectionClicked, this, [this](int c) { ListViewColumnClick(c); });
  connect(ListView, &QTreeView::doubleClicked, this, [this] { ListViewDblClick(); });
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
  connect(ButtonTotals, &QPushButton::clicked, this, [this] { ButtonTotalsClick(); });

  ChooseSaveFile = [this](const std::string& folder, const std::string& name) -> std::optional<std::string> {
    QFileDialog dlg(this, "Export dive data:  Save As", QString::fromStdString(folder),
                    "Comma delimited (*.csv);;Tab delimited text (*.txt)");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix("csv");
    dlg.selectFile(QString::fromStdString(name));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
  };
}

void TFDetails::SetRebuildReqd(bool Value) {
  RebuildReqd = Value;
  if (Value) RefillOnShow = true;
}

void TFDetails::FormShow() {
  if (RefillOnShow || model_->rows.empty()) FillListView();
  RefillOnShow = false;
}

void TFDetails::ShowList() {
  if (isVisible()) FormShow();  // showing an open window fires no show event
  show();
  raise();
  activateWindow();
}

void TFDetails::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TFDetails::FillListView() {
  ListView->setUpdatesEnabled(false);
  model_->Reset(GetSummaryItems());
  FitColumns();
  ListView->setUpdatesEnabled(true);
}

void TFDetails::FitColumns() {
  // The widths of the table are minimums: a column is widened to its
  // caption and to its widest figure, measured with the fonts in use. The
  // description keeps its width; a longer one shows its whole text as the
  // cell's tool tip.
  QHeaderView* header = ListView->header();
  model_->font = ListView->font();
  const QFontMetrics hfm(header->font());
  const int hmargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const QFontMetrics cfm(model_->font);
  const int cmargin = CellMargin(ListView);
  const std::size_t rows = model_->rows.size();
  const std::size_t stride = std::max<std::size_t>(1, rows / 256);
  for (int c = 0; c < DetailsColumnCount; ++c) {
    int w = std::max(DetailsColumnWidths[static_cast<std::size_t>(c)],
                     hfm.horizontalAdvance(QString::fromLatin1(DetailsColumnCaptions[static_cast<std::size_t>(c)])) +
                         2 * hmargin);
    if (c == 6)  // the model names are few: all of them
      for (std::int32_t m = 0; m <= 5; ++m)
        w = std::max(w, cfm.horizontalAdvance(QString::fromStdString(DetailsModelName(m))) + 2 * cmargin);
    // Formatting every cell of a long list would cost more than filling it:
    // the figures of up to 256 rows spread over the list are measured, and
    // a rarer wider one shows its whole text as its tool tip.
    if (c != DetailsColumnCount - 1)
      for (std::size_t i = 0; i < rows; i += stride)
        w = std::max(w, cfm.horizontalAdvance(ShownText(DetailsColumnText(model_->rows[i], c))) + 2 * cmargin);
    header->resizeSection(c, w);
  }
}

void TFDetails::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::FontChange && model_) FitColumns();
}

void TFDetails::ListViewColumnClick(int Column) {
  SortColumnIndex = Column;
  SortAscending = !SortAscending;
  model_->Sort(SortColumnIndex, SortAscending);
}

void TFDetails::ListViewDblClick() {
  const QModelIndex i = ListView->currentIndex();
  if (!i.isValid() || static_cast<std::size_t>(i.row()) >= model_->rows.size()) return;
  // A copy: opening the dive may run the event loop, which may refill the rows.
  const std::string name = model_->rows[static_cast<std::size_t>(i.row())].Filename;
  if (Host) Host->LaunchDiveGraph(name);
}

void TFDetails::ButtonTotalsClick() {
  MessageDlgPosEx(DetailsTotalsText(model_->rows), mtInformation, MsgBtns({mbOK}), 0, x() + 10,
                  y() + 60);
}

void TFDetails::ButtonExportClick() {
  if (saveFolder_.empty()) saveFolder_ = DiveExport;
  if (model_->rows.empty() || !ChooseSaveFile) return;
  const std::optional<std::string> file = ChooseSaveFile(saveFolder_, "DiveDetails");
  if (!file || file->empty()) return;
  const std::string text = DetailsExportText(model_->rows, DetailsExportSeparator(*file));
  std::string error;
  if (!WriteFileAtomic(*file, text, -1, &error))
    MessageDlgPosEx("Save all data|The file " + *file + " could not be written: " + error, mtError,
                    MsgBtns({mbOK}), 0, x() + 10, y() + 60);
}

void TFDetails::ButtonOKClick() { close(); }

const std::vector<TDiveSmry>& TFDetails::Rows() const { return model_->rows; }
int TFDetails::RowCount() const { return static_cast<int>(model_->rows.size()); }

void TFDetails::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  const int w = width(), h = height();
  ListView->setGeometry(10, 10, std::max(0, w - 20), std::max(0, h - 55));
  const int top = h - ButtonOK->height() - 10;
  ButtonOK->move(w / 2 - ButtonOK->width() / 2, top);
  ButtonExport->move(20, top);
  // "Totals" stands at 155 unless a wide "Save all data" reaches there.
  ButtonTotals->move(std::max(155, ButtonExport->x() + ButtonExport->width() + 15), top);
}

TFDetails::~TFDetails() {
  if (FDetails == this) FDetails = nullptr;
}
