/*
 * Turns a property bag into sorted name and value rows for a table view. CPropertyListCtrl passes
 * its calls on to PropertyListModel, whose rows_ holds the ids, names and texts shown.
 * SetProperties empties rows_ and offers the properties one by one to OnAddProperty, which filters
 * them and inserts each at its sorted place. Refresh changes value texts only, so the order, the
 * row count and the selection stay as they are. CopyText reads the rows back through the model.
 */
#include "core/dialogs/property_list/property_list_ctrl.h"

#include <QHeaderView>
#include <algorithm>
#include <set>
#include <vector>

#include "platform/ui/plain_text.h"
#include "platform/ui/text_order.h"

namespace tesselui {

namespace {

// Indexed by column number, so the order must match the model's Column values.
const char* const szColumnNames[] = {"Name", "Value"};

// The value shown for id. An id with both a number and a text (a port and
// its service name) shows the text when there is one, else the number.
bool ValueText(const _data::BaseData& bag, uint32_t id, QString& text) {
  // Bit 1 of the type stands for a number and bit 2 for a text. Type 3 with number 80 and an empty
  // text gives "80"; type 2 with an empty text still succeeds and gives that empty text.
  const uint16_t type = bag.TypeOf(id);
  if (type & 2) {
    const _data::StringProperty property = bag.GetStringProp(id);
    if (!(type & 1) || !property.value.empty()) {
      text = QString::fromStdString(property.AsString());
      return true;
    }
  }
  if (type & 1) {
    text = QString::fromStdString(bag.GetNumberProp(id).AsString());
    return true;
  }
  // Neither kind is held: text keeps what the caller put in it.
  return false;
}

}  // namespace

PropertyListModel::PropertyListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PropertyListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void PropertyListModel::SetProperties(const _data::BaseData& bag) {
  Clear();
  const _data::BaseData copy(bag);
  // Only ids whose number was really listed are noted. If the number is turned down, for instance
  // by its flag, the text of the same id still gets its try in the second loop.
  std::set<uint32_t> listed;
  for (const auto& [id, property] : copy.GetNumberProps()) {
    if (OnAddProperty(id, property, copy)) listed.insert(id);
  }
  for (const auto& [id, property] : copy.GetStringProps()) {
    if (listed.count(id) == 0) OnAddProperty(id, property, copy);
  }
}

bool PropertyListModel::OnAddProperty(uint32_t id, const _data::AbstractProperty& property,
                                      const _data::BaseData& bag) {
  // Hidden by the first flag only. The schema's second mark (type, tree
  // state, status, last error) hides nothing here: the status and the last
  // error are what a user most wants to see.
  if (property.flag1 || !bag.HasPropertyName(id)) return false;
  const QString name = QString::fromStdString(bag.GetPropertyName(id));
  if (name.isEmpty()) return false;
  QString value;
  ValueText(bag, id, value);
  // upper_bound places a name after its equals, so rows with the same name keep the order they
  // were added in. With "Host" and "Port" listed, "Name" goes in as row 1.
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), name,
                                   [](const QString& n, const Row& row) { return kv::TextLess(n, row.name); });
  // The row number is taken before the insert, which may invalidate the iterator. The view must
  // hear of it through beginInsertRows before rows_ changes.
  const int row = static_cast<int>(at - rows_.begin());
  beginInsertRows(QModelIndex(), row, row);
  rows_.insert(at, Row{id, name, value});
  endInsertRows();
  return true;
}

void PropertyListModel::Refresh(const _data::BaseData& bag) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    QString value;
    // An id the bag no longer holds keeps its old text, and an unchanged text sends no signal, so
    // the view repaints only cells that differ.
    if (!ValueText(bag, rows_[i].id, value) || value == rows_[i].value) continue;
    rows_[i].value = value;
    const QModelIndex changed = index(static_cast<int>(i), kValueColumn);
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
  }
}

int PropertyListModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows: a valid parent, that is any cell, has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PropertyListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant PropertyListModel::data(const QModelIndex& index, int role) const {
  // Turns away invalid and out-of-range indexes and those of another model, so the row lookup
  // below needs no check of its own.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == kNameColumn ? row.name : row.value;
    case Qt::ToolTipRole:  // values are the check's data: shown as they stand
      return kv::PlainToolTip(index.column() == kNameColumn ? row.name : row.value);
    case kIdRole:
      return static_cast<uint>(row.id);
    default:
      return {};
  }
}

QVariant PropertyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1) return {};
  return QString::fromLatin1(szColumnNames[section]);
}

Qt::ItemFlags PropertyListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace tesselui

CPropertyListCtrl::CPropertyListCtrl(QWidget* parent)
    : kv::CKvListCtrl(parent), model_(new tesselui::PropertyListModel(this)) {
  setModel(model_);
  SetExtendedStyle(kv::kLvsExGridLines | kv::kLvsExFullRowSelect);
  // The rows are always in name order; the header does not sort.
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setStretchLastSection(true);
  setAccessibleName(QStringLiteral("Properties"));
}

void CPropertyListCtrl::Clear() { model_->Clear(); }

void CPropertyListCtrl::SetProperties(const _data::BaseData& bag) {
  model_->SetProperties(bag);
  // Names change only here, so the column is fitted here and not in Refresh.
  resizeColumnToContents(tesselui::PropertyListModel::kNameColumn);
}

void CPropertyListCtrl::Refresh(const _data::BaseData& bag) { model_->Refresh(bag); }

QString CPropertyListCtrl::CopyText(bool all, const QString& lineEnd) const {
  std::vector<int> rows;
  if (all) {
    for (int row = 0; row < model_->rowCount(); ++row) rows.push_back(row);
  } else {
    // The selection model promises no order, hence the sort that brings the rows back to list
    // order.
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
  }
  QString text;
  for (int row : rows) {
    // The last line gets its lineEnd too: two rows give "Host = a\nPort = 80\n" for a lineEnd of
    // "\n", and no rows give an empty text.
    text += model_->index(row, tesselui::PropertyListModel::kNameColumn).data().toString() + QStringLiteral(" = ") +
            model_->index(row, tesselui::PropertyListModel::kValueColumn).data().toString() + lineEnd;
  }
  return text;
}
