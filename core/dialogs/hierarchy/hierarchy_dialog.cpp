/*
 * Runs the modal group picker. exec fills the tree through InitDialog before it shows the window,
 * so the title and first selection must be set by then; selection changes switch OK on or off, and
 * accept copies the tree's selection into selectedId_. ShowHierarchyDialog wraps this sequence and
 * carries the id in and out.
 */
#include "core/dialogs/hierarchy/hierarchy_dialog.h"

#include <QPushButton>

#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/global_manager.h"
#include "ui_hierarchy_dialog.h"

namespace {

// The picker lists plain groups: no filters, no checks.
int PlainGroupsOnly(ItemPtr& item) { return item->is_group() && !item->is_filter() ? 1 : 0; }

}  // namespace

CHierarchyDialog::CHierarchyDialog(QWidget* parent, GlobalManager* manager)
    : QDialog(parent), ui_(std::make_unique<Ui::HierarchyDialog>()), manager_(manager) {
  ui_->setupUi(this);
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &CHierarchyDialog::accept);
  connect(ui_->hierarchyTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CHierarchyDialog::OnSelectionChanged);
}

// Defined here because unique_ptr needs the complete Ui::HierarchyDialog to delete it, and the
// header only declares that type.
CHierarchyDialog::~CHierarchyDialog() = default;

CHierarchyTreeCtrl& CHierarchyDialog::Tree() { return *ui_->hierarchyTree; }

void CHierarchyDialog::InitDialog() {
  setWindowTitle(title_);
  GlobalManager* manager = manager_ != nullptr ? manager_ : g_manager;
  CHierarchyTreeCtrl& tree = Tree();
  tree.SetGlobalManager(manager);
  if (manager != nullptr) {
    ItemPtr top = manager->TopItem();
    CAttachData attach;
    attach.attachProc = PlainGroupsOnly;
    tree.AttachTo(QModelIndex(), top, &attach);
  }
  tree.ExpandAll();
  tree.SetItemSelected(selectedId_);
  // Called by hand because a selection that does not change emits no signal, and OK would keep its
  // earlier state.
  OnSelectionChanged();
}

int CHierarchyDialog::exec() {
  InitDialog();
  return QDialog::exec();
}

void CHierarchyDialog::OnSelectionChanged() {
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(Tree().GetSelectedID() != 0xFFFFFFFF);
}

void CHierarchyDialog::accept() {
  const uint32_t chosen = Tree().GetSelectedID();
  if (chosen == 0xFFFFFFFF) return;
  // Written on OK only, so after Cancel SelectedId still returns what was set.
  selectedId_ = chosen;
  QDialog::accept();
}

int ShowHierarchyDialog(const char* title, unsigned long* id) {
  if (id == nullptr) return 0;
  CHierarchyDialog dialog;
  dialog.SetTitle(title != nullptr ? QString::fromUtf8(title) : QString());
  dialog.SetSelectedId(static_cast<uint32_t>(*id));
  if (dialog.exec() != QDialog::Accepted) return 0;
  *id = dialog.SelectedId();
  return 1;
}
