// The header of a wave file that a sound alert plays: whatever the file
// holds, it opens or is refused with a reason, and reading what opened
// stays inside the data chunk.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"
#include "platform/sound/wave_file.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  sound::WaveFile wave;
  std::string error;
  if (!wave.Open(file.Path(), &error)) {
    Require(!error.empty());
    return 0;
  }
  const sound::WaveFormat& format = wave.Format();
  Require(format.channels > 0 && format.blockAlign > 0 && format.sampleRate > 0);
  Require(format.validBits <= format.bitsPerSample);
  Require(wave.DataOffset() <= size && wave.DataBytes() <= size - wave.DataOffset());
  Require(wave.DataBytes() % format.blockAlign == 0);

  std::vector<uint8_t> buffer(static_cast<size_t>(format.blockAlign) * 64);
  uint64_t frames = 0;
  for (;;) {
    const int64_t got = wave.ReadFrames(buffer.data(), 64);
    Require(got >= 0 && got <= 64);
    if (got == 0) break;
    frames += static_cast<uint64_t>(got);
  }
  Require(frames == wave.Frames());
  return 0;
}
