// CCorvaneApp: the monitor program's start-up and shutdown around the one
// GlobalManager of the process: settings, the file logger, the single
// instance (a second start hands its file over and ends), the main window,
// the delayed start of the checks and the orderly stop behind a wait window.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"

class QSocketNotifier;
class ServiceLogSource;

namespace ipc {
class Mailslot;
class SingleInstance;
class UninstallLock;
}  // namespace ipc

namespace tesselui {
class QtUiServices;
}  // namespace tesselui

namespace monitor {

class CMainFrame;

inline constexpr const char* kUserRoot = "Software\\Halvex\\Corvane";
inline constexpr const char* kServiceOptionsSwitch = "Service:Options";
inline constexpr const char* kShutdownText = "shutting down, please wait ...";

struct CommandLine {
  struct Param {
    std::string text;
    bool flag = false;  // began with "-" or "/" (text is without it)
    bool last = false;
  };
  // "-Service:Options" or "/service:options..." was given.
  bool serviceOptions = false;
  std::vector<Param> params;
  // The first parameter that is not a flag: the file to open.
  std::string file;
};

// args: the arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

class CCorvaneApp : public QObject, public cfg::IConfiguratorEvents {
  Q_OBJECT

 public:
  // runtimeFolder: where the instance lock, the hand-over socket and the
  // mailslot live (empty: the user's runtime folder).
  explicit CCorvaneApp(std::string runtimeFolder = {});
  ~CCorvaneApp() override;

  // The start-up. False: the program ends with exitCode() (another
  // instance took the file, or an argument asked for something else).
  bool InitInstance(const std::vector<std::string>& args);
  int ExitCode() const { return exitCode_; }
  // The shutdown; the checks stop on a worker behind the wait window.
  void ExitInstance();

  // Re-applies the logger settings, reloads the variables and the alert
  // repository.
  void OnUpdateConfiguration() override;
  // Passive mode off and every check started.
  void DelayedStartChecks();
  // The desktop session is ending (QGuiApplication::commitDataRequest):
  // unsaved changes go to the crash backup, offered at the next start.
  void OnSessionEnd();

  GlobalManager& Manager() const { return *manager_; }
  CMainFrame* MainFrame() const { return frame_.get(); }
  bool RestartRequested() const { return restart_; }
  bool IsStarted() const { return started_; }
  int ConfigurationUpdates() const { return updates_; }

 private:
  void OnHandOver();
  void OnMailslot();
  void ShowMainWindow();
  // One slice of the delayed start; the next one follows at the loop's next
  // turn until every check was started.
  void StartSlice();

  std::string runtimeFolder_;
  // First, so that it is let go last: the process holds it to its end.
  std::unique_ptr<ipc::UninstallLock> uninstallLock_;
  int exitCode_ = 0;
  bool started_ = false;
  bool restart_ = false;
  // The document the restarted monitor opens: the one open when asked.
  std::string restartFile_;
  bool listening_ = false;
  bool exited_ = false;
  int updates_ = 0;
  std::unique_ptr<ServiceLogSource> logger_;
  std::unique_ptr<GlobalManager> manager_;
  // The delayed start while it runs, a slice a turn of the main loop.
  std::unique_ptr<GlobalManager::InitialUpdate> initialUpdate_;
  std::unique_ptr<ipc::SingleInstance> instance_;
  std::unique_ptr<ipc::Mailslot> mailslot_;
  QSocketNotifier* handOverNotifier_ = nullptr;
  QSocketNotifier* mailslotNotifier_ = nullptr;
  // The model's way to the dialogs and message boxes (the check's property
  // sheet among them), installed while the main window lives.
  std::unique_ptr<tesselui::QtUiServices> uiServices_;
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace monitor
