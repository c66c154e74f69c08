/*
 * Lets the user pick the service to check from the services of the host given on the General page.
 * Browsing needs that host first, then runs a modal list; its choice replaces the combo's text,
 * and WriteBack later adds the text to the history. The page is made by a factory registered for
 * otNtService, so no caller has to name the class.
 */
#include "core/dialogs/check_pages/service/nt_service_proto_dialog.h"

#include "core/dialogs/check_pages/common/check_host.h"
#include "core/dialogs/services_list/list_service_dialog.h"
#include "platform/ui/message_box.h"
#include "ui_nt_service_proto_dialog.h"

CNtServiceProtoDialog::CNtServiceProtoDialog(const tesselui::SettingsPageContext& context)
    : ExDialog(context.target, true), ui_(std::make_unique<Ui::NtServiceProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  // The picture of a kind is ours to choose; a browse button shows the
  // browse picture.
  ui_->browseButton->SetType(tesselui::CStdButton::kBrowse);
  ui_->serviceCombo->SetHistoryPath("NTService Check Name");
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CNtServiceProtoDialog::OnBrowse);
}

CNtServiceProtoDialog::~CNtServiceProtoDialog() = default;

void CNtServiceProtoDialog::OnBrowse() {
  const std::string host = tesselui::CheckHost(*this).toStdString();
  if (host.empty()) {
    // The service and the process browse share this caption.
    kv::MessageBox(this, "Host name is not specified", "Can't get runed processes list", kv::kMbOk | kv::kMbIconStop);
    tesselui::FocusGeneralHost(*this);
    return;
  }
  // The dialog gets a bare pointer into host, which stays valid because host lives until after the
  // modal run.
  CListServiceDialog dialog(host.c_str(), this);
  if (dialog.DoModal() != kv::kIdOk) return;
  ui_->serviceCombo->setEditText(QString::fromStdString(dialog.GetServiceName()));
}

void CNtServiceProtoDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->serviceCombo->SaveHistory();
}

namespace {
// The constant matters for its initializer's effect: the registration happens while the program's
// static objects are set up.
const bool registered = tesselui::RegisterSettingsPage(otNtService, [](const tesselui::SettingsPageContext& context) {
  return std::make_unique<CNtServiceProtoDialog>(context);
});
}  // namespace
