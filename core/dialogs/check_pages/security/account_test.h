// Testing an account the way a check logs on with it, and the machine's
// accounts for choosing one.
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QStandardItemModel;
class QTreeView;

namespace tesselui {

// Logs the account on (PAM, as a check's worker does; kind is the check's
// "Thread Security Type": 0 runs the test as the account, 1 only checks it)
// on a worker while the window keeps painting, and tells the result in a
// message box: "Provided account is valid." or "Provided account is
// invalid.\nReason: <why>". True when the account is valid. The monitor
// can log accounts on only when it runs as root; otherwise the reason says
// so.
bool TestAccount(QWidget* parent, const std::string& user, const std::string& domain, const std::string& password,
                 int kind);

// An account of this machine, as the name service lists it.
struct LocalAccount {
  QString name;
  QString comment;  // the account's full name or comment, may be empty
};
// Every account the name service (NSS: the passwd files, and the directory
// this machine is joined to) lists, sorted by name, without repeats.
std::vector<LocalAccount> LocalAccounts();

// A small chooser over the accounts: the list, the selected one preset.
class UserPicker : public QDialog {
  Q_OBJECT
 public:
  UserPicker(const std::vector<LocalAccount>& accounts, const QString& selected, QWidget* parent = nullptr);
  // The account chosen; empty when none.
  QString User() const;
  QTreeView* List() const { return list_; }

 private:
  QStandardItemModel* model_;
  QTreeView* list_;
};

}  // namespace tesselui
