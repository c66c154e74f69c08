#include "core/dialogs/alert_pages/command/execute_command_alert_dialog.h"

#include <QFileInfo>
#include <QLineEdit>

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/check_pages/external/external_proto_dialog.h"
#include "core/model/user_interface.h"
#include "platform/ui/kv_shell.h"
#include "ui_execute_command_alert_dialog.h"

using tesselui::CStdButton;
using tesselui::ShowStateOfWindowEntry;
using tesselui::WindowEntryOfShowState;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atExecuteCommand, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CExecuteCommandAlertDialog>(context.target);
});

// As on the external check's page: programs here rarely end in ".exe".
constexpr const char* kProgramFilter = "All files (*.*)|*|Executable files (*.exe)|*.exe||";
// The longest text the two history fields take.
constexpr int kHistoryLimit = 260;

}  // namespace

CExecuteCommandAlertDialog::CExecuteCommandAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::ExecuteCommandAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseProgramButton->SetType(CStdButton::kBrowse);
  ui_->browseDirectoryButton->SetType(CStdButton::kFolder);
  ui_->commandCombo->SetHistoryPath("Cmd Alert Command");
  ui_->directoryCombo->SetHistoryPath("Cmd Alert Directory");
  ui_->commandCombo->lineEdit()->setMaxLength(kHistoryLimit);
  ui_->directoryCombo->lineEdit()->setMaxLength(kHistoryLimit);
  AutoComplete(_data::IDP_CMD_COMMAND, kAcfFileSystem);
  AutoComplete(_data::IDP_CMD_DIRECTORY, kAcfFileSystem);
  RegisterDropTarget(_data::IDP_CMD_DIRECTORY);
  RegisterDropTarget(_data::IDP_CMD_COMMAND);
  // Programs start without a window of their own here: the stored state is
  // kept for other systems but cannot be chosen.
  ui_->windowCombo->setEnabled(false);
  // The alert keeps the setting, but the page never offers it.
  ui_->hideConsoleCheck->hide();
  connect(ui_->useStartupDirCheck, &QAbstractButton::toggled, this, &CExecuteCommandAlertDialog::UpdateEnabling);
  connect(ui_->browseProgramButton, &QAbstractButton::clicked, this, &CExecuteCommandAlertDialog::OnBrowseProgram);
  connect(ui_->browseDirectoryButton, &QAbstractButton::clicked, this, &CExecuteCommandAlertDialog::OnBrowseDirectory);
}

CExecuteCommandAlertDialog::~CExecuteCommandAlertDialog() = default;

bool CExecuteCommandAlertDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  UpdateEnabling();
  return true;
}

bool CExecuteCommandAlertDialog::ExchangeData(bool save) {
  if (!ExDialog::ExchangeData(save)) return false;
  const uint32_t id = _data::IDP_CMD_WND_SHOW_STATE;
  if (!save) {
    loadedShowState_ = Bag().GetLong(id);
    ui_->windowCombo->setCurrentIndex(WindowEntryOfShowState(loadedShowState_));
    return true;
  }
  // The base stored the entry; a code the list shows as another entry (5,
  // 7, ...) stays as it was unless the user chose an entry of their own.
  const int entry = ui_->windowCombo->currentIndex();
  Bag().SetLong(id,
                entry == WindowEntryOfShowState(loadedShowState_) ? loadedShowState_ : ShowStateOfWindowEntry(entry));
  return true;
}

void CExecuteCommandAlertDialog::UpdateEnabling() {
  const bool directory = ui_->useStartupDirCheck->isChecked();
  ui_->directoryCombo->setEnabled(directory);
  ui_->browseDirectoryButton->setEnabled(directory);
}

void CExecuteCommandAlertDialog::OnBrowseProgram() {
  std::string path = ui_->commandCombo->currentText().toStdString();
  // No default extension: a typed "logger" must not become "logger.exe".
  if (!ui::QueryFileName(this, true, kProgramFilter, std::string(), path)) return;
  const QString program = QString::fromStdString(path);
  ui_->commandCombo->setEditText(program);
  if (ui_->directoryCombo->currentText().isEmpty() || !ui_->useStartupDirCheck->isChecked()) {
    // The folder with its final separator.
    ui_->directoryCombo->setEditText(program.left(program.lastIndexOf('/') + 1));
  }
}

void CExecuteCommandAlertDialog::OnBrowseDirectory() {
  kv::CKvShell shell(QStringLiteral("Browse for program's startup directory"));
  shell.SetFolder(ui_->directoryCombo->currentText());
  if (shell.BrowseForFolder(this)) ui_->directoryCombo->setEditText(shell.GetFolder());
}

void CExecuteCommandAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->commandCombo->SaveHistory();
  ui_->directoryCombo->SaveHistory();
}
