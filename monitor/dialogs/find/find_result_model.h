// The find window's hits: one row per check, in the order the search found
// them; the texts are read from the manager when a row is drawn, so a
// hundred thousand hits cost their ids and no more. A check deleted since
// shows empty.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

class GlobalManager;

namespace monitor {

class FindResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kHost, kCheckType, kDescription, kPath, kColumnCount };
  // The check's id on every cell.
  static constexpr int kItemIdRole = Qt::UserRole + 1;

  explicit FindResultModel(GlobalManager& manager, QObject* parent = nullptr);

  void Clear();
  void Append(const std::vector<std::uint32_t>& ids);
  std::uint32_t ItemId(const QModelIndex& index) const;
  const std::vector<std::uint32_t>& Ids() const { return ids_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  GlobalManager& manager_;
  std::vector<std::uint32_t> ids_;
};

}  // namespace monitor
