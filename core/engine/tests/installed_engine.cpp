// Every test program of the engine runs with the engine installed, as a host
// runs it: the checks' tests and the alerts' actions are registered.
#include <gtest/gtest.h>

#include "core/engine/engine.h"

namespace {

class InstalledEngine : public ::testing::Environment {
 public:
  void SetUp() override { InitEngine(); }
};

[[maybe_unused]] ::testing::Environment* const kInstalled = ::testing::AddGlobalTestEnvironment(new InstalledEngine);

}  // namespace
