/*
 * Feeds a table view with the hits of a search while keeping only their ids. Append adds a batch
 * at the end and Clear starts over, both inside the model's change notifications so that attached
 * views follow. A cell's text is found anew at each request: ItemId turns the index into an id,
 * and the manager turns the id into the check.
 */
#include "monitor/dialogs/find/find_result_model.h"

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

namespace monitor {

FindResultModel::FindResultModel(GlobalManager& manager, QObject* parent)
    : QAbstractTableModel(parent), manager_(manager) {}

void FindResultModel::Clear() {
  if (ids_.empty()) return;
  beginResetModel();
  ids_.clear();
  endResetModel();
}

void FindResultModel::Append(const std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return;
  const int first = static_cast<int>(ids_.size());
  // The last row is inclusive: with 3 rows held and 2 ids added, rows 3 to 4 are announced. An
  // empty batch would put the last row before the first, hence the return above.
  beginInsertRows({}, first, first + static_cast<int>(ids.size()) - 1);
  ids_.insert(ids_.end(), ids.begin(), ids.end());
  endInsertRows();
}

std::uint32_t FindResultModel::ItemId(const QModelIndex& index) const {
  // 0 stands for no check, and data answers it with an empty value.
  if (!index.isValid() || index.row() >= static_cast<int>(ids_.size())) return 0;
  return ids_[static_cast<std::size_t>(index.row())];
}

int FindResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int FindResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FindResultModel::data(const QModelIndex& index, int role) const {
  const std::uint32_t id = ItemId(index);
  if (id == 0) return {};
  // Answered before the manager is asked, so a row still gives its id after its check was deleted.
  if (role == kItemIdRole) return id;
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Held while it is read: the check may be deleted meanwhile.
  const ItemPtr item = manager_.GetItem(id);
  IProtoItem* check = item ? item->as_proto() : nullptr;
  if (check == nullptr) return {};
  switch (index.column()) {
    case kHost: {
      const std::string address = check->get_Address4120();
      return address.empty() ? QStringLiteral("localhost") : QString::fromStdString(address);
    }
    case kCheckType:
      return QString::fromStdString(check->GetCheckTypeString());
    case kDescription:
      return QString::fromStdString(check->get_Description4121());
    case kPath:
      return QString::fromStdString(manager_.GetItemPath(check->parent_id()));
    default:
      return {};
  }
}

QVariant FindResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kHost:
      return QStringLiteral("Host");
    case kCheckType:
      return QStringLiteral("Check Type");
    case kDescription:
      return QStringLiteral("Description");
    case kPath:
      return QStringLiteral("Item Path");
    default:
      return {};
  }
}

}  // namespace monitor
