/*
 * Edits the service settings of this machine or another. RunServiceOptions asks for the machine
 * and takes the local or the remote path. The remote path depends on its order: fetch the exported
 * settings, import them below the scratch key, edit them in the options dialog, export the scratch
 * key and send the result with Distribute. The scratch key is shared between calls, so each return
 * after the import step drops it first.
 */
#include "monitor/dialogs/distribution/remote_service_options.h"

#include <unistd.h>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/configurator.h"
#include "core/model/reg_text.h"
#include "monitor/dialogs/distribution/options_distribution.h"
#include "monitor/dialogs/distribution/options_distribution_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "system/text.h"
#include "ui_service_machine_dialog.h"

namespace {

// How long fetching another machine's settings may take.
constexpr int64_t kFetchLimitMs = 60000;

std::string LocalName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

void Refuse(QWidget* parent, const std::string& why) {
  kv::MessageBox(parent, QStringLiteral("Unable to open settings\n%1").arg(QString::fromStdString(why)),
                 kv::kMbOk | kv::kMbIconStop);
}

}  // namespace

// Configured names that stand for this machine are left out, because the first row already offers
// it.
ServiceMachineDialog::ServiceMachineDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ServiceMachineDialog>()) {
  ui_->setupUi(this);
  ui_->machineCombo->addItem(QString::fromStdString(LocalName()));
  for (const std::string& machine : transfer::ConfiguredMachines())
    if (!IsThisMachine(machine)) ui_->machineCombo->addItem(QString::fromStdString(machine));
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ServiceMachineDialog::~ServiceMachineDialog() = default;

// Blank text comes back empty, which IsThisMachine takes as this machine.
std::string ServiceMachineDialog::Machine() const {
  return bastrel::Trim(ui_->machineCombo->currentText().toStdString());
}

bool IsThisMachine(const std::string& machine) {
  return machine.empty() || bastrel::EqualsNoCase(machine, LocalName()) ||
         bastrel::EqualsNoCase(machine, "localhost") || machine == ".";
}

// Returns the dialog's result, so it is Accepted even when the later export or distribution fails;
// those failures are shown in a message or report.
int ShowRemoteServiceOptions(const std::string& machine, QWidget* parent) {
  const std::string serviceKey = transfer::KindKey(transfer::Kind::kService);
  transfer::RemoteRun run;
  {
    tesselui::CWaitState wait(
        QStringLiteral("Reading the settings of %1, please wait ...").arg(QString::fromStdString(machine)), {}, nullptr,
        parent);
    wait.Run([&] {
      run = transfer::RunRemote(machine, {"corvane-receive-options", "export", "service"}, "", kFetchLimitMs);
    });
  }
  if (!run.Failure().empty()) {
    Refuse(parent, run.Failure());
    return QDialog::Rejected;
  }
  // The copy: the machine's settings moved below the scratch key.
  distribution::DropScratchKey();
  std::string error;
  // MoveKey changes the key paths in the exported text from the service key to the scratch key.
  // The text needs the full path, while ImportBelow takes the hive and the part below it
  // separately. A failed import may have written some values, so the key is dropped then too.
  if (!regtext::ImportBelow(distribution::MoveKey(run.output, serviceKey, distribution::ScratchFullKey()),
                            HKEY_CURRENT_USER, distribution::ScratchKey(), error)) {
    distribution::DropScratchKey();
    Refuse(parent, error);
    return QDialog::Rejected;
  }
  cfg::Configurator& copy = cfg::GetCfgr("RemoteServiceOptions");
  copy.SetConfigRoot(HKEY_CURRENT_USER, distribution::ScratchKey(), nullptr);
  int result = QDialog::Rejected;
  {
    // The inner block destroys the dialog before the scratch key it works on is exported or
    // dropped.
    OptionsDialog dialog(&copy, OptionsDialog::kService, parent);
    dialog.SetTitle(QStringLiteral("Service's Options - %1").arg(QString::fromStdString(machine)));
    dialog.SetMachineName(QString::fromStdString(machine));
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) {
    distribution::DropScratchKey();
    return result;
  }
  std::string text;
  // From here on the text holds the edited settings, so the scratch key can go at once, whether or
  // not the export worked.
  const uint32_t code = regtext::Export(distribution::ScratchFullKey(), text, error);
  distribution::DropScratchKey();
  if (code != 0) {
    kv::MessageBox(parent, QStringLiteral("Unable to distribute settings\n%1").arg(QString::fromStdString(error)),
                   kv::kMbOk | kv::kMbIconStop);
    return result;
  }
  // The edited text is moved back under the service key. Only settings travel: the file list given
  // to Distribute is empty.
  transfer::OptionsPackage package;
  package.kind = transfer::Kind::kService;
  package.registry = distribution::MoveKey(text, distribution::ScratchFullKey(), serviceKey);
  package.restart = true;
  distribution::MachineReport report;
  {
    tesselui::CWaitState wait(QStringLiteral("Distributing settings, please wait ..."), {}, nullptr, parent);
    wait.Run([&] { report = distribution::Distribute(machine, package, {}); });
  }
  // Success is silent; the report opens only on failure.
  if (report.Failed()) DistributionReportDialog({report}, parent).exec();
  return result;
}

void RunServiceOptions(QWidget* parent) {
  ServiceMachineDialog ask(parent);
  if (ask.exec() != QDialog::Accepted) return;
  const std::string machine = ask.Machine();
  if (IsThisMachine(machine))
    ShowServiceOptions(parent);
  else
    ShowRemoteServiceOptions(machine, parent);
}
