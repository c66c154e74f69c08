// The "Properties" pane of the information view: every named property of
// the check chosen in the checks list, name and value, kept up to date while
// that check changes.
#pragma once

#include <QWidget>
#include <cstdint>
#include <map>

#include "platform/ui/window_message.h"

class CPropertyListCtrl;
class GlobalManager;
class QAction;
class QMenu;

namespace monitor {

enum PropViewCommand : int {
  kPropCmdCopy = 57634,
  kPropCmdCopyAll = 33035,
  kPropCmdSelectAll = 130,
};

inline constexpr const char* kPropViewSection = "Properties View";

class CPropView : public QWidget {
  Q_OBJECT
 public:
  explicit CPropView(GlobalManager& manager, QWidget* parent = nullptr);
  // Stores the column widths.
  ~CPropView() override;

  CPropertyListCtrl& List() const { return *list_; }
  // The check shown, kv::kNoGroup when none.
  std::uint32_t ShownId() const { return shown_; }

  // Lists the check's properties (kv::kNoGroup: none). The row at the
  // bottom of the list when it was last emptied stays in sight.
  void ShowCheck(std::uint32_t id);
  // The check was edited: refreshed when shown, else shown.
  void CheckChanged(std::uint32_t id);
  // The check's status, state or properties changed: refreshed when it is
  // the shown one; a shown check that is gone empties the list.
  void StatusChanged(std::uint32_t id);
  // The item was deleted: the list empties when it was the shown check.
  void CheckDeleted(std::uint32_t id);

  // "name = value" lines (ended by a line feed) of the selected rows, or of
  // all rows, in list order. Copying leaves the clipboard alone when there
  // is nothing to copy.
  QString CopyText(bool all) const;

  QAction* Action(int command) const;
  void RunCommand(int command);
  void UpdateActions();
  QMenu* BuildContextMenu();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Refresh();
  void Empty();

  GlobalManager& manager_;
  CPropertyListCtrl* list_ = nullptr;
  std::map<int, QAction*> actions_;
  std::uint32_t shown_ = kv::kNoGroup;
  int rememberedRow_ = -1;
};

}  // namespace monitor
