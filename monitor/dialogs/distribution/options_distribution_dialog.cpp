/*
 * Lets the user tick settings pages, files and destination machines, then sends the ticked
 * settings to each ticked machine and shows a report. Discover fills both trees: it builds the
 * page nodes, probes the configured machines on a few threads and ends with RebuildFileNodes. The
 * ticks are the record of the user's choice, so OnDistribute reads pages, paths and machine names
 * back from the tree items. Once the signals are connected, code that changes ticks sets updating_
 * first, which keeps the itemChanged handlers from running again, and UpdateDistribute afterwards
 * sets the Distribute button.
 */
#include "monitor/dialogs/distribution/options_distribution_dialog.h"

#include <unistd.h>

#include <QHeaderView>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "core/dialogs/flat_buttons/std_button.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "system/text.h"
#include "ui_distribution_report_dialog.h"
#include "ui_options_distribution_dialog.h"

namespace {

using distribution::MachineReport;
using transfer::StepResult;

constexpr int kPathRole = Qt::UserRole + 1;
// How long one machine may take to say whether it can receive.
constexpr int64_t kProbeLimitMs = 30000;
// Machines asked at once while discovering.
constexpr size_t kProbeWorkers = 4;

enum { kCheckAll, kUncheckAll, kInvert };

// The zero-filled last byte is kept out of the call, so it ends even a name that fills the rest. A
// failed call gives an empty string.
std::string LocalName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

bool IsLocal(const std::string& machine) {
  return bastrel::EqualsNoCase(machine, LocalName()) || bastrel::EqualsNoCase(machine, "localhost");
}

void Walk(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& visit) {
  visit(item);
  for (int i = 0; i < item->childCount(); ++i) Walk(item->child(i), visit);
}

// Probe result for one machine. Workers write to separate elements, and the vector keeps its size
// while they run, so no lock is needed.
struct Candidate {
  std::string machine;
  std::string description;
  bool ready = false;
};

}  // namespace

// The order of steps matters. The combo is filled before its signal is connected, since adding the
// first item changes the current index and would start Discover before the two roots exist. The
// roots get their ticks before itemChanged is connected, so OnTreeChanged doesn't run for them.
OptionsDistributionDialog::OptionsDistributionDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::OptionsDistributionDialog>()) {
  ui_->setupUi(this);
  const struct {
    tesselui::CStdCheckButton* button;
    int kind;
  } buttons[] = {{ui_->destinationCheckAll, kCheckAll},  {ui_->destinationUncheckAll, kUncheckAll},
                 {ui_->destinationInvert, kInvert},      {ui_->settingsCheckAll, kCheckAll},
                 {ui_->settingsUncheckAll, kUncheckAll}, {ui_->settingsInvert, kInvert}};
  for (const auto& b : buttons) b.button->SetType(b.kind);
  for (const auto& b : buttons) {
    // The object name's prefix picks the tree, so a destination button renamed in the form without
    // this prefix would act on the settings tree.
    const bool destination = b.button->objectName().startsWith(QLatin1String("destination"));
    connect(b.button, &QAbstractButton::clicked, this, [this, destination, kind = b.kind] {
      SetAll(destination ? ui_->destinationList->invisibleRootItem() : ui_->settingsTree->invisibleRootItem(), kind);
    });
  }
  // Kind() relies on this order: row 1 is the service.
  ui_->settingsOfCombo->addItems({QStringLiteral("Application"), QStringLiteral("Service")});
  ui_->destinationList->header()->setSectionResizeMode(QHeaderView::Stretch);

  optionsRoot_ = new QTreeWidgetItem(ui_->settingsTree, {QStringLiteral("Options")});
  filesRoot_ = new QTreeWidgetItem(ui_->settingsTree, {QStringLiteral("Files")});
  for (QTreeWidgetItem* root : {optionsRoot_, filesRoot_}) {
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
    root->setCheckState(0, Qt::Checked);
  }

  connect(ui_->settingsTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnTreeChanged(item); });
  connect(ui_->destinationList, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item) { OnDestinationChanged(item); });
  connect(ui_->settingsOfCombo, &QComboBox::currentIndexChanged, this, [this] { Discover(); });
  connect(ui_->settingsButton, &QAbstractButton::clicked, this, &OptionsDistributionDialog::OnSettings);
  connect(ui_->distributeButton, &QAbstractButton::clicked, this, &OptionsDistributionDialog::OnDistribute);
  connect(ui_->closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
  Discover();
}

OptionsDistributionDialog::~OptionsDistributionDialog() = default;

// An index other than 1, including -1 for no selection, counts as the application.
transfer::Kind OptionsDistributionDialog::Kind() const {
  return ui_->settingsOfCombo->currentIndex() == 1 ? transfer::Kind::kService : transfer::Kind::kApplication;
}

// Adds eight nodes for the application or four for the service. The node texts double as the page
// names that OnDistribute passes to SettingsText and Autostart. Discover removes the old nodes and
// sets updating_ before calling this.
void OptionsDistributionDialog::BuildPageNodes() {
  auto add = [](QTreeWidgetItem* parent, const QString& name) {
    auto* item = new QTreeWidgetItem(parent, {name});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A root the user unticked thus stays in force for the nodes rebuilt under it.
    item->setCheckState(0, parent->checkState(0));
    return item;
  };
  QTreeWidgetItem* general = add(optionsRoot_, QStringLiteral("General"));
  add(general, QStringLiteral("Variables"));
  if (Kind() == transfer::Kind::kApplication) add(general, QStringLiteral("Notifications"));
  add(add(optionsRoot_, QStringLiteral("Logging")), QStringLiteral("Trace Logging"));
  if (Kind() == transfer::Kind::kApplication) {
    add(add(optionsRoot_, QStringLiteral("Connections")), QStringLiteral("HTTP/HTTP(S)"));
    add(optionsRoot_, QStringLiteral("SysLog"));
  }
  ui_->settingsTree->expandAll();
}

void OptionsDistributionDialog::Discover() {
  updating_ = true;
  ui_->destinationList->clear();
  ui_->sourceCombo->clear();
  // takeChildren hands the nodes over to the caller, who must delete them. The root stays, with
  // its tick.
  qDeleteAll(optionsRoot_->takeChildren());
  qDeleteAll(filesRoot_->takeChildren());
  BuildPageNodes();
  updating_ = false;

  const std::string local = LocalName();
  ui_->sourceCombo->addItem(QString::fromStdString(local));
  try {
    std::vector<Candidate> candidates;
    for (const std::string& machine : transfer::ConfiguredMachines())
      if (!IsLocal(machine)) candidates.push_back({machine, std::string(), false});
    if (!candidates.empty()) {
      const transfer::Kind kind = Kind();
      tesselui::CWaitState wait(QStringLiteral("Looking for machines, please wait ..."), {}, nullptr, this);
      wait.Run([&candidates, kind] {
        // Each worker takes the next machine from the shared cursor.
        std::atomic<size_t> next{0};
        // next++ returns the old value in one atomic step, so each index goes to one worker. A
        // slow machine holds up only the worker that took it.
        auto probe = [&] {
          for (size_t i = next++; i < candidates.size(); i = next++) {
            const transfer::RemoteRun run = transfer::RunRemote(
                candidates[i].machine, {"corvane-receive-options", "probe", transfer::KindName(kind)}, std::string(),
                kProbeLimitMs);
            // An empty Failure() means the machine can receive; otherwise its text becomes the
            // description in the list.
            candidates[i].ready = run.Failure().empty();
            candidates[i].description = candidates[i].ready
                                            ? (kind == transfer::Kind::kService ? "Corvane service" : "Corvane monitor")
                                            : run.Failure();
          }
        };
        std::vector<std::thread> workers;
        // The count starts at 1 because the current thread also runs probe. Ten machines give
        // three extra threads, two give one, and a single machine gives none.
        for (size_t i = 1; i < std::min(kProbeWorkers, candidates.size()); ++i) workers.emplace_back(probe);
        probe();
        // The workers use next and candidates by reference, so they must finish before this lambda
        // returns.
        for (std::thread& worker : workers) worker.join();
      });
    }
    updating_ = true;
    for (const Candidate& candidate : candidates) {
      auto* row = new QTreeWidgetItem(ui_->destinationList, {QString::fromStdString(candidate.machine),
                                                             QString::fromStdString(candidate.description)});
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      if (!candidate.ready) row->setForeground(1, palette().color(QPalette::Disabled, QPalette::Text));
    }
    updating_ = false;
    ui_->sourceCombo->setCurrentIndex(0);
    RebuildFileNodes();
  } catch (const std::exception& error) {
    // The throw may have come while updating_ was set, for example from SourceFiles inside
    // RebuildFileNodes. Left set, it would keep the change handlers silent.
    updating_ = false;
    kv::MessageBox(this, QStringLiteral("Unable to retrieve machine list\n%1").arg(QString::fromUtf8(error.what())),
                   kv::kMbOk | kv::kMbIconStop);
  } catch (const std_error::Error& error) {
    updating_ = false;
    kv::MessageBox(this, QStringLiteral("Unable to retrieve machine list\n%1").arg(QString::fromUtf8(error.Message())),
                   kv::kMbOk | kv::kMbIconStop);
  }
  UpdateDistribute();
}

// Runs after discovery and again after the settings dialog, since edited settings can name other
// files. New nodes take the root's tick, not the one a file had before.
void OptionsDistributionDialog::RebuildFileNodes() {
  updating_ = true;
  qDeleteAll(filesRoot_->takeChildren());
  files_ = distribution::SourceFiles(Kind());
  for (const distribution::FileNode& file : files_) {
    auto* node =
        new QTreeWidgetItem(filesRoot_, {QStringLiteral("%1 - %2").arg(file.label, QString::fromStdString(file.path))});
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, filesRoot_->checkState(0));
    node->setData(0, kPathRole, QString::fromStdString(file.path));
  }
  filesRoot_->setExpanded(true);
  updating_ = false;
  UpdateDistribute();
}

// Distribute needs a ticked machine and a ticked page or file. The roots don't count: with Files
// ticked but empty and the pages all unticked, the button is off.
void OptionsDistributionDialog::UpdateDistribute() {
  bool machine = false, setting = false;
  for (int i = 0; i < ui_->destinationList->topLevelItemCount(); ++i)
    machine = machine || ui_->destinationList->topLevelItem(i)->checkState(0) == Qt::Checked;
  for (QTreeWidgetItem* root : {optionsRoot_, filesRoot_})
    for (int i = 0; i < root->childCount(); ++i)
      Walk(root->child(i), [&](QTreeWidgetItem* item) { setting = setting || item->checkState(0) == Qt::Checked; });
  ui_->distributeButton->setEnabled(machine && setting);
}

// setCheckState emits itemChanged at once, so updating_ is set while other nodes change. Only a
// root passes its state down: unticking General leaves Variables as it was, while unticking
// Options clears both. Ticking Variables ticks Options but not General.
void OptionsDistributionDialog::OnTreeChanged(QTreeWidgetItem* item) {
  if (updating_) return;
  updating_ = true;
  const Qt::CheckState state = item->checkState(0);
  if (item->parent() != nullptr) {
    // A ticked node ticks its root; the root's other nodes keep their state.
    if (state == Qt::Checked) {
      QTreeWidgetItem* root = item;
      while (root->parent() != nullptr) root = root->parent();
      root->setCheckState(0, Qt::Checked);
    }
  } else {
    for (int i = 0; i < item->childCount(); ++i)
      Walk(item->child(i), [state](QTreeWidgetItem* node) { node->setCheckState(0, state); });
  }
  updating_ = false;
  UpdateDistribute();
}

// A change on a selected row is copied to the whole selection; on an unselected row it stays with
// that row.
void OptionsDistributionDialog::OnDestinationChanged(QTreeWidgetItem* item) {
  if (updating_) return;
  updating_ = true;
  if (item->isSelected()) {
    for (QTreeWidgetItem* other : ui_->destinationList->selectedItems()) other->setCheckState(0, item->checkState(0));
  }
  updating_ = false;
  UpdateDistribute();
}

// Callers pass a tree's invisible root, so the walk also reaches the Options and Files roots.
// Invert goes by each item's own tick, as OnTreeChanged passes nothing down meanwhile.
void OptionsDistributionDialog::SetAll(QTreeWidgetItem* root, int how) {
  updating_ = true;
  for (int i = 0; i < root->childCount(); ++i) {
    Walk(root->child(i), [how](QTreeWidgetItem* item) {
      const bool on = how == kCheckAll || (how == kInvert && item->checkState(0) != Qt::Checked);
      item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    });
  }
  updating_ = false;
  UpdateDistribute();
}

void OptionsDistributionDialog::OnSettings() {
  try {
    const bool service = Kind() == transfer::Kind::kService;
    OptionsDialog dialog(&distribution::SourceConfigurator(Kind()),
                         service ? OptionsDialog::kService : OptionsDialog::kApplication, this);
    if (service) dialog.SetTitle(QStringLiteral("Service's Options"));
    dialog.exec();
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QStringLiteral("Unable to open settings\n%1").arg(QString::fromUtf8(error.Message())),
                   kv::kMbOk | kv::kMbIconStop);
  }
  RebuildFileNodes();
}

// Sends one package to the machines one after another. Failed steps end up in the report, while an
// exception ends the run with a message and leaves report_ with its earlier content.
void OptionsDistributionDialog::OnDistribute() {
  try {
    std::vector<QString> pages;
    for (int i = 0; i < optionsRoot_->childCount(); ++i)
      Walk(optionsRoot_->child(i), [&pages](QTreeWidgetItem* item) {
        if (item->checkState(0) == Qt::Checked) pages.push_back(item->text(0));
      });
    transfer::OptionsPackage package;
    package.kind = Kind();
    package.registry = distribution::SettingsText(Kind(), pages);
    package.autostart = distribution::Autostart(Kind(), pages);
    package.restart = true;
    std::vector<distribution::FileNode> files;
    for (int i = 0; i < filesRoot_->childCount(); ++i) {
      QTreeWidgetItem* node = filesRoot_->child(i);
      if (node->checkState(0) != Qt::Checked) continue;
      const std::string path = node->data(0, kPathRole).toString().toStdString();
      // The node holds only the path, so the full entry is looked up in files_. package.files and
      // files are filled together and keep the same order and length.
      for (const distribution::FileNode& file : files_) {
        if (file.path != path) continue;
        // Read from disk as it is sent, never held whole.
        package.files.push_back({path, std::string(), true});
        files.push_back(file);
      }
    }
    std::vector<std::string> machines;
    for (int i = 0; i < ui_->destinationList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = ui_->destinationList->topLevelItem(i);
      if (row->checkState(0) == Qt::Checked) machines.push_back(row->text(0).toStdString());
    }
    std::vector<MachineReport> report;
    {
      tesselui::CWaitState wait(QStringLiteral("Distributing settings, please wait ..."), {}, nullptr, this);
      wait.Run([&] {
        for (const std::string& machine : machines) report.push_back(distribution::Distribute(machine, package, files));
      });
    }
    report_ = report;
    DistributionReportDialog(report_, this).exec();
  } catch (const std::exception& error) {
    kv::MessageBox(this, QStringLiteral("Unable to distribute settings\n%1").arg(QString::fromUtf8(error.what())),
                   kv::kMbOk | kv::kMbIconStop);
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QStringLiteral("Unable to distribute settings\n%1").arg(QString::fromUtf8(error.Message())),
                   kv::kMbOk | kv::kMbIconStop);
  }
}

// Reads the report only while building the rows and keeps no reference to it. Steps A done, B
// skipped and C failed give "A; B (skipped: reason)" in the second column, then C and its message
// in the last two.
DistributionReportDialog::DistributionReportDialog(const std::vector<MachineReport>& report, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DistributionReportDialog>()) {
  ui_->setupUi(this);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  for (const MachineReport& machine : report) {
    QStringList done;
    QString failedOn, message;
    for (const StepResult& step : machine.steps) {
      const QString text = QString::fromStdString(step.step);
      if (step.outcome == StepResult::kDone) done << text;
      if (step.outcome == StepResult::kSkipped)
        done << QStringLiteral("%1 (skipped: %2)").arg(text, QString::fromStdString(step.message));
      if (step.outcome == StepResult::kFailed) {
        failedOn = text;
        message = QString::fromStdString(step.message);
      }
    }
    new QTreeWidgetItem(ui_->reportList,
                        {QString::fromStdString(machine.machine), done.join(QStringLiteral("; ")), failedOn, message});
  }
  // Sums the fitted column widths. Unless the minimum is larger, a sum of 700 makes the dialog 760
  // wide; 1300 is cut to 1200. std::clamp needs the minimum width to be at most 1200.
  int width = 0;
  for (int column = 0; column < ui_->reportList->columnCount(); ++column) {
    ui_->reportList->resizeColumnToContents(column);
    width += ui_->reportList->columnWidth(column);
  }
  // Wide enough for every column when the screen allows.
  resize(std::clamp(width + 60, minimumSizeHint().width(), 1200), height());
}

DistributionReportDialog::~DistributionReportDialog() = default;
