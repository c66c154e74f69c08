// The process list of a computer, to pick one process from: its id and image
// name. The process check's page opens it through CDialogHandler; loading
// this library also lets BrowseProcess (processes/kestrin_exports.h) show it
// to callers without these classes, from the GUI thread of a program with a
// QApplication (elsewhere BrowseProcess still answers -1).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QSortFilterProxyModel;

namespace kv {
class CKvListCtrl;
}

namespace Ui {
class ListProcessDialog;
}

namespace kestrin {
class ProcessListModel;
}

class CListProcessDialog : public QDialog {
  Q_OBJECT

 public:
  // An empty or null computer is this one.
  explicit CListProcessDialog(const char* computer, QWidget* parent = nullptr);
  ~CListProcessDialog() override;

  // The list is then read as that account (its password is checked first).
  void SetSecurity(const char* domain, const char* user, const char* password);

  // Lists the processes and runs the dialog: 1 (OK) or 2 (Cancel). When the
  // list cannot be read, the error is shown and the dialog ends at once.
  int DoModal();
  int exec() override;
  // The process chosen with OK; -1 and an empty name otherwise.
  void GetSelectedProcess(int& id, std::string& name) const;

  kv::CKvListCtrl* List() const;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Lists the processes anew; false (the error shown) when they cannot be read.
  bool FillList();
  bool Initialise();
  void OnRefresh();
  void UpdateOk();
  // The source row of the selected row; -1 when none is selected.
  int SelectedRow() const;

  std::unique_ptr<Ui::ListProcessDialog> ui_;
  kestrin::ProcessListModel* model_;
  QSortFilterProxyModel* sorted_;
  std::string computer_;
  std::string chosenName_;
  int chosenId_ = -1;
  bool security_ = false;
  std::string domain_;
  std::string user_;
  std::string password_;
  bool initialised_ = false;
};

namespace kestrin {

// Owns a process list dialog for another module. Copies share the one
// dialog, which goes with the last of them (or with its parent window, if
// that goes first).
class CDialogHandler {
 public:
  CDialogHandler(const char* computer, QWidget* parent);
  CDialogHandler(const CDialogHandler&) = default;
  CDialogHandler& operator=(const CDialogHandler&) = default;
  virtual ~CDialogHandler();

  CListProcessDialog* operator->() const;
  CListProcessDialog* Get() const;

 private:
  struct Owner;
  std::shared_ptr<Owner> owner_;
};

// Makes BrowseProcess show the process list. Loading the library does so
// too; a program calls it so that the linker keeps the library among its
// needs (a library that no code names is dropped from a program's link).
void InstallProcessBrowser();

}  // namespace kestrin
