/*
 * Edits an FTP check's settings, with the user name and password usable only while the secured box
 * is ticked. The base class moves the data; this code adds the enabling, the digits-only port and
 * the path history.
 */
#include "core/dialogs/check_pages/ftp/ftp_proto_dialog.h"

#include "core/dialogs/check_pages/common/check_host.h"
#include "core/model/check_data.h"
#include "ui_ftp_proto_dialog.h"

CFtpProtoDialog::CFtpProtoDialog(const tesselui::SettingsPageContext& context)
    : ExDialog(context.target, true), ui_(std::make_unique<Ui::FtpProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  tesselui::DigitsOnly(ui_->portEdit);
  ui_->pathCombo->SetHistoryPath("FTP Alert File");
  connect(ui_->securedCheck, &QCheckBox::toggled, this, [this] { UpdateLogin(); });
}

CFtpProtoDialog::~CFtpProtoDialog() = default;

// Loading may leave the box unchanged and so emit no toggled signal; the login fields are
// therefore set once here.
void CFtpProtoDialog::OnAfterFirstDataInit() {
  ExDialog::OnAfterFirstDataInit();
  UpdateLogin();
}

void CFtpProtoDialog::UpdateLogin() {
  const bool secured = ui_->securedCheck->isChecked();
  EnableControl(_data::IDP_FTP_USER_NAME, secured);
  EnableControl(_data::IDP_FTP_PASSWORD, secured);
}

void CFtpProtoDialog::WriteBack() {
  ExDialog::WriteBack();
  // Saved after the base has written back, so a page that is merely validated records no path.
  ui_->pathCombo->SaveHistory();
}

namespace {
const bool registered = tesselui::RegisterSettingsPage(
    otFtp, [](const tesselui::SettingsPageContext& context) { return std::make_unique<CFtpProtoDialog>(context); });
}  // namespace
