/*
 * Shows a caller's model as a table that sorts by header clicks, and orders rows through a proxy.
 * A click picks the direction; SortByColumn then records column and direction, moves the sort mark
 * and hands the sorting to the model. When that model is a CKvSortClass, its lessThan decides how
 * two rows compare. Column widths travel as plain arrays in model order, and a model has to be set
 * before they can be read or applied.
 */
#include "platform/ui/kv_list_ctrl.h"

#include <QHeaderView>
#include <QMenu>

#include "platform/ui/text_order.h"

namespace kv {

CKvListCtrl::CKvListCtrl(QWidget* parent) : QTableView(parent) {
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  setWordWrap(false);
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A list is one stop of its window: Tab goes on to the next control, not
  // from cell to cell (the arrows move in the list).
  setTabKeyNavigation(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CKvListCtrl::OnHeaderClicked);
  connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this, &CKvListCtrl::OnHeaderContextMenu);
}

// Both view settings are derived from the whole value again, so a bit left out is switched off:
// 0x21 gives grid lines and row selection, a later 0x20 takes the lines away.
void CKvListCtrl::SetExtendedStyle(unsigned styles) {
  exStyle_ = styles;
  setShowGrid((styles & kLvsExGridLines) != 0);
  setSelectionBehavior((styles & kLvsExFullRowSelect) != 0 ? QAbstractItemView::SelectRows
                                                           : QAbstractItemView::SelectItems);
}

std::vector<uint32_t> CKvListCtrl::ColumnWidths() const {
  std::vector<uint32_t> widths;
  if (model() == nullptr) return widths;
  const QHeaderView* header = horizontalHeader();
  for (int i = 0; i < model()->columnCount(); ++i) {
    // A hidden section reports 0; store a usable width so that showing the
    // column again from the stored value does not give an empty one.
    const int width = header->isSectionHidden(i) ? header->defaultSectionSize() : header->sectionSize(i);
    widths.push_back(static_cast<uint32_t>(width));
  }
  return widths;
}

void CKvListCtrl::ApplyColumnWidths(const std::vector<uint32_t>& widths) {
  if (model() == nullptr) return;
  const int columns = model()->columnCount();
  for (int i = 0; i < columns && i < static_cast<int>(widths.size()); ++i) {
    const uint32_t width = widths[i];
    // The test runs on the unsigned value, before the cast: a stored -1 arrives as 4294967295 and
    // fails the upper bound.
    if (width < kMinColumnWidth || width > kMaxColumnWidth) continue;
    setColumnWidth(i, static_cast<int>(width));
  }
}

void CKvListCtrl::SortByColumn(int column, bool ascending) {
  // The column is settled before it is stored, so the members, the mark and the model agree:
  // column 7 of a five-column model becomes -1.
  if (model() != nullptr && column >= model()->columnCount()) column = -1;
  if (column < -1) column = -1;
  sortedColumn_ = column;
  ascending_ = ascending;
  const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
  horizontalHeader()->setSortIndicator(column, order);
  if (model() != nullptr) model()->sort(column, order);
}

int CKvListCtrl::HeaderColumnAt(const QPoint& headerPos) const { return horizontalHeader()->logicalIndexAt(headerPos); }

void CKvListCtrl::OnHeaderClicked(int logicalIndex) {
  headerColumn_ = logicalIndex;
  if (logicalIndex < 0) return;
  // From no sorting, clicks on columns 2, 2 and 0 give ascending, descending and ascending.
  const bool ascending = logicalIndex == sortedColumn_ ? !ascending_ : true;
  SortByColumn(logicalIndex, ascending);
  // Sent from here alone, so a SortByColumn call from code does not raise it.
  Q_EMIT sortChanged(sortedColumn_, ascending_);
}

void CKvListCtrl::OnHeaderContextMenu(const QPoint& pos) {
  headerColumn_ = HeaderColumnAt(pos);
  const QPoint global = horizontalHeader()->viewport()->mapToGlobal(pos);
  // The menu pointer is tested after the signal, so a receiver may set, change or delete the menu
  // first.
  Q_EMIT headerContextMenu(headerColumn_, global);
  if (headerMenu_ != nullptr) headerMenu_->popup(global);
}

CKvSortClass::CKvSortClass(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortCaseSensitivity(Qt::CaseInsensitive);
  // Edited data does not move rows by itself; the order changes at the next sort call.
  setDynamicSortFilter(false);
}

void CKvSortClass::SetColumnType(int column, SortType type) {
  if (column < 0) return;
  if (static_cast<int>(types_.size()) <= column) types_.resize(column + 1, kAuto);
  types_[column] = type;
}

namespace {

bool AsNumber(const QVariant& value, double& out) {
  bool ok = false;
  out = value.toDouble(&ok);
  return ok;
}

}  // namespace

// Unless the column is kText, two values that both convert to numbers compare as numbers, texts of
// digits included: "9" comes before "10". Descending order turns the whole result round, so texts
// then precede numbers.
bool CKvSortClass::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(sortRole());
  const QVariant b = right.data(sortRole());
  const int column = left.column();
  const SortType type = column < static_cast<int>(types_.size()) ? types_[column] : kAuto;
  double x = 0;
  double y = 0;
  if (type == kNumber || type == kAuto) {
    const bool nx = AsNumber(a, x);
    const bool ny = AsNumber(b, y);
    if (nx && ny) return x < y;
    // Numbers before texts; two texts fall through to the text order.
    if (nx != ny) return nx;
  }
  return TextLess(a.toString(), b.toString());
}

}  // namespace kv
