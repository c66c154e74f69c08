// The group picker, the item tree with checks and alerts, and the alert
// list, over a small sample installation.
#include <memory>
#include <string>

#include "core/dialogs/alert_list/alert_list_ctrl.h"
#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/alert_data.h"
#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tools/screenshots/shots.h"

namespace {

using shots::AddCheck;
using shots::AddGroup;

// Shows one sample installation in three widgets: the group picker, the item tree and the alert
// list. Sample() builds it on the first call and notes the id of the check with two alerts, so a
// shot has to call it before reading that id. AddAlert() adds an alert to a check, stores its
// target under a number that depends on the type, and sets when it is to act.
void AddAlert(IProtoItem* check, AlertType type, uint32_t targetId, const char* target, bool onFail, bool every,
              bool onRestore) {
  stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(type);
  alert->SetString(targetId, target);
  alert->SetBool(_data::IDP_ALERT_ONFAIL, onFail);
  alert->SetBool(_data::IDP_ALERT_ONEVERYFAIL, every);
  alert->SetBool(_data::IDP_ALERT_ONBACKUP, onRestore);
}

uint32_t g_siteCheck = 0;  // the check with two alerts

// The sample installation, kept for the program's life (the widgets read it).
GlobalManager& Sample() {
  static GlobalManager* manager = [] {
    auto* made = new GlobalManager();
    made->SetPassiveMode(true);
    const uint32_t office = AddGroup(*made, kRootGroupId, "Head office");
    const uint32_t web = AddGroup(*made, office, "Web servers");
    const uint32_t mail = AddGroup(*made, office, "Mail");
    AddGroup(*made, kRootGroupId, "Branch Leeds");
    const uint32_t lab = AddGroup(*made, kRootGroupId, "Test lab");
    IProtoItem* www = AddCheck(*made, web, otHttp, "www.example.org", "public site");
    // The id is kept for the alert list shot, which looks the check up again.
    g_siteCheck = www->id();
    // Each type has its own number for the target: 4177 for the mail address, 4130 for the sound
    // file and 4136 for the command.
    AddAlert(www, atSendMail, 4177, "ops@example.org", true, false, true);
    AddAlert(www, atPlaySound, 4130, "/usr/share/sounds/alarm.oga", true, true, false);
    AddCheck(*made, web, otPing, "10.0.0.12", "backend");
    IProtoItem* smtp = AddCheck(*made, mail, otPort, "mx1.example.org", "SMTP");
    AddAlert(smtp, atExecuteCommand, 4136, "systemctl restart postfix", true, false, false);
    AddCheck(*made, lab, otPing, "lab-router", "");
    return made;
  }();
  return *manager;
}

}  // namespace

CORVANE_SHOT(group_picker) {
  auto dialog = std::make_unique<CHierarchyDialog>(nullptr, &Sample());
  dialog->SetTitle("Select Group");
  // The id follows from the order in which Sample() makes its items, so a group added before Web
  // servers changes it.
  dialog->SetSelectedId(3);  // "Web servers"
  dialog->InitDialog();
  dialog->resize(320, 360);
  return dialog;
}

CORVANE_SHOT(hierarchy_tree) {
  auto tree = std::make_unique<CHierarchyTreeCtrl>(&Sample());
  CAttachData data;
  // Answers 1 for every alert, whatever its item or type, so the tree treats them alike.
  data.attachAlertProc = [](ItemPtr&, IAlertItem*) { return 1; };
  ItemPtr top = Sample().TopItem();
  tree->AttachTo({}, top, &data);
  // Comes after AttachTo(), once there are items to open.
  tree->ExpandAll();
  tree->resize(520, 340);
  return tree;
}

CORVANE_SHOT(alert_list) {
  // Called before g_siteCheck is read, which is 0 until the sample has been built.
  GlobalManager& sample = Sample();
  IProtoItem* www = sample.GetProto(g_siteCheck);
  auto list = std::make_unique<CAlertListCtrl>(www->GetAlerts());
  list->Fill();
  list->resize(470, 140);
  return list;
}
