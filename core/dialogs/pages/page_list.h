// PageList: the list control that a DialogArray keeps in step with its pages,
// one row per page (caption and image). The check dialog's page column and
// the alert list (CAlertListCtrl) both serve.
#pragma once

#include <QString>

class PageList {
 public:
  virtual ~PageList() = default;

  virtual int RowCount() const = 0;
  virtual void DeleteAllRows() = 0;
  // row == RowCount() appends.
  virtual void InsertRow(int row, const QString& caption, int image) = 0;
  virtual void SetRow(int row, const QString& caption, int image) = 0;
  virtual void DeleteRow(int row) = 0;
  // The first selected row, -1 for none.
  virtual int SelectedRow() const = 0;
  // Makes row the selected and focused one; -1 clears the selection.
  virtual void SelectRow(int row) = 0;
  // While locked the list does not repaint.
  virtual void LockUpdates(bool locked) = 0;
};
