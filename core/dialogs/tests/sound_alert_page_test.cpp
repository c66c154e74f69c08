// The Play Sound alert's page: Test follows the file field, the file dialog
// is asked for wave files, and Test plays the page's file (not the alert's)
// into ALSA's file device, or says why it could not.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <QPushButton>
#include <QTest>

#include "core/dialogs/alert_pages/sound/play_sound_alert_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/engine/type_runs.h"
#include "platform/sound/tests/wave_bytes.h"
#include "ui_play_sound_alert_dialog.h"

namespace sound_alert_page_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace wave_test;

class SoundAlertPage : public alert_page_test::AlertPageTest {
 protected:
  // The members are already built when this body runs, so dir_ can take the files written here and
  // alert_ exists before its run is registered.
  SoundAlertPage() {
    // ALSA writes what it plays into a file of the test's.
    played_ = dir_.Path() + "/played.raw";
    // Being static, the counter goes on from one fixture to the next in the same process: the
    // first writes asound-1.conf, the second asound-2.conf.
    static int configs = 0;
    // The "!" makes this definition of "default" replace another one instead of merging with it.
    // The file plugin copies what it gets to played_ and passes it on to the null device, so no
    // sound hardware is needed. The raw format adds no header, which lets a test compare the file
    // with the bare samples.
    const std::string config = dir_.Write("asound-" + std::to_string(++configs) + ".conf",
                                          "pcm.null { type null }\n"
                                          "pcm.!default { type file slave.pcm \"null\" file \"" +
                                              played_ + "\" format raw }\n");
    // ALSA reads this variable when it loads its configuration, so it has to be set before a test
    // plays something. The file stands in for the system's configuration, which is why it defines
    // pcm.null itself.
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    // The run that was registered before is kept for the destructor. The cast is to a reference,
    // so an alert of another class would throw std::bad_cast.
    previous_ = RegisterAlertRun(atPlaySound,
                                 [](IAlertItem& alert) { RunPlaySoundAlert(dynamic_cast<PlaySoundAlert&>(alert)); });
  }
  // Undoes the process-wide changes of the constructor, so that later tests don't run with this
  // fixture's run or with a configuration in its directory.
  ~SoundAlertPage() override {
    RegisterAlertRun(atPlaySound, previous_);
    unsetenv("ALSA_CONFIG_PATH");
  }

  TempDir dir_;
  std::string played_;
  AlertRun previous_ = nullptr;
  std::unique_ptr<IAlertItem> alert_ = NewAlert(atPlaySound);
};

// Follows the button through empty, typed and cleared. The keys go to the combo's line edit, so
// the page has to react to typing and not just to a choice from the list.
TEST_F(SoundAlertPage, TestIsAvailableOnlyWithAFile) {
  auto& page = MakeAlertPage<CPlaySoundAlertDialog>(atPlaySound, *alert_);
  auto& ui = page.Form();
  EXPECT_FALSE(ui.testButton->isEnabled()) << "a new alert names no file";
  QTest::keyClicks(ui.fileCombo->lineEdit(), "a.wav");
  EXPECT_TRUE(ui.testButton->isEnabled());
  Retype(ui.fileCombo, "");
  EXPECT_FALSE(ui.testButton->isEnabled()) << "cleared";
}

// Browses twice on one page. The first time no answer is set, which counts as a cancel: the field
// stays empty and Test stays disabled. The second time the answer has to land in the field and
// enable Test.
TEST_F(SoundAlertPage, BrowseAsksForAnExistingWaveFile) {
  alert_page_test::FileAnswer files;
  auto& page = MakeAlertPage<CPlaySoundAlertDialog>(atPlaySound, *alert_);
  page.OnBrowse();
  EXPECT_TRUE(files.open);
  EXPECT_EQ("Media file (*.wav)|*.wav||", files.filter);
  EXPECT_EQ("*.wav", files.proposed) << "an empty field proposes the pattern";
  EXPECT_FALSE(page.Form().testButton->isEnabled()) << "cancelled";
  files.answer = "/tmp/bell.wav";
  QTest::mouseClick(page.Form().browseButton, Qt::LeftButton);
  EXPECT_EQ("/tmp/bell.wav", page.Form().fileCombo->currentText());
  EXPECT_TRUE(page.Form().testButton->isEnabled());
}

TEST_F(SoundAlertPage, TestPlaysTheFileOfThePageAndReportsAFailure) {
  // 8000 / 4 = 2000, a quarter of the 8000 given to Wave, keeps the clip short.
  const std::string samples = Samples(8000 / 4, 5);
  const std::string file = dir_.Write("bell.wav", Wave(1, 1, 8000, 16, samples));
  // The alert names a file that this test does not create. If Test played the alert's file instead
  // of the page's, the samples could not match below.
  alert_->SetString(_data::IDP_SOUND_FILENAME, dir_.Path() + "/stored.wav");
  auto& page = MakeAlertPage<CPlaySoundAlertDialog>(atPlaySound, *alert_);
  Retype(page.Form().fileCombo, QString::fromStdString(file));

  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_TRUE(TempDir::Read(played_) == samples) << "the samples of the page's file were played";
  EXPECT_EQ(dir_.Path() + "/stored.wav", alert_->GetString(_data::IDP_SOUND_FILENAME)) << "a test stores nothing";

  Retype(page.Form().fileCombo, QString::fromStdString(dir_.Path() + "/missing.wav"));
  // The answer must be queued before the click, because the message box opens and closes while the
  // click is being handled.
  boxes_.Answer(kv::kIdOk);
  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  // Exactly one box: the successful play before it showed none.
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_THAT(boxes_.Shown()[0].text.toStdString(), StartsWith("Can't play sound\r\n"));
  EXPECT_THAT(boxes_.Shown()[0].text.toStdString(), HasSubstr("missing.wav"));
  // The mask 0xF0 keeps the icon bits of the style, so the button bits don't matter here.
  EXPECT_EQ(kv::kMbIconStop, boxes_.Shown()[0].style & 0xF0);
}

}  // namespace sound_alert_page_test
