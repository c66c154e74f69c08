// The service's parts in one process: the command line, the export period
// and thread, the log source, the control handler and the service's reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/engine/engine.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "platform/eventlog/event_log.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "platform/logger/logger.h"
#include "service/html_export.h"
#include "service/service_app.h"
#include "service/service_log_source.h"
#include "system/last_error.h"
#include "tests/support/peers/process_peer.h"
#include "tests/support/wait_for.h"

namespace {

// Registers itself with the process-wide logger manager for as long as it lives, so declaring one
// at the top of a test captures what is logged after it. The destructor has to unregister it,
// because the manager was given a plain pointer.
class Collector : public Logger::CommonLogger {
 public:
  Collector() { Logger::LoggerManager::GetInstance()->RegisterLogger(this); }
  ~Collector() override { Logger::LoggerManager::GetInstance()->RemoveLogger(this); }
  using Logger::CommonLogger::LogEvent;
  // Keeps type, category and message as one line, such as "S|Service|Bad service request".
  // Severity and code are dropped, so a test that needs them must look elsewhere, as the service
  // reports do with the journal entry.
  bool LogEvent(Logger::LogItem* item) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(1, item->Type()) + "|" + item->Category() + "|" + item->Message());
    return true;
  }
  // Compares whole lines, not parts, and searches everything since the collector was made, so it
  // cannot tell one occurrence from several.
  bool Has(const std::string& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Notes the actions instead of carrying them out, so option parsing can be tested without touching
// the system's services.
class RecordingModule : public ntservman::CServiceModule {
 public:
  RecordingModule() : CServiceModule("Corvane") {}
  bool Install(const char*) override {
    calls.push_back("install");
    return installResult;
  }
  bool Uninstall() override {
    calls.push_back("uninstall");
    return true;
  }
  std::vector<std::string> calls;
  bool installResult = true;
};

TEST(ServiceCommandLine, OptionsAndTheirEffects) {
  struct Case {
    std::vector<std::string> args;
    bool runs;
    std::vector<std::string> calls;
  };
  // The boolean is the return value: false means that a service option was seen and the program
  // must not go on to run. "-Service:Restart" gives false although it names no known action, and
  // the row with two options shows that they are carried out in the order given.
  const Case cases[] = {
      {{"wardel"}, true, {}},
      {{"wardel", "file.kvd", "-x"}, true, {}},
      {{"wardel", "-Service:Install"}, false, {"install"}},
      {{"wardel", "/service:INSTALL"}, false, {"install"}},
      {{"wardel", "SERVICE:installed"}, false, {"install"}},  // a prefix is enough
      {{"wardel", "-Service:Uninstall", "/Service:Install"}, false, {"uninstall", "install"}},
      {{"wardel", "-Service:Restart"}, false, {}},
      {{"wardel", "--Service:Install"}, true, {}},  // one leading dash only
  };
  for (const Case& c : cases) {
    RecordingModule module;
    EXPECT_EQ(ParseServiceCommandLine(module, c.args), c.runs) << c.args.back();
    EXPECT_EQ(module.calls, c.calls) << c.args.back();
  }
  RecordingModule failing;
  // A failed install still returns false, since the program must not run either way; the failure
  // comes out through the third argument.
  failing.installResult = false;
  bool failed = false;
  EXPECT_FALSE(ParseServiceCommandLine(failing, {"wardel", "-Service:Install"}, &failed));
  EXPECT_TRUE(failed);
}

TEST(ServiceCommandLine, AnythingUnknownIsRefusedBeforeAnythingIsDone) {
  using K = ProgramCommand;
  struct Case {
    std::vector<std::string> args;
    ProgramCommand::Kind kind;
    int port;
    const char* error;  // a piece of the message of a refusal
  };
  // The refused numbers sit at the edges: 0 and 65536 lie just outside the range, and 4294967297
  // is 2^32 + 1, which would become the valid port 1 if it were cut to 32 bits. The port column is
  // compared only for kMakeExample.
  const Case cases[] = {
      {{"wardel"}, K::kRun, 1, ""},
      {{"wardel", "--help"}, K::kHelp, 1, ""},
      {{"wardel", "-h"}, K::kHelp, 1, ""},
      {{"wardel", "--version"}, K::kVersion, 1, ""},
      {{"wardel", "--version", "x"}, K::kBad, 1, "takes no arguments"},
      {{"wardel", "-Service:Install"}, K::kServiceOptions, 1, ""},
      {{"wardel", "SERVICE:installed", "/service:uninstall"}, K::kServiceOptions, 1, ""},
      {{"wardel", "-Service:Foo"}, K::kBad, 1, "unknown service option \"-Service:Foo\""},
      {{"wardel", "-Service:"}, K::kBad, 1, "unknown service option"},
      {{"wardel", "-Service:Install", "-x"}, K::kBad, 1, "unknown argument \"-x\""},
      {{"wardel", "--Service:Install"}, K::kBad, 1, "unknown argument"},
      {{"wardel", "file.kvd"}, K::kBad, 1, "unknown argument \"file.kvd\""},
      {{"wardel", "--bogus"}, K::kBad, 1, "unknown argument"},
      {{"wardel", ""}, K::kBad, 1, "unknown argument"},
      {{"wardel", "--make-example", "f.kvd"}, K::kMakeExample, 1, ""},
      {{"wardel", "--make-example", "f.kvd", "1"}, K::kMakeExample, 1, ""},
      {{"wardel", "--make-example", "f.kvd", "65535"}, K::kMakeExample, 65535, ""},
      {{"wardel", "--make-example", "f.kvd", "abc"}, K::kBad, 1, "from 1 to 65535: \"abc\""},
      {{"wardel", "--make-example", "f.kvd", "0"}, K::kBad, 1, "from 1 to 65535"},
      {{"wardel", "--make-example", "f.kvd", "65536"}, K::kBad, 1, "from 1 to 65535"},
      {{"wardel", "--make-example", "f.kvd", "4294967297"}, K::kBad, 1, "from 1 to 65535"},
      {{"wardel", "--make-example", "f.kvd", "-5"}, K::kBad, 1, "from 1 to 65535"},
      {{"wardel", "--make-example", "f.kvd", "80x"}, K::kBad, 1, "from 1 to 65535"},
      {{"wardel", "--make-example", "f.kvd", ""}, K::kBad, 1, "from 1 to 65535"},
      {{"wardel", "--make-example"}, K::kBad, 1, "takes a file"},
      {{"wardel", "--make-example", "f.kvd", "80", "x"}, K::kBad, 1, "takes a file"},
      {{"wardel", "--make-example", ""}, K::kBad, 1, "needs a file name"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    const ProgramCommand command = ReadProgramCommandLine(c.args);
    EXPECT_EQ(command.kind, c.kind) << line;
    // An empty piece is found at position 0 of every text, so the rows without an expected message
    // put no condition on it.
    EXPECT_NE(command.error.find(c.error), std::string::npos) << line << ": " << command.error;
    if (c.kind == K::kMakeExample) {
      EXPECT_EQ(command.file, "f.kvd") << line;
      EXPECT_EQ(command.port, c.port) << line;
    }
  }
}

TEST(ServiceExport, PeriodIn64BitsAndNeverZero) {
  struct Case {
    int period, type;
    int64_t ms;
  };
  // Type 1 counts hours, type 2 days, and the other types here (0, 5 and -1) minutes. A period
  // below 1 is taken as 1, so -7 hours gives 3600000. 60 days are 60 * 86400000 = 5184000000,
  // while 32 bits end below 4294967296. In the last row int64_t{} makes the expected product 64
  // bits wide from its first factor.
  const Case cases[] = {
      {60, 0, 3600000},
      {2, 1, 7200000},
      {60, 2, 5184000000},  // beyond 32 bits
      {3, 5, 180000},
      {3, -1, 180000},
      {0, 0, 60000},
      {-7, 1, 3600000},
      {2147483647, 2, int64_t{2147483647} * 1440 * 60000},
  };
  for (const Case& c : cases) {
    HtmlExportSettings settings;
    settings.period = c.period;
    settings.periodType = c.type;
    EXPECT_EQ(settings.PeriodMs(), c.ms) << c.period << " " << c.type;
  }
  HtmlExportSettings settings;
  settings.autoReload = 30;
  EXPECT_EQ(settings.ReloadValue(), 0);
  settings.autoReloadEnabled = 1;
  EXPECT_EQ(settings.ReloadValue(), 30);
}

// Gives each test its own manager with one loopback port check. Members are destroyed in reverse
// order, so the manager goes before the temporary folder does.
class ServiceWithManager : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngine();
    manager_ = std::make_unique<GlobalManager>();
    manager_->SetPassiveMode(true);
    // The id is kept because the tests find the check by it: it is part of the name of the
    // exported item page, and the log source uses it to look up the address and description set
    // here.
    checkId_ = manager_->NewItem(manager_->TopItem()->id(), otPort);
    IProtoItem* check = manager_->GetProto(checkId_);
    check->put_Address4120("127.0.0.1");
    check->put_Description4121("the loopback port");
    setenv("CORVANE_DATA_DIR", CORVANE_SOURCE_DIR "/share", 1);
  }
  void TearDown() override { manager_->Terminate(); }

  peers_test::TempDir dir_;
  std::unique_ptr<GlobalManager> manager_;
  uint32_t checkId_ = 0;
};

TEST_F(ServiceWithManager, ExportThreadWritesRefreshesAndStops) {
  HtmlExportSettings settings;
  settings.directory = dir_ / "site/deeper";  // made by the export
  bastrel::Event stop(false);
  bastrel::Event done(true);
  // The lambda takes the locals by reference, so they must outlive the thread: join comes before
  // they leave scope, and settings is not changed once the thread runs.
  std::thread thread([&] {
    HtmlExportThread(*manager_, stop, settings, 50);
    done.Set();
  });
  const std::string index = settings.directory + "/index.htm";
  EXPECT_TRUE(support_test::WaitFor([&] { return std::filesystem::exists(index); }));
  // Item pages follow the index within the same export.
  EXPECT_TRUE(support_test::WaitFor(
      [&] { return std::filesystem::exists(settings.directory + "/item" + std::to_string(checkId_) + ".htm"); }));
  // The index is written before the item pages, so once the item page exists the first export is
  // done with the index. Removing it then makes its return proof of another round, which its mere
  // existence would not be.
  std::filesystem::remove(index);
  EXPECT_TRUE(support_test::WaitFor([&] { return std::filesystem::exists(index); }))
      << "written again after the period";
  stop.Set();
  // This wait has a limit, which join has not: a thread that ignores the stop is reported here
  // before join blocks.
  EXPECT_TRUE(done.Wait(30000)) << "the stop ends the thread";
  thread.join();
  EXPECT_TRUE(stop.IsSet()) << "the signal is passed on to the service";
}

TEST_F(ServiceWithManager, ExportRefusesAnEmptyFolderAndLogsFailures) {
  Collector log;
  bastrel::Event stop(false);
  HtmlExportSettings settings;                     // no folder
  HtmlExportThread(*manager_, stop, settings, 0);  // returns at once
  EXPECT_TRUE(log.Has("G|EXPORT|The HTML export has no \"HTML Directory\"; no pages are written."));

  // A folder that cannot be made: one error line, the thread goes on.
  peers_test::WriteText(dir_ / "file", "x");
  // "file" was just written as a plain file, so no folder can be made beneath it, whatever rights
  // the test runs with.
  settings.directory = dir_ / "file/site";
  EXPECT_FALSE(ExportHtmlOnce(*manager_, settings));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "file/site/index.htm"));
}

TEST_F(ServiceWithManager, LogSourceNamesTheCheckOnlyWhileTheManagerIsSet) {
  ServiceLogSource source;
  source.SetBaseDir(dir_.Path());
  source.SetBaseFilename("wardel");
  source.SetRotate(0);
  ASSERT_TRUE(Logger::LoggerManager::GetInstance()->RegisterLogger(&source));
  source.Start();
  Logger::LogEvent('C', "PORT", std_error::SEVERITY_ERROR, 10061, "before", 0, checkId_);
  source.SetManager(manager_.get());
  Logger::LogEvent('C', "PORT", std_error::SEVERITY_ERROR, 10061, "named", 0, checkId_);
  // With the manager set, an id that names no check must still give a line: 0xFFFFFFFF, used for a
  // message of the service itself, and 999, which is no item here, both leave the extra columns
  // empty.
  Logger::LogEvent('S', "Service", std_error::SEVERITY_INFO, 0, "service", 0, 0xFFFFFFFFu);
  Logger::LogEvent('C', "PORT", std_error::SEVERITY_ERROR, 0, "gone", 0, 999);
  source.SetManager(nullptr);
  Logger::LogEvent('C', "PORT", std_error::SEVERITY_ERROR, 10061, "after", 0, checkId_);
  source.Stop();
  Logger::LoggerManager::GetInstance()->RemoveLogger(&source);

  const std::string text = peers_test::ReadText(dir_ / "wardel.log");
  const std::string path = manager_->GetItemPath(checkId_);
  // Three tabs and the line end directly after the message mean that the address, the description
  // and the column after them are empty.
  EXPECT_NE(text.find("\tbefore\t\t\t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tnamed\t127.0.0.1\tthe loopback port\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\tservice\t\t\t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tgone\t\t\t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tafter\t\t\t\n"), std::string::npos) << text;
}

TEST(ServiceHandler, StopSetsTheEventAndUnknownCodesAreLogged) {
  Collector log;
  ServiceModule module;
  // The stop event is shared by the whole process, so a signal left by an earlier test is cleared
  // first; otherwise the check below that it is not set could fail without the handler having done
  // anything.
  ntservman::CServiceModule::StopEvent().Reset();
  ntservman::CServiceModule::Handler(ntservman::kControlStop);  // no module yet: nothing
  EXPECT_FALSE(ntservman::CServiceModule::StopEvent().IsSet());

  // Handler is static and reaches the module through this pointer. It points to a local here, so
  // the last line of the test clears it before the module is destroyed.
  ntservman::CServiceModule::instance.store(&module);
  ntservman::CServiceModule::Handler(200);
  EXPECT_TRUE(log.Has("S|Service|Bad service request"));
  EXPECT_FALSE(ntservman::CServiceModule::StopEvent().IsSet());
  ntservman::CServiceModule::Handler(ntservman::kControlStop);
  EXPECT_TRUE(ntservman::CServiceModule::StopEvent().TryWait());
  ntservman::CServiceModule::Handler(ntservman::kControlShutdown);
  EXPECT_TRUE(log.Has("S|Service|ntservman::CServiceModule::Handler - SERVICE_CONTROL_SHUTDOWN"));
  EXPECT_TRUE(ntservman::CServiceModule::StopEvent().TryWait());
  ntservman::CServiceModule::instance.store(nullptr);
}

TEST(ServiceStatus, TextsCarryTheExitCodes) {
  ServiceModule module;
  module.ReportStatus(ntservman::kServiceStartPending);
  EXPECT_EQ(module.StatusText(), "Starting");
  module.ReportStatus(ntservman::kServiceStopped);
  EXPECT_EQ(module.StatusText(), "Stopped");
  module.Status().win32ExitCode = 1066;
  module.Status().serviceSpecificExitCode = 7;
  module.SetFailureText("Invalid file version.");
  EXPECT_EQ(module.StatusText(), "Stopped: Invalid file version. (Win32 exit code 1066, service-specific exit code 7)");
}

TEST(ServiceReports, GoToTheLogAndThroughTheEventLogWriter) {
  journal_test::JournalListener journal;
  journal_test::ScopedEnv socket(eventlog::kSocketVariable, journal.Path());
  Collector log;
  ServiceModule module;

  struct Case {
    const char* name;
    std::function<void()> report;
    const char* line;  // in the log
    const char* message;
    const char* priority;
    const char* eventId;
  };
  // The priorities are syslog levels: 6 for information, 4 for a warning, 3 for an error.
  // LogMessage takes no code and its entry carries id 0, while ReportError passes on its first
  // argument. A null text gives an empty message, not a missing entry.
  const Case cases[] = {
      {"information", [&] { module.LogMessage("%s - %s", "Handler", "SHUTDOWN"); }, "S|Service|Handler - SHUTDOWN",
       "Handler - SHUTDOWN", "6", "0"},
      {"error", [&] { module.ReportError(1066, "Invalid file version.", ntservman::kEventError); },
       "S|Service|Invalid file version.", "Invalid file version.", "3", "1066"},
      {"warning", [&] { module.ReportError(7, "Low", ntservman::kEventWarning); }, "S|Service|Low", "Low", "4", "7"},
      {"no text", [&] { module.ReportError(5, nullptr, ntservman::kEventError); }, "S|Service|", "", "3", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code of the failure being reported is read again after the report.
    bastrel::SetLastError(1066);
    c.report();
    // The rows with 7 and 5 report a code other than 1066, so a report that left its own code
    // behind as the last error would be noticed.
    EXPECT_EQ(bastrel::GetLastError(), 1066u);
    EXPECT_TRUE(log.Has(c.line));
    const std::optional<std::string> entry = journal.Receive();
    ASSERT_TRUE(entry.has_value()) << "no journal entry";
    const journal_test::Fields fields = journal_test::ParseEntry(*entry);
    EXPECT_EQ(journal_test::Only(fields, "MESSAGE"), c.message);
    EXPECT_EQ(journal_test::Only(fields, "PRIORITY"), c.priority);
    EXPECT_EQ(journal_test::Only(fields, "SYSLOG_IDENTIFIER"), "Corvane");
    EXPECT_EQ(journal_test::Only(fields, "CORVANE_EVENT_ID"), c.eventId);
  }

  // Without a journal the log still holds the line, and the caller's last
  // error is untouched.
  journal_test::ScopedEnv gone(eventlog::kSocketVariable, journal.Path() + ".gone");
  bastrel::SetLastError(2);
  module.ReportError(2, "The file is missing.", ntservman::kEventError);
  EXPECT_EQ(bastrel::GetLastError(), 2u);
  // No row above uses this text, so the line can only come from the report made without a journal.
  EXPECT_TRUE(log.Has("S|Service|The file is missing."));
}

}  // namespace
