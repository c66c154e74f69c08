// CSearchProgressDialog: lists the machines of the chosen domains on a
// worker while it shows what happens: a line per domain with the number of
// machines found or the error (drawn red), a progress bar and a button
// that stops the search (after a question) or, once it is over, closes.
// Closed with OK the groups found are there for the wizard; a stopped
// search ends with Cancel.
#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wizards/domain_source.h"
#include "wizards/machine_groups.h"

namespace Ui {
class SearchProgressDialog;
}

class CSearchProgressDialog : public QDialog {
  Q_OBJECT

 public:
  CSearchProgressDialog(std::shared_ptr<fennick::DomainSource> source, std::vector<std::string> domains,
                        QWidget* parent = nullptr);
  ~CSearchProgressDialog() override;

  // A group per domain that could be listed, in the order of the domains.
  const std::vector<fennick::MachineGroup>& Groups() const { return groups_; }
  bool Finished() const { return finished_; }
  int Errors() const { return errors_; }
  QString LogText() const;
  Ui::SearchProgressDialog& Form() { return *ui_; }
  void OnButton();

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape and the close box ask as the button does.
  void reject() override;

 private:
  void Run();
  void AppendLine(const QString& text);
  void AppendToLast(const QString& text);
  void ShowLog();
  void OnFound(fennick::MachineGroup group, const QString& whyEmpty);
  void OnFailed(const QString& message);
  void OnDone();

  std::unique_ptr<Ui::SearchProgressDialog> ui_;
  std::shared_ptr<fennick::DomainSource> source_;
  std::vector<std::string> domains_;
  std::vector<fennick::MachineGroup> groups_;
  QStringList lines_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool started_ = false;
  bool cancelling_ = false;
  bool finished_ = false;
  int errors_ = 0;
  unsigned long machines_ = 0;
};
