// The service check, the service alert and the restart alert against the
// systemd and logind doubles on a private bus (peers/dbus_fixture.h): what
// the check reads of each state, what the alerts ask of systemd and logind,
// and the errors users read when service control or logind refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/service_control.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/alert_types.h"
#include "core/model/global_variables.h"
#include "system/system_error.h"
#include "tests/support/error_text.h"
#include "tests/support/peers/dbus_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using item_test::LogCollector;
using support_test::ErrorOf;
using support_test::kNoError;
using support_test::WaitFor;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The manager's job calls (start, stop, freeze, thaw) of the double's log.
std::vector<std::string> JobCalls(peers_test::DbusPeer& peer) {
  std::vector<std::string> jobs;
  // The trailing space in each prefix keeps a longer method name that merely begins alike from
  // matching, and rfind from position 0 accepts a match at the start of the call only. A call fits
  // at most one prefix, so it is kept once, in the order of the double's log.
  for (const std::string& call : peer.SystemdCalls())
    for (const char* method : {"StartUnit ", "StopUnit ", "FreezeUnit ", "ThawUnit "})
      if (call.rfind(method, 0) == 0) jobs.push_back(call);
  return jobs;
}

// The unit's properties of each service state.
constexpr const char* kRunning = R"({"ActiveState": "active", "FreezerState": "running"})";
constexpr const char* kStopped = R"({"ActiveState": "inactive", "FreezerState": "running"})";
// A frozen unit stays "active", so neither property is enough alone: "active" fits both kRunning
// and kPaused, and a FreezerState of "running" fits the other three states. The check has to read
// the two together.
constexpr const char* kPaused = R"({"ActiveState": "active", "FreezerState": "frozen"})";
constexpr const char* kStartPending = R"({"ActiveState": "activating", "FreezerState": "running"})";

// A container on the engine's manual clock, with the systemd double holding
// the service "web".
class ServiceCheckOnSystemd : public ActiveEngine {
 protected:
  void SetUp() override {
    // Start and AddUnit answer with an error text that is empty on success, so a failed assertion
    // prints the reason. A fatal failure in SetUp also keeps the test body from running without
    // its service.
    ASSERT_EQ(peer_.Start(), "");
    ASSERT_EQ(peer_.AddUnit("web.service", R"({"Description": "Web server"})"), "");
  }

  // Builds a check without starting it; a test either calls RunCheck directly or lets Start run it
  // on a worker. The condition is stored as given, even one outside 0 to 2. Both intervals are 60
  // seconds, so the next pass is due after 60000 ms whether the last one failed or not.
  NtServiceProto* Check(int32_t failCondition) {
    auto* check = New<NtServiceProto>(otNtService);
    check->put_ServiceName4159("web");
    check->put_FailCondition4160(failCondition);
    check->put_Interval4122(60);
    check->put_IntervalOnError4290(60);
    return check;
  }

  // How often the unit of "web" was loaded (each open and each query load it).
  size_t Loads() {
    // The calls are taken once into a local, so that begin and end belong to the same vector.
    const std::vector<std::string> calls = peer_.SystemdCalls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), "LoadUnit web.service"));
  }

  // Asks through service control, read-only, the way a client would, instead of looking into the
  // double. The numbers are the Windows service states: 1 is stopped, 4 running and 7 paused.
  uint32_t StateOfWeb() {
    ntservman::ServiceManager serviceManager(services::GENERIC_READ);
    ntservman::Service service;
    serviceManager.OpenService("web", services::GENERIC_READ, service);
    ntservman::ServiceInfo info;
    service.QueryStatus(info);
    return info.GetCurrentState();
  }

  // googletest makes a new fixture object for each test, so the log, the units and the behaviours
  // set on this double do not carry over from one test to the next.
  peers_test::DbusPeer peer_;
};

// ---------------------------------------------------------------------------
// The service check.

TEST_F(ServiceCheckOnSystemd, TheCheckFailsOnlyInTheStateItsConditionNames) {
  struct Case {
    const char* state;
    const char* unit;
    const char* byCondition[4];  // "Fail Condition" 0, 1, 2 and one outside
  };
  // The failures lie on the diagonal: each of the first three states fails under its own condition
  // alone. "start pending" has no condition of its own and passes under all four, so a service on
  // its way up counts neither as started nor as stopped.
  const Case cases[] = {
      {"running", kRunning, {"Service is started", kNoError, kNoError, kNoError}},
      {"stopped", kStopped, {kNoError, "Service is stopped", kNoError, kNoError}},
      {"paused", kPaused, {kNoError, kNoError, "Service is paused", kNoError}},
      {"start pending", kStartPending, {kNoError, kNoError, kNoError, kNoError}},
  };
  // byCondition is indexed by the position in this list, not by the condition itself: its last
  // column belongs to condition 5.
  const int32_t conditions[] = {0, 1, 2, 5};
  // One check serves all sixteen combinations. Nothing may be remembered between runs: the state
  // is changed in the double and the condition in the check, and the next RunCheck has to follow
  // both.
  NtServiceProto* check = Check(0);
  for (const Case& c : cases) {
    ASSERT_EQ(peer_.SetUnit("web.service", c.unit), "");
    for (int i = 0; i < 4; ++i) {
      check->put_FailCondition4160(conditions[i]);
      const support_test::Thrown outcome = ErrorOf([&] { check->RunCheck(); });
      EXPECT_EQ(outcome.text, c.byCondition[i]) << c.state << ", condition " << conditions[i];
      // Code and severity mean something only when an error was thrown. A state that matches the
      // condition is an ordinary error with code 0, not a system error number.
      if (outcome.text != kNoError) {
        EXPECT_EQ(outcome.code, 0u);
        EXPECT_EQ(outcome.severity, std_error::SEVERITY_ERROR);
      }
    }
  }
}

TEST_F(ServiceCheckOnSystemd, ServiceControlFailuresOfTheCheckAreInternalErrorsWithTheirText) {
  struct Case {
    const char* address;
    const char* service;
    const char* text;  // the beginning of "Last Error"
  };
  // "localhost" is accepted as this computer, so the first case gets as far as looking for the
  // misspelt service. The second names an existing service but another host, and it is the host
  // that is refused.
  const Case cases[] = {
      {"localhost", "wbe", "Internal error. The specified service does not exist as an installed service."},
      {"fileserver.example", "web", "Internal error. The services of another computer (fileserver.example)"},
  };
  NtServiceProto* check = Check(1);
  for (const Case& c : cases) {
    check->put_Address4120(c.address);
    check->put_ServiceName4159(c.service);
    const support_test::Thrown outcome = ErrorOf([&] { check->RunCheck(); });
    EXPECT_THAT(outcome.text, StartsWith(c.text)) << c.address << " " << c.service;
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_EQ(outcome.severity, std_error::SEVERITY_ERROR);
  }
}

// A status query that fails is asked once more after a second of the
// worker's own wait, which a stop of the check cuts short.
TEST_F(ServiceCheckOnSystemd, AFailedQueryIsAskedOnceMoreAfterASecondOnTheWorker) {
  enum class Then { kAnswers, kStillFails, kCheckStops };
  // Each round sets the unit and the failing behaviour anew, since the kAnswers round leaves the
  // behaviour cleared. With "after" at 2 the two loads of the opening succeed and the query gets
  // the error.
  for (Then then : {Then::kAnswers, Then::kStillFails, Then::kCheckStops}) {
    SCOPED_TRACE(static_cast<int>(then));
    ASSERT_EQ(peer_.SetUnit("web.service", kRunning), "");
    // Opening loads the unit twice (the service, its display name); the
    // query is the third load.
    ASSERT_EQ(peer_.SetBehaviour("web.service", "LoadUnit",
                                 R"({"error": ["org.freedesktop.DBus.Error.Failed", "systemd is busy"], "after": 2})"),
              "");
    NtServiceProto* check = Check(0);
    check->Start();
    ASSERT_EQ(ElapseWait(clock), 123);  // the first pause
    // ElapseWait lets the worker go on by itself, so the test must wait until it is waiting on the
    // clock again. Read too early, NextWait would not yet show the pause that follows the failed
    // query.
    ASSERT_TRUE(clock.WaitForWaiters(1)) << "the check did not wait after the failed query";
    EXPECT_EQ(clock.NextWait(), std::chrono::milliseconds(1000));

    if (then == Then::kCheckStops) {
      // The worker is parked on the manual clock and nobody moves that clock in this branch, so
      // only the stop can end the wait. The count taken here stays comparable: an equal count
      // afterwards means that no second query went out.
      const size_t loads = Loads();
      check->Stop();
      EXPECT_EQ(Loads(), loads) << "the status was asked for again after the stop";
      // A check stopped in the middle of its test has no result: it is back at "not checked", and
      // the first query's error is not shown either.
      EXPECT_EQ(check->state(), stStopped);
      EXPECT_EQ(check->status(), osNotChecked);
      EXPECT_EQ(check->get_LastError4125(), "");
      continue;
    }
    if (then == Then::kAnswers) {
      // The error has to be gone before the clock moves, because the worker asks again as soon as
      // its second is over.
      ASSERT_EQ(peer_.SetBehaviour("web.service", "LoadUnit", "{}"), "");
    }
    ASSERT_EQ(ElapseWait(clock), 1000);
    // Both remaining rounds end in osError: with the query answered, a running service meets
    // condition 0, and otherwise the query itself has failed. The status alone cannot tell them
    // apart, so the text of the last error does.
    ASSERT_TRUE(WaitFor([&] { return check->status() == osError; })) << check->get_LastError4125();
    if (then == Then::kAnswers) {
      EXPECT_EQ(check->get_LastError4125(), "Service is started");
    } else {
      EXPECT_THAT(check->get_LastError4125(), AllOf(StartsWith("Internal error. "), HasSubstr("systemd is busy")));
    }
    check->Stop();
  }
}

// The road the two are built for: the check finds the service stopped, its
// alert starts it on the check's worker, and the next pass finds it running.
TEST_F(ServiceCheckOnSystemd, AStoppedServiceIsStartedByTheChecksAlert) {
  // The unit was added with a description and no state; the test relies on the double holding such
  // a unit as stopped, which is what condition 1 reports.
  NtServiceProto* check = Check(1);
  stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atNtService);
  // A plain pointer into the item that the handle above holds, needed for the setters of the
  // concrete type; the handle stays in scope for as long as it is used.
  auto* start = dynamic_cast<NtServiceAlert*>(alert.get());
  ASSERT_NE(start, nullptr);
  // The placeholder is filled from the check that fired the alert. The job seen below names
  // web.service, which shows that the check's own service name was put in.
  start->put_ServiceName4168("%Service Name%");
  start->put_Status4329(0);
  start->put_ActivateOnFailIDP_ALERT_ONFAIL(true);

  check->Start();
  ASSERT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));  // the pass, and its alert, are over
  // The last error still tells what the pass found, although the alert has started the service
  // meanwhile. A result changes with the next pass, not with what an alert does.
  EXPECT_EQ(check->get_LastError4125(), "Service is stopped");
  EXPECT_THAT(JobCalls(peer_), ElementsAre("StartUnit web.service replace"));
  EXPECT_EQ(StateOfWeb(), 4u);

  // The interval of 60 seconds as the clock counts it, 60000 ms. The second pass finds state 4,
  // which condition 1 does not match, so the check turns to osOk.
  ASSERT_EQ(ElapseWait(clock), 60000);
  ASSERT_TRUE(WaitFor([&] { return check->status() == osOk; })) << check->get_LastError4125();
  check->Stop();
}

// ---------------------------------------------------------------------------
// The service alert, run as the alert list runs it.

class ServiceAlertOnSystemd : public ServiceCheckOnSystemd {
 protected:
  // Each call puts a new item into alert_, and the pointer returned belongs to that item; the
  // tests finish with one alert before they ask for the next. Running it directly, without a
  // check, lets its errors reach ErrorOf.
  NtServiceAlert* Alert(int32_t status, bool stopFirst = false) {
    alert_ = alerts_.Add(atNtService);
    auto* alert = dynamic_cast<NtServiceAlert*>(alert_.get());
    alert->put_ServiceName4168("web");
    alert->put_Status4329(status);
    alert->put_StopFirst4170(stopFirst);
    return alert;
  }
  // Every job of the double pending first and done a little later, so that
  // a run that returns has waited.
  void SlowJobs() {
    // "now" holds from the call on and "later" 200 ms after it. An alert that returned right after
    // its call would leave the service in a pending state, and StateOfWeb would not give the 4, 1
    // or 7 the tests expect.
    const char* jobs[][2] = {
        {"StartUnit", R"({"now": {"ActiveState": "activating"}, "later": {"ActiveState": "active"}, "delay_ms": 200})"},
        {"StopUnit",
         R"({"now": {"ActiveState": "deactivating"}, "later": {"ActiveState": "inactive"}, "delay_ms": 200})"},
        {"FreezeUnit",
         R"({"now": {"FreezerState": "freezing"}, "later": {"FreezerState": "frozen"}, "delay_ms": 200})"},
        {"ThawUnit", R"({"now": {"FreezerState": "thawing"}, "later": {"FreezerState": "running"}, "delay_ms": 200})"},
    };
    for (const auto& job : jobs) ASSERT_EQ(peer_.SetBehaviour("web.service", job[0], job[1]), "");
  }

  AlertManager alerts_;
  stdl::aptr<IAlertItem> alert_;
};

TEST_F(ServiceAlertOnSystemd, EachActionReachesSystemdAndWaitsUntilTheServiceHasLeftThePendingState) {
  struct Case {
    int32_t status;
    const char* before;
    std::vector<std::string> jobs;
    uint32_t after;
  };
  // Each action starts from a state that allows it: continuing, for example, begins with a frozen
  // unit, sends ThawUnit and ends at 4. Start and stop carry the job mode "replace", while freeze
  // and thaw take the unit alone. An action outside 0 to 3 sends no job and leaves the state as it
  // was.
  const Case cases[] = {
      {0, kStopped, {"StartUnit web.service replace"}, 4},
      {1, kRunning, {"StopUnit web.service replace"}, 1},
      {2, kRunning, {"FreezeUnit web.service"}, 7},
      {3, kPaused, {"ThawUnit web.service"}, 4},
      {7, kRunning, {}, 4},  // opened, and nothing else
  };
  SlowJobs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_EQ(peer_.SetUnit("web.service", c.before), "");
    const size_t callsBefore = peer_.SystemdCalls().size();
    const size_t jobsBefore = JobCalls(peer_).size();
    EXPECT_EQ(ErrorOf([&] { Alert(c.status)->Run(); }).text, kNoError);
    std::vector<std::string> jobs = JobCalls(peer_);
    // The double's log grows over the whole loop, so the jobs of earlier cases are cut off the
    // front. In the third case two jobs, a start and a stop, are already there; without them
    // FreezeUnit is left.
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(jobsBefore));
    EXPECT_EQ(jobs, c.jobs);
    EXPECT_EQ(StateOfWeb(), c.after);
    EXPECT_GT(peer_.SystemdCalls().size(), callsBefore) << "the service was not opened";
  }
}

TEST_F(ServiceAlertOnSystemd, StopFirstStopsOnlyARunningService) {
  struct Case {
    bool stopFirst;
    const char* before;
    std::vector<std::string> jobs;
    const char* outcome;
  };
  // A stopped service gets no StopUnit even with the option set. For a running one the stop comes
  // first and is waited for, as a start is refused while the service runs. In the last case that
  // refusal comes before any job is sent, hence the empty list.
  const Case cases[] = {
      {true, kStopped, {"StartUnit web.service replace"}, kNoError},
      {true, kRunning, {"StopUnit web.service replace", "StartUnit web.service replace"}, kNoError},
      // Without it a running service cannot be started.
      {false, kRunning, {}, "An instance of the service is already running."},
  };
  SlowJobs();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.stopFirst ? " stop first" : ""));
    ASSERT_EQ(peer_.SetUnit("web.service", c.before), "");
    const size_t jobsBefore = JobCalls(peer_).size();
    const support_test::Thrown outcome = ErrorOf([&] { Alert(0, c.stopFirst)->Run(); });
    EXPECT_EQ(outcome.text, c.outcome);
    std::vector<std::string> jobs = JobCalls(peer_);
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(jobsBefore));
    EXPECT_EQ(jobs, c.jobs);
    // The same end for all three: two services were started, and the refused start left the third
    // running.
    EXPECT_EQ(StateOfWeb(), 4u);
  }
}

TEST_F(ServiceAlertOnSystemd, StartArgumentsAreExpandedTrimmedAndLoggedAsIgnored) {
  g_variables.SetValue("PORT", "8080");
  NtServiceAlert* alert = Alert(0);
  // Each line is one argument: the first becomes "-port 8080" with its inner space kept, the
  // second holds only blanks and is dropped, and the last loses its trailing spaces. That leaves
  // the two arguments the log message counts.
  alert->put_Arguments4142("  -port %PORT%\r\n   \t\r\n--verbose  ");
  EXPECT_THAT(alert->StartArguments(), ElementsAre("-port 8080", "--verbose"));

  LogCollector log;
  EXPECT_EQ(ErrorOf([&] { alert->Run(); }).text, kNoError);
  // The variables belong to the whole process, so PORT is taken out again before it can reach
  // another test.
  g_variables.RemoveKey("PORT");
  // Arguments that cannot be passed on are reported in the log only; the run still succeeds and
  // starts the service.
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("web: 2 start argument(s) ignored")));
  EXPECT_EQ(StateOfWeb(), 4u);
}

TEST_F(ServiceAlertOnSystemd, ServiceControlFailuresArePlainErrorsWithTheirText) {
  struct Case {
    const char* service;
    const char* computer;
    const char* text;  // the beginning of the message
  };
  // The same two failures as for the check, but without the "Internal error." in front. An empty
  // computer name means this computer, so the first case fails over the service and the second
  // over the computer.
  const Case cases[] = {
      {"wbe", "", "The specified service does not exist as an installed service."},
      {"web", "\\\\fileserver", "The services of another computer (\\\\fileserver)"},
  };
  for (const Case& c : cases) {
    NtServiceAlert* alert = Alert(1);
    alert->put_ServiceName4168(c.service);
    alert->put_ComputerName4169(c.computer);
    const support_test::Thrown outcome = ErrorOf([&] { alert->Run(); });
    EXPECT_THAT(outcome.text, StartsWith(c.text));
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_EQ(outcome.severity, std_error::SEVERITY_ERROR);
    // Not a system error, and its code is 0: the user gets the text alone. The restart alert
    // differs here, as its failures carry a Windows error number.
    EXPECT_FALSE(outcome.systemError);
  }
}

TEST(ServiceAndRestartAlertInfo, SummariesOfTheTarget) {
  AlertManager alerts;
  stdl::aptr<IAlertItem> handle = alerts.Add(atNtService);
  auto* service = dynamic_cast<NtServiceAlert*>(handle.get());
  ASSERT_NE(service, nullptr);
  service->put_ServiceName4168("%NAME%");
  // A number outside 0 to 3 is shown as "Run", whether above the range or below it. The variable
  // in the name stays as typed, since a summary shows the setting and not its value at run time.
  const std::pair<int32_t, const char*> actions[] = {{0, "Run"},      {1, "Stop"}, {2, "Pause"},
                                                     {3, "Continue"}, {7, "Run"},  {-1, "Run"}};
  for (const auto& action : actions) {
    service->put_Status4329(action.first);
    EXPECT_EQ(service->GetInfo(), std::string("Service:%NAME%;") + action.second);
  }
  // The computer goes between the service and the action. While it was empty, as in the loop
  // above, it left no empty field behind.
  service->put_ComputerName4169("box");
  service->put_Status4329(1);
  EXPECT_EQ(service->GetCaption(), "NT Service [Service:%NAME%;box;Stop]");

  stdl::aptr<IAlertItem> restart = alerts.Add(atRestartComputer);
  restart->SetString(_data::IDP_RESTART_COMPUTER_NAME, "%HOST%");
  EXPECT_EQ(restart->GetCaption(), "Restart Computer [%HOST%]");
}

// ---------------------------------------------------------------------------
// The restart alert, against the logind double.

uint64_t RealtimeMicroseconds() {
  // Wall clock time, because logind's ScheduleShutdown takes an absolute time in microseconds
  // since the epoch. The seconds are widened before they are multiplied, and the rest below a
  // microsecond is cut: 2 s and 5999 ns give 2000005.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000ull + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

class RestartAlertOnLogind : public ::testing::Test {
 protected:
  void SetUp() override {
    peers_test::DbusPeer::Options options;
    options.systemd = false;
    options.logind = true;
    ASSERT_EQ(peer_.Start(options), "");
    // What the stock double lacks of logind.
    ASSERT_EQ(peer_.AddLogindMethod("ScheduleShutdown", "st", ""), "");
    ASSERT_EQ(peer_.AddLogindMethod("SetWallMessage", "sb", ""), "");
    g_variables.SetValue("SITE", "Riverside");
  }
  // Runs after a failed assertion too, so the process-wide variable does not outlive the test.
  void TearDown() override { g_variables.RemoveKey("SITE"); }

  RestartComputerAlert* Alert(const std::string& computer, const std::string& message, int32_t timeout, bool forcible) {
    alert_ = alerts_.Add(atRestartComputer);
    auto* alert = dynamic_cast<RestartComputerAlert*>(alert_.get());
    alert->put_ComputerName4171(computer);
    alert->put_Message4173(message);
    alert->put_Timeout4172(timeout);
    alert->put_Forcible4330(forcible);
    return alert;
  }

  // The double's calls since the last look, without their time stamps.
  std::vector<std::string> NewCalls() {
    std::vector<std::string> calls;
    std::istringstream in(peer_.LogindLog());
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      // Lines without a space are neither returned nor counted. The rest are counted even when
      // skipped: with seen_ at 1 and two such lines, the first is passed over, the second is
      // returned, and seen_ becomes 2.
      if (space == std::string::npos || n++ < seen_) continue;
      calls.push_back(line.substr(space + 1));
    }
    seen_ = n;
    return calls;
  }

  peers_test::DbusPeer peer_;
  AlertManager alerts_;
  stdl::aptr<IAlertItem> alert_;
  size_t seen_ = 0;
};

TEST_F(RestartAlertOnLogind, ReachesLogindWithTheExpandedMessageAndTheTimeout) {
  ASSERT_EQ(peer_.AddLogindMethod("RebootWithFlags", "t", ""), "");

  // At once: forcibly, or respecting what inhibits a restart; an empty
  // message is none at all.
  EXPECT_EQ(ErrorOf([&] { Alert("", "", 0, true)->Run(); }).text, kNoError);
  EXPECT_THAT(NewCalls(), ElementsAre("Reboot False"));
  EXPECT_THAT(ErrorOf([&] { Alert("%SITE%", "", 0, false)->Run(); }).text,
              StartsWith("Another computer (Riverside) cannot be restarted"))
      << "the computer name is expanded";
  EXPECT_EQ(ErrorOf([&] { Alert("localhost", "", 0, false)->Run(); }).text, kNoError);
  // The run for the other computer came before this look at the log and left no call in it, so it
  // was refused without asking logind.
  EXPECT_THAT(NewCalls(), ElementsAre("RebootWithFlags 1"));

  // Later: the users are told, with the message expanded.
  const uint64_t before = RealtimeMicroseconds();
  EXPECT_EQ(ErrorOf([&] { Alert(".", "Restart at %SITE%", 90, true)->Run(); }).text, kNoError);
  const uint64_t after = RealtimeMicroseconds();
  const std::vector<std::string> calls = NewCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SetWallMessage \"Restart at Riverside\" True");
  uint64_t when = 0;
  // The literal part must match as well, so a result of 1 proves both the action "reboot" and a
  // readable number after it.
  ASSERT_EQ(sscanf(calls[1].c_str(), "ScheduleShutdown \"reboot\" %" SCNu64, &when), 1) << calls[1];
  EXPECT_GE(when, before + 90000000u);
  EXPECT_LE(when, after + 90000000u);
}

TEST_F(RestartAlertOnLogind, ARefusedRestartIsASystemErrorWithItsText) {
  ASSERT_EQ(peer_.AddLogindMethod("RebootWithFlags", "t", "",
                                  "raise dbus.exceptions.DBusException('Access denied', "
                                  "name='org.freedesktop.DBus.Error.AccessDenied')"),
            "");
  struct Case {
    const char* computer;
    int32_t timeout;
    uint32_t code;
    const char* text;  // the beginning of the message
  };
  // The first case is refused by the double, and its access error arrives as Windows error 1314.
  // The others fail earlier: another computer is not supported (50), and a negative timeout is not
  // a valid parameter (87).
  const Case cases[] = {
      {"", 0, 1314, "A required privilege is not held by the client."},
      {"\\\\fileserver", 0, 50, "Another computer (\\\\fileserver) cannot be restarted"},
      {"", -5, 87, "The parameter is incorrect."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const support_test::Thrown outcome = ErrorOf([&] { Alert(c.computer, "", c.timeout, false)->Run(); });
    EXPECT_TRUE(outcome.systemError);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_THAT(outcome.text, StartsWith(c.text));
  }
  // Only the first reached logind.
  EXPECT_THAT(NewCalls(), ElementsAre("RebootWithFlags 1", StartsWith("RebootWithFlags raised")));
}

}  // namespace
