// The sound alert, played into ALSA's file device: the samples of the
// expanded file arrive, and a file that cannot be played is the system's
// error with the player's own words.
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/alert_types.h"
#include "core/model/global_manager.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "platform/sound/tests/wave_bytes.h"
#include "system/system_error.h"
#include "tests/support/temporary_hives.h"

using ::testing::HasSubstr;
using namespace wave_test;

namespace {

class SoundAlert : public ::testing::Test {
 protected:
  void SetUp() override {
    // ALSA reads a configuration of the test's own instead of the machine's;
    // a new file name makes it read the file again.
    static int configs = 0;
    played_ = dir_.Path() + "/played.raw";
    const std::string config = dir_.Write("asound-" + std::to_string(++configs) + ".conf",
                                          "pcm.null { type null }\n"
                                          "pcm.!default { type file slave.pcm \"null\" file \"" +
                                              played_ + "\" format raw }\n");
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);

    manager_.SetPassiveMode(true);
    check_ = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
    check_->put_Address4120("db1");
  }
  void TearDown() override {
    unsetenv("ALSA_CONFIG_PATH");
    g_variables.RemoveKey("SOUNDS");
  }

  stdl::aptr<IAlertItem> NewAlert(const std::string& file) {
    stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atPlaySound);
    alert->SetString(_data::IDP_SOUND_FILENAME, file);
    alert->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
    return alert;
  }

  support_test::TemporaryHives hives_;
  TempDir dir_;
  std::string played_;
  GlobalManager manager_;
  IProtoItem* check_ = nullptr;
};

TEST_F(SoundAlert, PlaysTheExpandedFileToTheEnd) {
  const std::string samples = Samples(8000 * 2, 3);
  dir_.Write("db1.wav", Wave(1, 1, 8000, 16, samples));
  g_variables.SetValue("SOUNDS", dir_.Path());
  stdl::aptr<IAlertItem> alert = NewAlert("%SOUNDS%/%Address%.wav");
  item_test::LogCollector log;

  check_->GetAlerts().Fire_Failed(true);

  const std::string played = TempDir::Read(played_);
  EXPECT_EQ(played.size(), samples.size());
  EXPECT_TRUE(played == samples);
  EXPECT_EQ(alert->GetInfo(), "%SOUNDS%/%Address%.wav");
  EXPECT_TRUE(log.Contains("A|ALERT|Play Sound [%SOUNDS%/%Address%.wav] [db1]"));
}

TEST_F(SoundAlert, AFileThatCannotBePlayedIsTheSystemsError) {
  struct Case {
    const char* name;
    std::string path;
    uint32_t code;
  };
  const Case cases[] = {
      {"missing", dir_.Path() + "/missing.wav", 2},
      {"not a wave file", dir_.Write("text.wav", "hello, not a sound"), 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdl::aptr<IAlertItem> alert = NewAlert(c.path);
    try {
      alert->Run();
      ADD_FAILURE() << "played";
    } catch (const bastrel::SystemError& error) {
      EXPECT_EQ(error.Code(), c.code);
      // The player's words, which name the file.
      EXPECT_THAT(error.Message(), HasSubstr(c.path));
    }
    check_->GetAlerts().Clear();
  }

  // Through the list: logged under the caption, and the next alert plays.
  NewAlert(dir_.Path() + "/missing.wav");
  dir_.Write("ok.wav", Wave(1, 1, 8000, 16, Samples(400)));
  NewAlert(dir_.Path() + "/ok.wav");
  item_test::LogCollector log;
  check_->GetAlerts().Fire_Failed(true);
  EXPECT_TRUE(log.Contains("A|Play Sound [" + dir_.Path() + "/missing.wav]|"));
  EXPECT_TRUE(log.Contains("A|ALERT|Play Sound [" + dir_.Path() + "/ok.wav] [db1]"));
}

}  // namespace
