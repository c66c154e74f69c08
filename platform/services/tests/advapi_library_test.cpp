// The library that stands in for the system's service functions, bound the
// way programs bind it: by name, through bastrel::AdvApi32's own loader.
#include <gtest/gtest.h>

#include <vector>

#include "platform/services/service_control_manager.h"
#include "system/adv_api32.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/peers/dbus_fixture.h"

using namespace services;

TEST(AdvApiLibrary, TheNineFunctionsControlSystemdServices) {
  peers_test::DbusPeer peer;
  ASSERT_EQ(peer.Start(), "");
  ASSERT_EQ(peer.AddUnit("web.service", R"({"Description": "Web server"})"), "");

  bastrel::AdvApi32 api;  // loads libcorvane_advapi.so by name
  ServiceHandle manager = api.OpenSCManagerA(nullptr, nullptr, GENERIC_ALL);
  ASSERT_NE(manager, nullptr) << bastrel::SystemError().Message();
  ServiceHandle web = api.OpenServiceA(manager, "web", GENERIC_ALL);
  ASSERT_NE(web, nullptr) << bastrel::SystemError().Message();

  char display[64];
  uint32_t size = sizeof display;
  ASSERT_EQ(api.GetServiceDisplayNameA(manager, "web", display, &size), 1);
  EXPECT_STREQ(display, "Web server");

  ServiceStatus status{};
  ASSERT_EQ(api.QueryServiceStatus(web, &status), 1);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  ASSERT_EQ(api.StartServiceA(web, 0, nullptr), 1);
  ASSERT_EQ(api.QueryServiceStatus(web, &status), 1);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  ASSERT_EQ(api.ControlService(web, SERVICE_CONTROL_STOP, &status), 1);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);

  std::vector<EnumServiceStatus> buffer(1024 / sizeof(EnumServiceStatus));
  uint32_t needed = 0;
  uint32_t returned = 0;
  uint32_t resume = 0;
  ASSERT_EQ(api.EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                                    static_cast<uint32_t>(buffer.size() * sizeof(EnumServiceStatus)), &needed,
                                    &returned, &resume),
            1);
  ASSERT_EQ(returned, 1u);
  EXPECT_STREQ(buffer[0].serviceName, "web");

  // Failures come back as 0 or null with the last error of the calling thread.
  EXPECT_EQ(api.OpenServiceA(manager, "nosuch", GENERIC_READ), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), ERR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(api.DeleteService(web), 0);  // installed by the system, not by us
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_ACCESS_DENIED);
  EXPECT_EQ(api.CloseServiceHandle(web), 1);
  EXPECT_EQ(api.CloseServiceHandle(web), 0);
  EXPECT_EQ(bastrel::GetLastError(), bastrel::ERR_INVALID_HANDLE);
  EXPECT_EQ(api.CloseServiceHandle(manager), 1);
}
