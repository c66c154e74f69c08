// The "Dependencies" page of a check: the checks whose status must be OK, and
// those whose status must be Error, for the check to run. The page edits
// copies of the check's two lists; the check takes them only when the whole
// dialog is confirmed (WriteBack), so Cancel or another page's refusal leaves
// its dependencies as they were.
#pragma once

#include <QStandardItemModel>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dialogs/pages/ex_dialog.h"
#include "core/model/id_collection.h"

class GlobalManager;
class IProtoItem;

namespace Ui {
class SetDependDialog;
}

class CSetDependDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 192;

  // The two terms; any value but kIfStatusOk means "If status Error".
  enum DependencyType : int { kIfStatusError = 0, kIfStatusOk = 1 };
  enum Column : int { kHostColumn, kTermColumn, kTypeColumn, kDescriptionColumn };
  // Command numbers of the term menu.
  enum : int { kCmdTermOk = 40018, kCmdTermError = 40019 };
  static constexpr int kIdd = 192;

  explicit CSetDependDialog(IProtoItem* item, QWidget* parent = nullptr);
  ~CSetDependDialog() override;

  // The check takes both copies.
  void WriteBack() override;

  // The page's copy of the list of a term.
  id_collection& Deps(int term) { return term == kIfStatusOk ? ok_ : fail_; }
  QStandardItemModel& Rows() { return rows_; }
  // The item id and term of a row.
  uint32_t RowId(int row) const;
  int GetType(int row) const;
  // Selects exactly these rows.
  void SelectRows(const std::vector<int>& rows);

  // Adds a row for id when it names a check; false otherwise (the id stays
  // in its list all the same).
  bool AttachDepend(uint32_t id, int term);
  // A check joins the list of term (once; never the edited check itself); a
  // group adds its checks, and those of its sub-groups when recursive.
  void DoAddGroupItem(uint32_t id, bool recursive, int term);

  void OnButtonAdd();
  void OnButtonRemove();
  void OnButtonChangeTerm();

 protected:
  // Runs the term dialog; false when it was cancelled.
  virtual bool QueryTerm(uint32_t& id, bool& recursive, int& term);
  // Opens the term menu under the "Change term" button; the command chosen,
  // 0 when none.
  virtual int TrackTermMenu();

 private:
  void SetType(int row, int term);
  // Moves one row's id to the other term's list. A refused removal changes
  // nothing; an id the other list already holds keeps its row there only.
  void ChangeTerm(int row, int term);
  std::vector<int> SelectedRows() const;
  void SetupButtons();

  IProtoItem* item_;
  GlobalManager* manager_;
  id_collection ok_;
  id_collection fail_;
  QStandardItemModel rows_;
  std::unique_ptr<Ui::SetDependDialog> ui_;
};
