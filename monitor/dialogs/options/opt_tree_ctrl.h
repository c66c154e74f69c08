// COptTreeCtrl: the options dialog's list of pages, a tree of two levels.
// The frame sees it as a list of rows in page order; the level of each row
// (SetLevels, before the rows come) puts a row under the last row of the
// level above it.
#pragma once

#include <QTreeWidget>
#include <vector>

#include "core/dialogs/pages/page_list.h"

class COptTreeCtrl : public QTreeWidget, public PageList {
  Q_OBJECT

 public:
  explicit COptTreeCtrl(QWidget* parent = nullptr);

  // levels[row]: 0 for a top-level page, 1 for a sub-page.
  void SetLevels(std::vector<int> levels) { levels_ = std::move(levels); }
  QTreeWidgetItem* ItemOfRow(int row) const;
  int RowOfItem(const QTreeWidgetItem* item) const;

  int RowCount() const override { return static_cast<int>(items_.size()); }
  void DeleteAllRows() override;
  void InsertRow(int row, const QString& caption, int image) override;
  void SetRow(int row, const QString& caption, int image) override;
  void DeleteRow(int row) override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  void LockUpdates(bool locked) override { setUpdatesEnabled(!locked); }

 signals:
  // The user (or the frame) made row the current one.
  void RowChosen(int row);

 private:
  int LevelOf(int row) const;

  std::vector<int> levels_;
  std::vector<QTreeWidgetItem*> items_;
};
