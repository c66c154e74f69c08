#include "service/service_app.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "core/engine/engine.h"
#include "core/engine/safe_thread.h"
#include "core/model/archive.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "platform/logger/logger.h"
#include "platform/services/service_control_manager.h"
#include "service/html_export.h"
#include "service/service_log_source.h"
#include "service/service_paths.h"
#include "service/worker_limits.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "system/text.h"

using ntservman::CServiceModule;

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = strlen(prefix);
  return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

void ServiceLog(std_error::ERRORSEVERITY severity, const std::string& text) {
  Logger::LogEvent('S', "Service", severity, 0, text, 0, 0xFFFFFFFFu);
}

// Everything ServiceMain made, taken down in order on every path.
struct RunState {
  ServiceModule& module;
  std::unique_ptr<ServiceLogSource> logSource;
  bool logRegistered = false;
  std::unique_ptr<GlobalManager> manager;
  std::thread exportThread;
  std::shared_ptr<bastrel::Event> exportDone = std::make_shared<bastrel::Event>(true);
  HtmlExportSettings exportSettings;  // while exportThread runs
  // The export thread is made before the checks start, so that their
  // workers never take the last thread the system lets the service make;
  // it waits for this event, and exports once exporting is set.
  std::shared_ptr<bastrel::Event> exportBegin = std::make_shared<bastrel::Event>(true);
  std::shared_ptr<std::atomic<bool>> exporting = std::make_shared<std::atomic<bool>>(false);

  explicit RunState(ServiceModule& m) : module(m) {}

  void MakeExportThread(const HtmlExportSettings& settings) {
    exportSettings = settings;
    GlobalManager* target = manager.get();
    exportThread = std::thread([target, settings, done = exportDone, begin = exportBegin, go = exporting] {
      begin->Wait(-1);
      if (go->load()) HtmlExportThread(*target, CServiceModule::StopEvent(), settings);
      done->Set();
    });
  }

  void BeginExport(bool go) {
    exporting->store(go);
    exportBegin->Set();
  }

  // Waits for the export thread as a stop does: ten reports a second
  // apart, then the checks stop whether or not it ended; the manager goes
  // only once the thread is gone.
  void StopExportThread() {
    if (!exportThread.joinable()) return;
    if (!exportBegin->IsSet()) BeginExport(false);
    for (int i = 0; i < 10; ++i) {
      module.ReportStatus(ntservman::kServiceStopPending);
      if (exportDone->Wait(1000)) break;
    }
  }

  // Ends the export with its last one, then stops the checks. The stop
  // itself makes no page again (with 10,000 checks that was every check's
  // page, each showing it stopped, flushed one by one): the last export is
  // a periodic one, writing only the pages whose inputs changed, and its
  // times.js has every page's banner say when the monitoring stopped. The
  // pages keep the last state seen while the checks ran, and their reload,
  // which finds them as they are. "Service stopped." is logged after it.
  void TerminateManager(bool onRequest) {
    if (exportThread.joinable()) {
      if (!exportDone->IsSet()) ServiceLog(std_error::SEVERITY_WARNING, "Waiting for the HTML export to end.");
      exportThread.join();
      if (manager && exporting->load()) {
        ExportHtmlOnce(*manager, exportSettings, time(nullptr));
        module.ReportStatus(ntservman::kServiceStopPending);
      }
    }
    if (manager) {
      manager->BeginTerminate();
      manager->ContinueTerminate();
      module.ReportStatus(ntservman::kServiceStopPending);
    }
    if (onRequest) ServiceLog(std_error::SEVERITY_INFO, "Service stopped.");
    if (logSource) logSource->SetManager(nullptr);
    if (manager) {
      manager->EndTerminate();
      g_manager = nullptr;
      manager.reset();
    }
  }

  void StopLogger() {
    if (!logSource) return;
    logSource->Stop();
    if (logRegistered) Logger::LoggerManager::GetInstance()->RemoveLogger(logSource.get());
    logRegistered = false;
  }
};

}  // namespace

namespace {

// A service option is "Service:<word>" after one '-', one '/' or nothing,
// in any case; false when arg is none.
bool ServiceOptionWord(const std::string& argument, std::string* word) {
  std::string arg = argument;
  if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) arg.erase(0, 1);
  if (!StartsWithNoCase(arg, "Service:")) return false;
  *word = arg.substr(strlen("Service:"));
  return true;
}

// A port as the user wrote it: decimal digits only, 1 to 65535.
bool ReadPort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

ProgramCommand ReadProgramCommandLine(const std::vector<std::string>& args) {
  ProgramCommand command;
  auto bad = [&](const std::string& error) {
    command.kind = ProgramCommand::kBad;
    command.error = error;
    return command;
  };
  if (args.size() <= 1) return command;
  const std::string& first = args[1];
  if (first == "--help" || first == "-h" || first == "--version") {
    if (args.size() > 2) return bad(first + " takes no arguments");
    command.kind = first == "--version" ? ProgramCommand::kVersion : ProgramCommand::kHelp;
    return command;
  }
  if (first == "--make-example") {
    if (args.size() < 3 || args.size() > 4) return bad("--make-example takes a file and an optional port");
    command.kind = ProgramCommand::kMakeExample;
    command.file = args[2];
    if (command.file.empty()) return bad("--make-example needs a file name");
    if (args.size() == 4 && !ReadPort(args[3], &command.port))
      return bad("the port must be a number from 1 to 65535: \"" + args[3] + "\"");
    return command;
  }
  // Otherwise every argument is a service option, carried out in order.
  for (size_t i = 1; i < args.size(); ++i) {
    std::string word;
    if (!ServiceOptionWord(args[i], &word)) return bad("unknown argument \"" + args[i] + "\"");
    if (!StartsWithNoCase(word, "Install") && !StartsWithNoCase(word, "Uninstall"))
      return bad("unknown service option \"" + args[i] + "\" (Install or Uninstall)");
  }
  command.kind = ProgramCommand::kServiceOptions;
  return command;
}

std::string UsageText(const std::string& program) {
  return bastrel::Format(
      "Usage: %s [OPTION]\n"
      "  (none)                      run as the service in the foreground\n"
      "  -Service:Install            install the systemd unit %s.service\n"
      "  -Service:Uninstall          remove it\n"
      "  --make-example FILE [PORT]  write the example data file; PORT (1 to 65535,\n"
      "                              default 1) is a port on 127.0.0.1 nobody listens on\n"
      "  --help, --version           show this text or the version\n"
      "Settings: HKLM\\%s (corvane-reg sets them).\n",
      program.c_str(), kServiceName, kParametersKey);
}

std::string VersionText() { return std::string("wardel (Corvane) ") + CORVANE_VERSION + "\n"; }

bool ParseServiceCommandLine(CServiceModule& module, const std::vector<std::string>& args, bool* failed) {
  bool runAsService = true;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string word;
    if (!ServiceOptionWord(args[i], &word)) continue;
    runAsService = false;
    bool done = true;
    if (StartsWithNoCase(word, "Install"))
      done = module.Install(module.GetServiceName().c_str());
    else if (StartsWithNoCase(word, "Uninstall"))
      done = module.Uninstall();
    if (!done) {
      if (failed != nullptr) *failed = true;
      fprintf(stderr, "%s: %s\n", args[i].c_str(), module.LastFailure().c_str());
    }
  }
  return runAsService;
}

int ServiceMain(ServiceModule& module, int argc, const char* const* /*argv*/) {
  const char* notify = getenv("NOTIFY_SOCKET");
  module.SetStatusHandle(notify != nullptr && *notify != '\0');
  module.ReportStatus(ntservman::kServiceStartPending);
  module.Status().win32ExitCode = 0;
  module.Status().checkPoint = 0;
  module.Status().waitHint = 0;

  RunState run(module);
  int exitStatus = kExitStopped;
  auto fail = [&](uint32_t win32, uint32_t specific, const std::string& text, int status) {
    module.Status().win32ExitCode = win32;
    if (win32 == services::ERR_SERVICE_SPECIFIC_ERROR) module.Status().serviceSpecificExitCode = specific;
    module.SetFailureText(text);
    exitStatus = status;
  };

  try {
    cfg::Configurator& config = cfg::GetCfgr("Application");
    config.SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
    module.ReportStatus(ntservman::kServiceStartPending);

    run.logSource = std::make_unique<ServiceLogSource>();
    std::string folder;
    config.GetLogFileDir(folder);
    // Under systemd the working folder is "/": the unit's log folder then.
    if (folder.empty() && getenv("LOGS_DIRECTORY") != nullptr) folder = getenv("LOGS_DIRECTORY");
    std::string base;
    config.GetLogFileBase(base);
    run.logSource->SetBaseDir(folder);
    run.logSource->SetBaseFilename(base);
    run.logSource->SetRotate(config.GetLogRotate());
    module.ReportStatus(ntservman::kServiceStartPending);
    run.logRegistered = Logger::LoggerManager::GetInstance()->RegisterLogger(run.logSource.get());
    run.logSource->Start();
    module.ReportStatus(ntservman::kServiceStartPending);

    InitEngine();
    run.manager = std::make_unique<GlobalManager>(false, false);
    g_manager = run.manager.get();
    run.logSource->SetManager(run.manager.get());
    module.ReportStatus(ntservman::kServiceStartPending);

    const bool exportEnabled = config.ReadInt("Export", "HTML Enabled", 0) != 0;
    if (exportEnabled) run.MakeExportThread(HtmlExportSettings::Read());

    if (argc != 0) {
      ServiceLog(std_error::SEVERITY_INFO, "Service started");
      std::string path;
      config.ReadStr("Program", "Startup File Name", "", path);
      // Loading starts every started check of the file. What the system
      // lets be made is read before: the checks get it less what the
      // service keeps for itself, and it is said once if they do not fit.
      const WorkerLimit limit = ReadWorkerLimit();
      if (limit.workers >= 0) SafeThread::LimitWorkers(SafeThread::LiveWorkers() + static_cast<size_t>(limit.workers));
      const size_t startsBefore = SafeThread::Starts();
      const size_t failedBefore = SafeThread::FailedStarts();
      run.manager->LoadDataFile(path);
      ServiceLog(std_error::SEVERITY_INFO, bastrel::Format("File %s loaded.", path.c_str()));
      const std::string shortfall =
          WorkerShortfall(SafeThread::Starts() - startsBefore, SafeThread::FailedStarts() - failedBefore, limit);
      if (!shortfall.empty()) ServiceLog(std_error::SEVERITY_WARNING, shortfall);
      run.manager->SetPassiveMode(false);
    }
    module.ReportStatus(ntservman::kServiceRunning);
    if (exportEnabled) run.BeginExport(true);

    CServiceModule::StopEvent().Wait(-1);
    // Once more for the export thread.
    CServiceModule::StopEvent().Set();
    run.StopExportThread();

    module.ReportStatus(ntservman::kServiceStopPending);
    run.TerminateManager(true);
    module.ReportStatus(ntservman::kServiceStopPending);
    run.StopLogger();
    module.ReportStatus(ntservman::kServiceStopped);
    return kExitStopped;
  } catch (const _data::ArchiveException& error) {
    module.ReportError(bastrel::GetLastError(), error.Message(), ntservman::kEventError);
    fail(services::ERR_SERVICE_SPECIFIC_ERROR, static_cast<uint32_t>(error.GetCause()), error.Message(),
         kExitArchiveError);
  } catch (const bastrel::SystemError& error) {
    // Opening or reading the start-up file: the system's error number.
    module.ReportError(error.Code(), error.Message(), ntservman::kEventError);
    fail(error.Code(), 0, error.Message(), kExitFileError);
  } catch (const std_error::Error& error) {
    module.ReportError(error.Code(), error.Message(), ntservman::kEventError);
    fail(services::ERR_SERVICE_SPECIFIC_ERROR, error.Code(), error.Message(), kExitError);
  } catch (const std::exception& error) {
    const std::string text = *error.what() ? error.what() : "Unknown error";
    module.ReportError(bastrel::GetLastError(), text.c_str(), ntservman::kEventError);
    fail(bastrel::GetLastError(), 0, text, kExitFailure);
  } catch (...) {
    module.ReportError(bastrel::GetLastError(), "Unknown error", ntservman::kEventError);
    fail(bastrel::GetLastError(), 0, "Unknown error", kExitFailure);
  }
  // A failed start still stops in order: no check runs into the end of the
  // process.
  if (module.Status().win32ExitCode == 0) module.Status().win32ExitCode = services::ERR_SERVICE_SPECIFIC_ERROR;
  try {
    CServiceModule::StopEvent().Set();
    run.StopExportThread();
    run.TerminateManager(false);
  } catch (...) {
  }
  run.StopLogger();
  module.ReportStatus(ntservman::kServiceStopped);
  return exitStatus;
}

int RunService(int argc, char** argv) {
  static ServiceModule module;
  CServiceModule::instance.store(&module);

  std::vector<std::string> args(argv, argv + argc);
  bool failed = false;
  if (!ParseServiceCommandLine(module, args, &failed)) return failed ? kExitInstallFailed : kExitStopped;

  // The controls arrive as signals, taken here by the main thread alone:
  // every thread started from now on inherits the blocked set.
  signal(SIGPIPE, SIG_IGN);
  sigset_t controls;
  sigemptyset(&controls);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) {
    // An ignored signal is dropped even while blocked, and a background
    // start inherits SIGINT ignored.
    signal(s, SIG_DFL);
    sigaddset(&controls, s);
  }
  pthread_sigmask(SIG_BLOCK, &controls, nullptr);
  const int signals = signalfd(-1, &controls, SFD_CLOEXEC);
  const int finished = eventfd(0, EFD_CLOEXEC);
  if (signals < 0 || finished < 0) {
    perror("wardel");
    return kExitFailure;
  }

  int status = kExitFailure;
  const char* serviceArgv[] = {kServiceName, nullptr};
  std::thread main([&] {
    status = ServiceMain(module, 1, serviceArgv);
    const uint64_t one = 1;
    (void)!write(finished, &one, sizeof one);
  });
  for (;;) {
    pollfd fds[2] = {{signals, POLLIN, 0}, {finished, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    signalfd_siginfo info;
    if (read(signals, &info, sizeof info) != sizeof info) continue;
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT)
      CServiceModule::Handler(ntservman::kControlStop);
    else
      CServiceModule::Handler(info.ssi_signo + 127);  // no control of ours
  }
  main.join();
  close(signals);
  close(finished);
  return status;
}

void MakeExampleFile(const std::string& path, int closedPort) {
  InitEngine();
  GlobalManager manager;
  manager.SetPassiveMode(true);
  const uint32_t root = manager.TopItem()->id();
  auto add = [&](ObjectType type, const char* address, const char* description, int port) {
    const uint32_t id = manager.NewItem(root, type);
    IProtoItem* check = manager.GetProto(id);
    check->put_Address4120(address);
    check->put_Description4121(description);
    check->put_Interval4122(30);
    check->put_Timeout4123(5);
    if (auto* settings = dynamic_cast<_data::PortData*>(check)) settings->put_Port4141(port);
    check->put_State4541(stStarted);
  };
  add(otPing, "127.0.0.1", "This machine answers ping", 0);
  add(otPort, "127.0.0.1", "Nobody listens on this port, so the check fails", closedPort);
  manager.SaveDataFile(path, "Checks of this machine that run anywhere.");
  manager.Terminate();
}
