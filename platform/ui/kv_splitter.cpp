/*
 * Fills a splitter with a fixed row or column of panes and lets one column be hidden. CreateStatic
 * has to come first: it succeeds once and puts a placeholder in each pane, which CreateView later
 * replaces.
 */
#include "platform/ui/kv_splitter.h"

namespace kv {

CKvFlatSplitterWnd::CKvFlatSplitterWnd(QWidget* parent) : QSplitter(parent) {
  setChildrenCollapsible(false);
  setHandleWidth(4);
}

bool CKvFlatSplitterWnd::CreateStatic(int rows, int cols) {
  if (rows < 1 || cols < 1 || (rows > 1 && cols > 1) || rows_ != 0) return false;
  rows_ = rows;
  cols_ = cols;
  setOrientation(rows > 1 ? Qt::Vertical : Qt::Horizontal);
  for (int i = 0; i < rows * cols; ++i) addWidget(new QWidget(this));
  return true;
}

int CKvFlatSplitterWnd::PaneIndex(int row, int col) const {
  // Before CreateStatic both counts are 0, so no pane is found.
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return -1;
  return row + col;  // one of them is always 0
}

bool CKvFlatSplitterWnd::CreateView(int row, int col, QWidget* view) {
  const int index = PaneIndex(row, col);
  if (index < 0 || view == nullptr) return false;
  // replaceWidget hands back the old pane without a parent, so it has to be deleted here.
  QWidget* old = replaceWidget(index, view);
  delete old;
  return true;
}

QWidget* CKvFlatSplitterWnd::GetPane(int row, int col) const {
  const int index = PaneIndex(row, col);
  return index < 0 ? nullptr : widget(index);
}

CGfxSplitterWnd::CGfxSplitterWnd(QWidget* parent) : CKvFlatSplitterWnd(parent) {}

bool CGfxSplitterWnd::HideColumn(int col) {
  if (GetColumnCount() < 2 || col < 0 || col >= GetColumnCount()) return false;
  if (hidden_ == col) return true;
  ShowColumn();
  // Read while no column is hidden: a hidden one reports 0, and ShowColumn would then restore that
  // width.
  sizesBefore_ = sizes();
  hidden_ = col;
  widget(PaneIndex(0, col))->hide();
  return true;
}

void CGfxSplitterWnd::ShowColumn() {
  if (hidden_ < 0) return;
  widget(PaneIndex(0, hidden_))->show();
  hidden_ = -1;
  setSizes(sizesBefore_);
}

}  // namespace kv
