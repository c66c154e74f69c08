// A Check Info window on a port check that has failed and come back a few
// times, at its own width and narrowed until the second column of values
// gives way.
#include <QTabWidget>
#include <memory>

#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_info_dialog.h"
#include "platform/logger/logger_manager.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Builds the sample on the first call; later calls return the same manager and id, so the pictures
// share one history and the log lines are written once. The manager is never deleted, since
// windows may still refer to it.
uint32_t SampleCheck(GlobalManager*& out) {
  static support_test::TemporaryHives hives;
  static GlobalManager* manager = nullptr;
  static uint32_t id = 0;
  if (manager == nullptr) {
    // The settings root is pointed into the temporary hives before the manager is created, so
    // whatever the manager reads or writes under it stays out of the user's own settings.
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager = new GlobalManager();
    manager->SetPassiveMode(true);
    const uint32_t web = manager->NewItem(kRootGroupId, otGroup);
    manager->GetGroup(web)->put_name("Web servers");
    id = manager->NewItem(web, otPort);
    IProtoItem* check = manager->GetProto(id);
    check->put_Address4120("db.example.org");
    check->put_Description4121("Database port 5432");
    check->SetLong(_data::IDP_PORT, 5432);
    check->put_Interval4122(60);
    // A history on a clock of its own: started, two failures, two returns.
    static time_t now = 1717400000;
    // The check keeps this function after the call ends, so the time it reads must be static. That
    // also lets the lambda do without a capture.
    check->SetClock([] { return now; });
    check->statStart();
    now += 60;
    check->statOnRestore();
    // Each pass runs 5 h 17 min 12 s (19032 s) without failure, then fails for span seconds: 12000
    // s (3 h 20 min) the first time, 93604 s (26 h and 4 s) the second. The clock must be moved
    // before each stat call, as the call takes its time from it.
    for (int span : {3 * 3600 + 20 * 60, 26 * 3600 + 4}) {
      now += 5 * 3600 + 17 * 60 + 12;
      check->statOnFailure();
      now += span;
      check->statOnRestore();
    }
    now += 9 * 3600;
    // This failure comes 32400 s after the last return and has no restore after it, so the history
    // ends in an outage. The status and error text set below agree with that.
    check->statOnFailure();
    check->SetState(stStarted);
    check->SetStatus(osError);
    check->put_LastError4125("Connection refused");
    // The last argument ties each line to this check, so id must already be assigned.
    Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 111, "db.example.org:5432: Connection refused", 0, id);
    Logger::LogEvent('G', "CHECK", std_error::SEVERITY_INFO, 0, "db.example.org:5432: Success", 0, id);
    Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 111, "db.example.org:5432: Connection refused", 0, id);
  }
  out = manager;
  return id;
}

std::unique_ptr<QWidget> Window(int width, int tab) {
  GlobalManager* manager = nullptr;
  const uint32_t id = SampleCheck(manager);
  std::unique_ptr<QWidget> window(monitor::CCheckInfoDialog::Open(*manager, id, nullptr, nullptr, tab));
  // Only the width is forced; the height is the window's own hint, read before the resize.
  window->resize(width, window->sizeHint().height());
  return window;
}

}  // namespace

CORVANE_SHOT(check_info) { return Window(600, monitor::kTabStatistic); }

CORVANE_SHOT(check_info_narrow) { return Window(380, monitor::kTabStatistic); }

CORVANE_SHOT(check_info_log) { return Window(820, monitor::kTabLog); }
