// CHostWizPage1: the first step of the Add New Checks wizard, the sources
// of machines. Each row is a source (an imported text file) that becomes
// one group of checks: checked, all its lines; partly checked, the lines
// chosen in its grid; unchecked, none. Next turns the checked rows into the
// library's machine groups for the second step.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "wizards/import_table.h"
#include "wizards/wizard_page.h"

class QTreeWidgetItem;
namespace Ui {
class HostWizPage1;
}

class CHostWizPage1 : public CWizardPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 102;
  CHostWizPage1();
  ~CHostWizPage1() override;

  QString Caption() const override { return QStringLiteral("Step 1 of 2 (Select Machines)"); }
  bool IsComplete() const override;
  bool OnWizardNext() override;

  // Opens the grid on path; on OK a row is added for it. False on Cancel.
  bool LoadFile(const QString& path);
  // Adds a row for a file whose lines were chosen.
  void AddFile(fennick::ImportTable table);
  void OnLoadFile();
  void OnBrowse();
  void OnSelectAll(bool check);
  void OnRemove();
  void OnRename();

  Ui::HostWizPage1& Form() { return *ui_; }

 private:
  struct Source {
    fennick::ImportTable table;
  };
  Source& SourceOf(QTreeWidgetItem* row);
  // The state the row's chosen lines give it.
  void SetStateFromChoice(QTreeWidgetItem* row);
  void OnItemChanged(QTreeWidgetItem* row, int column);
  void UpdateButtons();

  std::unique_ptr<Ui::HostWizPage1> ui_;
  std::vector<std::unique_ptr<Source>> sources_;
  bool updating_ = false;
};
