// The monitor's small dialogs with sample data.
#include <memory>

#include "monitor/dialogs/about/about_dialog.h"
#include "system/version_resource.h"
#include "tools/screenshots/shots.h"

// The screenshot program carries no version record; the system library's
// is the project's own.
CORVANE_SHOT(about_dialog) { return std::make_unique<monitor::CAboutDialog>(nullptr, bastrel::BastrelModule()); }
