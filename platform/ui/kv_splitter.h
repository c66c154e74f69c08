// Splitters between panes: a fixed grid of one row or one column of panes
// (CKvFlatSplitterWnd), and one whose column can be hidden and shown again
// with its width kept (CGfxSplitterWnd).
#pragma once

#include <QList>
#include <QSplitter>

namespace kv {

class CKvFlatSplitterWnd : public QSplitter {
  Q_OBJECT
 public:
  explicit CKvFlatSplitterWnd(QWidget* parent = nullptr);

  // Fixes the panes: rows panes one above the other or cols side by side
  // (one of them 1). False for a grid that is not a row or a column.
  bool CreateStatic(int rows, int cols);
  // Puts view into pane (row, col), replacing an earlier one (deleted).
  bool CreateView(int row, int col, QWidget* view);
  QWidget* GetPane(int row, int col) const;
  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return cols_; }

 protected:
  int PaneIndex(int row, int col) const;

 private:
  int rows_ = 0;
  int cols_ = 0;
};

class CGfxSplitterWnd : public CKvFlatSplitterWnd {
  Q_OBJECT
 public:
  explicit CGfxSplitterWnd(QWidget* parent = nullptr);

  // Hides pane column col (another hidden one is shown first); false when
  // there is no such column or it is the only one.
  bool HideColumn(int col);
  // Shows the hidden column again at its old width.
  void ShowColumn();
  // The hidden column, -1 when none.
  int GetHiddenColumn() const { return hidden_; }

 private:
  int hidden_ = -1;
  QList<int> sizesBefore_;
};

}  // namespace kv
