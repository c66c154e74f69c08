// The shared resources of this computer as the disk-space check can measure
// them: its mounted file systems, in a list under the computer's name,
// which cannot be changed.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "core/dialogs/check_pages/disk_space/mount_points.h"

class QStandardItemModel;

namespace Ui {
class ListMountDialog;
}

class CListMountDialog : public QDialog {
  Q_OBJECT

 public:
  // Lists mounts under computer; the row of selected (a mount path) starts
  // selected.
  CListMountDialog(const QString& computer, const std::vector<tesselui::MountPoint>& mounts, const QString& selected,
                   QWidget* parent = nullptr);
  ~CListMountDialog() override;

  // The selected mount point; empty for none.
  QString Chosen() const;
  QStandardItemModel* Model() const { return model_; }

 private:
  std::unique_ptr<Ui::ListMountDialog> ui_;
  QStandardItemModel* model_;
};
