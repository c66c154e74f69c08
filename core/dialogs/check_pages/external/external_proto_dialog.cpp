#include "core/dialogs/check_pages/external/external_proto_dialog.h"

#include <QRegularExpressionValidator>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/common/path_completer.h"
#include "core/model/check_data.h"
#include "core/model/user_interface.h"
#include "platform/ui/kv_shell.h"
#include "ui_external_proto_dialog.h"

using tesselui::CompleteFileSystem;
using tesselui::CStdButton;
using tesselui::RegisterSettingsPage;
using tesselui::SettingsPageContext;
using tesselui::ShowStateOfWindowEntry;
using tesselui::WindowEntryOfShowState;

namespace {

const bool g_registered = RegisterSettingsPage(otExternal, [](const SettingsPageContext& context) {
  return std::make_unique<CExternalProtoDialog>(context.target);
});

// Programs here rarely end in ".exe", and "*.*" would miss every name
// without a dot: all files come first and match everything.
constexpr const char* kProgramFilter = "All files (*.*)|*|Executable files (*.exe)|*.exe||";

}  // namespace

namespace tesselui {

int WindowEntryOfShowState(int32_t code) {
  if (code >= 0 && code <= 5) return code;
  if (code == 6) return 5;
  return 6;
}

int32_t ShowStateOfWindowEntry(int entry) {
  if (entry == 5) return 6;
  if (entry == 6) return 10;
  return entry;
}

}  // namespace tesselui

CExternalProtoDialog::CExternalProtoDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::ExternalProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseProgramButton->SetType(CStdButton::kBrowse);
  ui_->browseDirectoryButton->SetType(CStdButton::kFolder);
  ui_->commandCombo->SetHistoryPath("External Proto Command");
  ui_->directoryCombo->SetHistoryPath("External Proto Directory");
  CompleteFileSystem(ui_->commandCombo);
  CompleteFileSystem(ui_->directoryCombo);
  // While typing: nothing, a sign alone, or a whole number; any other key
  // leaves the text as it was.
  ui_->errorLevelEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]*")), ui_->errorLevelEdit));
  // Programs start without a window of their own here: the stored state is
  // kept for other systems but cannot be chosen.
  ui_->windowCombo->setEnabled(false);
  ui_->windowCombo->setToolTip(QStringLiteral("Programs started by the check have no window on this system"));
  ui_->hideConsoleCheck->setToolTip(
      QStringLiteral("On this system: the program's output and errors go to the null device"));
  connect(ui_->useStartupDirCheck, &QAbstractButton::toggled, this, &CExternalProtoDialog::UpdateEnabling);
  connect(ui_->browseProgramButton, &QAbstractButton::clicked, this, &CExternalProtoDialog::BrowseProgram);
  connect(ui_->browseDirectoryButton, &QAbstractButton::clicked, this, &CExternalProtoDialog::BrowseDirectory);
}

CExternalProtoDialog::~CExternalProtoDialog() = default;

bool CExternalProtoDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  UpdateEnabling();
  return true;
}

bool CExternalProtoDialog::ExchangeData(bool save) {
  if (!ExDialog::ExchangeData(save)) return false;
  // The window list's entries are not the stored codes.
  Bag().MarkUsed(_data::IDP_EXT_WINDOW_SHOW_STATE);
  if (!save) {
    loadedShowState_ = Bag().GetLong(_data::IDP_EXT_WINDOW_SHOW_STATE);
    loadedWindowEntry_ = WindowEntryOfShowState(loadedShowState_);
    ui_->windowCombo->setCurrentIndex(loadedWindowEntry_);
    return true;
  }
  // An entry left as loaded keeps its code: a stored 5 or 7 stays as it is.
  const int entry = ui_->windowCombo->currentIndex();
  Bag().SetLong(_data::IDP_EXT_WINDOW_SHOW_STATE,
                entry == loadedWindowEntry_ ? loadedShowState_ : ShowStateOfWindowEntry(entry));
  return true;
}

void CExternalProtoDialog::UpdateEnabling() {
  const bool directory = ui_->useStartupDirCheck->isChecked();
  ui_->directoryCombo->setEnabled(directory);
  ui_->browseDirectoryButton->setEnabled(directory);
}

void CExternalProtoDialog::BrowseProgram() {
  std::string path = ui_->commandCombo->currentText().toStdString();
  if (!ui::QueryFileName(this, true, kProgramFilter, std::string(), path)) return;
  ui_->commandCombo->setEditText(QString::fromStdString(path));
}

void CExternalProtoDialog::BrowseDirectory() {
  kv::CKvShell shell(QStringLiteral("Browse for program's startup directory"));
  shell.SetFolder(ui_->directoryCombo->currentText());
  if (shell.BrowseForFolder(this)) ui_->directoryCombo->setEditText(shell.GetFolder());
}

void CExternalProtoDialog::OnOk() {
  ExDialog::OnOk();
  ui_->commandCombo->SaveHistory();
  ui_->directoryCombo->SaveHistory();
}
