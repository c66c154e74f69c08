/*
 * Lets the user choose how a process check finds its process and enables only the fields that
 * choice needs. The first data load and each later change of the mode list end in UpdateEnabling,
 * so the fields follow the list. Browsing takes the host from the General page and fills name and
 * id together from one process. A static initialiser at the end registers the page for otProcess.
 */
#include "core/dialogs/check_pages/process/process_proto_dialog.h"

#include <array>

#include "core/dialogs/check_pages/common/check_host.h"
#include "core/model/check_data.h"
#include "platform/ui/message_box.h"
#include "processes/kestrin_exports.h"
#include "ui_process_proto_dialog.h"

namespace {

// The entries of the "Look for" list, in the order of the stored values.
enum CheckUsing : int { kById = 0, kByName = 1, kByBoth = 2 };

}  // namespace

CProcessProtoDialog::CProcessProtoDialog(const tesselui::SettingsPageContext& context)
    : ExDialog(context.target, true), ui_(std::make_unique<Ui::ProcessProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseButton->SetType(tesselui::CStdButton::kBrowse);
  ui_->nameCombo->SetHistoryPath("Check Process Name");
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CProcessProtoDialog::OnBrowse);
  // Queued, as the list settles its selection first.
  connect(ui_->checkUsingCombo, &QComboBox::currentIndexChanged, this, &CProcessProtoDialog::UpdateEnabling,
          Qt::QueuedConnection);
}

CProcessProtoDialog::~CProcessProtoDialog() = default;

void CProcessProtoDialog::OnAfterFirstDataInit() {
  ExDialog::OnAfterFirstDataInit();
  UpdateEnabling();
}

// kByName switches the id off and kById the name. kByBoth leaves both on, and so does index -1,
// when nothing is selected.
void CProcessProtoDialog::UpdateEnabling() {
  const int using_ = ui_->checkUsingCombo->currentIndex();
  EnableControl(_data::IDP_PROCESS_ID, using_ != kByName);
  EnableControl(_data::IDP_PROCESS_NAME, using_ != kById);
}

void CProcessProtoDialog::OnBrowse() {
  const std::string host = tesselui::CheckHost(*this).toStdString();
  if (host.empty()) {
    // The service and the process browse share this caption.
    kv::MessageBox(this, "Host name is not specified", "Can't get runed processes list", kv::kMbOk | kv::kMbIconStop);
    tesselui::FocusGeneralHost(*this);
    return;
  }
  std::array<char, 4096> name{};
  int id = -1;
  // The buffer's size is passed along with it, and the results reach the form only on kIdOk, so a
  // cancelled browse leaves typed values alone.
  if (BrowseProcess(this, host.c_str(), name.data(), static_cast<uint32_t>(name.size()), &id) != kv::kIdOk) return;
  ui_->nameCombo->setEditText(QString::fromUtf8(name.data()));
  ui_->idEdit->setText(QString::number(id));
}

void CProcessProtoDialog::WriteBack() {
  ExDialog::WriteBack();
  // A disabled name plays no part in the search, so it stays out of the history.
  if (ui_->nameCombo->isEnabled()) ui_->nameCombo->SaveHistory();
}

namespace {
const bool registered = tesselui::RegisterSettingsPage(otProcess, [](const tesselui::SettingsPageContext& context) {
  return std::make_unique<CProcessProtoDialog>(context);
});
}  // namespace
