/*
 * Presents a list of checks to a Qt view, asking the GlobalManager for a cell's text or icon when
 * the view wants it. ids_ maps a row to its id and rows_ maps the id back; adding, removing,
 * replacing and sorting change both together, between Qt's paired signals, so that RowOf and IdAt
 * agree. A changed check travels from MarkChanged through RowOf into repaints_, whose callback
 * emits dataChanged for a span of rows. Operations that make the view read everything again drop
 * the marks still pending.
 */
#include "monitor/shell/check_list_model.h"

#include <algorithm>
#include <numeric>
#include <variant>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/text_order.h"

namespace monitor {

namespace {

// Indexed by column kind, so the order must follow CheckColumn. The state column has no caption;
// headerData names it in a tooltip instead.
const char* const kCaptions[kCheckColumnCount] = {"",         "Host",   "Check Type",  "Status",
                                                  "Interval", "Alerts", "Description", "Path"};

}  // namespace

CheckListModel::CheckListModel(GlobalManager& manager, QObject* parent)
    : QAbstractTableModel(parent),
      manager_(manager),
      repaints_(
          [this](int first, int last) {
            // Rows may have gone since they were marked, so the span is cut to the rows that
            // exist: a mark on rows 3 to 9 with 5 rows left repaints 3 to 4, and with 2 left
            // nothing.
            last = std::min(last, rowCount() - 1);
            if (first <= last) Q_EMIT dataChanged(index(first, 0), index(last, kCheckColumnCount - 1));
          },
          this) {}

QString CheckListModel::Caption(int column) {
  return column >= 0 && column < kCheckColumnCount ? QString::fromLatin1(kCaptions[column]) : QString();
}

void CheckListModel::SetChecks(const std::vector<std::uint32_t>& ids) {
  beginResetModel();
  // Pending marks are row numbers of the old list and mean nothing after the reset.
  repaints_.Clear();
  ids_.clear();
  ids_.reserve(ids.size());
  for (std::uint32_t id : ids) {
    ItemPtr item = manager_.GetItem(id);
    if (item && item->is_proto()) ids_.push_back(id);
  }
  // Reindex only writes entries, so the ids of the old list have to be cleared out first.
  rows_.clear();
  Reindex(0);
  endResetModel();
}

int CheckListModel::AddCheck(std::uint32_t id) {
  if (rows_.count(id) != 0) return -1;
  ItemPtr item = manager_.GetItem(id);
  if (!item || !item->is_proto()) return -1;
  const int row = rowCount();
  beginInsertRows({}, row, row);
  ids_.push_back(id);
  rows_[id] = row;
  endInsertRows();
  return row;
}

bool CheckListModel::RemoveCheck(std::uint32_t id) {
  const int row = RowOf(id);
  if (row < 0) return false;
  beginRemoveRows({}, row, row);
  ids_.erase(ids_.begin() + row);
  rows_.erase(id);
  // Rows behind the gap move up by one: with row 2 of 5 removed, the old rows 3 and 4 are entered
  // as 2 and 3.
  Reindex(row);
  endRemoveRows();
  return true;
}

int CheckListModel::RowOf(std::uint32_t id) const {
  const auto found = rows_.find(id);
  return found == rows_.end() ? -1 : found->second;
}

std::uint32_t CheckListModel::IdAt(int row) const {
  return row >= 0 && row < rowCount() ? ids_[static_cast<size_t>(row)] : 0;
}

void CheckListModel::MarkChanged(std::uint32_t id) { repaints_.Mark(RowOf(id)); }

void CheckListModel::RefreshAll() {
  repaints_.Clear();
  if (!ids_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kCheckColumnCount - 1));
}

void CheckListModel::Reindex(int from) {
  for (size_t row = static_cast<size_t>(from); row < ids_.size(); ++row) rows_[ids_[row]] = static_cast<int>(row);
}

QString CheckListModel::Text(std::uint32_t id, int column) const {
  ItemPtr item = manager_.GetItem(id);
  IProtoItem* check = item ? item->as_proto() : nullptr;
  // The check may have left the container while its row is still here; its cells are blank then.
  if (check == nullptr) return {};
  switch (column) {
    case kColHost: {
      const std::string address = check->get_Address4120();
      return address.empty() ? QStringLiteral("localhost") : QString::fromStdString(address);
    }
    case kColCheckType:
      return QString::fromStdString(check->GetCheckTypeString());
    case kColStatus: {
      const char* text = Status2String(check->status());
      return text != nullptr ? QString::fromLatin1(text) : QString();
    }
    case kColInterval:
      return QString::number(check->get_Interval4122());
    case kColAlerts:
      return QString::number(check->GetAlerts().GetCount());
    case kColDescription:
      return QString::fromStdString(check->get_Description4121());
    case kColPath:
      return QString::fromStdString(manager_.GetItemPath(check->parent_id()));
    default:
      return {};
  }
}

int CheckListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int CheckListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCheckColumnCount; }

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
  // Also turns away indexes of another model or past the last row, so the id lookup below stays in
  // range.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const std::uint32_t id = ids_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return Text(id, index.column());
    case Qt::DecorationRole:
      if (index.column() == kColState) return StateIcon(manager_.GetState(id));
      if (index.column() == kColStatus) return StatusIcon(manager_.GetStatus(id, false));
      return {};
    case Qt::ToolTipRole:
      // The description is the user's or an import's text: shown as it stands.
      return kv::PlainToolTip(Text(id, kColDescription));
    case Qt::AccessibleTextRole:
      // This column draws only an icon, so a screen reader gets the state as a word; a value
      // outside 0 to 3 reads as Stopped.
      if (index.column() == kColState) {
        static const char* const kStates[] = {"Stopped", "Started", "Scheduled", "Hold"};
        const int state = manager_.GetState(id);
        return QString::fromLatin1(state >= 0 && state < 4 ? kStates[state] : kStates[0]);
      }
      return Text(id, index.column());
    case kItemIdRole:
      return QVariant::fromValue(id);
    default:
      return {};
  }
}

QVariant CheckListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kCheckColumnCount) return {};
  if (role == Qt::DisplayRole) return Caption(section);
  if (role == Qt::ToolTipRole && section == kColState) return QStringLiteral("State");
  return {};
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void CheckListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kCheckColumnCount || ids_.size() < 2) return;
  // Every key is read once: a comparison never reaches the container.
  using Key = std::variant<qint64, QCollatorSortKey>;
  // One column fills all keys with the same alternative, so numbers are not compared with texts.
  // qint64 comes first because QCollatorSortKey has no default constructor and the vector needs
  // one.
  std::vector<Key> keys(ids_.size());
  for (size_t row = 0; row < ids_.size(); ++row) {
    const std::uint32_t id = ids_[row];
    switch (column) {
      case kColState:
        keys[row] = qint64{manager_.GetState(id)};
        break;
      case kColInterval:
      case kColAlerts:
        keys[row] = Text(id, column).toLongLong();
        break;
      default:
        keys[row] = kv::TextKey(Text(id, column));
        break;
    }
  }
  std::vector<size_t> perm(ids_.size());
  std::iota(perm.begin(), perm.end(), size_t{0});
  const bool ascending = order == Qt::AscendingOrder;
  // Descending order swaps the operands instead of reversing the result, so rows with equal keys
  // keep their order both ways.
  std::stable_sort(perm.begin(), perm.end(),
                   [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });

  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<std::uint32_t> sorted(ids_.size());
  std::vector<int> newRow(ids_.size());
  for (size_t i = 0; i < perm.size(); ++i) {
    sorted[i] = ids_[perm[i]];
    // newRow is the inverse of perm: perm {2, 0, 1} puts old row 2 first and gives newRow {1, 2,
    // 0}.
    newRow[perm[i]] = static_cast<int>(i);
  }
  ids_ = std::move(sorted);
  Reindex(0);
  // A view keeps its selection and current cell as persistent indexes; moving them to the new rows
  // keeps them on the same checks.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) {
    after.push_back(index(newRow[static_cast<size_t>(old.row())], old.column()));
  }
  changePersistentIndexList(before, after);
  repaints_.Clear();
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace monitor
