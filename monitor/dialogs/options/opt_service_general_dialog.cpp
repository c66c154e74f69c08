/*
 * Edits the path of the service's start-up data file, kept in the "Program" section of the
 * configurator. The constructor registers the property and wires the buttons. Create then goes one
 * of two ways: with a machine name set it only shows that name, otherwise it shows this computer's
 * name and calls ReRoot. Load and Save carry the path between the property and the store, and OnOk
 * refuses an empty one.
 */
#include "monitor/dialogs/options/opt_service_general_dialog.h"

#include <QFileDialog>
#include <QLineEdit>

#include "core/engine/service_control.h"
#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "platform/ui/message_box.h"
#include "service/service_paths.h"
#include "system/error.h"
#include "system/info.h"
#include "ui_opt_service_general_dialog.h"

namespace {

// The service's spelling of the start-up file's value; the store compares
// names without case, so it is the monitor's "Startup file name" too.
constexpr const char* kStartupKey = "Startup File Name";

}  // namespace

COptServiceGeneralDialog::COptServiceGeneralDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptServiceGeneralDialog>()) {
  options::RegisterText(*this, kStartupKey, kIdStartupFile, COptGeneralDialog::kMaxPath);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("General"));
  SetDescription(QStringLiteral("In this window you can specify common remote or local service parameters.\n"));
  ui_->startupCombo->SetHistoryPath("Program Startup File");
  AutoComplete(kIdStartupFile, kAcfFileSystem | kAcfUseTab | kAcfAutoSuggestForceOn | kAcfAutoAppendForceOn);
  ui_->startupButton->SetType(tesselui::CStdButton::kBrowse);
  const QString current = COptGeneralDialog::CurrentFilePath();
  ui_->currentButton->setVisible(!current.isEmpty());
  // The path is captured by value when the page is made, so the button offers that one for the
  // page's whole life.
  connect(ui_->currentButton, &QAbstractButton::clicked, this, [this, current] {
    if (ui_->startupCombo->currentText() != current) ui_->startupCombo->setEditText(current);
  });
  connect(ui_->startupButton, &QAbstractButton::clicked, this, &COptServiceGeneralDialog::OnBrowseStartup);
}

COptServiceGeneralDialog::~COptServiceGeneralDialog() = default;

bool COptServiceGeneralDialog::Create(QWidget* parent) {
  if (!COptBaseDialog::Create(parent)) return false;
  // ReRoot would point the configurator away from the settings copied in for the other machine, so
  // this way returns before it.
  if (!machine_.isEmpty()) {
    ui_->computerEdit->setText(machine_);
    return true;
  }
  std::string computer;
  bastrel::Info::GetComputerNameA(computer);
  ui_->computerEdit->setText(QString::fromStdString(computer));
  ReRoot();
  return true;
}

void COptServiceGeneralDialog::ReRoot() {
  // The root moves first, because LoadSettings reads from wherever the configurator points.
  Configurator().SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
  LoadSettings();
  try {
    ntservman::ServiceManager manager(services::GENERIC_ALL);
    ntservman::Service service;
    manager.OpenService(kServiceName, services::GENERIC_ALL, service);
  } catch (const ntservman::ServiceError& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), QStringLiteral("Error"), kv::kMbOk | kv::kMbIconStop);
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QStringLiteral("Error\n%1").arg(QString::fromUtf8(error.Message())),
                   kv::kMbOk | kv::kMbIconStop);
    // This branch also empties the path LoadSettings may have filled in; a ServiceError leaves it
    // in place.
    ui_->startupCombo->setEditText(QString());
  }
}

void COptServiceGeneralDialog::Load(cfg::Configurator& configurator) {
  std::string file;
  configurator.ReadStr("Program", kStartupKey, "", file);
  SetString(kIdStartupFile, file);
}

void COptServiceGeneralDialog::Save(cfg::Configurator& configurator) {
  configurator.WriteStr("Program", kStartupKey, GetString(kIdStartupFile).c_str());
  // The path is stored either way, the combo's history only when the page has its window.
  if (HasWindow()) ui_->startupCombo->SaveHistory();
}

void COptServiceGeneralDialog::OnOk() {
  COptBaseDialog::OnOk();
  // An exception from the base's checks skips this one. An empty path is refused by throwing,
  // after the message and with the focus moved to the field.
  if (!GetString(kIdStartupFile).empty()) return;
  kv::MessageBox(this, QStringLiteral("Data file name is required parameter"), QStringLiteral("Invalid Parameter"),
                 kv::kMbOk | kv::kMbIconStop);
  ui_->startupCombo->setFocus();
  throw std_error::InternalError("Failed");
}

void COptServiceGeneralDialog::OnBrowseStartup() {
  std::string start;
  // Browsing starts from the stored path, not from text typed since; cancelling gives an empty
  // path and changes nothing.
  Configurator().ReadStr("Program", kStartupKey, "", start);
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(start),
                                                    QStringLiteral("Corvane Data Files (*.kvd)"));
  if (!path.isEmpty()) ui_->startupCombo->setEditText(path);
}
