// "Options Distribution": copies this machine's monitor or service settings,
// page by page, and the files they name to other machines, then has each
// destination pick them up (its service restarted, or its running monitor
// asked to restart). Other machines are reached through ssh only; the
// machines offered are those the user's ssh configuration names, each asked
// first whether it can receive (options_transfer.h). Each distribution ends
// with a report of what was done and what failed on every machine.
//
//   OptionsDistributionDialog(frame).exec();
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "monitor/dialogs/distribution/options_distribution.h"

namespace Ui {
class OptionsDistributionDialog;
class DistributionReportDialog;
}  // namespace Ui
class QTreeWidgetItem;

class OptionsDistributionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit OptionsDistributionDialog(QWidget* parent = nullptr);
  ~OptionsDistributionDialog() override;

  transfer::Kind Kind() const;
  // The settings tree's roots.
  QTreeWidgetItem* OptionsRoot() const { return optionsRoot_; }
  QTreeWidgetItem* FilesRoot() const { return filesRoot_; }
  // What the last distribution did, machine by machine.
  const std::vector<distribution::MachineReport>& LastReport() const { return report_; }

  Ui::OptionsDistributionDialog& Form() { return *ui_; }

 private:
  void Discover();
  void BuildPageNodes();
  void RebuildFileNodes();
  void UpdateDistribute();
  void OnTreeChanged(QTreeWidgetItem* item);
  void OnDestinationChanged(QTreeWidgetItem* item);
  void SetAll(QTreeWidgetItem* root, int how);
  void OnSettings();
  void OnDistribute();

  std::unique_ptr<Ui::OptionsDistributionDialog> ui_;
  QTreeWidgetItem* optionsRoot_ = nullptr;
  QTreeWidgetItem* filesRoot_ = nullptr;
  std::vector<distribution::FileNode> files_;
  std::vector<distribution::MachineReport> report_;
  bool updating_ = false;
};

// "Report": one row per machine with the steps done, the step that failed
// and why.
class DistributionReportDialog : public QDialog {
  Q_OBJECT

 public:
  DistributionReportDialog(const std::vector<distribution::MachineReport>& report, QWidget* parent = nullptr);
  ~DistributionReportDialog() override;

  Ui::DistributionReportDialog& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::DistributionReportDialog> ui_;
};
