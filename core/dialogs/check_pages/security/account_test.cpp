/*
 * Tries a logon on a worker thread and reports the outcome, and lets the user pick one of the
 * system's accounts. TestAccount blocks its caller in a local event loop until the worker has
 * finished. LocalAccounts copies the passwd entries into a sorted list, which UserPicker shows in
 * a table; the choice is read with User after the dialog closes.
 */
#include "core/dialogs/check_pages/security/account_test.h"

#include <pwd.h>

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QMetaObject>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <thread>

#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "system/error.h"
#include "system/security.h"

namespace tesselui {

bool TestAccount(QWidget* parent, const std::string& user, const std::string& domain, const std::string& password,
                 int kind) {
  bool valid = false;
  std::string reason;
  {
    // PAM may wait seconds before it answers a wrong password: the logon
    // runs on a worker, and the window paints meanwhile.
    kv::WaitCursor wait;
    QEventLoop loop;
    // Captures locals by reference, which holds because join runs before they go out of scope. The
    // result is read only after the join, so it needs no lock.
    std::thread worker([&] {
      // An exception leaving a thread function ends the program, so both kinds are turned into the
      // reason shown to the user, while valid stays false.
      try {
        bastrel::Security security(2, 0);
        security.Logon(user.c_str(), domain.c_str(), password.c_str(),
                       static_cast<bastrel::Security::LogonTypes>(kind));
        valid = true;
      } catch (const std_error::Error& error) {
        reason = error.Message();
      } catch (const std::exception& error) {
        reason = error.what();
      }
      // Queued to the thread that owns the loop. If the worker is done before exec starts, the
      // event waits and still ends the loop, whereas a direct quit() would be lost.
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Clicks and keys are held back meanwhile, so the user cannot start a second test or close the
    // dialog under the running one.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
  }
  if (valid) {
    kv::MessageBox(parent, "Provided account is valid.", kv::kMbOk | kv::kMbIconInformation);
  } else {
    kv::MessageBox(parent, QString("Provided account is invalid.\nReason: %1").arg(QString::fromStdString(reason)),
                   kv::kMbOk | kv::kMbIconExclamation);
  }
  return valid;
}

std::vector<LocalAccount> LocalAccounts() {
  std::vector<LocalAccount> accounts;
  setpwent();
  // getpwent reuses its storage, so the strings are copied before the next call.
  while (passwd* entry = getpwent()) {
    QString comment = QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : "");
    // The first of the GECOS fields is the full name.
    comment = comment.section(',', 0, 0);
    accounts.push_back({QString::fromLocal8Bit(entry->pw_name), comment});
  }
  endpwent();
  // unique drops only neighbouring repeats, so the sort by name must come first.
  std::sort(accounts.begin(), accounts.end(),
            [](const LocalAccount& a, const LocalAccount& b) { return a.name < b.name; });
  accounts.erase(std::unique(accounts.begin(), accounts.end(),
                             [](const LocalAccount& a, const LocalAccount& b) { return a.name == b.name; }),
                 accounts.end());
  return accounts;
}

UserPicker::UserPicker(const std::vector<LocalAccount>& accounts, const QString& selected, QWidget* parent)
    : QDialog(parent), model_(new QStandardItemModel(this)), list_(new QTreeView(this)) {
  setWindowTitle("Select user");
  model_->setHorizontalHeaderLabels({"User", "Full name"});
  for (const LocalAccount& account : accounts) {
    model_->appendRow({new QStandardItem(account.name), new QStandardItem(account.comment)});
  }
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  // Otherwise a double click, which accepts the dialog, could also open an editor on the cell.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setAccessibleName("Users");
  list_->header()->resizeSection(0, 160);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  const auto update = [this, ok] { ok->setEnabled(list_->currentIndex().isValid()); };
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, update);
  // Looks for an exact match in the first column, the user name. An unknown or empty name leaves
  // nothing preset.
  const QList<QStandardItem*> found = model_->findItems(selected);
  if (!found.isEmpty()) list_->setCurrentIndex(found.front()->index());
  // currentChanged reports only later changes, so the state of OK is set once by hand; without a
  // preset it starts disabled.
  update();
  resize(380, 360);
}

// Takes the name from column 0 whichever cell is current. The current row outlives Cancel, so
// callers check the dialog's result as well.
QString UserPicker::User() const {
  const QModelIndex current = list_->currentIndex();
  return current.isValid() ? model_->item(current.row(), 0)->text() : QString();
}

}  // namespace tesselui
