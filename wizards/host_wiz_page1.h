// CHostWizPage1: the first step of the Add New Checks wizard, the sources
// of machines. Each row is a source that becomes one group of checks: a
// domain (DNS-SD, the hosts file) whose machines are searched when Next is
// pressed, or an imported text file: checked, all its lines; partly
// checked, the lines chosen in its grid; unchecked, none. Next turns the
// checked rows into the library's machine groups for the second step.
#pragma once

#include <QString>
#include <memory>
#include <thread>
#include <vector>

#include "wizards/domain_source.h"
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
  // The domains listed so far (they come from a worker).
  bool DomainsListed() const { return domainsListed_; }

  Ui::HostWizPage1& Form() { return *ui_; }

 private:
  struct Source {
    fennick::ImportTable table;
    // A domain's name; empty for a file.
    std::string domain;
    // A domain's machines chosen one by one (partly checked); empty when
    // the domain is checked whole or not at all.
    std::vector<fennick::NetItem> choice;
  };
  Source& SourceOf(QTreeWidgetItem* row);
  // The state the row's chosen lines give it.
  void SetStateFromChoice(QTreeWidgetItem* row);
  void OnItemChanged(QTreeWidgetItem* row, int column);
  void UpdateButtons();
  void AddDomains(const fennick::DomainList& list);
  void BrowseDomain(QTreeWidgetItem* row);

  std::unique_ptr<Ui::HostWizPage1> ui_;
  std::vector<std::unique_ptr<Source>> sources_;
  bool updating_ = false;
  std::shared_ptr<fennick::DomainSource> domainSource_;
  std::thread domainLister_;
  bool domainsListed_ = false;
};
