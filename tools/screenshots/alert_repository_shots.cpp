// The alert repository's editor with three shared alerts, the selection
// dialog over them, and the variables browser on its Global tab.
#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/alert_repository/edit_alert_repository.h"
#include "core/dialogs/alert_repository/select_alerts_dialog.h"
#include "core/dialogs/environment/environment_dialog.h"
#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "platform/ui/kv_flat_tab_ctrl.h"
#include "tools/screenshots/shots.h"

namespace {

// Adds three alerts in a fixed order: mail at row 0, syslog at row 1, sound at row 2. Both
// repository pictures rely on it, one by taking the last alert and the other by selecting rows by
// number.
void FillRepository(AlertManager& list) {
  stdl::aptr<IAlertItem> mail = list.Add(atSendMail);
  mail->SetString(_data::IDP_MAIL_SMTP_SERVER, "mail.example.org");
  mail->SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
  mail->SetString(_data::IDP_MAIL_TO, "oncall@example.org");
  mail->SetString(_data::IDP_MAIL_SUBJECT, "%h is %s");
  mail->SetString(_data::IDP_ALERT_DESCRIPTION, "Mail to the on-call engineer");
  stdl::aptr<IAlertItem> syslog = list.Add(atSyslog);
  syslog->SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
  syslog->SetString(_data::IDP_ALERT_DESCRIPTION, "Central log host");
  stdl::aptr<IAlertItem> sound = list.Add(atPlaySound);
  sound->SetString(_data::IDP_SOUND_FILENAME, "/usr/share/sounds/alert.wav");
  sound->SetString(_data::IDP_ALERT_DESCRIPTION, "Sound in the operators' room");
}

// The base class works on a list it is given by reference. This class adds the ownership, so the
// list is not deleted when the shot function returns the window.
class RepositoryEditor : public CEditAlertRepository {
 public:
  // Bases are initialised before members, so *list is read while the parameter still owns the
  // list. The move then changes only the owner, not the address, and the reference given to the
  // base stays valid.
  explicit RepositoryEditor(std::unique_ptr<AlertManager> list) : CEditAlertRepository(*list), list_(std::move(list)) {}

 private:
  std::unique_ptr<AlertManager> list_;
};

class Selection : public CSelectAlertsDialog {
 public:
  // The same order as in RepositoryEditor: the base takes the reference first, then the member
  // takes the list.
  explicit Selection(std::unique_ptr<AlertManager> list) : CSelectAlertsDialog(*list), list_(std::move(list)) {}

 private:
  std::unique_ptr<AlertManager> list_;
};

class Browser : public CEnvironmentDialog {
 public:
  // The check belongs to the manager passed beside it, so the two must come as a pair. Moving the
  // manager's pointer leaves the check where it is.
  explicit Browser(std::unique_ptr<GlobalManager> manager, IProtoItem* check)
      : CEnvironmentDialog(check), manager_(std::move(manager)) {}

 private:
  std::unique_ptr<GlobalManager> manager_;
};

}  // namespace

CORVANE_SHOT(alert_repository) {
  auto list = std::make_unique<AlertManager>();
  FillRepository(*list);
  auto editor = std::make_unique<RepositoryEditor>(std::move(list));
  // The last alert here is the sound, the third one FillRepository adds.
  editor->SelectLastAlert();
  editor->Page().SelectLastAlert();
  return editor;
}

CORVANE_SHOT(alert_repository_select) {
  auto list = std::make_unique<AlertManager>();
  FillRepository(*list);
  auto dialog = std::make_unique<Selection>(std::move(list));
  // The view is looked up by its object name; if none matches, the dialog is pictured with no
  // selection made here.
  if (auto* view = dialog->findChild<QAbstractItemView*>("alertList")) {
    // Select without a clearing flag adds to the selection, so the second call keeps the first
    // row. Rows widens the index in column 0 to the whole line. Rows 0 and 2 are the mail and the
    // sound, with the syslog alert left unselected between them.
    view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  return dialog;
}

CORVANE_SHOT(alert_environment) {
  // g_variables is global, so these values stay set for later pictures in the same run. They are
  // set before the browser is made and refreshed.
  g_variables.SetValue("DBA_MAIL", "dba@example.org");
  g_variables.SetValue("PAGER", "+1 555 0100");
  g_variables.SetValue("SITE", "Main office");
  auto manager = std::make_unique<GlobalManager>();
  manager->SetPassiveMode(true);
  IProtoItem* check = manager->GetProto(manager->NewItem(kRootGroupId, otPort));
  check->put_Address4120("db1.example.org");
  check->put_Description4121("Orders database");
  auto browser = std::make_unique<Browser>(std::move(manager), check);
  browser->Refresh();
  // The tab is switched before a row is selected, so that the selection is made on what the Global
  // tab shows.
  if (auto* tabs = browser->findChild<kv::CKvFlatTabCtrl*>()) tabs->setCurrentIndex(CEnvironmentDialog::kGlobalTab);
  if (QAbstractItemView* view = browser->GetInfoView()) {
    view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  browser->resize(360, 420);
  return browser;
}
