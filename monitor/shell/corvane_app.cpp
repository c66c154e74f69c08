#include "monitor/shell/corvane_app.h"

#include <unistd.h>

#include <strings.h>
#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/dialogs/services/qt_ui_services.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/engine/engine.h"
#include "core/model/global_manager.h"
#include "core/model/global_variables.h"
#include "monitor/dialogs/find/find_item_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "monitor/dialogs/tip/tip_of_the_day_dialog.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/export_commands.h"
#include "monitor/shell/loop_probe.h"
#include "monitor/shell/main_frame.h"
#include "platform/ipc/mailslot.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/single_instance.h"
#include "platform/ipc/uninstall_lock.h"
#include "platform/logger/logger_manager.h"
#include "processes/dialog/list_process_dialog.h"
#include "service/service_log_source.h"
#include "system/error.h"
#include "system/process_launcher.h"

namespace monitor {

namespace {

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

// How long one slice of the delayed start may hold the main loop.
constexpr std::chrono::milliseconds kStartSlice{10};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  const size_t switchLength = std::char_traits<char>::length(kServiceOptionsSwitch);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool flag = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
    // Only the switch's own length counts, as it always has.
    if (flag && arg.size() - 1 >= switchLength &&
        strncasecmp(arg.c_str() + 1, kServiceOptionsSwitch, switchLength) == 0) {
      line.serviceOptions = true;
      return line;
    }
    // A file path starts with "/" too: only a word that is no existing path
    // counts as a flag there.
    const bool isFlag = flag && (arg[0] == '-' || access(arg.c_str(), F_OK) != 0);
    line.params.push_back({isFlag ? arg.substr(1) : arg, isFlag, i + 1 == args.size()});
    if (!isFlag && line.file.empty()) line.file = arg;
  }
  return line;
}

CCorvaneApp::CCorvaneApp(std::string runtimeFolder) : runtimeFolder_(std::move(runtimeFolder)) {}

CCorvaneApp::~CCorvaneApp() {
  if (!exited_ && manager_) ExitInstance();
  frame_.reset();
  if (uiServices_) tesselui::Uninstall();
  uiServices_.reset();
  if (listening_) Config().UnregisterEventListener(this);
  if (manager_) {
    manager_->EndTerminate();
    if (logger_) logger_->SetManager(nullptr);
    if (g_manager == manager_.get()) g_manager = nullptr;
    manager_.reset();
  }
}

bool CCorvaneApp::InitInstance(const std::vector<std::string>& args) {
  cfg::Configurator& config = Config();
  config.SetConfigRoot(HKEY_CURRENT_USER, kUserRoot, nullptr);
  config.ReadStr("Program", "Export To HTML Folder", "", ExportFolder());

  CommandLine line = ParseCommandLine(args);
  // Named from where the program was started: handed over to a monitor
  // started elsewhere, or kept in the recent files, a relative name would
  // name another file or none.
  if (!line.file.empty()) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(line.file, ignored);
    if (!absolute.empty()) line.file = absolute.lexically_normal().string();
  }
  if (line.serviceOptions) {
    // The service's options of this machine alone, without a main window;
    // then the program ends.
    uiServices_ = std::make_unique<tesselui::QtUiServices>();
    tesselui::Install(*uiServices_);
    ShowServiceOptions(nullptr);
    exitCode_ = 0;
    return false;
  }

  Logger::LoggerManager::GetInstance()->SetMaxLogDepth(config.GetLogHistoryDepth());
  logger_ = std::make_unique<ServiceLogSource>();
  Logger::LoggerManager::GetInstance()->RegisterLogger(logger_.get());
  Logger::LoggerManager::SetLogger(logger_.get());

  InitEngine();
  manager_ = std::make_unique<GlobalManager>(false, false);
  g_manager = manager_.get();
  logger_->SetManager(manager_.get());
  // Loading a file now starts no check: the delayed start does.
  manager_->SetPassiveMode(true);

  try {
    const std::string folder = runtimeFolder_.empty() ? ipc::RuntimeFolder() : runtimeFolder_;
    // Held for the process's life, so that an installer sees a monitor of
    // this user runs; a second start holds it too until it ends. Without it
    // the monitor still runs; an installer may then miss it.
    try {
      uninstallLock_ = std::make_unique<ipc::UninstallLock>(folder);
    } catch (const std_error::Error& error) {
      fprintf(stderr, "corvane: %s\n", error.Message());
    }
    instance_ = std::make_unique<ipc::SingleInstance>(folder);
    switch (instance_->CheckSingleInstance(line.file)) {
      case ipc::SingleInstance::First:
        break;
      case ipc::SingleInstance::OtherRuns:
        exitCode_ = 0;
        return false;
      case ipc::SingleInstance::NoAnswer:
        fprintf(stderr, "corvane: the running monitor did not answer; nothing was handed over.\n");
        exitCode_ = 1;
        return false;
    }
  } catch (const std_error::Error& error) {
    fprintf(stderr, "corvane: %s\n", error.Message());
    exitCode_ = 1;
    return false;
  }

  // Both start paths set up the logger, the variables and the repository;
  // a file on the command line only replaces the start-up file.
  config.RegisterEventListener(this);
  listening_ = true;
  std::string file = line.file;
  if (file.empty() && config.IsProgLoadStartupFile()) config.GetProgStartupFile(file);
  config.Fire_OnUpdateConfiguration();

  // Browse on the process page shows the process list.
  kestrin::InstallProcessBrowser();
  uiServices_ = std::make_unique<tesselui::QtUiServices>();
  tesselui::Install(*uiServices_);
  frame_ = std::make_unique<CMainFrame>(*manager_);
  frame_->SetDelayedStart([this] { DelayedStartChecks(); });
  // Another document's checks start as it loads; the rest of this start is
  // not theirs. A merge only adds: this document's checks still start.
  connect(&frame_->Doc(), &CCorvaneDoc::contentsReplaced, this, [this](int kind) {
    if (kind == CCorvaneDoc::ContentsChange::kReplaced) initialUpdate_.reset();
  });
  if (!frame_->OpenDocument(file) && !file.empty()) frame_->NewDocument();
  LoopProbe::Mark("opened");

  try {
    mailslot_ = std::make_unique<ipc::Mailslot>(runtimeFolder_.empty() ? ipc::RuntimeFolder() : runtimeFolder_);
    mailslotNotifier_ = new QSocketNotifier(mailslot_->Descriptor(), QSocketNotifier::Read, this);
    connect(mailslotNotifier_, &QSocketNotifier::activated, this, &CCorvaneApp::OnMailslot);
  } catch (const std_error::Error& error) {
    Logger::LogEvent('G', "PROGRAM", std_error::SEVERITY_WARNING, static_cast<int32_t>(error.Code()), error.Message(),
                     0, 0);
  }
  // The desktop session ends: nobody may be there to answer a question.
  connect(
      qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { OnSessionEnd(); },
      Qt::DirectConnection);
  handOverNotifier_ = new QSocketNotifier(instance_->Descriptor(), QSocketNotifier::Read, this);
  connect(handOverNotifier_, &QSocketNotifier::activated, this, &CCorvaneApp::OnHandOver);

  ShowMainWindow();
  instance_->Record().SetMainWindow(1);
  instance_->Record().SetProcessId(static_cast<uint32_t>(getpid()));
  if (TipOfTheDayDialog::ShowsAtStartup()) frame_->ShowStartupTip();

  started_ = true;
  frame_->Doc().SetAppStarted(true);
  frame_->UpdateTitle();
  frame_->DelayChecksStart();
  return true;
}

void CCorvaneApp::ShowMainWindow() {
  cfg::Configurator& config = Config();
  frame_->resize(1000, 700);
  frame_->RestorePlacement();
  if (config.IsProgRunMinimized()) {
    // Hidden in the tray when there is one and the settings want it there;
    // else on the task bar, where the user can find it.
    if (config.ReadInt("Program", "Minimize To Tray", 1) == 0 || !frame_->CanHideToTray()) frame_->showMinimized();
  } else if (frame_->isMaximized()) {
    frame_->showMaximized();
  } else {
    frame_->show();
  }
}

void CCorvaneApp::OnUpdateConfiguration() {
  ++updates_;
  cfg::Configurator& config = Config();
  if (logger_) {
    logger_->Stop();
    std::string base, folder;
    config.GetLogFileBase(base);
    config.GetLogFileDir(folder);
    // No folder set: where a user's logs live, not wherever the program was
    // started from.
    if (folder.empty()) folder = BackupFolder();
    if (base != logger_->GetBaseFilename()) logger_->SetBaseFilename(base);
    if (folder != logger_->GetBaseDir()) logger_->SetBaseDir(folder);
    if (config.GetLogRotate() != logger_->GetRotate()) logger_->SetRotate(config.GetLogRotate());
    if (config.IsLog2File()) logger_->Start();
  }
  g_variables.Clear();
  try {
    LoadGlobalVariables(config);
  } catch (const std_error::Error& error) {
    const std::string reason = std::string(error.Message()).substr(0, 1000);
    Logger::LogEvent('G', "VARIABLES", std_error::SEVERITY_ERROR, static_cast<int32_t>(error.Code()),
                     "Unable to load global variables. Reason : " + reason, 0, 0);
  }
  if (manager_) manager_->LoadAlertRepository();
}

void CCorvaneApp::DelayedStartChecks() {
  if (Config().IsShowComment() && frame_) frame_->Doc().ShowComment();
  manager_->SetPassiveMode(false);
  LoopProbe::Mark("start");
  // Each start makes a worker thread: thousands of them would hold the
  // window still for seconds, so they start a slice a turn of the loop.
  initialUpdate_ = std::make_unique<GlobalManager::InitialUpdate>(*manager_);
  StartSlice();
  if (frame_) frame_->UpdateTitle();
}

void CCorvaneApp::StartSlice() {
  if (!initialUpdate_) return;
  if (!initialUpdate_->Step(std::chrono::steady_clock::now() + kStartSlice)) {
    QTimer::singleShot(0, this, &CCorvaneApp::StartSlice);
    return;
  }
  initialUpdate_.reset();
  LoopProbe::Mark("started");
}

void CCorvaneApp::OnHandOver() {
  while (std::optional<ipc::HandOverRequest> request = instance_->TakeRequest()) {
    if (!frame_) continue;
    if (frame_->isMinimized()) frame_->showNormal();
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
    if (!request->path.empty()) frame_->ReplaceDocument(request->path, false);
  }
}

void CCorvaneApp::OnSessionEnd() {
  // The session may still go on (the user cancels the logout): the document
  // stays open, and a later Exit asks as usual.
  if (frame_) frame_->KeepForRecovery();
}

void CCorvaneApp::OnMailslot() {
  while (std::optional<std::string> message = mailslot_->Read()) {
    if (ipc::IsRestartRequest(*message) && frame_) {
      restart_ = true;
      // Taken before the close forgets it: the monitor comes back with its
      // document, and then offers the changes the backup kept.
      restartFile_ = frame_->Doc().GetPathName();
      frame_->setProperty("closing", true);
      frame_->close();
    }
  }
}

void CCorvaneApp::ExitInstance() {
  if (exited_ || !manager_) return;
  exited_ = true;
  initialUpdate_.reset();
  Config().WriteStr("Program", "Export To HTML Folder", ExportFolder().c_str());
  // The notifier goes before the socket it watches closes.
  delete handOverNotifier_;
  handOverNotifier_ = nullptr;
  if (instance_) instance_->MarkClosing();
  // Ended without the window's close (the desktop session went): the
  // unsaved changes wait in the backup for the next start.
  if (frame_) frame_->EndUnanswered();
  if (frame_) frame_->StopExport();
  // The find window goes first: its search reads the checks about to stop.
  if (frame_ && frame_->FindDialog() != nullptr) frame_->FindDialog()->close();

  tesselui::CWaitState wait(QString::fromLatin1(kShutdownText), &tesselui::CWaitWnd::ShoutdownRoutine, nullptr,
                            frame_.get());
  if (frame_) frame_->Forwarder()->StopWatching();
  manager_->BeginTerminate();
  if (logger_) {
    Logger::LoggerManager::GetInstance()->RemoveLogger(logger_.get());
    Logger::LoggerManager::SetLogger(nullptr);
    logger_->Stop();
  }
  delete mailslotNotifier_;
  mailslotNotifier_ = nullptr;
  mailslot_.reset();
  if (restart_) {
    try {
      bastrel::ProcessInformation started;
      std::vector<std::string> command{QCoreApplication::applicationFilePath().toStdString()};
      if (!restartFile_.empty()) command.push_back(restartFile_);
      bastrel::CreateProcess(command, bastrel::NORMAL_PRIORITY_CLASS, nullptr, nullptr, bastrel::StartupInfo{},
                             started);
    } catch (const std_error::Error& error) {
      fprintf(stderr, "corvane: cannot start again: %s\n", error.Message());
    }
  }
  GlobalManager* manager = manager_.get();
  wait.Run([manager] { manager->ContinueTerminate(); });
}

}  // namespace monitor
