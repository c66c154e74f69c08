// The monitor's small dialogs with sample data.
#include <memory>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/about/about_dialog.h"
#include "monitor/dialogs/comment/comment_dialog.h"
#include "monitor/dialogs/find/find_condition_dialog.h"
#include "monitor/dialogs/report/generate_report_dialog.h"
#include "monitor/dialogs/tip/tip_of_the_day_dialog.h"
#include "system/version_resource.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Settings of the pictures' own.
void Settings() {
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
}

// A passive container with a few groups; returns the web servers' group.
uint32_t SampleGroups(GlobalManager*& out) {
  static GlobalManager* manager = nullptr;
  static uint32_t webServers = 0;
  if (!manager) {
    Settings();
    manager = new GlobalManager();
    manager->SetPassiveMode(true);
    const uint32_t office = shots::AddGroup(*manager, kRootGroupId, "Head office");
    webServers = shots::AddGroup(*manager, office, "Web servers");
    shots::AddGroup(*manager, kRootGroupId, "Branches");
  }
  out = manager;
  return webServers;
}

}  // namespace

// The screenshot program carries no version record; the system library's
// is the project's own.
CORVANE_SHOT(about_dialog) { return std::make_unique<monitor::CAboutDialog>(nullptr, bastrel::BastrelModule()); }

CORVANE_SHOT(comment_dialog) {
  Settings();
  return std::make_unique<monitor::CCommentDialog>(
      "Checks of the head office and its branches.\n"
      "Web servers: ask the web team (ext. 214) before changing their intervals.\n"
      "Branch links are checked every 5 minutes outside office hours.");
}

CORVANE_SHOT(tip_of_the_day) {
  Settings();
  auto dialog = std::make_unique<monitor::TipOfTheDayDialog>();
  for (int i = 0; i < 12; ++i) dialog->NextTip();
  return dialog;
}

CORVANE_SHOT(generate_report) {
  GlobalManager* manager = nullptr;
  const uint32_t group = SampleGroups(manager);
  return std::make_unique<monitor::CGenerateReportDialog>(*manager, nullptr, group);
}

CORVANE_SHOT(find_condition) {
  Settings();
  IFilterCondition condition;
  condition.put_Name4503("Address");
  condition.put_Type4501(fcContains);
  condition.put_Value4505("example.org");
  condition.put_PositiveIDP_FILTERCOND_POSITIVE(true);
  auto dialog = std::make_unique<monitor::CFindConditionDialog>(condition);
  dialog->SetCaption("Edit " + monitor::CFindConditionDialog::DefaultCaption());
  return dialog;
}
