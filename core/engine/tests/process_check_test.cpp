// The process check against this computer's own process list.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include "core/engine/tests/engine_test_support.h"
#include "platform/perfdata/perf_provider.h"
#include "platform/registry/registry.h"
#include "processes/process_manager.h"

namespace engine_test {
namespace {

class ProcessCheckTest : public ActiveEngine {
 protected:
  // This program's instance name, as the process list shows it.
  static std::string OwnName() {
    kestrin::ProcessManager manager;
    manager.Refresh();
    std::vector<kestrin::ProcessData> list;
    manager.EnumProcesses(list);
    for (const kestrin::ProcessData& p : list)
      if (p.GetID() == getpid()) return p.GetName();
    return {};
  }
};

TEST_F(ProcessCheckTest, FindsTheProcessAsCheckUsingSays) {
  const std::string self = OwnName();
  ASSERT_EQ(self, "tessel_engine_tests");
  const int pid = getpid(), parent = getppid();
  struct {
    int using_;
    std::string name;
    int id;
    bool ok;
  } cases[] = {
      {0, "", pid, true},
      {0, self, 0x7FFFFFF0, false},
      {1, bastrel::ToUpper(self), -1, true},
      {1, self + ".exe", pid, false},
      {2, self, pid, true},
      {2, self, parent, false},  // the name runs, but under another id
      {3, self, pid, false},
  };
  for (const auto& c : cases) {
    auto* check = New<ProcessProto>(otProcess);
    check->put_CheckUsing4163(static_cast<uint8_t>(c.using_));
    check->put_ProcessName4161(c.name);
    check->put_ProcessID4162(c.id);
    auto [status, error] = RunOnce(check);
    EXPECT_EQ(status, c.ok ? osOk : osError) << c.using_ << " " << c.name << " " << c.id;
    if (!c.ok) {
      EXPECT_EQ(error, "process not found");
    }
  }
}

TEST_F(ProcessCheckTest, AnotherMachineFailsWithTheReadersError) {
  auto* check = New<ProcessProto>(otProcess);
  check->put_Address4120("far.example.invalid");
  check->put_CheckUsing4163(0);
  check->put_ProcessID4162(getpid());
  auto [status, error] = RunOnce(check);
  EXPECT_EQ(status, osError);
  EXPECT_NE(error.find("another computer (far.example.invalid)"), std::string::npos) << error;

  // An unknown way of looking fails before the machine is asked.
  check->put_CheckUsing4163(3);
  std::tie(status, error) = RunOnce(check);
  EXPECT_EQ(error, "process not found");
}

// The requests of the performance data the checks make, passed on to the
// machine's own provider.
std::mutex g_requestsLock;
std::set<std::string> g_requests;

uint32_t NoteRequest(const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
  {
    std::lock_guard<std::mutex> guard(g_requestsLock);
    g_requests.insert(name != nullptr ? name : "");
  }
  return perfdata::QueryPerformanceData(name, type, data, size);
}

// The check reads the process list alone: the whole performance data holds
// every process's times, which the system sums over all its threads on
// each read (the service's own thread per check among them).
TEST_F(ProcessCheckTest, ReadsTheProcessListAloneNotEveryProcesssTimes) {
  kestrin::ProcessManager installed;  // the machine's provider is in place first
  RegSetPerformanceDataProvider(&NoteRequest);
  auto* check = New<ProcessProto>(otProcess);
  check->put_CheckUsing4163(2);
  check->put_ProcessName4161(OwnName());
  check->put_ProcessID4162(getpid());
  {
    std::lock_guard<std::mutex> guard(g_requestsLock);
    g_requests.clear();
  }
  const auto result = RunOnce(check);
  perfdata::InstallProvider();
  EXPECT_EQ(result, std::make_pair(osOk, std::string("Success")));
  std::lock_guard<std::mutex> guard(g_requestsLock);
  EXPECT_EQ(g_requests.count("Global"), 0u);
  EXPECT_EQ(g_requests.count(perfdata::kProcessListRequest), 1u);
}

// Every check that reads this computer takes it by any of its names: its
// addresses, the loopback range and its full name, not only "localhost".
TEST_F(ProcessCheckTest, ThisComputerByItsAddressesAndFullName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string shortName = std::string(host).substr(0, std::string(host).find('.'));
  std::vector<std::string> names = {"127.0.0.2", "::1", shortName + ".corp.example", "\\\\" + shortName};
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    names.push_back(text);
  }
  freeifaddrs(interfaces);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto* process = New<ProcessProto>(otProcess);
    process->put_Address4120(name);
    process->put_CheckUsing4163(0);
    process->put_ProcessID4162(getpid());
    EXPECT_EQ(RunOnce(process), std::make_pair(osOk, std::string("Success")));

    auto* disk = New<DiskSpaceProto>(otDiskSpace);
    disk->put_Address4120(name);
    disk->put_ResourceName4164("C$");
    disk->put_SizeType4316(0);
    disk->put_SizeLow4165(0);
    disk->put_FailCondition4167(0);
    EXPECT_EQ(RunOnce(disk), std::make_pair(osOk, std::string("Success")));
  }
}

}  // namespace
}  // namespace engine_test
