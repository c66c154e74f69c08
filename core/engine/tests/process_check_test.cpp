// The process check against this computer's own process list.
#include <unistd.h>

#include "core/engine/tests/engine_test_support.h"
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

}  // namespace
}  // namespace engine_test
