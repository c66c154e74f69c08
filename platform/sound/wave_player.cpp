/*
 * Plays one wave file at a time on ALSA's default device, holding the calling thread until the
 * sound has played out, was aborted or failed. PlayWaveFile opens the file, claims the
 * process-wide playing flag, sets up the device, then passes buffers from WaveFile to
 * Playback::Write and ends with Drain. AbortWaveFile, called from another thread, sets a flag and
 * makes an eventfd readable; the player checks the flag between steps and polls the eventfd in its
 * waits. How playback ended is turned into the thread's last error at the end.
 */
#include "platform/sound/wave_player.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sound/wave_file.h"
#include "system/last_error.h"
#include "system/text.h"

namespace sound {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDevice = "default";
constexpr unsigned int kLatencyUs = 500000;
// With at most 8 channels of 8 bytes a frame takes 64 bytes, so the buffer stays within 256 KiB
// whatever the file's length.
constexpr uint64_t kChunkFrames = 4096;
// A device that takes no samples for this long is given up on, so that a
// wedged device cannot hold the check that plays the sound for ever.
constexpr auto kStallLimit = std::chrono::seconds(5);
// The longest single wait while the device plays out what it holds.
constexpr int kDrainSliceMs = 50;

// The process-wide "now playing" state. The eventfd stays readable while an
// abort is pending, so a wait that starts after the abort still ends at once.
struct PlayState {
  // Guards `playing` and the creation of wakeFd. `abort` is atomic because the player reads it
  // without the lock.
  std::mutex mutex;
  bool playing = false;
  std::atomic<bool> abort{false};
  // Made by the first session and kept for later ones.
  int wakeFd = -1;
};

PlayState& State() {
  static PlayState state;
  return state;
}

// Holds the "now playing" flag for one call.
class PlaySession {
 public:
  // Ends in one of three ways: acquired; not acquired with Error() 0, when another sound is
  // playing; or not acquired with the errno of a failed eventfd.
  PlaySession() {
    PlayState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.playing) return;
    if (s.wakeFd < 0) {
      s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (s.wakeFd < 0) {
        error_ = errno;
        return;
      }
    }
    uint64_t pending;
    // Clears a wake-up left by an earlier abort, which would otherwise end every wait of this
    // sound at once. The descriptor is non-blocking, so the read fails when nothing is left. The
    // lock is held until `playing` is set, so no new abort can be lost in between.
    while (::read(s.wakeFd, &pending, sizeof pending) > 0) {
    }
    s.abort = false;
    s.playing = true;
    acquired_ = true;
  }
  ~PlaySession() {
    // A refused session must not clear the flag of the one that is playing.
    if (!acquired_) return;
    PlayState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.playing = false;
    s.abort = false;
  }
  PlaySession(const PlaySession&) = delete;
  PlaySession& operator=(const PlaySession&) = delete;

  bool Acquired() const { return acquired_; }
  int Error() const { return error_; }
  // Needs no lock in a session that was acquired: the descriptor exists by then and is not
  // replaced.
  int WakeFd() const { return State().wakeFd; }
  bool Aborted() const { return State().abort.load(); }

 private:
  bool acquired_ = false;
  int error_ = 0;
};

bool Fail(uint32_t code, std::string* error, const std::string& text) {
  bastrel::SetLastError(code);
  if (error != nullptr) *error = text;
  return false;
}

// ALSA writes its own complaints to standard error; ours carry them instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Names the little-endian formats because the samples go to the device as they lie in the file.
// S24_3LE is the packed three-byte form; S24_LE would take four bytes a sample.
snd_pcm_format_t PcmFormat(SampleType type) {
  switch (type) {
    case SampleType::Unsigned8:
      return SND_PCM_FORMAT_U8;
    case SampleType::Signed16:
      return SND_PCM_FORMAT_S16_LE;
    case SampleType::Signed24:
      return SND_PCM_FORMAT_S24_3LE;
    case SampleType::Signed32:
      return SND_PCM_FORMAT_S32_LE;
    case SampleType::Float32:
      return SND_PCM_FORMAT_FLOAT_LE;
    case SampleType::Float64:
      return SND_PCM_FORMAT_FLOAT64_LE;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

struct PcmCloser {
  snd_pcm_t* pcm = nullptr;
  ~PcmCloser() {
    if (pcm != nullptr) snd_pcm_close(pcm);
  }
};

enum class Outcome { Done, Aborted, Stalled, Failed };

// Borrows the device and the session, which must outlive it. progress_ is the moment the device
// last took or played something; the stall limit counts from there.
class Playback {
 public:
  Playback(snd_pcm_t* pcm, const PlaySession& session, unsigned int rate) : pcm_(pcm), session_(session), rate_(rate) {}

  // Writes the frames of one buffer; waits while the device is full.
  Outcome Write(const uint8_t* data, uint64_t frames, size_t frameBytes) {
    while (frames > 0) {
      if (session_.Aborted()) return Outcome::Aborted;
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
      if (n > 0) {
        // If the device takes 300 of 4096 four-byte frames, data moves on by 1200 bytes and 3796
        // frames remain.
        data += static_cast<size_t>(n) * frameBytes;
        frames -= static_cast<uint64_t>(n);
        progress_ = Clock::now();
      } else if (n == -EAGAIN || n == 0) {
        Outcome waited = WaitForRoom();
        if (waited != Outcome::Done) return waited;
      } else if (n == -EINTR) {
        continue;
      } else if (n == -EPIPE || n == -ESTRPIPE) {
        // Ran empty, or the machine slept: start over from here. (snd_pcm_recover
        // would wait out a suspended device in one-second sleeps no abort can end.)
        int err = snd_pcm_prepare(pcm_);
        // data and frames are unchanged, so after a successful prepare the next turn offers the
        // same frames again.
        if (err < 0) {
          err_ = err;
          return Outcome::Failed;
        }
      } else {
        err_ = static_cast<int>(n);
        return Outcome::Failed;
      }
    }
    return Outcome::Done;
  }

  // Lets the device play out what it holds. snd_pcm_drain is not used: some
  // plug-ins block in it even in non-blocking mode, where no abort could end it.
  Outcome Drain() {
    // A short sound may not fill the device far enough to start it by itself; unstarted, its delay
    // would never fall.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
      int err = snd_pcm_start(pcm_);
      if (err < 0) {
        err_ = err;
        return Outcome::Failed;
      }
    }
    snd_pcm_sframes_t last = -1;
    // From here on progress means a falling delay, not accepted frames, so the limit starts
    // afresh.
    progress_ = Clock::now();
    for (;;) {
      if (session_.Aborted()) return Outcome::Aborted;
      snd_pcm_state_t state = snd_pcm_state(pcm_);
      if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) return Outcome::Done;
      snd_pcm_sframes_t delay = 0;
      int err = snd_pcm_delay(pcm_, &delay);
      if (err == -EPIPE) return Outcome::Done;  // ran empty: all of it has played
      if (err < 0) {
        err_ = err;
        return Outcome::Failed;
      }
      if (delay <= 0) return Outcome::Done;
      // Only a new lowest delay counts as progress. One that stays at 400 frames, or swings above
      // it, ends as Stalled after five seconds.
      if (last < 0 || delay < last) {
        last = delay;
        progress_ = Clock::now();
      } else if (Clock::now() - progress_ >= kStallLimit) {
        return Outcome::Stalled;
      }
      // The time the remaining frames need, plus one for the fraction cut off: 100 frames at 8000
      // Hz give 12 + 1 = 13 ms, while 4000 give 501 and are capped by the slice. The rate is not
      // 0, as WaveFile refuses that.
      long ms = static_cast<long>(static_cast<uint64_t>(delay) * 1000 / rate_) + 1;
      pollfd wake{session_.WakeFd(), POLLIN, 0};
      ::poll(&wake, 1, static_cast<int>(std::min<long>(ms, kDrainSliceMs)));
    }
  }

  int DeviceError() const { return err_; }

 private:
  // Done only means that Write should try again: it is also returned after a timeout, a signal or
  // an abort, which Write's loop then sorts out.
  Outcome WaitForRoom() {
    int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count < 0) {
      err_ = count;
      return Outcome::Failed;
    }
    // Slot 0 is the abort wake-up; the device's own descriptors follow.
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    fds[0] = pollfd{session_.WakeFd(), POLLIN, 0};
    count = snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned int>(count));
    if (count < 0) {
      err_ = count;
      return Outcome::Failed;
    }
    // Counts from the last accepted frames, so wake-ups that bring no room do not extend the
    // limit. After 1.2 s without progress the poll lasts at most 3801 ms; the extra millisecond
    // makes up for the truncation.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kStallLimit - (Clock::now() - progress_));
    if (left.count() <= 0) return Outcome::Stalled;
    int ready = ::poll(fds.data(), static_cast<nfds_t>(count) + 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) {
      // Negated to match ALSA's error codes, since DeviceError() is passed to snd_strerror.
      err_ = -errno;
      return Outcome::Failed;
    }
    if (ready > 0 && fds[0].revents == 0) {
      // Let the plug-in turn its descriptors' events into the stream's own.
      unsigned short revents = 0;
      snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, static_cast<unsigned int>(count), &revents);
    }
    return Outcome::Done;
  }

  snd_pcm_t* pcm_;
  const PlaySession& session_;
  unsigned int rate_;
  Clock::time_point progress_ = Clock::now();
  int err_ = 0;
};

}  // namespace

bool PlayWaveFile(const std::string& path, std::string* error) {
  WaveFile wave;
  // Comes before the session, so a bad file reports its own error even while another sound plays.
  if (!wave.Open(path, error)) return false;

  PlaySession session;
  if (session.Error() != 0) {
    bastrel::SetLastErrorFromErrno(session.Error());
    if (error != nullptr) *error = std::string("cannot play a sound: ") + std::strerror(session.Error());
    return false;
  }
  if (!session.Acquired()) return Fail(bastrel::ERR_BUSY, error, "another sound is playing");
  // A file without samples succeeds without touching the device, but is still refused as busy
  // while another sound plays.
  if (wave.Frames() == 0) {
    bastrel::SetLastError(bastrel::ERR_SUCCESS);
    return true;
  }

  static std::once_flag quiet;
  // The handler applies to the whole process, so it is installed once, before the first device is
  // opened.
  std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsa); });

  // Declared after the session and so destroyed before it: the device is closed by the time the
  // next sound can claim the flag.
  PcmCloser device;
  int err = snd_pcm_open(&device.pcm, kDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    device.pcm = nullptr;
    bool busy = err == -EBUSY || err == -EAGAIN;
    return Fail(busy ? bastrel::ERR_BUSY : bastrel::ERR_NOT_READY, error,
                bastrel::Format("the sound device \"%s\" cannot be opened: %s", kDevice, snd_strerror(err)));
  }
  const WaveFormat& format = wave.Format();
  // The 1 lets ALSA resample when the device does not run at the file's rate.
  err = snd_pcm_set_params(device.pcm, PcmFormat(format.sampleType), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                           format.sampleRate, 1, kLatencyUs);
  if (err < 0)
    return Fail(
        bastrel::ERR_NOT_SUPPORTED, error,
        bastrel::Format("the sound device \"%s\" cannot play %u channels of %s at %u Hz: %s", kDevice,
                        static_cast<unsigned>(format.channels), snd_pcm_format_name(PcmFormat(format.sampleType)),
                        static_cast<unsigned>(format.sampleRate), snd_strerror(err)));

  Playback playback(device.pcm, session, format.sampleRate);
  std::vector<uint8_t> buffer(kChunkFrames * format.blockAlign);
  Outcome outcome = Outcome::Done;
  for (;;) {
    int64_t frames = wave.ReadFrames(buffer.data(), kChunkFrames);
    if (frames < 0) {
      // Saved before the drop, which may change errno.
      int readError = errno;
      snd_pcm_drop(device.pcm);
      bastrel::SetLastErrorFromErrno(readError);
      if (error != nullptr) *error = "cannot read \"" + path + "\": " + std::strerror(readError);
      return false;
    }
    if (frames == 0) break;
    outcome = playback.Write(buffer.data(), static_cast<uint64_t>(frames), format.blockAlign);
    if (outcome != Outcome::Done) break;
  }
  if (outcome == Outcome::Done) outcome = playback.Drain();
  // Discards what is still queued, so an aborted sound falls silent at once instead of playing out
  // the device's buffer.
  snd_pcm_drop(device.pcm);

  switch (outcome) {
    case Outcome::Done:
      bastrel::SetLastError(bastrel::ERR_SUCCESS);
      return true;
    case Outcome::Aborted:
      return Fail(bastrel::ERR_CANCELLED, error, "the sound was stopped");
    case Outcome::Stalled:
      return Fail(bastrel::ERR_TIMEOUT, error,
                  bastrel::Format("the sound device \"%s\" stopped taking samples", kDevice));
    case Outcome::Failed:
      break;
  }
  return Fail(bastrel::ERR_NOT_READY, error,
              bastrel::Format("the sound device \"%s\" failed while playing: %s", kDevice,
                              snd_strerror(playback.DeviceError())));
}

bool AbortWaveFile() {
  PlayState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.playing) return false;
  // Set before the eventfd is written, so a player woken by it finds the flag. The call does not
  // wait for the player to finish.
  s.abort = true;
  uint64_t one = 1;
  // The result can be ignored: a write fails when the counter is full, and then the descriptor is
  // readable already.
  [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
  return true;
}

bool IsWaveFilePlaying() {
  PlayState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only a snapshot: the sound may end or another begin as soon as the lock is released.
  return s.playing;
}

}  // namespace sound
