// The options pages' tests: the one page fixture (temporary hives, scripted
// message boxes) with the "Application" configuration on them, and a
// listener that counts its updates.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/configurator.h"

namespace options_test {

class UpdateCounter : public cfg::IConfiguratorEvents {
 public:
  UpdateCounter() { cfg::GetCfgr("Application").RegisterEventListener(this); }
  ~UpdateCounter() override { cfg::GetCfgr("Application").UnregisterEventListener(this); }
  void OnUpdateConfiguration() override { ++updates; }
  int updates = 0;
};

class OptionsTest : public check_page_test::PageTest {
 protected:
  OptionsTest() : config_(cfg::GetCfgr("Application")) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // The autostart entry goes below the temporary folder, never the user's.
    const char* home = getenv("XDG_CONFIG_HOME");
    if (home != nullptr) configHome_ = home;
    hadConfigHome_ = home != nullptr;
    setenv("XDG_CONFIG_HOME", (hives_.Dir() + "/config").c_str(), 1);
  }
  ~OptionsTest() override {
    if (hadConfigHome_) {
      setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  void TearDown() override { EXPECT_EQ(0, boxes_.Unexpected()) << "a message box nobody expected"; }
  std::string AutostartEntry() const {
    return hives_.Dir() + "/config/autostart/" + cfg::Configurator::GetApplicationName() + ".desktop";
  }

  cfg::Configurator& config_;
  std::string configHome_;
  bool hadConfigHome_ = false;
};

}  // namespace options_test
