// The disk-space check's Settings page: the folder whose file system is
// measured, and the amount of free space that fails the check.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/dialogs/check_pages/disk_space/mount_points.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class DiskSpaceProtoDialog;
}

class CDiskSpaceProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 1201;

  explicit CDiskSpaceProtoDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CDiskSpaceProtoDialog() override;

  void OnOk() override;
  Ui::DiskSpaceProtoDialog& Form() { return *ui_; }

  // Lists this computer's file systems to choose the resource from.
  void BrowseShare();
  void BrowseFolder();

  // What BrowseShare lists (this computer's mounts unless set, for tests).
  using MountSource = std::function<std::vector<tesselui::MountPoint>()>;
  void SetMountSource(MountSource source) { mounts_ = std::move(source); }

 private:
  std::unique_ptr<Ui::DiskSpaceProtoDialog> ui_;
  MountSource mounts_;
};
