/*
 * Edits how events are logged: which kinds, whether to a file, the file's base name, directory and
 * rotation, and the history depth. Load brings the rotation and depth into their ranges before the
 * page shows them. Save writes the settings through the configurator and then passes a depth on to
 * the running logger, if there is one. UpdateControls ties the file widgets to the "to file" box.
 */
#include "monitor/dialogs/options/opt_logging_dialog.h"

#include <QFileDialog>
#include <algorithm>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "platform/logger/logger_manager.h"
#include "ui_opt_logging_dialog.h"

COptLoggingDialog::COptLoggingDialog(cfg::Configurator* configurator, bool showDepth)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptLoggingDialog>()) {
  RegisterBool("Log alerts", kIdAlerts);
  RegisterBool("Log HTTP", kIdHttpServer);
  RegisterBool("Log to file", kIdToFile);
  options::RegisterText(*this, "File base", kIdBase);
  options::RegisterText(*this, "File log directory", kIdDirectory);
  options::RegisterRange(*this, "Rotate", kIdRotate, 0, 2, 0);
  // The depth runs from 1 to 999 and starts at the maximum.
  options::RegisterRange(*this, "History depth", kIdDepth, kMinDepth, kMaxDepth, kMaxDepth);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Logging"));
  SetDescription(QStringLiteral("In this window you can specify parameters for event logging"));
  // The HTTP server has no editor; its flag is kept as it stands.
  ui_->httpServerCheck->hide();
  // Hiding the editor does not take the depth out of the page: it is still registered, loaded and
  // saved.
  ui_->depthEdit->setVisible(showDepth);
  ui_->depthEditLabel->setVisible(showDepth);
  ui_->directoryButton->SetType(tesselui::CStdButton::kFolder);
  AutoComplete(kIdDirectory, kAcfFileSystem | kAcfUseTab | kAcfAutoSuggestForceOn | kAcfAutoAppendForceOn);
  connect(ui_->toFileCheck, &QAbstractButton::clicked, this, &COptLoggingDialog::UpdateControls);
  connect(ui_->directoryButton, &QAbstractButton::clicked, this, &COptLoggingDialog::OnBrowseDirectory);
}

COptLoggingDialog::~COptLoggingDialog() = default;

void COptLoggingDialog::Load(cfg::Configurator& configurator) {
  SetString(kIdBase, options::Text(configurator, &cfg::Configurator::GetLogFileBase));
  SetString(kIdDirectory, options::Text(configurator, &cfg::Configurator::GetLogFileDir));
  SetBool(kIdAlerts, configurator.IsLogAlerts());
  SetBool(kIdHttpServer, configurator.IsLogHTTPServer());
  SetBool(kIdToFile, configurator.IsLog2File());
  // Only 0, 1 and 2 are valid; a stored 7, for example, is loaded as 1.
  SetLong(kIdRotate, options::InRangeOr(configurator.GetLogRotate(), 0, 2, 1));
  // A depth out of range is taken as the nearest one the page allows.
  SetLong(kIdDepth, std::clamp(configurator.GetLogHistoryDepth(), kMinDepth, kMaxDepth));
}

void COptLoggingDialog::Save(cfg::Configurator& configurator) {
  configurator.SetLogFileBase(GetString(kIdBase));
  configurator.SetLogFileDir(GetString(kIdDirectory));
  // The depth written here has passed the clamp in Load, where a stored 0 becomes 1 and 5000
  // becomes 999, unless the user changed it since.
  configurator.SetLogHistoryDepth(GetLong(kIdDepth));
  configurator.SetLogAlerts(GetBool(kIdAlerts));
  configurator.SetLogHTTPServer(GetBool(kIdHttpServer));
  configurator.SetLog2File(GetBool(kIdToFile));
  configurator.SetLogRotate(GetLong(kIdRotate));
  // The log view keeps as many lines as the monitor's own setting says.
  if (Logger::LoggerManager* manager = Logger::LoggerManager::GetInstance()) {
    // The depth is read from the "Application" configurator, which need not be the one being
    // saved, so saving another set of settings does not impose its depth on the log view. It is
    // read after the setters above, so that a new depth can count when both are the same settings.
    manager->SetMaxLogDepth(cfg::GetCfgr("Application").GetLogHistoryDepth());
  }
}

void COptLoggingDialog::OnLoaded() { UpdateControls(); }

void COptLoggingDialog::UpdateControls() {
  const bool toFile = ui_->toFileCheck->isChecked();
  // The alerts box and the depth are left out because they do not depend on logging to a file.
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui_->baseEdit, ui_->directoryEdit, ui_->directoryButton, ui_->rotateNoneLabel,
                                       ui_->rotateNone, ui_->rotateDay, ui_->rotateMonth}) {
    control->setEnabled(toFile);
  }
}

void COptLoggingDialog::OnBrowseDirectory() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Folders:"), ui_->directoryEdit->text());
  // An empty result means the dialog was cancelled, and the directory stays as typed.
  if (!folder.isEmpty()) ui_->directoryEdit->setText(folder);
}
