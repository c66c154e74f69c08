// corvane: the desktop monitor.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "core/model/global_manager.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/loop_probe.h"
#include "monitor/shell/main_frame.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/tsan_qt.h"

// Read by ThreadSanitizer builds only (see platform/ui/tsan_qt.h).
extern "C" const char* __tsan_default_suppressions() { return kv::kTsanQtSuppressions; }

namespace {

// The groups tree filled, and the list holding every check of the selected
// group.
bool ShowsAll(monitor::CMainFrame& frame) {
  monitor::CGroupView* groups = frame.Container()->GroupView();
  auto* host = qobject_cast<monitor::CHostView*>(frame.Container()->HostView());
  // An empty tree counts as not filled yet, so the probe goes on waiting.
  if (groups == nullptr || host == nullptr || groups->Model().rowCount() == 0) return false;
  ItemPtr selected = frame.Manager().GetItem(groups->SelectedId());
  // With no group selected there is no list of checks to compare, so the filled tree is enough.
  if (!selected || !selected->is_group()) return true;
  // The list may still show the group selected before; its rows must not be counted for this one.
  if (host->ShownGroup() != selected->id()) return false;
  // Only direct children that are checks count; subgroups and what they hold are left out.
  int checks = 0;
  for (std::uint32_t child : selected->as_group()->get_childs()) {
    ItemPtr item = frame.Manager().GetItem(child);
    if (item && item->is_proto()) ++checks;
  }
  return host->Model().rowCount() == checks;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setStyle("Fusion");
  kv::GuardOutsideText(qapp);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = 0;
  {
    // Set for the benches only: a record of the main loop's delays.
    std::unique_ptr<monitor::LoopProbe> probe = monitor::LoopProbe::FromEnvironment();
    // Declared after the probe and so destroyed before it. Both go at the end of this block, while
    // qapp still exists and before the logger is shut down, so their destructors can still rely on
    // either.
    monitor::CCorvaneApp app;
    // A failed start never enters the event loop; the app supplies the exit code.
    if (!app.InitInstance(args)) return app.ExitCode();
    if (probe && app.MainFrame() != nullptr)
      probe->Watch(app.MainFrame(), [&app] { return ShowsAll(*app.MainFrame()); });
    qapp.setQuitOnLastWindowClosed(true);
    code = QApplication::exec();
    app.ExitInstance();
  }
  Logger::LoggerManager::Shutdown();
  return code;
}
