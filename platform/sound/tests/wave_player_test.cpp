#include "platform/sound/wave_player.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/tests/gate_pcm.h"
#include "platform/sound/tests/wave_bytes.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/wait_for.h"

namespace {

using namespace wave_test;
using namespace std::chrono_literals;

constexpr auto kBound = 60s;  // generous: sanitizer builds on a shared machine

struct Result {
  bool played = false;
  uint32_t code = 0;
  std::string error;
};

Result Play(const std::string& path) {
  Result r;
  r.played = sound::PlayWaveFile(path, &r.error);
  r.code = bastrel::GetLastError();
  return r;
}

// Every test plays through an ALSA configuration of its own: ALSA_CONFIG_PATH
// replaces the machine's configuration, and a new file name makes ALSA read
// it again.
class WavePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_pcm_reset();
    UseDefault("{ type null }");
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) GTEST_SKIP() << "ALSA cannot open its null device: " << snd_strerror(err);
    snd_pcm_close(pcm);
  }
  void TearDown() override {
    // A failed test must not leave a player thread behind.
    gate_pcm_open();
    sound::AbortWaveFile();
    unsetenv("ALSA_CONFIG_PATH");
  }

  void UseDefault(const std::string& definition) {
    std::string config = dir_.Write("asound-" + std::to_string(++configs_) + ".conf",
                                    "pcm.null { type null }\n"
                                    "pcm_type.corvane_gate { lib \"" GATE_PCM_LIBRARY
                                    "\" }\n"
                                    "pcm.!default " +
                                        definition + "\n");
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  // Plays into a file; returns its name.
  std::string UseFileDevice() {
    std::string out = dir_.Path() + "/played-" + std::to_string(configs_ + 1) + ".raw";
    UseDefault("{ type file slave.pcm \"null\" file \"" + out + "\" format raw }");
    return out;
  }

  std::future<Result> PlayInBackground(const std::string& path) {
    return std::async(std::launch::async, [path] { return Play(path); });
  }
  // Waits until a sound has reached the test device; when none does, lets any
  // player go, so that a failed test does not wait on it for ever.
  static bool DeviceStarted() {
    if (support_test::WaitFor([] { return gate_pcm_started() != 0; })) return true;
    gate_pcm_open();
    sound::AbortWaveFile();
    return false;
  }
  static Result Finish(std::future<Result>& playing) {
    if (playing.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "the sound did not end";
      gate_pcm_open();
      sound::AbortWaveFile();
    }
    return playing.get();
  }

  TempDir dir_;
  int configs_ = 0;
};

TEST_F(WavePlayerTest, PlaysEveryLayoutOnTheNullDevice) {
  const std::vector<std::pair<const char*, std::string>> files = {
      {"8-bit mono", Wave(1, 1, 8000, 8, Samples(8001))},
      {"16-bit stereo", Wave(1, 2, 44100, 16, Samples(40000))},
      {"24-bit mono", Wave(1, 1, 48000, 24, Samples(3000))},
      {"32-bit stereo", Wave(1, 2, 96000, 32, Samples(8000))},
      {"float stereo", Wave(3, 2, 44100, 32, Samples(8000))},
      {"double mono", Wave(3, 1, 22050, 64, Samples(8000))},
      {"extensible 24 in 32, 8 channels", Riff(ExtensibleFmt(1, 8, 48000, 32, 24) + Chunk("data", Samples(32000)))},
      {"no samples", Wave(1, 2, 44100, 16, "")},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    Result r = Play(dir_.Write("a.wav", bytes));
    EXPECT_TRUE(r.played) << r.error;
    EXPECT_EQ(r.code, 0u);
  }
  EXPECT_FALSE(sound::IsWaveFilePlaying());
}

TEST_F(WavePlayerTest, TheDeviceReceivesExactlyTheFileSamples) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
    bool paced = false;  // the device takes a little at a time: the player writes in part and waits
    bool underrun = false;
  };
  const std::string s16 = Samples(10000 * 4, 5), u8 = Samples(9999, 6), f32 = Samples(5000 * 8, 7),
                    s32 = Samples(3000 * 12, 8);
  const std::vector<Case> cases = {
      // Several pieces, behind a chunk of odd size.
      {"16-bit stereo", Riff(Fmt(1, 2, 44100, 16) + Chunk("junk", "abc") + Chunk("data", s16)), s16},
      {"8-bit mono cut short", Riff(Fmt(1, 1, 8000, 8) + Chunk("data", u8, 20000)), u8},
      {"float stereo with a huge size", Riff(Fmt(3, 2, 48000, 32) + Chunk("data", f32 + "x", 0xFFFFFFF0)), f32},
      {"extensible 24 in 32", Riff(ExtensibleFmt(1, 3, 48000, 32, 24) + Chunk("data", s32)), s32},
      {"16-bit stereo, paced", Wave(1, 2, 8000, 16, s16), s16, true},
      {"8-bit mono cut short, paced", Riff(Fmt(1, 1, 8000, 8) + Chunk("data", u8, 20000)), u8, true},
      {"16-bit stereo, paced, running empty once", Wave(1, 2, 8000, 16, s16), s16, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    Result r;
    if (c.paced) {
      UseDefault("{ type corvane_gate }");
      gate_pcm_reset();
      if (c.underrun) gate_pcm_underrun_once();
      std::future<Result> playing = PlayInBackground(dir_.Write("a.wav", c.bytes));
      // Room for 300 frames at each look, until the player is done.
      support_test::WaitFor(
          [&] {
            if (playing.wait_for(1ms) == std::future_status::ready) return true;
            gate_pcm_give(300);
            return false;
          },
          kBound);
      r = Finish(playing);
    } else {
      out = UseFileDevice();
      r = Play(dir_.Write("a.wav", c.bytes));
    }
    ASSERT_TRUE(r.played) << r.error;
    std::string played = TempDir::Read(out);
    if (c.paced) {
      const unsigned char* data = nullptr;
      size_t size = gate_pcm_recorded(&data);
      played.assign(reinterpret_cast<const char*>(data), size);
    }
    EXPECT_EQ(played.size(), c.expected.size());
    EXPECT_TRUE(played == c.expected);
  }
}

TEST_F(WavePlayerTest, FailuresCarryTheirErrorNumbers) {
  const std::string good = dir_.Write("good.wav", Wave(3, 1, 8000, 32, Samples(400)));
  struct Case {
    const char* name;
    std::string device;
    std::string path;
    uint32_t code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"missing file", "{ type null }", dir_.Path() + "/missing.wav", 2, "The system cannot find the file specified."},
      {"not a wave file", "{ type null }", dir_.Write("text.wav", "hello, not a sound"), 13, "The data is invalid."},
      {"compressed", "{ type null }", dir_.Write("adpcm.wav", Riff(Fmt(2, 1, 8000, 16) + Chunk("data", "abcd"))), 50,
       "The request is not supported."},
      {"no such device", "{ type hw card 77 }", good, 21, "The device is not ready."},
      {"device refuses the format", "{ type corvane_gate }", good, 50, "The request is not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseDefault(c.device);
    Result r = Play(c.path);
    EXPECT_FALSE(r.played);
    EXPECT_EQ(r.code, c.code) << r.error;
    EXPECT_FALSE(r.error.empty());
    bastrel::SetLastError(r.code);
    EXPECT_STREQ(bastrel::SystemError().Message(), c.text);
    EXPECT_FALSE(sound::IsWaveFilePlaying());
  }
}

TEST_F(WavePlayerTest, ASecondSoundWhileOnePlaysReturnsAtOnce) {
  UseDefault("{ type corvane_gate }");
  // Four seconds: more than the device holds, so the player waits for room.
  const std::string longSound = dir_.Write("long.wav", Wave(1, 1, 8000, 16, Samples(8000 * 2 * 4)));
  std::future<Result> first = PlayInBackground(longSound);
  ASSERT_TRUE(DeviceStarted());
  EXPECT_TRUE(sound::IsWaveFilePlaying());

  // Bounded: a second call that waited for the first would wait for ever here.
  std::future<Result> secondCall = PlayInBackground(dir_.Write("short.wav", Wave(1, 1, 8000, 16, Samples(200))));
  Result second = Finish(secondCall);
  EXPECT_FALSE(second.played);
  EXPECT_EQ(second.code, bastrel::ERR_BUSY);
  EXPECT_STREQ(bastrel::SystemError(second.code).Message(), "The requested resource is in use.");

  gate_pcm_open();
  Result r = Finish(first);
  EXPECT_TRUE(r.played) << r.error;
  EXPECT_EQ(r.code, 0u);
  EXPECT_FALSE(sound::IsWaveFilePlaying());
  EXPECT_TRUE(Play(longSound).played);  // the flag was given back
}

TEST_F(WavePlayerTest, AbortEndsTheSoundPromptly) {
  struct Case {
    const char* name;
    size_t bytes;
  };
  // A long sound waits for room in the device; a short one fits at once and
  // waits for the device to play it out.
  const std::vector<Case> cases = {{"waiting for room", 8000 * 2 * 4}, {"playing out", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_pcm_reset();
    UseDefault("{ type corvane_gate }");
    std::future<Result> playing = PlayInBackground(dir_.Write("a.wav", Wave(1, 1, 8000, 16, Samples(c.bytes))));
    ASSERT_TRUE(DeviceStarted());
    EXPECT_TRUE(sound::AbortWaveFile());
    Result r = Finish(playing);
    EXPECT_FALSE(r.played);
    EXPECT_EQ(r.code, bastrel::ERR_CANCELLED) << r.error;
    EXPECT_FALSE(sound::IsWaveFilePlaying());
  }
  // With nothing playing an abort does nothing, and does not stick to the next sound.
  EXPECT_FALSE(sound::AbortWaveFile());
  UseDefault("{ type null }");
  EXPECT_TRUE(Play(dir_.Write("b.wav", Wave(1, 1, 8000, 16, Samples(200)))).played);
}

TEST_F(WavePlayerTest, ADeviceThatTakesNothingIsGivenUp) {
  UseDefault("{ type corvane_gate }");
  // Stuck while waiting for room, and while waiting for the device to play out.
  for (size_t bytes : {size_t{8000 * 2 * 4}, size_t{200}}) {
    SCOPED_TRACE(bytes);
    Result r = Play(dir_.Write("a.wav", Wave(1, 1, 8000, 16, Samples(bytes))));
    EXPECT_FALSE(r.played);
    EXPECT_EQ(r.code, bastrel::ERR_TIMEOUT) << r.error;
    EXPECT_FALSE(sound::IsWaveFilePlaying());
  }
}

}  // namespace
