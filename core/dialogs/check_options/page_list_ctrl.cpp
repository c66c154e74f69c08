/*
 * Shows the pages of a dialog as list rows and reports the user's choice of a page. Inserting,
 * deleting and selecting rows from code run with the widget's signals blocked, so they do not come
 * back as rowChosen.
 */
#include "core/dialogs/check_options/page_list_ctrl.h"

#include <QSignalBlocker>

CPageListCtrl::CPageListCtrl(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setViewMode(QListView::ListMode);
  setIconSize(QSize(16, 16));
  setUniformItemSizes(true);
  setAccessibleName(QStringLiteral("Pages"));
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means that no row is current, so there is no page to show.
    if (row != -1) Q_EMIT rowChosen(row);
  });
}

QIcon CPageListCtrl::Image(int index) const {
  // An index outside images_, such as -1, gives an empty icon and the row shows its caption alone.
  return index >= 0 && static_cast<size_t>(index) < images_.size() ? images_[static_cast<size_t>(index)] : QIcon();
}

void CPageListCtrl::DeleteAllRows() {
  const QSignalBlocker quiet(this);
  clear();
}

void CPageListCtrl::InsertRow(int row, const QString& caption, int image) {
  const QSignalBlocker quiet(this);
  insertItem(row, new QListWidgetItem(Image(image), caption));
}

void CPageListCtrl::SetRow(int row, const QString& caption, int image) {
  if (QListWidgetItem* entry = item(row)) {
    entry->setText(caption);
    entry->setIcon(Image(image));
  }
}

void CPageListCtrl::DeleteRow(int row) {
  const QSignalBlocker quiet(this);
  // takeItem hands over ownership, so the item must be deleted here; for a row out of range it
  // returns null, which delete ignores.
  delete takeItem(row);
}

int CPageListCtrl::SelectedRow() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

void CPageListCtrl::SelectRow(int row) {
  const QSignalBlocker quiet(this);
  if (row < 0) {
    clearSelection();
    setCurrentRow(-1);
  } else {
    setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  }
}
