// The services of a computer, to pick one from for the service check's and
// the service alert's pages: after OK the chosen service's name and display
// name.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class CServiceListCtrl;

namespace Ui {
class ListServiceDialog;
}

class CListServiceDialog : public QDialog {
  Q_OBJECT

 public:
  // An empty or null computer is this one.
  explicit CListServiceDialog(const char* computer, QWidget* parent = nullptr);
  ~CListServiceDialog() override;

  // With a user, the list is read as that account (its password is checked
  // first).
  void SetSecurity(const char* domain, const char* user, const char* password);

  // Lists the services and runs the dialog: 1 (OK) or 2 (Cancel). An empty
  // list (none, or an error that was shown) ends the dialog at once.
  int DoModal();
  int exec() override;
  // The service chosen with OK; both empty otherwise.
  const std::string& GetServiceName() const { return serviceName_; }
  const std::string& GetDisplayName() const { return displayName_; }

  CServiceListCtrl* List() const;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool Initialise();
  // Lists the services anew; an error is shown and leaves the rows as they were.
  void FillList();
  void UpdateOk();

  std::unique_ptr<Ui::ListServiceDialog> ui_;
  std::string computer_;
  std::string serviceName_;
  std::string displayName_;
  std::string domain_;
  std::string user_;
  std::string password_;
  bool initialised_ = false;
};
