// The monitor's small dialogs with sample data.
#include <memory>

#include "core/model/configurator.h"
#include "monitor/dialogs/about/about_dialog.h"
#include "monitor/dialogs/comment/comment_dialog.h"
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
