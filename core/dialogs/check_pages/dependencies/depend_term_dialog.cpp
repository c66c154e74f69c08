/*
 * Shows the hierarchy without the excluded check and lets OK be pressed only while some item is
 * current. The widgets are the working state; accept() copies them into plain members, so a caller
 * reads the getters after exec() has returned Accepted. After a cancel the members still hold
 * their defaults.
 */
#include "core/dialogs/check_pages/dependencies/depend_term_dialog.h"

#include <QItemSelectionModel>
#include <QPushButton>

#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/global_manager.h"
#include "ui_depend_term_dialog.h"

namespace {

// "Apply group recursively" as it was last left, for the next use of the
// dialog in this run of the program (GUI thread only).
bool lastRecursive = false;

}  // namespace

CDependTermDialog::CDependTermDialog(GlobalManager* manager, uint32_t excluded, QWidget* parent)
    : QDialog(parent), ui_(new Ui::DependTermDialog) {
  ui_->setupUi(this);
  ui_->itemTree->SetGlobalManager(manager);
  CAttachData attach;
  // A check cannot depend on itself.
  attach.attachProc = [excluded](ItemPtr& item) { return item->id() != excluded ? 1 : 0; };
  ItemPtr top = manager->TopItem();
  const QModelIndex root = ui_->itemTree->AttachTo({}, top, &attach);
  ui_->itemTree->expand(root);
  ui_->recursiveCheck->setChecked(lastRecursive);
  connect(ui_->itemTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { OnSelectionChanged(); });
  OnSelectionChanged();
}

CDependTermDialog::~CDependTermDialog() = default;

void CDependTermDialog::OnSelectionChanged() {
  const QModelIndex current = ui_->itemTree->currentIndex();
  const bool group =
      current.isValid() && ui_->itemTree->Model().Kind(current) == tesselui::HierarchyModel::NodeKind::Group;
  // The box is only disabled for a single check, not cleared, so accept() can report recursive
  // together with a check's id.
  ui_->recursiveCheck->setEnabled(group);
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(current.isValid());
}

void CDependTermDialog::accept() {
  id_ = ui_->itemTree->GetSelectedID();
  recursive_ = ui_->recursiveCheck->isChecked();
  // The first combo entry stands for OK: index 0 gives term 1, while index 1 (or -1, no entry)
  // gives 0.
  term_ = ui_->termCombo->currentIndex() == 0 ? 1 : 0;
  lastRecursive = recursive_;
  QDialog::accept();
}
