/*
 * Edits the program's start and window settings: a file to load at startup, a delay, the alert
 * repository and several flags. Load and Save go partly through named Configurator getters and
 * setters and partly through keys of the "Program" section. A callback shared by all instances
 * supplies the path of the current file, which the constructor asks for once. While the user
 * types, OnDelayEdited keeps the delay within its limit, and OnOk refuses the page when loading is
 * wanted but no file is named.
 */
#include "monitor/dialogs/options/opt_general_dialog.h"

#include <QFileDialog>
#include <QLineEdit>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_opt_general_dialog.h"

namespace {

constexpr const char* kSection = "Program";

// The static is built on the first call, so it exists whenever SetCurrentFileSource runs. It
// starts as an empty function.
COptGeneralDialog::CurrentFile& Source() {
  static COptGeneralDialog::CurrentFile source;
  return source;
}

}  // namespace

// Replaces any earlier source. Pages already constructed keep the path they fetched, so the source
// has to be set before a page is made.
void COptGeneralDialog::SetCurrentFileSource(CurrentFile source) { Source() = std::move(source); }

// Calling an empty std::function would throw, so an unset source gives an empty path instead.
QString COptGeneralDialog::CurrentFilePath() { return Source() ? Source()() : QString(); }

COptGeneralDialog::COptGeneralDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptGeneralDialog>()) {
  RegisterBool("Do load file on program startup", kIdLoadStartup);
  options::RegisterText(*this, "Startup file name", kIdStartupFile, kMaxPath);
  options::RegisterText(*this, "Alert Repository", kIdRepository, kMaxPath);
  RegisterBool("Do run hided", kIdRunHidden);
  RegisterBool("Run on startup", kIdAutostart);
  RegisterBool("Show Comment", kIdShowComment);
  // This flag starts as set, matching the default of 1 that Load uses for the same key.
  RegisterBool("Minimize To Tray", kIdMinimizeToTray).value.Set<uint8_t>(1);
  RegisterBool("Close Button As Minimize", kIdCloseAsMinimize);
  options::RegisterRange(*this, "Delay Checks Start", kIdDelay, 0, kMaxDelay, 0);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("General"));
  SetDescription(QStringLiteral("In this tab you can specify common program parameters"));
  ui_->startupCombo->SetHistoryPath("Program Startup File");
  ui_->repositoryCombo->SetHistoryPath("Alert Repository");
  // The limit in the editor is the same kMaxPath that the value is registered with.
  ui_->startupCombo->lineEdit()->setMaxLength(kMaxPath);
  const unsigned completion = kAcfFileSystem | kAcfUseTab | kAcfAutoSuggestForceOn | kAcfAutoAppendForceOn;
  AutoComplete(kIdStartupFile, completion);
  AutoComplete(kIdRepository, completion);
  ui_->startupButton->SetType(tesselui::CStdButton::kBrowse);
  ui_->repositoryButton->SetType(tesselui::CStdButton::kBrowse);
  // The path is fetched once and kept: the button's visibility and its click both use this copy,
  // even if the source would give another path later.
  currentFile_ = CurrentFilePath();
  ui_->currentButton->setVisible(!currentFile_.isEmpty());
  connect(ui_->loadCheck, &QAbstractButton::clicked, this, &COptGeneralDialog::UpdateControls);
  connect(ui_->delayEdit, &QLineEdit::textEdited, this, &COptGeneralDialog::OnDelayEdited);
  connect(ui_->startupButton, &QAbstractButton::clicked, this, &COptGeneralDialog::OnBrowseStartup);
  connect(ui_->repositoryButton, &QAbstractButton::clicked, this, &COptGeneralDialog::OnBrowseRepository);
  connect(ui_->currentButton, &QAbstractButton::clicked, this, [this] {
    // When the text already matches, it is left alone, which spares the edit a needless change.
    if (ui_->startupCombo->currentText() != currentFile_) ui_->startupCombo->setEditText(currentFile_);
  });
}

COptGeneralDialog::~COptGeneralDialog() = default;

void COptGeneralDialog::Load(cfg::Configurator& configurator) {
  SetBool(kIdLoadStartup, configurator.IsProgLoadStartupFile());
  SetString(kIdStartupFile, options::Text(configurator, &cfg::Configurator::GetProgStartupFile));
  SetString(kIdRepository, options::Text(configurator, &cfg::Configurator::GetAlertRepository));
  SetBool(kIdRunHidden, configurator.IsProgRunMinimized());
  SetBool(kIdAutostart, configurator.IsProgRunOnWindowsStartup());
  SetBool(kIdShowComment, configurator.IsShowComment());
  SetBool(kIdMinimizeToTray, configurator.ReadInt(kSection, "Minimize To Tray", 1) != 0);
  SetBool(kIdCloseAsMinimize, configurator.ReadInt(kSection, "Close Button As Minimize", 0) != 0);
  SetLong(kIdDelay, configurator.ReadInt(kSection, "Delay Checks Start", 0));
  // Gives OnDelayEdited a value to return to if the very first edit is not acceptable.
  acceptedDelay_ = QString::number(GetLong(kIdDelay));
}

void COptGeneralDialog::Save(cfg::Configurator& configurator) {
  configurator.SetProgLoadStartupFile(GetBool(kIdLoadStartup));
  configurator.SetProgStartupFile(GetString(kIdStartupFile));
  configurator.SetAlertRepository(GetString(kIdRepository));
  configurator.SetProgRunHided(GetBool(kIdRunHidden));
  configurator.SetProgRunOnWindowsStartup(GetBool(kIdAutostart));
  configurator.SetShowComment(GetBool(kIdShowComment));
  configurator.WriteInt(kSection, "Minimize To Tray", GetBool(kIdMinimizeToTray) ? 1 : 0);
  configurator.WriteInt(kSection, "Close Button As Minimize", GetBool(kIdCloseAsMinimize) ? 1 : 0);
  configurator.WriteInt(kSection, "Delay Checks Start", GetLong(kIdDelay));
  // The histories belong to the combo boxes and are saved only when there is a window; the
  // settings do not depend on it.
  if (HasWindow()) {
    ui_->startupCombo->SaveHistory();
    ui_->repositoryCombo->SaveHistory();
  }
}

void COptGeneralDialog::OnOk() {
  COptBaseDialog::OnOk();
  // An empty name is refused only while loading at startup is on; with the flag off it may stay
  // empty.
  if (GetBool(kIdLoadStartup) && GetString(kIdStartupFile).empty()) {
    kv::MessageBox(this, QStringLiteral("Fild name is not specified"), kv::kMbOk);
    // The focus goes to the field that needs a name before the exception refuses the page.
    ui_->startupCombo->setFocus();
    throw std_error::InternalError("Failed");
  }
}

void COptGeneralDialog::UpdateControls() {
  const bool load = ui_->loadCheck->isChecked();
  // Only the startup file's widgets and the delay depend on the box. The repository and the other
  // flags stay usable without it.
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui_->startupCombo, ui_->startupButton, ui_->currentButton, ui_->delayEdit}) {
    control->setEnabled(load);
  }
}

void COptGeneralDialog::OnDelayEdited(const QString& text) {
  // A delay above the limit, or not a number, goes back to the last one
  // taken; an empty field may stand while a new number is typed (OK then
  // asks for one).
  bool number = false;
  // toUInt reports failure for "abc", "-5" and numbers too large for a uint. So "1000" is taken,
  // while "1001" converts but fails the limit and is put back.
  const uint value = text.toUInt(&number);
  if (text.isEmpty() || (number && value <= static_cast<uint>(kMaxDelay))) {
    acceptedDelay_ = text;
    return;
  }
  // setText does not emit textEdited, so this handler is not entered again.
  ui_->delayEdit->setText(acceptedDelay_);
}

void COptGeneralDialog::OnBrowseStartup() {
  // The dialog opens at the startup file held by the configurator, not at what is currently typed
  // in the combo box.
  const std::string start = options::Text(Configurator(), &cfg::Configurator::GetProgStartupFile);
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(start),
                                                    QStringLiteral("Corvane Data Files (*.kvd)"));
  if (!path.isEmpty()) ui_->startupCombo->setEditText(path);
}

void COptGeneralDialog::OnBrowseRepository() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), ui_->repositoryCombo->currentText(),
                                                    QStringLiteral("Varnock Alert Repository (*.rpa)"));
  // Cancelling returns an empty path, which must not wipe the repository already entered.
  if (!path.isEmpty()) ui_->repositoryCombo->setEditText(path);
}
