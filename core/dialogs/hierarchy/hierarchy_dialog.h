// CHierarchyDialog: the modal group picker over a GlobalManager's plain
// groups (no filters, no checks), and ShowHierarchyDialog, which runs it in
// one call.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class CHierarchyTreeCtrl;
class GlobalManager;

namespace Ui {
class HierarchyDialog;
}

class CHierarchyDialog : public QDialog {
  Q_OBJECT

 public:
  // Over manager; null means the process's g_manager.
  explicit CHierarchyDialog(QWidget* parent = nullptr, GlobalManager* manager = nullptr);
  ~CHierarchyDialog() override;

  // Set before exec: the caption and the group selected at first.
  void SetTitle(const QString& title) { title_ = title; }
  void SetSelectedId(uint32_t id) { selectedId_ = id; }
  // After exec with OK: the chosen group; else what was set.
  uint32_t SelectedId() const { return selectedId_; }

  CHierarchyTreeCtrl& Tree();
  // Fills the tree; exec does it first.
  void InitDialog();
  int exec() override;

 protected:
  void accept() override;

 private:
  void OnSelectionChanged();

  std::unique_ptr<Ui::HierarchyDialog> ui_;
  GlobalManager* manager_;
  QString title_ = QStringLiteral("Hierarchy");
  uint32_t selectedId_ = 0xFFFFFFFF;
};

// Runs the picker over g_manager with caption title (null: none) and *id
// selected at first. OK stores the chosen group in *id and returns 1; Cancel
// returns 0 and leaves *id alone.
int ShowHierarchyDialog(const char* title, unsigned long* id);
