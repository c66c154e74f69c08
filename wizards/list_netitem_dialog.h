// CListNetitemDialog: the machines of one domain, to tick those that get
// checks. The list comes from a worker; the machines named at the start
// are ticked (all of them when told so).
#pragma once

#include <QDialog>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wizards/domain_source.h"

class QPushButton;
namespace Ui {
class ListNetitemDialog;
}

class CListNetitemDialog : public QDialog {
  Q_OBJECT

 public:
  // preselected: the names ticked at first; all: every machine ticked.
  CListNetitemDialog(std::shared_ptr<fennick::DomainSource> source, const std::string& domain,
                     std::set<std::string> preselected, bool all, QWidget* parent = nullptr);
  ~CListNetitemDialog() override;

  // The ticked machines, in list order, and how many were listed.
  std::vector<fennick::NetItem> Chosen() const;
  int Listed() const;
  bool Loaded() const { return loaded_; }
  Ui::ListNetitemDialog& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnListed(const fennick::MachineList& list, const QString& error);
  QPushButton* OkButton() const;

  std::unique_ptr<Ui::ListNetitemDialog> ui_;
  std::shared_ptr<fennick::DomainSource> source_;
  std::string domain_;
  std::set<std::string> preselected_;
  bool all_;
  std::thread worker_;
  bool loaded_ = false;
};
