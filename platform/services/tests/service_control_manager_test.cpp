/*
 * Checks the service control functions against a D-Bus double of systemd. The first tests cover
 * the pure mappings, from unit state to service status and from service name to unit name, then
 * how the bus is found and how opening fails. The rest share a fixture that starts the double and
 * opens a manager handle; they set units up in the double, act through handles, and then look at
 * the returned status, the last error, the double's call log or the unit files written. A
 * failure's code and text come from the last error, so they are read straight after the failing
 * call.
 */
#include "platform/services/service_control_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/services/unit_file.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/peers/dbus_fixture.h"

using namespace services;

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The text belongs to the most recent failure, so this has to be called before another service
// function runs.
std::string LastErrorText() { return bastrel::SystemError().Message(); }

// One row of the mapping table. The first five fields go into a UnitState, the last three are the
// ServiceStatus expected from it; rows are filled by position, so the order of the fields matters.
struct StatusCase {
  const char* active;
  const char* freezer;
  const char* job;
  const char* result;
  int32_t exitStatus;
  uint32_t state;
  uint32_t win32;
  uint32_t specific;
};

}  // namespace

// A queued job outranks the unit's own state: "active" with a "stop" job is stop pending, and
// "inactive" with a "start" job is start pending. For a failed unit, "exit-code" with status 3
// gives 1066 and the specific code 3, while the same result with status 0 gives 1067 and no
// specific code. A state that is not known gives state 0.
TEST(UnitStatus, UnitStatesBecomeServiceStatesAndExitCodes) {
  const StatusCase cases[] = {
      {"active", "running", "", "success", 0, SERVICE_RUNNING, 0, 0},
      {"reloading", "running", "", "success", 0, SERVICE_RUNNING, 0, 0},
      {"active", "freezing", "", "success", 0, SERVICE_PAUSE_PENDING, 0, 0},
      {"active", "frozen", "", "success", 0, SERVICE_PAUSED, 0, 0},
      {"active", "thawing", "", "success", 0, SERVICE_CONTINUE_PENDING, 0, 0},
      {"active", "", "", "success", 0, SERVICE_RUNNING, 0, 0},  // a systemd without a freezer
      {"active", "running", "stop", "success", 0, SERVICE_STOP_PENDING, 0, 0},
      {"activating", "running", "start", "success", 0, SERVICE_START_PENDING, 0, 0},
      {"deactivating", "running", "stop", "success", 0, SERVICE_STOP_PENDING, 0, 0},
      {"inactive", "running", "", "success", 0, SERVICE_STOPPED, 0, 0},
      {"inactive", "running", "start", "success", 0, SERVICE_START_PENDING, 0, 0},
      {"failed", "running", "", "exit-code", 3, SERVICE_STOPPED, 1066, 3},
      {"failed", "running", "", "exit-code", 0, SERVICE_STOPPED, 1067, 0},
      {"failed", "running", "", "timeout", 0, SERVICE_STOPPED, 1053, 0},
      {"failed", "running", "", "signal", 9, SERVICE_STOPPED, 1067, 0},
      {"failed", "running", "", "core-dump", 11, SERVICE_STOPPED, 1067, 0},
      {"maintenance", "running", "", "success", 0, SERVICE_STOPPED, 0, 0},
      {"something-new", "running", "", "success", 0, 0, 0, 0},
  };
  for (const StatusCase& c : cases) {
    // Fields the table does not name, such as id and loadState, stay empty, so the mapping must
    // not depend on them here.
    UnitState unit;
    unit.activeState = c.active;
    unit.freezerState = c.freezer;
    unit.jobType = c.job;
    unit.result = c.result;
    unit.execMainStatus = c.exitStatus;
    const ServiceStatus status = StatusOfUnit(unit);
    // The checks sit on the same lines for each row, so the trace is what tells which row failed,
    // for example "failed/running//timeout".
    SCOPED_TRACE(std::string(c.active) + "/" + c.freezer + "/" + c.job + "/" + c.result);
    EXPECT_EQ(status.currentState, c.state);
    EXPECT_EQ(status.win32ExitCode, c.win32);
    EXPECT_EQ(status.serviceSpecificExitCode, c.specific);
    EXPECT_EQ(status.serviceType, SERVICE_WIN32_OWN_PROCESS);
  }
}

TEST(UnitStatus, Names) {
  // The suffix is added once and the case of the name is kept; matching names in another case is
  // left to the opening of a service.
  EXPECT_EQ(UnitOfService("sshd"), "sshd.service");
  EXPECT_EQ(UnitOfService("sshd.service"), "sshd.service");
  EXPECT_EQ(UnitOfService("getty@tty1"), "getty@tty1.service");
  EXPECT_EQ(UnitOfService("Corvane"), "Corvane.service");
  // An empty result means the name is refused. ".service" has nothing before the suffix, and a
  // name with a slash would point into another folder once it is used as a file name.
  for (const char* bad : {"", ".service", "a b", "a/b", "../etc/passwd", ".hidden", "x\ny"})
    EXPECT_EQ(UnitOfService(bad), "") << bad;
  // With the suffix this would be 308 characters, longer than a unit name may be.
  EXPECT_EQ(UnitOfService(std::string(300, 'a')), "");
}

TEST(ServiceManagerBus, OpeningFailsWithTextsThatSayWhy) {
  // No bus has been set up yet: a foreign computer name is refused on its own, and the text has to
  // name that computer.
  EXPECT_EQ(OpenSCManager("fileserver", nullptr, GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_NOT_SUPPORTED);
  EXPECT_NE(LastErrorText().find("fileserver"), std::string::npos) << LastErrorText();

  {
    // A bus that is not there.
    peers_test::TempDir dir;
    // The folder is new and no socket is made in it, so connecting must fail; the address has to
    // appear in the text so that a user can see which bus was tried.
    const std::string address = "unix:path=" + (dir / "no-bus");
    setenv(kBusAddressVariable, address.c_str(), 1);
    EXPECT_EQ(OpenSCManager(nullptr, nullptr, GENERIC_READ), nullptr);
    EXPECT_EQ(bastrel::GetLastError(), ERR_RPC_SERVER_UNAVAILABLE);
    EXPECT_NE(LastErrorText().find(address), std::string::npos) << LastErrorText();
    // The environment belongs to the whole process, so the dead address would otherwise reach the
    // tests that follow.
    unsetenv(kBusAddressVariable);
  }
  {
    // A bus without systemd on it.
    peers_test::DbusPeer peer;
    peers_test::DbusPeer::Options options;
    // Connecting works here and only the systemd name is missing. The code is the same as for a
    // bus that is not there, so the text is what tells the two cases apart.
    options.systemd = false;
    ASSERT_EQ(peer.Start(options), "");
    EXPECT_EQ(OpenSCManager(nullptr, nullptr, GENERIC_READ), nullptr);
    EXPECT_EQ(bastrel::GetLastError(), ERR_RPC_SERVER_UNAVAILABLE);
    EXPECT_NE(LastErrorText().find("systemd"), std::string::npos) << LastErrorText();
  }
}

TEST(ServiceManagerBus, OurVariableNamesTheBusBeforeTheSystemOne) {
  peers_test::DbusPeer peer;
  ASSERT_EQ(peer.Start(), "");
  // Only the system bus variable: it is used.
  unsetenv(kBusAddressVariable);
  ServiceHandle manager = OpenSCManager(nullptr, nullptr, GENERIC_READ);
  EXPECT_NE(manager, nullptr) << LastErrorText();
  CloseServiceHandle(manager);
  // Both: ours wins.
  setenv(kBusAddressVariable, peer.Address().c_str(), 1);
  // The system variable now leads to a path without a socket, so an open that succeeds can only
  // have used our variable.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
  // "." is accepted as this computer and "ServicesActive" as the database, just as the null
  // pointers were above.
  manager = OpenSCManager(".", "ServicesActive", GENERIC_READ);
  EXPECT_NE(manager, nullptr) << LastErrorText();
  CloseServiceHandle(manager);

  // Another database name has its own error code, although the bus can be reached.
  EXPECT_EQ(OpenSCManager(nullptr, "SomeOtherDatabase", GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_DATABASE_DOES_NOT_EXIST);
}

// Gives each test its own double and a manager handle with full access, so that units, call log
// and unit folder start fresh.
class SystemdServiceControl : public ::testing::Test {
 protected:
  // The double has to run first, because opening the manager already needs the bus.
  void SetUp() override {
    ASSERT_EQ(peer_.Start(), "");
    manager_ = OpenSCManager(nullptr, nullptr, GENERIC_ALL);
    ASSERT_NE(manager_, nullptr) << LastErrorText();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null.
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }

  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; after a
  // failure the caller gets whatever the zeroed status holds.
  ServiceStatus Query(ServiceHandle service) {
    ServiceStatus status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status)) << LastErrorText();
    return status;
  }

  peers_test::DbusPeer peer_;
  ServiceHandle manager_ = nullptr;
};

TEST_F(SystemdServiceControl, OpensServicesByNameInAnyCaseAndReadsDisplayNames) {
  ASSERT_EQ(peer_.AddUnit("sshd.service", R"({"Description": "OpenBSD Secure Shell server"})"), "");
  // The unit is stored in lower case and without regard to the spelling asked for, so "SSHD" has
  // to find it, and the full unit name is accepted too.
  for (const char* name : {"sshd", "SSHD", "sshd.service"}) {
    ServiceHandle service = OpenService(manager_, name, GENERIC_READ);
    EXPECT_NE(service, nullptr) << name << ": " << LastErrorText();
    EXPECT_TRUE(CloseServiceHandle(service));
  }

  EXPECT_EQ(OpenService(manager_, "nosuch", GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_DOES_NOT_EXIST);
  EXPECT_STREQ(bastrel::SystemError().Message(), "The specified service does not exist as an installed service.");
  // A name with spaces cannot be a unit at all, so it gets a different error from the well-formed
  // but unknown "nosuch".
  EXPECT_EQ(OpenService(manager_, "not a name", GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_INVALID_NAME);

  char name[200];
  uint32_t size = sizeof name;
  ASSERT_TRUE(GetServiceDisplayName(manager_, "Sshd", name, &size)) << LastErrorText();
  EXPECT_STREQ(name, "OpenBSD Secure Shell server");
  // "OpenBSD Secure Shell server" has 27 characters; the terminating null is not counted.
  EXPECT_EQ(size, 27u);
  // Too small for the text: the call fails but still sets size to 27, from which the caller can
  // work out the buffer to bring.
  size = 5;
  EXPECT_FALSE(GetServiceDisplayName(manager_, "sshd", name, &size));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 27u);
}

TEST_F(SystemdServiceControl, StartStopPauseAndContinueGoThroughSystemd) {
  ASSERT_EQ(peer_.AddUnit("web.service"), "");
  ServiceHandle web = OpenService(manager_, "web", GENERIC_ALL);
  ASSERT_NE(web, nullptr) << LastErrorText();
  EXPECT_EQ(Query(web).currentState, SERVICE_STOPPED);

  ServiceStatus status{};
  // Stopping a stopped service fails before a job is queued; the call list compared further down
  // holds one StopUnit only, from the later stop.
  EXPECT_FALSE(ControlService(web, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_NOT_ACTIVE);

  // The start succeeds with arguments, but they do not reach systemd: the logged call carries just
  // the unit and the mode.
  const char* args[] = {"-a", "-b"};
  ASSERT_TRUE(StartService(web, 2, args)) << LastErrorText();
  EXPECT_EQ(Query(web).currentState, SERVICE_RUNNING);
  EXPECT_FALSE(StartService(web, 0, nullptr));
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(web, SERVICE_CONTROL_PAUSE, &status)) << LastErrorText();
  EXPECT_EQ(status.currentState, SERVICE_PAUSED);
  ASSERT_TRUE(ControlService(web, SERVICE_CONTROL_PAUSE, &status));  // paused already: nothing to do
  ASSERT_TRUE(ControlService(web, SERVICE_CONTROL_CONTINUE, &status)) << LastErrorText();
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  // Interrogating only reports the state; it adds nothing to the calls compared below.
  ASSERT_TRUE(ControlService(web, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(web, SERVICE_CONTROL_STOP, &status)) << LastErrorText();
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);

  const std::vector<std::string> calls = peer_.SystemdCalls();
  // Keeps the calls that act on this unit. LoadUnit is left out, since it accompanies mere reads
  // of the state; rfind with position 0 tests for a prefix.
  std::vector<std::string> jobs;
  for (const std::string& call : calls)
    if (call.find("Unit web.service") != std::string::npos && call.rfind("LoadUnit", 0) != 0) jobs.push_back(call);
  // An exact list, so it also shows that the refused stop, the second start and the second pause
  // sent nothing to systemd. Freezing and thawing carry no mode, starting and stopping carry
  // "replace".
  EXPECT_EQ(jobs, (std::vector<std::string>{"StartUnit web.service replace", "FreezeUnit web.service",
                                            "ThawUnit web.service", "StopUnit web.service replace"}));

  // Two refusals with different codes: 200 is a control that a service may define but that cannot
  // be delivered here, 99 is not a valid control number.
  EXPECT_FALSE(ControlService(web, 200, &status));  // a service's own control
  EXPECT_EQ(bastrel::GetLastError(), ERR_INVALID_SERVICE_CONTROL);
  EXPECT_FALSE(ControlService(web, 99, &status));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_PARAMETER);
  CloseServiceHandle(web);
}

TEST_F(SystemdServiceControl, StatusComesFromTheUnitServiceAndJob) {
  // The same mapping as in the table, but with the values travelling over the bus: "failed" with
  // "exit-code" and 3 has to arrive as stopped, a service specific error, and 3.
  ASSERT_EQ(peer_.AddUnit("db.service", R"({"ActiveState": "failed", "Result": "exit-code", "ExecMainStatus": 3})"),
            "");
  ServiceHandle db = OpenService(manager_, "db", GENERIC_READ);
  ASSERT_NE(db, nullptr) << LastErrorText();
  ServiceStatus status = Query(db);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, ERR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.serviceSpecificExitCode, 3u);

  // A queued start: the unit is still inactive, but the start is under way.
  ASSERT_EQ(peer_.SetUnit("db.service", R"({"ActiveState": "inactive", "Result": "success", "JobType": "start"})"), "");
  // The handle was opened before the unit changed; the state is read anew for each query, so it
  // does not need to be reopened.
  EXPECT_EQ(Query(db).currentState, SERVICE_START_PENDING);
  ASSERT_EQ(peer_.SetUnit("db.service", R"({"ActiveState": "active"})"), "");
  EXPECT_EQ(Query(db).currentState, SERVICE_RUNNING);
  CloseServiceHandle(db);
}

TEST_F(SystemdServiceControl, PausingWhatSystemdCannotFreezeIsAnInvalidControl) {
  ASSERT_EQ(peer_.AddUnit("web.service", R"({"ActiveState": "active"})"), "");
  // Makes the double answer FreezeUnit with an error, as systemd does for a unit it cannot freeze.
  // The test wants the D-Bus error turned into a control error while systemd's own wording stays
  // in the text.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "FreezeUnit",
                               R"({"error": ["org.freedesktop.DBus.Error.NotSupported",
                                             "Unit 'web.service' does not support freezing."]})"),
            "");
  ServiceHandle web = OpenService(manager_, "web", GENERIC_ALL);
  ASSERT_NE(web, nullptr);
  ServiceStatus status{};
  EXPECT_FALSE(ControlService(web, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(bastrel::GetLastError(), ERR_INVALID_SERVICE_CONTROL);
  EXPECT_NE(LastErrorText().find("does not support freezing"), std::string::npos) << LastErrorText();
  // The refused pause must leave the service running, not half way to paused.
  EXPECT_EQ(Query(web).currentState, SERVICE_RUNNING);

  // A unit systemd refuses to stop by hand.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StopUnit",
                               R"({"error": ["org.freedesktop.systemd1.OnlyByDependency", "refused"]})"),
            "");
  // A different D-Bus error that has to end in the same code, since from the caller's side the
  // control is again not accepted.
  EXPECT_FALSE(ControlService(web, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(bastrel::GetLastError(), ERR_INVALID_SERVICE_CONTROL);
  CloseServiceHandle(web);
}

TEST_F(SystemdServiceControl, HandlesGrantWhatTheyWereOpenedFor) {
  ASSERT_EQ(peer_.AddUnit("web.service"), "");
  // Read access covers the status query and nothing that changes the service: start, stop and
  // delete are each denied below.
  ServiceHandle reader = OpenService(manager_, "web", GENERIC_READ);
  ASSERT_NE(reader, nullptr);
  Query(reader);
  ServiceStatus status{};
  EXPECT_FALSE(StartService(reader, 0, nullptr));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);
  EXPECT_FALSE(ControlService(reader, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteService(reader));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);
  // The denial has to come from the handle's own rights, before systemd is asked for anything.
  EXPECT_FALSE(peer_.WaitForSystemdCall("StartUnit", 0));

  ServiceHandle readOnlyManager = OpenSCManager(nullptr, nullptr, GENERIC_READ);
  ASSERT_NE(readOnlyManager, nullptr);
  // The right to create belongs to the manager handle, so GENERIC_ALL asked for the new service
  // does not help.
  EXPECT_EQ(CreateService(readOnlyManager, "x", "x", GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);

  // Handles of the wrong kind, closed ones and foreign pointers.
  EXPECT_FALSE(QueryServiceStatus(readOnlyManager, &status));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_HANDLE);
  EXPECT_EQ(OpenService(reader, "web", GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_HANDLE);
  EXPECT_TRUE(CloseServiceHandle(reader));
  // After closing, the old value must be recognised as dead, both for a query and for a second
  // close.
  EXPECT_FALSE(QueryServiceStatus(reader, &status));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_HANDLE);
  EXPECT_FALSE(CloseServiceHandle(reader));
  // The address of a plain int must be answered with an error instead of being used as if a handle
  // lay there.
  int notAHandle = 0;
  EXPECT_FALSE(CloseServiceHandle(reinterpret_cast<ServiceHandle>(&notAHandle)));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_HANDLE);
  CloseServiceHandle(readOnlyManager);
}

TEST_F(SystemdServiceControl, ListsEveryServiceOnceAcrossPages) {
  std::vector<std::string> expected;
  // 40 numbered units, one paused unit and one unit file that is not loaded make 42 expected
  // names. The template and the not-found stub set up below must not appear.
  for (int i = 0; i < 40; ++i) {
    char name[32];
    // Two digits keep text order equal to number order: "svc-07" sorts before "svc-10".
    snprintf(name, sizeof name, "svc-%02d", i);
    ASSERT_EQ(peer_.AddUnit(std::string(name) + ".service",
                            "{\"Description\": \"Service number " + std::to_string(i) + "\"}"),
              "");
    expected.push_back(name);
  }
  ASSERT_EQ(peer_.AddUnit("paused.service", R"({"ActiveState": "active", "FreezerState": "frozen"})"), "");
  expected.push_back("paused");
  ASSERT_EQ(peer_.AddUnitFile("spare.service", "disabled"), "");
  expected.push_back("spare");
  ASSERT_EQ(peer_.AddUnitFile("getty@.service", "static"), "");                    // a template: no service
  ServiceHandle missing = OpenService(manager_, "referenced-only", GENERIC_READ);  // loads a not-found stub
  EXPECT_EQ(missing, nullptr);
  // The list comes back sorted by name, so the expectation is sorted too: "paused", "spare", then
  // the "svc-" names.
  std::sort(expected.begin(), expected.end());

  // Deliberately small, so that the 42 services need several calls. A vector of the struct itself
  // gives the buffer the right alignment.
  std::vector<EnumServiceStatus> buffer(512 / sizeof(EnumServiceStatus));
  std::vector<std::string> names;
  // Carries the position from one call to the next; it starts at 0 and must not be reset inside
  // the loop.
  uint32_t resume = 0;
  int pages = 0;
  for (;;) {
    uint32_t needed = 0;
    uint32_t returned = 0;
    const bool done = EnumServicesStatus(manager_, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                                         static_cast<uint32_t>(buffer.size() * sizeof(EnumServiceStatus)), &needed,
                                         &returned, &resume);
    // False with ERR_MORE_DATA is the normal answer for a page that is not the last; another error
    // ends the test.
    ASSERT_TRUE(done || bastrel::GetLastError() == bastrel::ERR_MORE_DATA) << LastErrorText();
    ++pages;
    // A page without entries would repeat the same position for ever.
    ASSERT_GT(returned, 0u);
    for (uint32_t i = 0; i < returned; ++i) {
      // Copied into a string now, because the next call writes over the buffer.
      names.push_back(buffer[i].serviceName);
      if (names.back() == "paused") {
        EXPECT_EQ(buffer[i].status.currentState, SERVICE_PAUSED);
      }
      if (names.back() == "svc-07") {
        EXPECT_STREQ(buffer[i].displayName, "Service number 7");
      }
      // This one is known from its unit file only, so it has no description: the service name
      // stands in as display name, and the state is stopped.
      if (names.back() == "spare") {
        EXPECT_STREQ(buffer[i].displayName, "spare");
        EXPECT_EQ(buffer[i].status.currentState, SERVICE_STOPPED);
      }
    }
    if (done) {
      // Back at 0 at the end, so the same variable could start a new listing; while pages remain
      // it is not 0.
      EXPECT_EQ(resume, 0u);
      break;
    }
    EXPECT_NE(resume, 0u);
    EXPECT_GT(needed, 0u);
    ASSERT_LT(pages, 100);
  }
  // Makes sure that paging really took place and the buffer did not hold the list in one or two
  // calls.
  EXPECT_GT(pages, 2);
  // Comparing whole lists catches a service that is lost, repeated or out of order where two pages
  // meet.
  EXPECT_EQ(names, expected);

  // A page too small for even one service says what the next one needs.
  uint32_t needed = 0;
  uint32_t returned = 0;
  resume = 0;
  // Room for the struct but none for its texts, so no entry is returned. The needed size must
  // exceed the bare struct, and resume is not 0 although nothing was delivered, so it cannot be
  // read as a count of services returned.
  EXPECT_FALSE(EnumServicesStatus(manager_, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(), sizeof(EnumServiceStatus),
                                  &needed, &returned, &resume));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_MORE_DATA);
  EXPECT_EQ(returned, 0u);
  EXPECT_NE(resume, 0u);
  EXPECT_GT(needed, sizeof(EnumServiceStatus));

  // Only the ones that run.
  std::vector<EnumServiceStatus> large(100000 / sizeof(EnumServiceStatus));
  // The call before left a position behind; without this the listing would not start at the
  // beginning.
  resume = 0;
  ASSERT_TRUE(EnumServicesStatus(manager_, SERVICE_WIN32, SERVICE_ACTIVE, large.data(),
                                 static_cast<uint32_t>(large.size() * sizeof(EnumServiceStatus)), &needed, &returned,
                                 &resume));
  // Paused counts as active, since its unit is active and merely frozen; the other 41 are stopped.
  ASSERT_EQ(returned, 1u);
  EXPECT_STREQ(large[0].serviceName, "paused");
}

TEST_F(SystemdServiceControl, InstallsAndRemovesAServiceThroughItsUnitFile) {
  // The handle asks for the standard rights only, which include deleting but not querying; both
  // are tested further down. The interactive flag is accepted next to the own-process type.
  ServiceHandle created =
      CreateService(manager_, "Corvane", "Corvane", STANDARD_RIGHTS_REQUIRED,
                    SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                    "/usr/sbin/wardel --quiet", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(created, nullptr) << LastErrorText();
  const std::string file = peers_test::ReadText(peer_.UnitDir() + "/Corvane.service");
  EXPECT_NE(file.find("Description=Corvane\n"), std::string::npos) << file;
  EXPECT_NE(file.find("ExecStart=/usr/sbin/wardel --quiet\n"), std::string::npos) << file;
  // No account was given, so there is no User line, and a service started on demand needs no
  // [Install] section.
  EXPECT_EQ(file.find("User="), std::string::npos) << file;
  EXPECT_EQ(file.find("[Install]"), std::string::npos) << file;
  // systemd sees a new unit file only after a reload; enabling is left out because the service
  // does not start at boot.
  EXPECT_TRUE(Contains(peer_.SystemdCalls(), "Reload"));
  EXPECT_FALSE(peer_.WaitForSystemdCall("EnableUnitFiles", 0));

  // systemd has loaded it: it opens like any other service.
  ServiceHandle opened = OpenService(manager_, "corvane", GENERIC_READ);
  ASSERT_NE(opened, nullptr) << LastErrorText();
  EXPECT_EQ(Query(opened).currentState, SERVICE_STOPPED);
  CloseServiceHandle(opened);

  // The name is taken, so the second install fails even though its command line differs.
  EXPECT_EQ(CreateService(manager_, "Corvane", "Corvane", GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "/usr/sbin/wardel", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_EXISTS);
  ServiceStatus status{};
  EXPECT_FALSE(QueryServiceStatus(created, &status));  // opened with the standard rights only
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);

  ASSERT_TRUE(DeleteService(created)) << LastErrorText();
  EXPECT_FALSE(UnitFile::Exists("Corvane.service"));
  const std::vector<std::string> calls = peer_.SystemdCalls();
  // The search for Reload begins at the disable call, because the log already holds the Reload of
  // the install, which would satisfy a search from the start.
  auto disable = std::find(calls.begin(), calls.end(), "DisableUnitFiles Corvane.service False");
  ASSERT_NE(disable, calls.end());
  EXPECT_NE(std::find(disable, calls.end(), "Reload"), calls.end());
  EXPECT_EQ(OpenService(manager_, "Corvane", GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_DOES_NOT_EXIST);
  // The handle is still open after the deletion, so it is not invalid; a second delete reports
  // that the service is already on its way out.
  EXPECT_FALSE(DeleteService(created));
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_MARKED_FOR_DELETE);
  CloseServiceHandle(created);
}

TEST_F(SystemdServiceControl, AServiceStartedAtBootIsEnabledAndRunsAsItsAccount) {
  // Automatic start has to add the [Install] section and enable the unit. ".\LocalSystem" means
  // the system's own account, so no User line is written and the password has no use.
  ServiceHandle root =
      CreateService(manager_, "boot", "Started at boot", GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                    SERVICE_ERROR_NORMAL, "/usr/bin/boot", nullptr, nullptr, nullptr, ".\\LocalSystem", "unused");
  ASSERT_NE(root, nullptr) << LastErrorText();
  std::string file = peers_test::ReadText(peer_.UnitDir() + "/boot.service");
  EXPECT_NE(file.find("[Install]\nWantedBy=multi-user.target\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("User="), std::string::npos) << file;
  // The two False values are the runtime and force flags of EnableUnitFiles.
  EXPECT_TRUE(Contains(peer_.SystemdCalls(), "EnableUnitFiles boot.service False False"));
  CloseServiceHandle(root);

  // Without a display name the description falls back to the service name. "DOMAIN\alice" is cut
  // to "alice", and the password must not end up in the unit file.
  ServiceHandle alice =
      CreateService(manager_, "mine", nullptr, GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                    SERVICE_ERROR_NORMAL, "/usr/bin/mine", nullptr, nullptr, nullptr, "DOMAIN\\alice", "secret");
  ASSERT_NE(alice, nullptr) << LastErrorText();
  file = peers_test::ReadText(peer_.UnitDir() + "/mine.service");
  EXPECT_NE(file.find("User=alice\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Description=mine\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  CloseServiceHandle(alice);

  // What cannot be a service.
  EXPECT_EQ(CreateService(manager_, "driver", nullptr, GENERIC_ALL, 1 /* a kernel driver */, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "/usr/bin/x", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_PARAMETER);
  EXPECT_EQ(CreateService(manager_, "../escape", nullptr, GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "/usr/bin/x", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_INVALID_NAME);
  // A line break in the display name would begin a new line in the unit file and so add a setting
  // of its own; the install has to be refused and no file left behind.
  EXPECT_EQ(CreateService(manager_, "injected", "name\nExecStartPre=/bin/rm -rf /", GENERIC_ALL,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/usr/bin/x", nullptr,
                          nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_PARAMETER);
  EXPECT_FALSE(UnitFile::Exists("injected.service"));
}

TEST_F(SystemdServiceControl, OnlyServicesInstalledInTheUnitFolderAreRemoved) {
  // systemd knows this unit, but it has no file in the unit folder, so it was not installed
  // through these functions.
  ASSERT_EQ(peer_.AddUnit("dbus.service", R"({"ActiveState": "active"})"), "");
  ServiceHandle dbus = OpenService(manager_, "dbus", GENERIC_ALL);
  ASSERT_NE(dbus, nullptr);
  EXPECT_FALSE(DeleteService(dbus));
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);
  // The text has to name the unit folder, which tells the user where a removable service would
  // have its file.
  EXPECT_NE(LastErrorText().find(peer_.UnitDir()), std::string::npos) << LastErrorText();
  // The refusal must come before the first step of the removal, or a foreign service would be left
  // disabled.
  EXPECT_FALSE(peer_.WaitForSystemdCall("DisableUnitFiles", 0));
  CloseServiceHandle(dbus);
}

TEST_F(SystemdServiceControl, AnInstallSystemdRefusesLeavesNoUnitFile) {
  // Refuses each Reload. The unit file has to be on disk before systemd can reload it, so an
  // install that fails at this step must take its file away again; otherwise the service would
  // turn up at the next reload.
  ASSERT_EQ(peer_.SetBehaviour("*", "Reload", R"({"error": ["org.freedesktop.DBus.Error.AccessDenied", "no"]})"), "");
  EXPECT_EQ(CreateService(manager_, "Corvane", "Corvane", GENERIC_ALL, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "/usr/sbin/wardel", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);
  EXPECT_FALSE(UnitFile::Exists("Corvane.service"));
}
