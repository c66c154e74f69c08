// The monitor's small dialogs with sample data.
#include <memory>

#include "core/model/configurator.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/about/about_dialog.h"
#include "monitor/dialogs/comment/comment_dialog.h"
#include "monitor/dialogs/filter/filter_dialog.h"
#include "monitor/dialogs/find/find_condition_dialog.h"
#include "monitor/dialogs/report/generate_report_dialog.h"
#include "monitor/dialogs/tip/tip_of_the_day_dialog.h"
#include "system/version_resource.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Settings of the pictures' own.
void Settings() {
  // The static object is made on the first call and lives until the program ends. The dialogs are
  // handed back to the caller and can read settings after the shot function has returned, so the
  // hives must outlast this call.
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
}

// A passive container with a few groups; returns the web servers' group.
uint32_t SampleGroups(GlobalManager*& out) {
  // Both statics are filled together on the first call, and later calls hand out the same manager
  // and group id. The manager is not deleted, so a returned dialog can go on using it. What one
  // shot adds to it stays there for the next.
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
  // The picture shows the tip that is twelve steps on from the one the dialog opens with.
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
  // The caption is put together from the dialog's own default, so the picture follows a change of
  // that text.
  dialog->SetCaption("Edit " + monitor::CFindConditionDialog::DefaultCaption());
  return dialog;
}

CORVANE_SHOT(filter_edit) {
  GlobalManager* manager = nullptr;
  const uint32_t group = SampleGroups(manager);
  // The filter goes into the manager that SampleGroups shares, so each run of this shot adds one
  // more filter there.
  const uint32_t id = manager->NewItem(manager->TopFilterItem()->id(), otFilter);
  IFilterItem* filter = manager->GetItem(id)->as_filter();
  filter->put_name("Failing web servers");
  filter->put_GroupID4511(static_cast<int32_t>(group));
  filter->put_RecursiveIDP_FILTER_RECURSIVE(true);
  // One row per condition. The third has positive set to false, which turns "Address contains
  // test" into its opposite.
  const struct {
    const char* name;
    int type;
    const char* value;
    bool positive;
    int link;
  } conditions[] = {{"Status", fcEqual, "Error", true, fiOr},
                    {"Status", fcEqual, "Unknown", true, fiAnd},
                    {"Address", fcContains, "test", false, fiAnd}};
  FilterConditions list;
  for (const auto& c : conditions) {
    IFilterCondition condition;
    condition.put_Name4503(c.name);
    condition.put_Type4501(c.type);
    condition.put_Value4505(c.value);
    condition.put_PositiveIDP_FILTERCOND_POSITIVE(c.positive);
    condition.put_Interrelation4500(c.link);
    list.push_back(condition);
  }
  // The conditions are handed over as one finished list. This comes before the dialog is made,
  // because the dialog gets only the manager and the filter's id and has to find the content
  // there.
  filter->SetConditions(list);
  return std::make_unique<monitor::CFilterDialog>(*manager, id);
}
