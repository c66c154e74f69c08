// The log list with a morning's events, its find dialog, and the wait window
// with and without "Start Now".
#include <QDialog>
#include <chrono>

#include "core/dialogs/logger_list/log_find_dialog.h"
#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "tools/screenshots/shots.h"

namespace {

using std_error::ERRORSEVERITY;

// Builds sample log windows and hands each to the screenshot program, which runs these bodies
// later, once its QApplication exists, not when they are registered. The event table feeds one
// helper that fills a log list, and log_list then only picks a row and a size. The find dialog and
// the two wait windows use none of that data and are set up on their own.
struct SampleEvent {
  int minute;
  ERRORSEVERITY severity;
  const char* category;
  int code;
  const char* message;
};

const SampleEvent kEvents[] = {
    {0, std_error::SEVERITY_INFO, "FILE", 0, "Opened monitoring/branch-offices.kvd (214 checks)"},
    {0, std_error::SEVERITY_INFO, "VARIABLES", 0, "Loaded 18 variables from variables.ini"},
    {1, std_error::SEVERITY_SUCCESS, "CHECK", 0, "Ping of gateway.lyon.example restored (12 ms)"},
    {3, std_error::SEVERITY_WARNING, "CHECK", 0, "Disk space on fs01:/var below 15% (11.2 GB free)"},
    {4, std_error::SEVERITY_ERROR, "CHECK", 110,
     "HTTP check of https://intranet.example/ failed: connection timed out"},
    {4, std_error::SEVERITY_INFO, "ALERT", 0, "Mail alert sent to oncall@example.com"},
    {6, std_error::SEVERITY_INFO, "EXPORT", 0, "Exported 214 checks to /srv/www/status"},
    {9, std_error::SEVERITY_FATAL, "ALERT", 5, "Script alert restart-web.js ended with an error: permission denied"},
    {11, std_error::SEVERITY_SUCCESS, "CHECK", 0, "HTTP check of https://intranet.example/ restored (200 OK, 184 ms)"},
    {12, std_error::SEVERITY_WARNING, "EXPORT", 0, "Pre-export command took 42 s"},
};

std::unique_ptr<tesselui::LoggerList> SampleList() {
  auto list = std::make_unique<tesselui::LoggerList>();
  list->InitControl();
  const auto start = std::chrono::system_clock::now() - std::chrono::hours(1);
  for (const SampleEvent& e : kEvents) {
    // The seconds are derived from the minute: minute 4 gives 28 % 60 = 28 s, minute 9 gives 63 %
    // 60 = 3 s. Two events of the same minute get the same time. With the start an hour back, the
    // last one, at 12 min 24 s, is still in the past.
    Logger::LogItem item('G', e.category, e.severity, e.code, e.message, 0, 0,
                         start + std::chrono::minutes(e.minute) + std::chrono::seconds(e.minute * 7 % 60));
    list->LogEvent(&item);
  }
  // Flushed before returning, since log_list selects a row straight away, before the event loop
  // has run.
  list->FlushPending();
  return list;
}

}  // namespace

CORVANE_SHOT(log_list) {
  auto list = SampleList();
  list->selectRow(4);
  list->resize(900, 300);
  return list;
}

CORVANE_SHOT(log_find_dialog) {
  auto dialog = std::make_unique<tesselui::LogFindDialog>();
  dialog->SetText("intranet");
  dialog->SetDown(true);
  return dialog;
}

CORVANE_SHOT(wait_window) {
  auto window = std::make_unique<tesselui::CWaitWnd>();
  window->SetText("shutting down, please wait ...");
  window->SetRoutine([](std::uint32_t call, void*) -> std::uint32_t { return call == 0 ? 24 : 9; }, nullptr);
  window->Create();
  // One tick is run by hand, so the picture does not depend on a timer firing in the short wait
  // before the grab.
  window->OnTimer();
  return window;
}

CORVANE_SHOT(wait_window_start_now) {
  auto window = std::make_unique<tesselui::CWaitWnd>();
  window->SetText(QString::asprintf("waiting %d seconds before checks starting.", 30));
  window->SetRoutine([](std::uint32_t call, void*) -> std::uint32_t { return call == 0 ? 30000 : 12000; }, nullptr);
  window->SetButton(true, "Start Now");
  window->Create();
  window->OnTimer();
  return window;
}
