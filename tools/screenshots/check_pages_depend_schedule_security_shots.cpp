// The Dependencies, Scheduler and Security pages of a check and their
// dialogs, over a small sample installation.
#include <memory>

#include "core/dialogs/check_pages/dependencies/depend_term_dialog.h"
#include "core/dialogs/check_pages/dependencies/set_depend_dialog.h"
#include "core/dialogs/check_pages/scheduler/set_schedule_dialog.h"
#include "core/dialogs/check_pages/scheduler/time_period_dialog.h"
#include "core/dialogs/check_pages/security/set_security_dialog.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/global_manager.h"
#include "core/model/item_data.h"
#include "core/model/proto_item.h"
#include "tools/screenshots/shots.h"

namespace {

using shots::AddCheck;
using shots::AddGroup;

uint32_t g_network = 0;  // the group the term dialog shows chosen

// The edited check, "www.example.org", in a sample installation kept for
// the program's life (the pages read it).
IProtoItem* Edited() {
  // The initialiser runs once, on the first call, so the pictures share one installation and a
  // change made through one page would show in the next.
  static IProtoItem* check = [] {
    auto* manager = new GlobalManager();
    manager->SetPassiveMode(true);
    const uint32_t office = AddGroup(*manager, kRootGroupId, "Head office");
    const uint32_t web = AddGroup(*manager, office, "Web servers");
    const uint32_t net = AddGroup(*manager, office, "Network");
    // Set only inside this initialiser: g_network is 0 until Edited() has run once.
    g_network = net;
    IProtoItem* site = AddCheck(*manager, web, otHttp, "www.example.org", "public site");
    IProtoItem* db = AddCheck(*manager, web, otPort, "db.example.org", "database port");
    IProtoItem* router = AddCheck(*manager, net, otPing, "10.0.0.1", "core router");
    IProtoItem* dns = AddCheck(*manager, net, otPing, "10.0.0.53", "name server");
    IProtoItem* backup = AddCheck(*manager, office, otPing, "backup.example.org", "backup link");
    // The two sets are filled with ids, not pointers, so the checks must exist first. Three checks
    // go into the first set and one into the second; the edited check is in neither.
    id_collection ok, fail;
    ok.Insert(router->id());
    ok.Insert(dns->id());
    ok.Insert(db->id());
    fail.Insert(backup->id());
    site->SetDepsOk(ok);
    site->SetDepsFail(fail);
    // One period to a line: start time, end time, then three lists parted by spaces. The second
    // line ends in a space because its last list is empty, and the star in the others stands in
    // place of a list.
    site->put_SchPeriods4370(
        "08:00:00 18:00:00 * 0,1,2,3,4,5,6,7,8,9,10,11 0,1,2,3,4\n"
        "22:30:00 23:30:00 1,2,3,5,15 11 \n"
        "00:00:00 06:00:00 * 6,7 5,6");
    site->put_SchState4371(1);
    site->put_ThreadSecured4132(true);
    site->put_ThreadUserName4134("monitor");
    site->put_ThreadUserPassword4135("secret");
    site->put_ThreadUserDomain4133("");
    site->put_ThreadSecurityType4530(0);
    return site;
  }();
  return check;
}

// No owner is passed along with the page, unlike pages over a temporary object, because the
// targets come from Edited() and are never deleted.
template <class PageType, class Target>
std::unique_ptr<QWidget> Page(Target target) {
  return shots::PageWindow(std::make_unique<PageType>(target));
}

}  // namespace

CORVANE_SHOT(check_page_dependencies) { return Page<CSetDependDialog>(Edited()); }

CORVANE_SHOT(dependency_term_dialog) {
  IProtoItem* check = Edited();
  auto dialog = std::make_unique<CDependTermDialog>(&check->GetManager(), check->id());
  auto* tree = dialog->findChild<CHierarchyTreeCtrl*>();
  // The chosen group lies below "Head office", so the tree is opened first to bring it into view.
  tree->expandAll();
  tree->SetItemSelected(g_network);
  return dialog;
}

// The cast makes Target deduce as IScheduler*, so the page gets the check through that base.
CORVANE_SHOT(check_page_scheduler) { return Page<CSetScheduleDialog>(static_cast<IScheduler*>(Edited())); }

CORVANE_SHOT(time_period_dialog) {
  return std::make_unique<CTimePeriodDialog>("08:00:00 18:00:00 1,2,3,15 0,1,2,3,4,5 0,1,2,3,4");
}

// Target is spelled out because deduction would drop the reference and try to pass the check by
// value. With _data::BaseData& the page works on the check itself.
CORVANE_SHOT(check_page_security) { return Page<CSetSecurityDialog, _data::BaseData&>(*Edited()); }
