/*
 * Provides the settings form for a disk-space check and registers it under its object type, so
 * that the settings code can create it from a context. Both browse buttons end in the same place,
 * the editable text of the resource combo: one through a folder picker, the other through a list
 * of mounted file systems. The mount list comes from a replaceable function that is called anew at
 * each browse. The combo's history is written only on OK.
 */
#include "core/dialogs/check_pages/disk_space/disk_space_proto_dialog.h"

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/common/check_host.h"
#include "core/dialogs/check_pages/common/path_completer.h"
#include "core/dialogs/check_pages/disk_space/list_mount_dialog.h"
#include "platform/ui/kv_shell.h"
#include "platform/ui/message_box.h"
#include "system/local_computer.h"
#include "ui_disk_space_proto_dialog.h"

using tesselui::CheckHost;
using tesselui::CompleteFileSystem;
using tesselui::CStdButton;
using tesselui::FocusGeneralHost;
using tesselui::LocalMountPoints;
using tesselui::MountPoint;
using tesselui::RegisterSettingsPage;
using tesselui::SettingsPageContext;

namespace {

// The constant exists for its initializer, which registers the factory during static
// initialization; its value is not read here.
const bool g_registered = RegisterSettingsPage(otDiskSpace, [](const SettingsPageContext& context) {
  return std::make_unique<CDiskSpaceProtoDialog>(context.target);
});

constexpr const char* kShareCaption = "Can't list shared resources";

}  // namespace

CDiskSpaceProtoDialog::CDiskSpaceProtoDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::DiskSpaceProtoDialog>()), mounts_(&LocalMountPoints) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseShareButton->SetType(CStdButton::kComputer);
  ui_->browseFolderButton->SetType(CStdButton::kFolder);
  ui_->resourceCombo->SetHistoryPath("DiskSpace Proto Path");
  CompleteFileSystem(ui_->resourceCombo);
  connect(ui_->browseShareButton, &QAbstractButton::clicked, this, &CDiskSpaceProtoDialog::BrowseShare);
  connect(ui_->browseFolderButton, &QAbstractButton::clicked, this, &CDiskSpaceProtoDialog::BrowseFolder);
}

CDiskSpaceProtoDialog::~CDiskSpaceProtoDialog() = default;

// The picker starts at the folder now in the combo, and a cancelled picker leaves that text as it
// was.
void CDiskSpaceProtoDialog::BrowseFolder() {
  kv::CKvShell shell(QStringLiteral("Browse for directory"));
  shell.SetFolder(ui_->resourceCombo->currentText());
  if (shell.BrowseForFolder(this)) ui_->resourceCombo->setEditText(shell.GetFolder());
}

void CDiskSpaceProtoDialog::BrowseShare() {
  // The host decides whether a list can be offered at all, so it is tested before any mounts are
  // read. An empty host gets its own message and moves the focus to the host field, where the user
  // can fill it in.
  const QString host = CheckHost(*this);
  if (host.isEmpty()) {
    kv::MessageBox(this, QStringLiteral("Host name is not specified"), QString::fromLatin1(kShareCaption),
                   kv::kMbOk | kv::kMbIconStop);
    FocusGeneralHost(*this);
    return;
  }
  // The check measures this computer's disks only (another computer's
  // shares cannot be reached), so only its file systems are offered.
  if (!bastrel::IsLocalComputer(host.toStdString())) {
    kv::MessageBox(
        this, QStringLiteral("Only the file systems of this computer can be listed; %1 is another computer.").arg(host),
        QString::fromLatin1(kShareCaption), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  CListMountDialog dialog(host, mounts_(), ui_->resourceCombo->currentText(), this);
  // The second test keeps an empty choice from wiping out the text already entered.
  if (dialog.exec() == QDialog::Accepted && !dialog.Chosen().isEmpty()) {
    ui_->resourceCombo->setEditText(dialog.Chosen());
  }
}

// The base class finishes its own OnOk first; the history is saved after it, so an exception
// thrown there would leave the history unchanged.
void CDiskSpaceProtoDialog::OnOk() {
  ExDialog::OnOk();
  ui_->resourceCombo->SaveHistory();
}
