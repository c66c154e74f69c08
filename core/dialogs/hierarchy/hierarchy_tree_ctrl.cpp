/*
 * Puts a HierarchyModel behind a tree view and answers questions about its selection. Nodes enter
 * through AttachTo, SetItemSelected looks an id up in the model and selects its node, and the two
 * getters translate the selected index back into ids through the model.
 */
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"

#include <QHeaderView>

CHierarchyTreeCtrl::CHierarchyTreeCtrl(QWidget* parent) : CHierarchyTreeCtrl(nullptr, parent) {}

CHierarchyTreeCtrl::CHierarchyTreeCtrl(GlobalManager* manager, QWidget* parent)
    : kv::CKvTreeCtrl(parent), model_(new tesselui::HierarchyModel(manager, this)) {
  // setModel also creates the selection model that SetItemSelected and Selected use.
  setModel(model_);
  setHeaderHidden(true);
  // Every row has the height of one line of text: the view need not measure
  // 100,000 of them.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CHierarchyTreeCtrl::SetGlobalManager(GlobalManager* manager) { model_->SetGlobalManager(manager); }

QModelIndex CHierarchyTreeCtrl::AttachTo(const QModelIndex& parent, ItemPtr& item, CAttachData* attach) {
  return model_->AttachTo(parent, item, attach);
}

QModelIndex CHierarchyTreeCtrl::SetItemSelected(uint32_t id, const QModelIndex& start) {
  const QModelIndex found = model_->FindItem(id, start);
  if (!found.isValid()) return {};
  selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
  scrollTo(found);
  return found;
}

QModelIndex CHierarchyTreeCtrl::Selected() const {
  // Reads the selection, not the current index: a row can be current without being selected.
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? QModelIndex() : rows.first();
}

uint32_t CHierarchyTreeCtrl::GetSelectedID() const { return model_->ItemId(Selected()); }

bool CHierarchyTreeCtrl::GetSelectedAlert(uint32_t* checkId, int* alertIndex) const {
  const QModelIndex selected = Selected();
  const int index = model_->AlertIndex(selected);
  // Index 0 is a valid alert, so only a negative answer means none; both outputs then stay
  // unwritten.
  if (index < 0) return false;
  if (checkId != nullptr) *checkId = model_->ItemId(selected.parent());
  if (alertIndex != nullptr) *alertIndex = index;
  return true;
}
