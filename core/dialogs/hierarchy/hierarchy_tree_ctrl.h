// CHierarchyTreeCtrl: the tree of a GlobalManager's items that the find,
// filter and preview dialogs, the wizards and the group picker embed. Each
// caller says through CAttachData which items appear.
#pragma once

#include <cstdint>

#include "core/dialogs/hierarchy/hierarchy_model.h"
#include "platform/ui/kv_tree_ctrl.h"

class CHierarchyTreeCtrl : public kv::CKvTreeCtrl {
  Q_OBJECT

 public:
  explicit CHierarchyTreeCtrl(QWidget* parent = nullptr);
  explicit CHierarchyTreeCtrl(GlobalManager* manager, QWidget* parent = nullptr);

  void SetGlobalManager(GlobalManager* manager);
  tesselui::HierarchyModel& Model() { return *model_; }

  // See HierarchyModel::AttachTo; an invalid parent makes a top node.
  QModelIndex AttachTo(const QModelIndex& parent, ItemPtr& item, CAttachData* attach);
  // Selects (and makes current) the first group, filter or check node below
  // start whose id is id; an invalid index, the selection untouched, when
  // there is none.
  QModelIndex SetItemSelected(uint32_t id, const QModelIndex& start = QModelIndex());
  // The item id of the selected node; 0xFFFFFFFF when nothing, or an alert,
  // is selected.
  uint32_t GetSelectedID() const;
  // The selected alert: true with its check's id and its index in the
  // check's list.
  bool GetSelectedAlert(uint32_t* checkId, int* alertIndex) const;

 private:
  QModelIndex Selected() const;

  tesselui::HierarchyModel* model_;
};
