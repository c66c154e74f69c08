// Options distribution: the dialog with two destinations, its report, and
// the question which machine's service options to show.
#include <QComboBox>
#include <QTreeWidget>
#include <memory>

#include "monitor/dialogs/distribution/options_distribution_dialog.h"
#include "monitor/dialogs/distribution/remote_service_options.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Shows the distribution dialog with its destinations, the report on three machines and the
// question for a machine. The dialogs' lists are filled from outside by findChild(), so the object
// names used here must match those the dialogs set. The ssh command is put into the environment
// before the dialogs that get it are constructed. Hives() makes its one static object on the first
// call and keeps it until the program ends.
support_test::TemporaryHives& Hives() {
  static support_test::TemporaryHives hives;
  return hives;
}

}  // namespace

CORVANE_SHOT(options_distribution) {
  Hives();
  // No ssh configuration of the user's: the rows are the picture's own.
  setenv("CORVANE_SSH_COMMAND", "ssh -F /dev/null", 1);
  auto dialog = std::make_unique<OptionsDistributionDialog>();
  QTreeWidget* list = dialog->findChild<QTreeWidget*>(QStringLiteral("destinationList"));
  const struct {
    const char* machine;
    const char* description;
    bool ticked;
  } rows[] = {{"branch-office", "Corvane monitor", true},
              {"warehouse", "Corvane monitor", true},
              {"lab-7", "Host key verification failed.", false}};
  for (const auto& r : rows) {
    // Constructing the item with the list as parent also appends it and hands over ownership.
    auto* row = new QTreeWidgetItem(list, {r.machine, r.description});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, r.ticked ? Qt::Checked : Qt::Unchecked);
  }
  return dialog;
}

CORVANE_SHOT(options_distribution_report) {
  using transfer::StepResult;
  // Filled by index below, so a further machine needs a larger count here.
  std::vector<distribution::MachineReport> report(3);
  report[0].machine = "branch-office";
  report[0].steps = {{StepResult::kDone, "copying settings", ""}, {StepResult::kDone, "restarting software", ""}};
  report[1].machine = "warehouse";
  report[1].steps = {{StepResult::kDone, "copying settings", ""},
                     {StepResult::kSkipped, "restarting software", "the monitor is not running"}};
  // The three machines cover the three results: every step done, a step skipped with its reason,
  // and a failure after which no step follows.
  report[2].machine = "lab-7";
  report[2].steps = {{StepResult::kFailed, "Connecting to registry", "Host key verification failed."}};
  return std::make_unique<DistributionReportDialog>(report);
}

CORVANE_SHOT(service_options_machine) {
  // Set here as well, so that this picture does not depend on the first shot having run before it.
  setenv("CORVANE_SSH_COMMAND", "ssh -F /dev/null", 1);
  auto dialog = std::make_unique<ServiceMachineDialog>();
  dialog->findChild<QComboBox*>(QStringLiteral("machineCombo"))->addItems({"branch-office", "warehouse"});
  return dialog;
}
