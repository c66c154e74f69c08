// The "Statistics" pane of the information view: one row per check of the
// group chosen in the groups tree, with when it started, last failed and was
// last restored, its failure spans and counts. From it the user resets the
// statistics, copies them as tab-separated text and opens a check's Check
// Info window.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/ui/kv_list_ctrl.h"
#include "platform/ui/window_message.h"

class GlobalManager;
class QAction;
class QMenu;

namespace monitor {

enum StatColumn : int {
  kStatHost = 0,
  kStatDescription,
  kStatStartedAt,
  kStatLastFailAt,
  kStatLastBackupAt,
  kStatMaxFailTime,
  kStatMinFailTime,
  kStatFailCount,
  kStatBackupCount,
  kStatFailTime,
  kStatBackupTime,
  kStatColumnCount,
};

// The rows are read from the checks when they are added or updated (not at
// every paint), and sorted on the values themselves: counts and spans as
// numbers, times by the moment, names as text without case.
class StatListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kItemIdRole = Qt::UserRole + 1;
  // The value a column sorts on: a number, or the text folded to one case.
  static constexpr int kSortKeyRole = Qt::UserRole + 2;

  explicit StatListModel(GlobalManager& manager, QObject* parent = nullptr);

  static QString Caption(int column);

  // Rows for the checks among ids, in that order (other items are left out).
  void SetChecks(const std::vector<std::uint32_t>& ids);
  // A row for a check that has none; its row or -1.
  int AddCheck(std::uint32_t id);
  bool RemoveCheck(std::uint32_t id);
  // Reads the check's row again; false when it has none (or is gone).
  bool Update(std::uint32_t id);
  int RowOf(std::uint32_t id) const;
  std::uint32_t IdAt(int row) const;
  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  struct Row {
    std::uint32_t id = 0;
    QString host;
    QString description;
    // Columns kStatStartedAt onwards.
    std::int64_t values[kStatColumnCount - kStatStartedAt] = {};
  };
  bool Read(std::uint32_t id, Row& row) const;
  void Reindex();

  GlobalManager& manager_;
  std::vector<Row> rows_;
  std::unordered_map<std::uint32_t, int> index_;
};

enum StatViewCommand : int {
  kStatCmdCopy = 57634,
  kStatCmdCopyAll = 33035,
  kStatCmdReset = 33032,
  kStatCmdSelectAll = 130,
  kStatCmdHidePanel = 32773,
};

inline constexpr const char* kStatViewSection = "Statistic View";

class CStatView : public QWidget, public kv::MessageTarget {
  Q_OBJECT
 public:
  // Opens a Check Info window for check; the window tells owner of itself
  // with message 2033 (check id, the window as a QObject*) and of its end
  // with 2034 (check id).
  using InfoWindowOpener = std::function<void(std::uint32_t check, QObject* owner)>;

  explicit CStatView(GlobalManager& manager, QWidget* parent = nullptr);
  // Closes the Check Info windows it opened and stores the column widths.
  ~CStatView() override;

  // Where "Hide Panel" goes (as the main window's command).
  void SetMainFrame(QObject* frame) { frame_ = frame; }

  kv::CKvListCtrl& List() const { return *list_; }
  StatListModel& Model() const { return *model_; }
  std::uint32_t ShownGroup() const { return shown_; }

  void ShowGroup(std::uint32_t id);
  void AddCheck(std::uint32_t id);
  // A new item: a row when it is a check of the shown (plain) group.
  void AddNewItem(std::uint32_t id);
  void RemoveCheck(std::uint32_t id);
  // The check's statistics changed: its row is read again and the list
  // sorted again, at most once per 50 ms however many changes arrive.
  void UpdateStatistics(std::uint32_t id);
  // Reads the waiting updates now.
  void FlushUpdates();

  void SetInfoWindowOpener(InfoWindowOpener opener) { opener_ = std::move(opener); }
  // Opens the check's window unless one that shows it is open already.
  void OpenInfoWindow(std::uint32_t id);
  std::size_t InfoWindowCount() const { return windows_.size(); }

  std::vector<std::uint32_t> SelectedIds() const;
  // The copied text: the header line, then the selected rows (or all), each
  // cell preceded by a tab, each line ended by a line feed.
  QString CopyText(bool all) const;

  QAction* Action(int command) const;
  void RunCommand(int command);
  void UpdateActions();
  QMenu* BuildContextMenu();

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SortAgain();
  void Reset();

  GlobalManager& manager_;
  QPointer<QObject> frame_;
  kv::CKvListCtrl* list_ = nullptr;
  StatListModel* model_ = nullptr;
  std::map<int, QAction*> actions_;
  std::uint32_t shown_ = kv::kNoGroup;
  std::set<std::uint32_t> pending_;
  QTimer updateTimer_;
  InfoWindowOpener opener_;
  std::map<std::uint32_t, QPointer<QObject>> windows_;
  bool autoWidths_ = true;
  bool autosizing_ = false;
};

}  // namespace monitor
