/*
 * Sets up a tab bar for the bottom edge of a pane and forwards currentChanged.
 */
#include "platform/ui/kv_flat_tab_ctrl.h"

namespace kv {

CKvFlatTabCtrl::CKvFlatTabCtrl(QWidget* parent) : QTabBar(parent) {
  setDocumentMode(true);
  setDrawBase(true);
  setExpanding(false);
  setShape(QTabBar::RoundedSouth);
  connect(this, &QTabBar::currentChanged, this, &CKvFlatTabCtrl::selectionChanged);
}

int CKvFlatTabCtrl::InsertItem(int index, const QString& text, const QString& toolTip) {
  const int at = insertTab(index, text);
  // insertTab appends when index is out of range, so its answer is used.
  setTabToolTip(at, toolTip);
  return at;
}

}  // namespace kv
