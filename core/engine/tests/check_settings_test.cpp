// The application settings that tests read on every pass, kept between
// passes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/engine/settings_tracer.h"
#include "core/model/configurator.h"
#include "system/registry_key.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace {

// Each write goes through the configurator and is followed directly by a read with no wait, so a
// kept copy that outlived such a write would fail here.
TEST(CheckSettings, WritesOfThisProcessAndMovedHivesAreSeenAtOnce) {
  support_test::TemporaryHives hives;
  cfg::Configurator& settings = cfg::GetCfgr("Application");
  EXPECT_FALSE(GetCheckSettings()->httpTrace);
  EXPECT_EQ(GetCheckSettings()->userAgent, "");

  settings.SetHTTPTrace(true);
  settings.WriteStr("HTTP(S)", "User Agent Info", "Probe/1.0");
  // Holding the pointer keeps this copy alive, so the comparison below cannot match by a reused
  // address. It compares pointers, not contents.
  std::shared_ptr<const CheckSettings> kept = GetCheckSettings();
  EXPECT_TRUE(kept->httpTrace);
  EXPECT_FALSE(kept->ftpTrace);
  EXPECT_EQ(kept->userAgent, "Probe/1.0");
  EXPECT_EQ(GetCheckSettings(), kept) << "nothing changed: not read again";

  {
    // These hives apply until the block ends. The read after it must be true again, from the outer
    // hives, though nothing was written in between.
    support_test::TemporaryHives elsewhere;
    EXPECT_FALSE(GetCheckSettings()->httpTrace) << "other hives, other settings";
  }
  EXPECT_TRUE(GetCheckSettings()->httpTrace);
  settings.SetHTTPTrace(false);
  EXPECT_FALSE(GetCheckSettings()->httpTrace);
}

TEST(CheckSettings, AnotherProcessesWriteIsSeenWithinItsAge) {
  support_test::TemporaryHives hives;
  cfg::Configurator& settings = cfg::GetCfgr("Application");
  // The read that follows loads a copy with FTP tracing off, so a later true can only come from a
  // fresh read.
  settings.SetFTPTrace(false);
  ASSERT_FALSE(GetCheckSettings()->ftpTrace);
  // Straight into the hive, as the monitor's process writes it.
  bastrel::RegistryKey(settings.GetRoot(), nullptr, settings.GetPath().c_str()).SetValue("Trace", "FTP", 1u);
  EXPECT_TRUE(support_test::WaitFor([] { return GetCheckSettings()->ftpTrace; }, std::chrono::seconds(30)));
}

}  // namespace
