/*
 * Drives the service manager wrappers against a DbusPeer that answers in place of systemd, and
 * checks that unit properties come back as numeric service states and failures as a ServiceError
 * with a code and a text. In the fixture tests the peer starts first and gets one unit,
 * web.service; a test then sets properties, or scripts what a call such as StopUnit changes at
 * once ("now") and after a delay ("later"), before it makes the call under test. Where a blocking
 * call needs the unit changed or the wait aborted meanwhile, it runs on a Background thread and
 * its outcome returns as a pair of code and text.
 */
#include "core/engine/service_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/net_operation.h"
#include "platform/logger/logger.h"
#include "platform/services/unit_file.h"
#include "system/last_error.h"
#include "tests/support/peers/dbus_fixture.h"

using namespace ntservman;
using services::GENERIC_ALL;
using services::GENERIC_READ;

namespace {

// Turns the outcome of f into a value that can be compared: code 0 means that f returned normally.
// An exception that is not a ServiceError passes through to the caller, or into the future when f
// runs in a Background.
template <typename F>
std::pair<uint32_t, std::string> ServiceFailure(F f) {
  try {
    f();
  } catch (const ServiceError& e) {
    // The text is copied into a std::string because e is gone once the handler ends.
    return {e.Code(), e.Message()};
  }
  return {0, "no ServiceError"};
}

// The events logged while it is registered.
class CollectingLogger : public Logger::CommonLogger {
 public:
  // The manager gets a plain pointer to this object, so the destructor has to take it out again.
  // Both happen in the bodies, while lock_ and messages_ exist.
  CollectingLogger() { Logger::LoggerManager::GetInstance()->RegisterLogger(this); }
  ~CollectingLogger() override { Logger::LoggerManager::GetInstance()->RemoveLogger(this); }
  using Logger::CommonLogger::LogEvent;
  bool LogEvent(Logger::LogItem* item) override {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(item->Message());
    return true;
  }
  std::vector<std::string> Messages() const {
    // Returns a copy made under the lock, so a caller can loop over it while further events
    // arrive.
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> messages_;
};

// Runs f on a thread of its own; Wait gives its end within a bound.
class Background {
 public:
  // std::launch::async forces a thread. With the default policy f could be deferred until get(),
  // and wait_for would then never report ready.
  template <typename F>
  explicit Background(F f) : future_(std::async(std::launch::async, f)) {}
  // A zero timeout only polls. It must not be called after Wait, because get() leaves the future
  // without a state.
  bool Ended() { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Fails the test when the thread is still running after the bound.
  std::pair<uint32_t, std::string> Wait() {
    if (future_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the waiting thread did not end";
      return {0, "still waiting"};
    }
    // get() can be called once only, so Wait is for one call per object. It also rethrows what f
    // let through.
    return future_.get();
  }

 private:
  // The destructor of a future from std::async waits for its thread. A Background declared after
  // the objects its function captures by reference therefore ends before they are destroyed.
  std::future<std::pair<uint32_t, std::string>> future_;
};

}  // namespace

TEST(ServiceControlInfo, StateTextsOfTheServiceList) {
  // States 5, 6 and 7 share one text, and 0 and 8, just outside the range, read as unknown. The
  // spellings are compared exactly, so a changed text has to change here too.
  const std::pair<uint32_t, const char*> cases[] = {{1, "stoped"},  {2, "starting"}, {3, "stoping"},
                                                    {4, "running"}, {5, "paused"},   {6, "paused"},
                                                    {7, "paused"},  {0, "unknown"},  {8, "unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(ServiceInfo::StateText(c.first), c.second) << c.first;
  ServiceInfo info;
  // A ServiceInfo that no query has filled reads as stopped, not as the unknown state 0.
  EXPECT_EQ(info.GetCurrentState(), 1u);
  EXPECT_EQ(info.GetServiceType(), 16u);
  EXPECT_STREQ(info.GetStateText(), "stoped");
}

TEST(ServiceControlError, CarriesTheCodeAndAlwaysSaysSomething) {
  EXPECT_STREQ(ServiceError(1060).Message(), "The specified service does not exist as an installed service.");
  EXPECT_EQ(ServiceError(1060).Severity(), std_error::SEVERITY_ERROR);
  // For this code the wording is left open; the text only has to contain the number, so that a
  // reader can look it up.
  const ServiceError unnamed(203);
  EXPECT_NE(std::string(unnamed.Message()).find("203"), std::string::npos) << unnamed.Message();
  // A ServiceError built without a code takes both code and text from the last error, so these
  // have to be set just before it.
  bastrel::SetLastErrorText(1722, "Cannot reach the service manager on somewhere.");
  const ServiceError last;
  EXPECT_EQ(last.Code(), 1722u);
  EXPECT_STREQ(last.Message(), "Cannot reach the service manager on somewhere.");
  // Handlers that catch the base class must see the same code.
  const bastrel::SystemError& asSystemError = last;
  EXPECT_EQ(asSystemError.Code(), 1722u);
}

TEST(ServiceControlRemote, AnotherComputerIsAClearError) {
  // The constructor itself has to throw. No peer runs in this test, so the refusal cannot depend
  // on a reachable bus.
  const auto failure = ServiceFailure([] { ServiceManager manager("\\\\fileserver", GENERIC_READ); });
  EXPECT_EQ(failure.first, 50u);
  EXPECT_NE(failure.second.find("fileserver"), std::string::npos) << failure.second;
}

class ServiceControlClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer has to run before it can take a unit. A fatal failure in SetUp keeps gtest from
    // running the test body.
    ASSERT_EQ(peer_.Start(), "");
    ASSERT_EQ(peer_.AddUnit("web.service", R"({"Description": "Web server"})"), "");
  }
  // The limit belongs to the class, not to one Service. Without this, the 300 ms set by
  // APendingWaitIsBounded would cut short the waits of tests that run later in the process.
  void TearDown() override { Service::SetPendingWaitLimit(std::chrono::minutes(2)); }

  // The manager is closed on return, so the Service handed back has to work without it. An unknown
  // name leaves as a ServiceError from OpenService.
  Service Open(const char* name, uint32_t access = GENERIC_ALL) {
    ServiceManager manager(GENERIC_ALL);
    Service service;
    manager.OpenService(name, access, service);
    return service;
  }
  uint32_t StateOf(const Service& service) {
    ServiceInfo info;
    service.QueryStatus(info);
    return info.GetCurrentState();
  }

  peers_test::DbusPeer peer_;
};

TEST_F(ServiceControlClasses, OpensAServiceWithItsDisplayName) {
  Service web = Open("web");
  EXPECT_TRUE(web.IsOpen());
  EXPECT_EQ(web.GetServiceName(), "web");
  EXPECT_EQ(web.GetDisplayName(), "Web server");
  ServiceInfo info;
  web.QueryStatus(info);
  EXPECT_EQ(info.GetServiceName(), "web");
  EXPECT_EQ(info.GetDisplayName(), "Web server");
  // The unit was added with a description only, and without an ActiveState it reads as stopped.
  EXPECT_EQ(info.GetCurrentState(), 1u);

  // A display name longer than the first buffer is read whole.
  const std::string longName(300, 'n');
  ASSERT_EQ(peer_.AddUnit("long.service", "{\"Description\": \"" + longName + "\"}"), "");
  EXPECT_EQ(Open("long").GetDisplayName(), longName);

  const auto failure = ServiceFailure([&] { Open("misspelt"); });
  EXPECT_EQ(failure.first, 1060u);
  EXPECT_EQ(failure.second, "The specified service does not exist as an installed service.");
}

TEST_F(ServiceControlClasses, CopiesShareTheHandleAndTheLastOneClosesIt) {
  bastrel::ServiceHandle raw = services::OpenSCManager(nullptr, nullptr, GENERIC_ALL);
  ASSERT_NE(raw, nullptr);
  // On the heap, so that the first holder can be destroyed at a chosen moment while its copies
  // live on.
  auto* first = new ServiceHandle(raw);
  ServiceHandle second(*first);
  ServiceHandle third;
  third = second;
  delete first;
  bastrel::ServiceHandle opened = services::OpenService(third.Get(), "web", GENERIC_READ);
  EXPECT_NE(opened, nullptr);  // still open
  services::CloseServiceHandle(opened);
  // Assigning an empty holder gives up the share. After this line third is the only one left, and
  // the next line has to close the handle.
  second = ServiceHandle();
  third = ServiceHandle();
  // A second close can fail only if the first took place, so this shows both that the handle was
  // closed and that no holder leaked it.
  EXPECT_FALSE(services::CloseServiceHandle(raw));  // closed once, by the last holder
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_HANDLE);
}

TEST_F(ServiceControlClasses, AStopWithWaitReturnsOnlyWhenTheServiceHasStopped) {
  ASSERT_EQ(peer_.SetUnit("web.service", R"({"ActiveState": "active"})"), "");
  // StopUnit only moves the unit to deactivating. It stays there until the test itself sets it to
  // inactive, which puts the end of the wait in the test's hands.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StopUnit", R"({"now": {"ActiveState": "deactivating"}})"), "");
  Service web = Open("web");
  Background stopper([&] { return ServiceFailure([&] { web.Stop(true); }); });
  // Without waiting for the call, Ended could be false merely because the thread had not yet
  // reached Stop.
  ASSERT_TRUE(peer_.WaitForSystemdCall("StopUnit web.service"));
  EXPECT_FALSE(stopper.Ended());  // still stop pending
  ASSERT_EQ(peer_.SetUnit("web.service", R"({"ActiveState": "inactive"})"), "");
  EXPECT_EQ(stopper.Wait().first, 0u);
  EXPECT_EQ(StateOf(web), 1u);
}

TEST_F(ServiceControlClasses, PauseAndContinueWaitForTheFreezer) {
  ASSERT_EQ(peer_.SetUnit("web.service", R"({"ActiveState": "active"})"), "");
  // The final state comes 300 ms after the call. A Pause that returned early would find the unit
  // still freezing, which reads as 6 and not 7.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "FreezeUnit",
                               R"({"now": {"FreezerState": "freezing"}, "later": {"FreezerState": "frozen"},
                                   "delay_ms": 300})"),
            "");
  ASSERT_EQ(peer_.SetBehaviour("web.service", "ThawUnit",
                               R"({"now": {"FreezerState": "thawing"}, "later": {"FreezerState": "running"},
                                   "delay_ms": 300})"),
            "");
  Service web = Open("web");
  web.Pause(true);
  EXPECT_EQ(StateOf(web), 7u);
  web.Continue(true);
  EXPECT_EQ(StateOf(web), 4u);
}

TEST_F(ServiceControlClasses, AStartThatEndsStoppedThrowsTheServicesOwnCode) {
  // The start looks pending for 300 ms before it fails, so the code can only be found by waiting
  // and then reading the exit status of the stopped unit.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StartUnit",
                               R"({"now": {"ActiveState": "activating"},
                                   "later": {"ActiveState": "failed", "Result": "exit-code", "ExecMainStatus": 42},
                                   "delay_ms": 300})"),
            "");
  Service web = Open("web");
  const auto failure = ServiceFailure([&] { web.Start({}, true); });
  EXPECT_EQ(failure.first, 42u);  // not 1066
  EXPECT_NE(failure.second.find("42"), std::string::npos) << failure.second;

  // A service that stopped with the code of a known error reads as that error.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StartUnit",
                               R"({"now": {"ActiveState": "failed", "Result": "exit-code", "ExecMainStatus": 5}})"),
            "");
  // Here the unit fails at once, with no pending phase. Status 5 takes the system's text, while 42
  // above only had to appear in the message.
  EXPECT_EQ(ServiceFailure([&] { web.Start({}, true); }), std::make_pair(5u, std::string("Access is denied.")));
}

TEST_F(ServiceControlClasses, AStartThatLeftNoCodeIsStillAFailure) {
  // systemd took the start but the service is stopped again, with no code.
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StartUnit", R"({"now": {"ActiveState": "inactive"}})"), "");
  Service web = Open("web");
  // Written out instead of using ServiceFailure because the severity is checked as well.
  try {
    web.Start({}, true);
    FAIL() << "the start reads as a success";
  } catch (const ServiceError& e) {
    // The stopped unit offers no exit code of its own. An error carrying 0 would look like
    // success, so a code that says "not started" is expected.
    EXPECT_EQ(e.Code(), 1062u);
    EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
    EXPECT_STREQ(e.Message(), "The service has not been started.");
  }
}

TEST_F(ServiceControlClasses, StartArgumentsAreLoggedAsIgnored) {
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StartUnit", R"({"now": {"JobType": "start"}})"), "");
  // Has to be registered before Start, or the message about the arguments would be missed.
  CollectingLogger log;
  Service web = Open("web");
  web.Start({"-port", "8080"}, false);  // queued: start pending, no wait asked
  EXPECT_EQ(StateOf(web), 2u);
  bool logged = false;
  for (const std::string& message : log.Messages())
    logged = logged || (message.find("web") != std::string::npos && message.find("ignored") != std::string::npos);
  EXPECT_TRUE(logged);
  // StartUnit of systemd takes a unit name and a job mode only, so the arguments have no place in
  // the call.
  EXPECT_TRUE(peer_.WaitForSystemdCall("StartUnit web.service replace", 0));
}

TEST_F(ServiceControlClasses, APendingWaitIsBounded) {
  ASSERT_EQ(peer_.SetUnit("web.service", R"({"ActiveState": "active"})"), "");
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StopUnit", R"({"now": {"ActiveState": "deactivating"}})"), "");
  // No "later" state is scripted, so the unit would stay in deactivating forever and only this
  // limit can end the wait.
  Service::SetPendingWaitLimit(std::chrono::milliseconds(300));
  Service web = Open("web");
  const auto failure = ServiceFailure([&] { web.Stop(true); });
  EXPECT_EQ(failure.first, 1053u);
  EXPECT_NE(failure.second.find("\"web\""), std::string::npos) << failure.second;
}

TEST_F(ServiceControlClasses, APendingWaitEndsWhenTheThreadIsAborted) {
  ASSERT_EQ(peer_.SetUnit("web.service", R"({"ActiveState": "active"})"), "");
  ASSERT_EQ(peer_.SetBehaviour("web.service", "StopUnit", R"({"now": {"ActiveState": "deactivating"}})"), "");
  Service web = Open("web");
  std::promise<uint32_t> threadId;
  Background stopper([&] {
    // Lives on the waiting thread for the whole of Stop; its thread id is the key that
    // AbortNetOperation is given below.
    NetOperation record;
    threadId.set_value(record.ThreadId());
    try {
      web.Stop(true);
    } catch (const std_error::TerminateEvent&) {
      // Both outcomes without an Error carry code 0, so the text tells an abort from a plain
      // return. The literal is 0u because all returns of the lambda must deduce the same pair
      // type.
      return std::make_pair(0u, std::string("terminated"));
    } catch (const std_error::Error& e) {
      return std::make_pair(e.Code(), std::string(e.Message()));
    }
    return std::make_pair(0u, std::string("returned"));
  });
  const uint32_t id = threadId.get_future().get();
  // The abort must hit a Stop that has already sent its call, not a thread still on its way there.
  ASSERT_TRUE(peer_.WaitForSystemdCall("StopUnit web.service"));
  EXPECT_TRUE(AbortNetOperation(id));
  EXPECT_EQ(stopper.Wait().second, "terminated");
}

TEST_F(ServiceControlClasses, ListsEveryServiceBeyondOnePage) {
  std::vector<std::string> expected = {"web"};
  for (int i = 0; i < 150; ++i) {
    char name[32];
    snprintf(name, sizeof name, "unit-%03d", i);
    ASSERT_EQ(peer_.AddUnit(
                  std::string(name) + ".service",
                  "{\"Description\": \"A service with a fairly long display name, number " + std::to_string(i) + "\"}"),
              "");
    expected.push_back(name);
  }
  // One service whose record alone is larger than a page.
  ASSERT_EQ(peer_.AddUnit("huge.service", "{\"Description\": \"" + std::string(9000, 'h') + "\"}"), "");
  expected.push_back("huge");
  ASSERT_EQ(peer_.AddUnit("freezing.service", R"({"ActiveState": "active", "FreezerState": "freezing"})"), "");
  expected.push_back("freezing");
  // The list is compared in order, so EnumServices has to return names sorted: freezing, huge,
  // unit-000 to unit-149, web. The 153 entries also expose one lost or repeated where two pages
  // meet.
  std::sort(expected.begin(), expected.end());

  ServiceManager manager(GENERIC_ALL);
  std::vector<ServiceInfo> list;
  manager.EnumServices(list);
  std::vector<std::string> names;
  for (const ServiceInfo& info : list) {
    names.push_back(info.GetServiceName());
    if (info.GetServiceName() == "freezing") {
      // Freezing is state 6, not yet 7, though both have the text "paused".
      EXPECT_EQ(info.GetCurrentState(), 6u);
      EXPECT_STREQ(info.GetStateText(), "paused");
    }
    if (info.GetServiceName() == "huge") {
      EXPECT_EQ(info.GetDisplayName().size(), 9000u);
    }
    EXPECT_EQ(info.GetWin32ExitCode(), 0u);
  }
  EXPECT_EQ(names, expected);
}

TEST_F(ServiceControlClasses, InstallsAndRemovesTheServiceAsTheServiceProgramDoes) {
  ServiceManager manager(GENERIC_ALL);
  Service created;
  manager.CreateService(created, "Corvane", "Corvane", 0x110, 3, "/usr/sbin/wardel", "", "");
  EXPECT_EQ(created.GetServiceName(), "Corvane");
  EXPECT_EQ(created.GetDisplayName(), "Corvane");
  EXPECT_TRUE(services::UnitFile::Exists("Corvane.service"));

  Service installed;
  // Returning without an exception is the answer yes; a missing service would throw 1060.
  manager.OpenService("Corvane", services::SERVICE_QUERY_CONFIG, installed);  // "is it installed?"
  EXPECT_EQ(ServiceFailure([&] {
              Service again;
              manager.CreateService(again, "Corvane", "Corvane", 0x110, 3, "/usr/sbin/wardel", "", "");
            }).first,
            1073u);

  // created and installed are still open here, yet the unit file has to be gone at once and a
  // second removal must find no service.
  manager.DeleteService("Corvane");
  EXPECT_FALSE(services::UnitFile::Exists("Corvane.service"));
  EXPECT_EQ(ServiceFailure([&] { manager.DeleteService("Corvane"); }).first, 1060u);
}

TEST_F(ServiceControlClasses, ARemovalThatFailsIsReported) {
  // The service was not installed by us: its removal fails, and says so.
  ServiceManager manager(GENERIC_ALL);
  const auto failure = ServiceFailure([&] { manager.DeleteService("web"); });
  // The code alone would not say which service was refused, so the text has to name it.
  EXPECT_EQ(failure.first, 5u);
  EXPECT_NE(failure.second.find("web"), std::string::npos) << failure.second;
}
