// Find Checks with a finished search over a sample network.
#include <QApplication>
#include <memory>

#include "core/model/configurator.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/find/find_conditions_panel.h"
#include "monitor/dialogs/find/find_item_dialog.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

// Fills a manager with six checks, runs a search over them and returns the dialog once the search
// has ended. Search() does not wait for the result, so the loop after it handles events until
// IsSearching() turns false. Manager and hives are static because the dialog works on them after
// the function has returned.
CORVANE_SHOT(find_checks) {
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  static GlobalManager manager;
  manager.SetPassiveMode(true);
  const uint32_t office = shots::AddGroup(manager, kRootGroupId, "Head office");
  const uint32_t web = shots::AddGroup(manager, office, "Web servers");
  shots::AddCheck(manager, web, otHttp, "www.example.org", "public web site");
  shots::AddCheck(manager, web, otHttp, "shop.example.org", "web shop");
  shots::AddCheck(manager, web, otPort, "www.example.org", "HTTPS port");
  shots::AddCheck(manager, office, otPing, "gw.office.example.org", "office gateway");
  const uint32_t branches = shots::AddGroup(manager, kRootGroupId, "Branches");
  shots::AddCheck(manager, branches, otPing, "branch1.example.org", "branch link");
  shots::AddCheck(manager, branches, otPing, "branch2.example.net", "branch link");

  auto dialog = std::make_unique<monitor::CFindItemDialog>(manager, nullptr);
  // The main window shows a saved filter in its groups tree: Save Filter is
  // offered once a search ran.
  dialog->SetFilterShower([](std::uint32_t) { return true; });
  // Both Head office and Branches lie below the root, so the search starts above all the samples.
  dialog->SetGroup(kRootGroupId);
  IFilterCondition address;
  address.put_Name4503("Address");
  address.put_Type4501(fcContains);
  address.put_Value4505("example.org");
  address.put_PositiveIDP_FILTERCOND_POSITIVE(true);
  // The first condition carries the link to the second, which has none after it and sets none.
  address.put_Interrelation4500(fiAnd);
  IFilterCondition type;
  type.put_Name4503("Description");
  type.put_Type4501(fcContains);
  type.put_Value4505("branch");
  type.put_PositiveIDP_FILTERCOND_POSITIVE(false);
  // The address condition leaves out branch2.example.net. The description condition is negative
  // and leaves out both branch links. Four of the six checks meet both: the three web servers'
  // checks and the gateway.
  dialog->Panel().SetConditions({address, type});
  dialog->Search();
  while (dialog->IsSearching()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  return dialog;
}
