// The part of the find window that says what to look for: the group to
// look in (with Browse and "Include subgroups") and the list of conditions
// with Add, Edit, Up, Down, Remove and the link of each condition to the
// next (AND or OR). The find window shows it above its results; the filter
// editor shows it alone, to edit a filter's conditions the same way.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "core/model/filter_item.h"
#include "platform/ui/window_message.h"

class GlobalManager;

namespace Ui {
class FindConditionsPanel;
}

namespace monitor {

class CFindConditionsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit CFindConditionsPanel(GlobalManager& manager, QWidget* parent = nullptr);
  ~CFindConditionsPanel() override;

  // The group looked in, kv::kNoGroup for none; its path is shown.
  void SetGroup(uint32_t id);
  uint32_t GetGroup() const { return group_; }
  bool IncludeSubgroups() const;
  void SetIncludeSubgroups(bool on);

  // The conditions in their order; the first row is selected.
  void SetConditions(const FilterConditions& conditions);
  const FilterConditions& GetConditions() const { return conditions_; }

  // A condition as its row reads: "name" [NOT ]relation "value" link, the
  // link word (AND, OR) left out on the last row.
  static QString ConditionText(const IFilterCondition& condition, bool last);
  // The first selected row, -1 for none.
  int SelectedRow() const;

  Ui::FindConditionsPanel& Form() { return *ui_; }

 public slots:
  void OnBrowse();
  void OnAdd();
  void OnEdit();
  void OnUp();
  void OnDown();
  void OnRemove();

 private:
  void OnInterrelation(int index);
  // Moves each selected condition one place towards the top (step -1) or
  // the bottom (+1); it stays selected.
  void Move(int step);
  void WriteRow(int row);
  void Rebuild(const std::vector<bool>& selected);
  std::vector<bool> Selection() const;
  void UpdateButtons();

  std::unique_ptr<Ui::FindConditionsPanel> ui_;
  GlobalManager& manager_;
  uint32_t group_ = kv::kNoGroup;
  FilterConditions conditions_;
};

}  // namespace monitor
