// The monitor's main window as the program shows it: the groups tree, the
// checks list and the information pane on a tab, over the example data file
// and over a file of 1,000 checks (also drawn at twice the pixel density).
#include <ctime>
#include <memory>

#include "core/dialogs/logger_list/logger_list.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_bar.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/main_frame.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/kv_splitter.h"
#include "tests/support/example_copy.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// The manager lives as long as the window that shows it.
struct ManagerHolder {
  GlobalManager manager;
};

class ShotWindow : private ManagerHolder, public monitor::CMainFrame {
 public:
  ShotWindow() : monitor::CMainFrame(ManagerHolder::manager) {}
  GlobalManager& Items() { return ManagerHolder::manager; }
};

void UseOwnSettings() {
  // The panes store their sizes and columns when they go: into settings of
  // the program's own.
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, monitor::kUserRoot, nullptr);
}

std::vector<std::uint32_t> Checks(GlobalManager& manager, std::uint32_t group) {
  std::vector<std::uint32_t> ids;
  ItemPtr item = manager.GetItem(group);
  if (!item || !item->is_group()) return ids;
  for (std::uint32_t child : item->as_group()->get_childs()) {
    ItemPtr check = manager.GetItem(child);
    if (check && check->is_proto()) ids.push_back(child);
  }
  return ids;
}

// The first group (depth first) that holds checks.
std::uint32_t FirstGroupWithChecks(GlobalManager& manager, std::uint32_t group) {
  if (!Checks(manager, group).empty()) return group;
  ItemPtr item = manager.GetItem(group);
  if (!item || !item->is_group()) return 0;
  for (std::uint32_t child : item->as_group()->get_childs()) {
    if (const std::uint32_t found = FirstGroupWithChecks(manager, child); found != 0) return found;
  }
  return 0;
}

// Statistics as a few days of running would leave them: some failures,
// restorations and their spans.
void SampleStatistics(IProtoItem& check, int seed) {
  const std::time_t start = 1717000000 + seed * 3700;
  std::time_t now = start;
  check.SetClock([&now] { return now; });
  check.statStart();
  for (int i = 0; i < seed % 5; ++i) {
    now += 3600 * (seed + 2) + 97 * i;
    check.statOnFailure();
    now += 45 + 600 * i + seed * 31;
    check.statOnRestore();
  }
  if (seed % 4 == 3) {
    now += 90061;
    check.statOnFailure();
  }
  const std::time_t end = now;
  check.SetClock([end] { return end; });
}

// Over the file at path, or over the data file bytes when path is empty.
std::unique_ptr<ShotWindow> MainWindow(const std::string& file, int tab, QSize size,
                                       const std::vector<uint8_t>& bytes = {}) {
  UseOwnSettings();
  auto window = std::make_unique<ShotWindow>();
  window->Items().SetPassiveMode(true);
  if (file.empty()) {
    support_test::LoadDataFile(window->Items(), bytes);
    window->Container()->GroupView()->Fill();
  } else {
    window->OpenDocument(file);
  }
  window->resize(size);
  monitor::CContainerView* container = window->Container();
  const std::uint32_t group = FirstGroupWithChecks(window->Items(), kRootGroupId);
  const std::vector<std::uint32_t> checks = Checks(window->Items(), group);
  int seed = 0;
  for (std::uint32_t id : checks) SampleStatistics(*window->Items().GetProto(id), ++seed);
  if (container->GroupView() != nullptr && group != 0) container->GroupView()->Select(group);
  auto* host = qobject_cast<monitor::CHostView*>(container->HostView());
  if (host != nullptr && checks.size() > 1) host->SelectCheck(checks[1]);

  // Log lines of the kinds the monitor writes (not the load's, which names a
  // folder of this machine).
  auto* info = qobject_cast<monitor::CInfoView*>(container->InfoView());
  if (info != nullptr) {
    info->LogView()->List().FlushPending();
    info->LogView()->List().Clear();
  }
  Logger::LoggerManager& log = *Logger::LoggerManager::GetInstance();
  log.Log(Logger::LogItem('G', "FILE", std_error::ERRORSEVERITY(2), 0, "Data file opened", 0, 0));
  for (size_t i = 0; i < checks.size() && i < 6; ++i) {
    IProtoItem* check = window->Items().GetProto(checks[i]);
    const bool failed = i % 3 == 1;
    log.Log(Logger::LogItem('C', "CHECK", std_error::ERRORSEVERITY(failed ? 4 : 2), failed ? 10061 : 0,
                            check->get_Address4120() + (failed ? ": connection refused" : ": check passed"), 0,
                            checks[i]));
  }
  log.Log(Logger::LogItem('G', "EXPORT", std_error::ERRORSEVERITY(3), 0, "Automatic export is off", 0, 0));

  if (info != nullptr) info->SelectTab(tab);
  // The groups pane wide enough for the counts (beside the outlook bar), the
  // information pane as a user would drag it open.
  container->OuterSplitter()->setSizes({290, size.width() - monitor::kBarDefaultWidth - 290});
  const int panes = size.height() - 100;
  container->InnerSplitter()->setSizes({panes - panes * 2 / 5, panes * 2 / 5});
  return window;
}

const std::string kExample = support_test::ExampleCopy();

}  // namespace

CORVANE_SHOT(main_window_log) { return MainWindow(kExample, monitor::kInfoTabLog, {1280, 800}); }
CORVANE_SHOT(main_window_statistics) { return MainWindow(kExample, monitor::kInfoTabStatistics, {1280, 800}); }
CORVANE_SHOT(main_window_properties) { return MainWindow(kExample, monitor::kInfoTabProperties, {1280, 800}); }

CORVANE_SHOT(main_window_large) {
  UseOwnSettings();  // the checks read settings as they are made
  return MainWindow({}, monitor::kInfoTabStatistics, {1280, 800}, support_test::MakeLargeDataFile(20, 50));
}

CORVANE_SHOT(main_window_large_hidpi) {
  UseOwnSettings();
  auto window = MainWindow({}, monitor::kInfoTabStatistics, {1920, 1080}, support_test::MakeLargeDataFile(20, 50));
  window->setProperty(shots::kDevicePixelRatio, 2.0);
  return window;
}
