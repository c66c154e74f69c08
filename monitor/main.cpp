// corvane: the desktop monitor.
#include <QApplication>
#include <string>
#include <vector>

#include "monitor/shell/corvane_app.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/tsan_qt.h"

// Read by ThreadSanitizer builds only (see platform/ui/tsan_qt.h).
extern "C" const char* __tsan_default_suppressions() { return kv::kTsanQtSuppressions; }

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setStyle("Fusion");
  kv::GuardOutsideText(qapp);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = 0;
  {
    monitor::CCorvaneApp app;
    if (!app.InitInstance(args)) return app.ExitCode();
    qapp.setQuitOnLastWindowClosed(true);
    code = QApplication::exec();
    app.ExitInstance();
  }
  Logger::LoggerManager::Shutdown();
  return code;
}
