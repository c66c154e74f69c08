/*
 * Lets a user look at a delimited file as a table and choose which of its lines become machines.
 * The dialog parses the table's text and hands the result to the model, which draws it and keeps
 * the set of checked lines; dialog and model refer to the same ImportTable, which must outlive
 * both. Checks are kept by line number in the file, not by grid row, so they survive a sort and a
 * parse with another separator. Signals of the model bring the status line up to date, and
 * accept() copies the checked lines into the table.
 */
#include "wizards/import_grid_dialog.h"

#include <QHeaderView>
#include <QMenu>

#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_import_grid_dialog.h"

namespace fennick {

// The number of rows and columns may change, so views must be told of a full reset. The checked
// set is left alone: a line that makes a row again shows its old mark.
void ImportGridModel::SetParse(ParsedImport parsed) {
  beginResetModel();
  parsed_ = std::move(parsed);
  endResetModel();
}

void ImportGridModel::SetAllChecked(int how) {
  for (const ImportRow& row : parsed_.rows) {
    const bool on = how == 1 || (how == -1 && checked_.count(row.line) == 0);
    if (on) {
      checked_.insert(row.line);
    } else {
      checked_.erase(row.line);
    }
  }
  if (!parsed_.rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit checksChanged();
}

void ImportGridModel::SetAddressColumn(int column) {
  // One column can't hold both roles, so an address put on the description column leaves no
  // description.
  if (column == table_.descriptionColumn) table_.descriptionColumn = -1;
  table_.addressColumn = column;
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  // The cells' colours depend on the address column, so the whole grid is repainted, not just the
  // header. An empty grid has no valid corner indexes to pass.
  if (!parsed_.rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  // No check changed here, but the status line also shows the address column and is refreshed by
  // this signal.
  emit checksChanged();
}

void ImportGridModel::SetDescriptionColumn(int column) {
  // Choosing the current description column again clears it, and so does choosing the address
  // column. With address 0 and description 2, choosing 2 or 0 gives -1, and choosing 1 gives 1.
  table_.descriptionColumn = table_.descriptionColumn == column || column == table_.addressColumn ? -1 : column;
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void ImportGridModel::Sort() {
  beginResetModel();
  SortImportRows(parsed_.rows, table_.addressColumn, table_.sortDirection);
  // Flipped after each sort, so the next one runs the other way: from 1 the first sort is
  // descending and the second ascending. The direction lives in the table, not in the model.
  table_.sortDirection = -table_.sortDirection;
  endResetModel();
}

int ImportGridModel::CheckedCount() const {
  int count = 0;
  // Counts through the rows rather than taking the set's size, because the set may hold lines
  // without a row in this parse.
  for (const ImportRow& row : parsed_.rows) count += static_cast<int>(checked_.count(row.line));
  return count;
}

int ImportGridModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so any valid parent gets 0; columnCount follows the same rule.
  return parent.isValid() ? 0 : static_cast<int>(parsed_.rows.size());
}

int ImportGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : parsed_.columnCount; }

QVariant ImportGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const ImportRow& row = parsed_.rows[static_cast<size_t>(index.row())];
  const bool checked = checked_.count(row.line) != 0;
  const bool address = index.column() == table_.addressColumn;
  switch (role) {
    case Qt::DisplayRole:
      // A cell shows the start of a long field, as the list's text buffer
      // holds it: a field of megabytes is no text to measure and draw.
      return index.column() < row.fields.size() ? row.fields[index.column()].left(kMaxCellText) : QString();
    case Qt::CheckStateRole:
      if (index.column() == 0) return checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::BackgroundRole:
      // The address cell of a checked row is dark with light text, marking the value that will be
      // used. The rest of that row and of the address column get the light tint.
      if (checked && address) return QColor(0, 90, 90);
      if (checked || address) return QColor(235, 255, 255);
      return QColor(Qt::white);
    case Qt::ForegroundRole:
      return checked && address ? QColor(250, 255, 255) : QColor(Qt::black);
    default:
      return {};
  }
}

bool ImportGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
  const uint32_t line = parsed_.rows[static_cast<size_t>(index.row())].line;
  if (value.toInt() == Qt::Checked) {
    checked_.insert(line);
  } else {
    checked_.erase(line);
  }
  // The whole row is repainted, since the check colours every cell and not only the box.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  emit checksChanged();
  // Sent only for a check set through the view, not by SetAllChecked, so that the dialog can
  // extend it to the other selected rows.
  emit rowChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags ImportGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant ImportGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // This is the position in the grid, which stays 1, 2, 3 after a sort; it is not the line number
  // in the file.
  if (orientation == Qt::Vertical) return section + 1;
  if (section == table_.addressColumn) return QStringLiteral("Address");
  if (section == table_.descriptionColumn) return QStringLiteral("Description");
  return QString();
}

}  // namespace fennick

using fennick::ImportGridModel;

CImportGridDialog::CImportGridDialog(fennick::ImportTable& table, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ImportGridDialog>()), table_(table) {
  ui_->setupUi(this);
  // Both values go into one arg() call, so a "%1" inside the path is not taken for a place to
  // fill.
  setWindowTitle(QStringLiteral("%1 - %2").arg(windowTitle(), table.path));
  model_ = new ImportGridModel(table_, this);
  // Lines chosen on an earlier visit come up checked again.
  model_->Checked().insert(table.chosenLines.begin(), table.chosenLines.end());
  ui_->gridView->setModel(model_);
  ui_->gridView->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  ui_->gridView->horizontalHeader()->setDefaultSectionSize(120);
  ui_->separatorCombo->addItems({QStringLiteral(","), QStringLiteral(";"), QStringLiteral("<tab>")});
  const QString current = table.separator == QLatin1Char('\t') ? QStringLiteral("<tab>") : QString(table.separator);
  // A separator outside the three offered is added to the list; otherwise setCurrentText might
  // find nothing to select and Parse() would read another one.
  if (ui_->separatorCombo->findText(current) < 0) ui_->separatorCombo->insertItem(0, current);
  ui_->separatorCombo->setCurrentText(current);

  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &CImportGridDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &CImportGridDialog::reject);
  connect(ui_->refreshButton, &QPushButton::clicked, this, &CImportGridDialog::Refresh);
  // textActivated comes only from the user's choice, so filling the box in code starts no read.
  connect(ui_->separatorCombo, &QComboBox::textActivated, this, &CImportGridDialog::Refresh);
  connect(ui_->selectAllButton, &QPushButton::clicked, this, [this] { model_->SetAllChecked(1); });
  connect(ui_->clearAllButton, &QPushButton::clicked, this, [this] { model_->SetAllChecked(0); });
  connect(ui_->invertButton, &QPushButton::clicked, this, [this] { model_->SetAllChecked(-1); });
  connect(ui_->sortButton, &QPushButton::clicked, this, [this] { model_->Sort(); });
  connect(ui_->gridView->horizontalHeader(), &QHeaderView::sectionClicked, this, &CImportGridDialog::OnHeaderClicked);
  connect(ui_->gridView->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
          &CImportGridDialog::OnHeaderMenu);
  connect(model_, &ImportGridModel::checksChanged, this, &CImportGridDialog::UpdateStatus);
  connect(model_, &ImportGridModel::rowChecked, this, &CImportGridDialog::OnRowChecked);

  // Without text there is nothing the old line numbers and columns could refer to, so they are
  // reset before the first read. With text, the stored copy is parsed without touching the file,
  // which keeps the chosen lines matched to it.
  if (table_.text.isEmpty()) {
    table_.chosenLines.clear();
    model_->Checked().clear();
    table_.addressColumn = 0;
    table_.descriptionColumn = -1;
    ReadFile();
  }
  Parse();
}

CImportGridDialog::~CImportGridDialog() = default;

bool CImportGridDialog::ReadFile() {
  try {
    fennick::ReadImportFile(table_);
  } catch (const std_error::Error& error) {
    // The text names the file and what is wrong with it.
    kv::MessageBox(this, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
    return false;
  }
  return true;
}

void CImportGridDialog::Parse() {
  table_.separator = fennick::SeparatorOf(ui_->separatorCombo->currentText(), table_.separator);
  fennick::ParsedImport parsed = fennick::ParseImport(table_.text, table_.separator);
  // Must come before SetParse: the model asks the table for its columns as soon as the view
  // redraws.
  fennick::FitColumns(table_, parsed);
  const QString notes = fennick::ImportNotes(table_, parsed);
  ui_->noteLabel->setText(notes);
  ui_->noteLabel->setVisible(!notes.isEmpty());
  model_->SetParse(std::move(parsed));
  ui_->gridView->resizeColumnsToContents();
  // SetParse sends no checksChanged, so the status is refreshed by hand.
  UpdateStatus();
}

void CImportGridDialog::Refresh() {
  ReadFile();
  Parse();
}

void CImportGridDialog::UpdateStatus() {
  ui_->statusLabel->setText(QStringLiteral("TOTAL [ columns:%1 rows:%2 ] \t\tSELECTED [ column ID:%3 rows:%4 ]")
                                .arg(model_->columnCount())
                                .arg(model_->rowCount())
                                .arg(table_.addressColumn + 1)
                                .arg(model_->CheckedCount()));
}

void CImportGridDialog::OnHeaderClicked(int section) {
  // The first click on a column makes it the address column; a further click on it sorts by it.
  if (section == table_.addressColumn) {
    model_->Sort();
  } else {
    model_->SetAddressColumn(section);
  }
}

void CImportGridDialog::OnHeaderMenu(const QPoint& pos) {
  const int section = ui_->gridView->horizontalHeader()->logicalIndexAt(pos);
  // The header gives -1 for a point beyond its last section.
  if (section < 0) return;
  QMenu menu(this);
  QAction* address = menu.addAction(QStringLiteral("&Address"));
  QAction* description = menu.addAction(QStringLiteral("&Description"));
  QAction* chosen = menu.exec(ui_->gridView->horizontalHeader()->mapToGlobal(pos));
  // A menu closed without a choice returns null, which matches neither action.
  if (chosen == address) model_->SetAddressColumn(section);
  if (chosen == description) model_->SetDescriptionColumn(section);
}

void CImportGridDialog::OnRowChecked(int row, bool checked) {
  QItemSelectionModel* selection = ui_->gridView->selectionModel();
  // A check on a row outside the selection changes that row alone. With rows 2, 3 and 4 selected,
  // checking 3 checks all three, while checking 7 leaves them as they are.
  if (!selection->isRowSelected(row, QModelIndex())) return;
  const QSignalBlocker blocker(model_);
  for (const QModelIndex& index : selection->selectedRows()) {
    const uint32_t line = model_->Parse().rows[static_cast<size_t>(index.row())].line;
    if (checked) {
      // Written straight into the set, not through setData, which would send rowChecked and come
      // back here for every row.
      model_->Checked().insert(line);
    } else {
      model_->Checked().erase(line);
    }
  }
  // Changes to the set tell the view nothing, so the repaint and the status are done by hand.
  ui_->gridView->viewport()->update();
  UpdateStatus();
}

void CImportGridDialog::accept() {
  table_.chosenLines.clear();
  for (const fennick::ImportRow& row : model_->Parse().rows) {
    if (model_->Checked().count(row.line) != 0) table_.chosenLines.push_back(row.line);
  }
  QDialog::accept();
}
