// The checks list of a sample group, with its checks in every state and
// status.
#include <memory>

#include "core/model/alert_manager.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/host_view.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Shows a host view of one group whose checks differ in state, status, interval and number of
// alerts. Each row of the sample table becomes one check, made and filled the first time Manager()
// is called. The manager is kept on the heap and not deleted, so the view returned by the shot can
// go on using it. The group's id reaches the shot through the reference parameter, and the view
// learns of it by a message.
struct Sample {
  ObjectType type;
  const char* address;
  const char* description;
  int interval;
  int alerts;
  ObjectState state;
  ObjectStatus status;
};

GlobalManager& Manager(uint32_t& group) {
  // The view stores its columns when it goes: into settings of its own.
  static support_test::TemporaryHives hives;
  static GlobalManager* manager = [] {
    // The root is set before the manager and the view are made, so that the columns the view
    // stores when it goes land under this key.
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    auto* made = new GlobalManager();
    made->SetPassiveMode(true);
    const uint32_t web = made->NewItem(kRootGroupId, otGroup);
    made->GetGroup(web)->put_name("Web servers");
    const Sample samples[] = {
        {otHttp, "www.example.org", "Public web site", 60, 2, stStarted, osOk},
        {otHttp, "shop.example.org", "Shop front page", 30, 1, stStarted, osError},
        {otPing, "gw.example.org", "Gateway", 10, 1, stStarted, osAlertingOnFail},
        {otPort, "db.example.org", "Database port 5432", 120, 0, stScheduled, osOk},
        {otFtp, "files.example.org", "Download area", 300, 0, stHold, osNotChecked},
        {otDiskSpace, "", "Local data disk", 600, 1, stStopped, osNotChecked},
        {otPing, "backup.example.org", "Backup machine", 9, 0, stStarted, osAlertingOnRestore},
    };
    for (const Sample& s : samples) {
      IProtoItem* check = made->GetProto(made->NewItem(web, s.type));
      check->put_Address4120(s.address);
      check->put_Description4121(s.description);
      check->put_Interval4122(s.interval);
      // The alerts differ only in number: 2 gives the public site two of them, 0 skips the loop.
      for (int i = 0; i < s.alerts; ++i) check->GetAlerts().Add(atPlaySound);
      check->SetState(s.state);
      check->SetStatus(s.status);
    }
    return made;
  }();
  // Looked up on each call, because the id known inside the lambda is lost after the first.
  // front() relies on the group added there.
  group = manager->GetGroup(kRootGroupId)->get_childs().ids().front();
  return *manager;
}

}  // namespace

CORVANE_SHOT(checks_list) {
  uint32_t group = 0;
  GlobalManager& manager = Manager(group);
  auto view = std::make_unique<monitor::CHostView>(manager, nullptr);
  kv::Send(view.get(), kv::kMsgGroupSelected, 0, group);
  view->List().SortByColumn(monitor::kColHost, true);
  view->resize(1040, 250);
  return view;
}
