// Reading RIFF WAVE files: integer PCM and IEEE float samples, plain or in
// an extensible header. Compressed encodings are refused.
#pragma once

#include <cstdint>
#include <string>

namespace sound {

// How one sample is stored, little-endian throughout.
enum class SampleType {
  Unsigned8,  // 8-bit PCM is unsigned, silence at 128
  Signed16,
  Signed24,  // packed in three bytes
  Signed32,
  Float32,
  Float64,
};

struct WaveFormat {
  uint16_t formatTag = 0;  // 1 integer PCM, 3 IEEE float (the inner tag of an extensible header)
  bool extensible = false;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;  // bits a sample occupies in the file
  uint16_t validBits = 0;      // bits of it that carry the signal
  uint16_t blockAlign = 0;     // bytes of one frame (one sample of every channel)
  SampleType sampleType = SampleType::Signed16;
};

// One wave file opened for reading. The samples stay in the file and are
// read in pieces, so memory never grows with what a header claims.
//
// A data chunk that claims more bytes than the file holds is clamped to the
// bytes present (a writer that died before fixing its header still leaves a
// playable file); the data is always cut to whole frames.
class WaveFile {
 public:
  WaveFile() = default;
  ~WaveFile();
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  // Opens the file and checks its header. On failure returns false with the
  // thread's last error set (see last_error.h) and, when asked, a line that
  // says what is wrong:
  //   the file's own errors as the system numbers them (2 missing, 5 access
  //   denied, 267 a folder), 13 (not a wave file, damaged header or chunk
  //   sizes), 50 (an encoding or layout that is not played, or a path that is
  //   not a regular file).
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();

  const WaveFormat& Format() const { return format_; }
  uint64_t DataOffset() const { return dataOffset_; }
  uint64_t DataBytes() const { return dataBytes_; }
  uint64_t Frames() const { return format_.blockAlign != 0 ? dataBytes_ / format_.blockAlign : 0; }
  // True when the data chunk claimed more than the file holds.
  bool DataClamped() const { return clamped_; }

  // Reads up to `frames` whole frames from the read position. Returns the
  // frames read, 0 at the end of the data (also when the file has shrunk
  // since it was opened), -1 on a read error with errno set.
  int64_t ReadFrames(void* buffer, uint64_t frames);
  void Rewind() { position_ = 0; }

 private:
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const;
  bool ParseFormat(const uint8_t* body, size_t size, std::string* error);

  int fd_ = -1;
  WaveFormat format_;
  uint64_t dataOffset_ = 0;
  uint64_t dataBytes_ = 0;
  uint64_t position_ = 0;  // bytes of the data read so far
  bool clamped_ = false;
};

}  // namespace sound
