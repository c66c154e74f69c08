// The check-options dialog over a sample port check, on its Alerts page: a
// mail alert selected, a syslog alert below it.
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tools/screenshots/shots.h"

namespace {

// The sheet owns both the manager and the staging copy, because the references given to
// AddCheckPages are still in use after the constructor returns.
class AlertsSheet : public CCheckOptionsDialog {
 public:
  AlertsSheet() {
    manager_.SetPassiveMode(true);
    IProtoItem& check = *manager_.GetProto(manager_.NewItem(kRootGroupId, otPort));
    check.put_Address4120("db1.example.org");
    check.put_Description4121("Orders database");
    // The mail alert is added before the syslog one, which puts it first in the list.
    stdl::aptr<IAlertItem> mail = check.GetAlerts().Add(atSendMail);
    mail->SetString(_data::IDP_MAIL_SMTP_SERVER, "mail.example.org");
    mail->SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
    mail->SetString(_data::IDP_MAIL_TO, "dba@example.org");
    mail->SetString(_data::IDP_MAIL_SUBJECT, "%h is %s");
    mail->SetBool(_data::IDP_ALERT_ONBACKUP, true);
    stdl::aptr<IAlertItem> syslog = check.GetAlerts().Add(atSyslog);
    syslog->SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
    syslog->SetBool(_data::IDP_ALERT_ONEVERYFAIL, true);
    // The copy is taken once the check's values are set; a value put on the check after this line
    // would not be in staging_.
    staging_.AssignFrom(check);
    CheckPropertiesRequest request;
    request.item = &check;
    tesselui::AddCheckPages(*this, check, staging_, request);
    SetTitles(QString::fromStdString(manager_.GetItemPath(check.id())),
              QString::fromStdString(check.GetCheckTypeString()));
    Init();
    // The page is chosen by number, so this index must follow any change to the order in which
    // AddCheckPages adds its pages.
    ChoosePage(2);
  }

 private:
  GlobalManager manager_;
  _data::BaseData staging_;
};

}  // namespace

CORVANE_SHOT(check_options_alerts) { return std::make_unique<AlertsSheet>(); }
