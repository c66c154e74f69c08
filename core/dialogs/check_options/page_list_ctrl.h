// CPageListCtrl: the column of page captions with their icons on the left of
// the check-options dialog, one row per page, kept in step by a DialogArray.
#pragma once

#include <QIcon>
#include <QListWidget>
#include <vector>

#include "core/dialogs/pages/page_list.h"

class CPageListCtrl : public QListWidget, public PageList {
  Q_OBJECT

 public:
  explicit CPageListCtrl(QWidget* parent = nullptr);

  // The pictures the rows' image indexes name, in order.
  void SetImages(std::vector<QIcon> images) { images_ = std::move(images); }

  // PageList
  int RowCount() const override { return count(); }
  void DeleteAllRows() override;
  void InsertRow(int row, const QString& caption, int image) override;
  void SetRow(int row, const QString& caption, int image) override;
  void DeleteRow(int row) override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  void LockUpdates(bool locked) override { setUpdatesEnabled(!locked); }

 signals:
  // The user chose row (not emitted for SelectRow).
  void rowChosen(int row);

 private:
  QIcon Image(int index) const;

  std::vector<QIcon> images_;
};
