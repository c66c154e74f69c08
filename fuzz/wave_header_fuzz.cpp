// The header of a wave file that a sound alert plays: whatever the file
// holds, it opens or is refused with a reason, and reading what opened
// stays inside the data chunk.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"
#include "platform/sound/wave_file.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  sound::WaveFile wave;
  std::string error;
  if (!wave.Open(file.Path(), &error)) {
    FUZZ_REQUIRE(!error.empty());
    return 0;
  }
  const sound::WaveFormat& format = wave.Format();
  FUZZ_REQUIRE(format.channels > 0 && format.blockAlign > 0 && format.sampleRate > 0);
  FUZZ_REQUIRE(format.validBits <= format.bitsPerSample);
  FUZZ_REQUIRE(wave.DataOffset() <= size && wave.DataBytes() <= size - wave.DataOffset());
  FUZZ_REQUIRE(wave.DataBytes() % format.blockAlign == 0);

  std::vector<uint8_t> buffer(static_cast<size_t>(format.blockAlign) * 64);
  uint64_t frames = 0;
  for (;;) {
    const int64_t got = wave.ReadFrames(buffer.data(), 64);
    FUZZ_REQUIRE(got >= 0 && got <= 64);
    if (got == 0) break;
    frames += static_cast<uint64_t>(got);
  }
  FUZZ_REQUIRE(frames == wave.Frames());
  return 0;
}
