/*
 * Shows alerts as table rows: a model holds the texts and picture numbers, and the control fills
 * it and reports the user's choice. Row changes pass through the control to the model, which
 * announces each one so that the view repaints. A row is tied to its alert by position alone, so
 * rows and alerts must stand in the same order whenever a row is drawn from settings. While the
 * control itself changes the selection, a shared flag holds back the signal meant for user
 * choices.
 */
#include "core/dialogs/alert_list/alert_list_ctrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <algorithm>

#include "core/model/alert_manager.h"

namespace tesselui {

int AlertListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AlertListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant AlertListModel::data(const QModelIndex& index, int role) const {
  // Checked first because the row and column index the containers below without a bounds test.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return row.texts[static_cast<size_t>(index.column())];
  if (role == Qt::DecorationRole && index.column() == kType && row.image >= 0) return TypeImage(row.image);
  return {};
}

QVariant AlertListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The order must follow the Column enum, since the section number picks the title.
  static const char* const titles[kColumnCount] = {"Type", "On Restore", "On Failure", "Info"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(titles[section]);
}

void AlertListModel::InsertRow(int row, const QString& caption, int image) {
  // Clamped before the view is told the position: with 3 rows, 10 becomes 3 (append) and -1
  // becomes 0.
  row = std::clamp(row, 0, rowCount());
  beginInsertRows({}, row, row);
  Row made;
  made.texts[kType] = caption;
  made.image = image;
  rows_.insert(rows_.begin() + row, std::move(made));
  endInsertRows();
}

void AlertListModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void AlertListModel::RemoveAll() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void AlertListModel::SetText(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return;
  QString& cell = rows_[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
  // An unchanged text sends no signal, so redrawing a row from the same settings costs no repaint.
  if (cell == text) return;
  cell = text;
  emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

void AlertListModel::SetImage(int row, int image) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<size_t>(row)].image = image;
  emit dataChanged(index(row, kType), index(row, kType), {Qt::DecorationRole});
}

QString AlertListModel::Text(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount) return {};
  return rows_[static_cast<size_t>(row)].texts[static_cast<size_t>(column)];
}

QIcon AlertListModel::TypeImage(int image) {
  struct Picture {
    const char* theme;
    QStyle::StandardPixmap fallback;
  };
  static const Picture pictures[kAlertTypeCount] = {
      {"audio-volume-high", QStyle::SP_MediaVolume},
      {"utilities-terminal", QStyle::SP_CommandLink},
      {"mail-send", QStyle::SP_DialogYesButton},
      {"text-x-generic", QStyle::SP_FileIcon},
      {"text-x-script", QStyle::SP_FileIcon},
      {"application-x-addon", QStyle::SP_DesktopIcon},
      {"document-properties", QStyle::SP_FileDialogInfoView},
      {"system-reboot", QStyle::SP_BrowserReload},
      {"system-run", QStyle::SP_ComputerIcon},
      {"x-office-spreadsheet", QStyle::SP_DriveHDIcon},
  };
  // A row's default image of -1 ends here too and gives a null icon.
  if (image < 0 || image >= kAlertTypeCount) return {};
  const Picture& picture = pictures[image];
  // The desktop theme's icon wins; the style's own picture stands in where the theme has none.
  return QIcon::fromTheme(QString::fromLatin1(picture.theme), QApplication::style()->standardIcon(picture.fallback));
}

}  // namespace tesselui

using tesselui::AlertListModel;

namespace {
// Gives the control an empty list to point at, so alerts_ is never null even before SetAlerts.
// Being static, it outlives any control made while the program runs.
const AlertManager& NoAlerts() {
  static const AlertManager none;
  return none;
}
}  // namespace

CAlertListCtrl::CAlertListCtrl(QWidget* parent) : CAlertListCtrl(NoAlerts(), parent) {}

CAlertListCtrl::CAlertListCtrl(const AlertManager& alerts, QWidget* parent)
    : kv::CKvListCtrl(parent), alerts_(&alerts), model_(new AlertListModel(this)) {
  setModel(model_);
  SetExtendedStyle(kv::kLvsExFullRowSelect);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The rows keep the alerts' order: no sorting by a header click.
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setSectionsClickable(false);
  // "Info" takes the width that is left, so its 155 below is only a starting value.
  horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {140, 70, 50, 155};
  // The classic widths, widened where the title would be cut off.
  for (int column = 0; column < AlertListModel::kColumnCount; ++column) {
    setColumnWidth(column, std::max(widths[column], horizontalHeader()->sectionSizeHint(column)));
  }
  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would miss its signals. An invalid current index means the selection was cleared and is not
  // reported.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (!selecting_ && current.isValid()) emit rowSelected(current.row());
          });
}

void CAlertListCtrl::UpdateItem(int row, const _data::BaseData& settings) {
  model_->SetText(row, AlertListModel::kOnRestore,
                  settings.GetBool(_data::IDP_ALERT_ONBACKUP) ? QStringLiteral("Yes") : QString());
  QString failure;
  // "Every" counts only together with "on failure": with ONFAIL off and ONEVERYFAIL on, the cell
  // is blank.
  if (settings.GetBool(_data::IDP_ALERT_ONFAIL)) {
    failure = settings.GetBool(_data::IDP_ALERT_ONEVERYFAIL) ? QStringLiteral("Every") : QStringLiteral("Once");
  }
  model_->SetText(row, AlertListModel::kOnFailure, failure);
  UpdateInfo(row, settings);
}

void CAlertListCtrl::UpdateInfo(int row, const _data::BaseData& settings) {
  const stdl::aptr<IAlertItem> alert = (*alerts_)[row];
  if (!alert) return;
  try {
    // A scratch list with the same owner, so the copy expands its texts as
    // the alert would.
    AlertManager scratch(alerts_->parent());
    const stdl::aptr<IAlertItem> copy = scratch.AddCopy(alert);
    copy->UpdateFrom(settings);
    model_->SetText(row, AlertListModel::kInfo, QString::fromStdString(copy->GetInfo()));
  } catch (...) {
    // The old text stays.
  }
}

void CAlertListCtrl::Fill() {
  // Emptying the list first lets Fill be called again without doubling rows. Each row i is then
  // appended at i, where UpdateItem looks up alert i.
  DeleteAllRows();
  const std::vector<stdl::aptr<IAlertItem>> alerts = alerts_->items();
  for (size_t i = 0; i < alerts.size(); ++i) {
    const int row = static_cast<int>(i);
    InsertRow(row, QString::fromStdString(alerts[i]->GetTypeName()), alerts[i]->type_id());
    UpdateItem(row, *alerts[i]);
  }
}

int CAlertListCtrl::RowCount() const { return model_->rowCount(); }

void CAlertListCtrl::DeleteAllRows() {
  selecting_ = true;
  model_->RemoveAll();
  selecting_ = false;
}

void CAlertListCtrl::InsertRow(int row, const QString& caption, int image) { model_->InsertRow(row, caption, image); }

void CAlertListCtrl::SetRow(int row, const QString& caption, int image) {
  model_->SetText(row, AlertListModel::kType, caption);
  model_->SetImage(row, image);
}

void CAlertListCtrl::DeleteRow(int row) {
  // The view would move the selection to a neighbour; a removed row leaves
  // none, and nobody is told of a selection the user did not make.
  selecting_ = true;
  if (row == SelectedRow()) SelectRow(-1);
  model_->RemoveRow(row);
  selecting_ = false;
}

int CAlertListCtrl::SelectedRow() const {
  // Lists only rows selected across all columns; single selection leaves at most one, and -1
  // stands for none.
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void CAlertListCtrl::SelectRow(int row) {
  // DeleteRow calls this with the flag already set. Only the call that set the flag clears it;
  // otherwise the row removal that follows would run unguarded.
  const bool outer = !selecting_;
  selecting_ = true;
  if (row < 0 || row >= RowCount()) {
    selectionModel()->clearSelection();
    // Clearing the selection leaves the current index in place. It is reset too, so that a later
    // click on the same row counts as a change and is reported.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  } else {
    selectionModel()->setCurrentIndex(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  if (outer) selecting_ = false;
}

void CAlertListCtrl::mousePressEvent(QMouseEvent* event) {
  // With no row selected there is nothing to keep, and the press takes its normal course.
  if (!indexAt(event->position().toPoint()).isValid() && SelectedRow() != -1) {
    event->accept();
    return;
  }
  kv::CKvListCtrl::mousePressEvent(event);
}

// Stops painting only: rows can still change while locked. Calls do not nest, so one unlock ends
// any number of locks.
void CAlertListCtrl::LockUpdates(bool locked) { setUpdatesEnabled(!locked); }
