// Playing wave files through ALSA's "default" device.
#pragma once

#include <string>

namespace sound {

// Plays a wave file (see wave_file.h for what is played) and returns when it
// has been heard. One sound plays at a time in the process: a call made
// while another sound plays returns false at once with the last error 170
// (busy), as does a device that another program holds.
//
// On failure returns false with the thread's last error set (see
// last_error.h) and, when asked, a line that says what went wrong:
//   the file's errors of WaveFile::Open (2, 5, 267, 13, 50),
//   21 the sound device cannot be opened or failed while playing,
//   50 the device does not take the file's format,
//   170 another sound is playing or the device is in use,
//   1223 AbortWaveFile ended the sound,
//   1460 the device took no samples for several seconds.
// A file without samples plays nothing and succeeds.
bool PlayWaveFile(const std::string& path, std::string* error = nullptr);

// Ends the sound that is playing now, from any thread; the playing call
// returns promptly with 1223. Returns false when no sound was playing (a
// later sound is not affected).
bool AbortWaveFile();

bool IsWaveFilePlaying();

}  // namespace sound
