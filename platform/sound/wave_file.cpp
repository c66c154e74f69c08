/*
 * Finds the format and data chunks of a RIFF WAVE file and hands the samples out in whole frames.
 * Open checks the file, walks the chunks and lets ParseFormat judge the layout; ReadFrames then
 * works from the data offset, data size and frame size this left behind. Reads name their own file
 * offset, so the read position is only a member counter. Once the file is open, each failure in
 * Open closes it again, and until an Open succeeds ReadFrames returns -1.
 */
#include "platform/sound/wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/last_error.h"
#include "system/text.h"

namespace sound {

// The layout we read (all numbers little-endian):
//
//   0  "RIFF"  u32 size of what follows  "WAVE"
//  12  chunks: 4-byte id, u32 body size, body, one pad byte when the size is odd
//
//   "fmt " body (at least 16 bytes):
//      0 u16 format tag (1 PCM, 3 IEEE float, 0xFFFE extensible)
//      2 u16 channels        4 u32 frames per second   8 u32 bytes per second
//     12 u16 block align    14 u16 bits per sample
//     16 u16 size of the extension (cbSize)
//     extensible (cbSize >= 22):
//     18 u16 valid bits     20 u32 channel mask
//     24 GUID sub-format: u16 format tag, then 00 00 00 00 10 00 80 00 00 AA 00 38 9B 71
//   "data" body: frames of `block align` bytes, channels interleaved.
//
// The RIFF size is not trusted (streaming writers leave it 0 or too large);
// chunks are walked up to the end of the file, and no chunk's claimed size
// is ever allocated or read past the file's end.

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kFormatBase = 16;
// The 16 base bytes, the 2 of cbSize and the 22 of the extension. ParseFormat reads up to byte 39
// of an extensible body, so it refuses a shorter one.
constexpr size_t kFormatExtensibleSize = 40;
// Only when the GUID ends in these bytes do its first two hold an ordinary format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kMaxChannels = 8;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool Fail(uint32_t code, std::string* error, const std::string& text) {
  bastrel::SetLastError(code);
  if (error != nullptr) *error = text;
  return false;
}

// Takes the error number as an argument because cleanup may change errno; Open saves it before
// calling Close for that reason.
bool FailErrno(int err, std::string* error, const std::string& text) {
  bastrel::SetLastErrorFromErrno(err);
  if (error != nullptr) *error = text + ": " + std::strerror(err);
  return false;
}

}  // namespace

WaveFile::~WaveFile() { Close(); }

// Puts every member back to its initial value, so Frames() gives 0 and ReadFrames refuses. Calling
// it again, or with nothing open, is harmless.
void WaveFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  format_ = WaveFormat();
  dataOffset_ = dataBytes_ = position_ = 0;
  clamped_ = false;
}

// Reads all of `size` bytes or fails with errno set; short reads are continued where they stopped.
bool WaveFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file shrank under us
      return false;
    }
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WaveFile::Open(const std::string& path, std::string* error) {
  Close();
  const std::string name = "\"" + path + "\"";
  // Non-blocking so that a FIFO given as the file cannot hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FailErrno(errno, error, "cannot open " + name);
  // Stored at once, so that Close releases the descriptor on each failure below.
  fd_ = fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    Close();
    return FailErrno(err, error, "cannot read " + name);
  }
  // A folder can be opened read-only, so it has to be recognised here; EISDIR gives it an error of
  // its own, apart from other non-regular files.
  if (S_ISDIR(st.st_mode)) {
    Close();
    return FailErrno(EISDIR, error, "cannot play " + name);
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    return Fail(bastrel::ERR_NOT_SUPPORTED, error, name + " is not a regular file");
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  auto damaged = [&](const std::string& what) {
    Close();
    return Fail(bastrel::ERR_INVALID_DATA, error, name + " " + what);
  };

  uint8_t header[12];
  // The size test comes first, so the comparisons only run on a header that was fully read.
  if (fileSize < sizeof header || !ReadAt(0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return damaged("is not a RIFF WAVE file");

  bool haveFormat = false, haveData = false;
  uint64_t pos = sizeof header;
  // Goes on while a whole 8-byte chunk header fits and one of the two chunks is still wanted. They
  // may come in either order, the first of each kind counts, and other chunks are stepped over.
  while (pos + 8 <= fileSize && !(haveFormat && haveData)) {
    uint8_t chunk[8];
    if (!ReadAt(pos, chunk, sizeof chunk)) return damaged("cannot be read");
    const uint64_t size = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    // Cannot wrap below zero: the loop condition ensures that the body starts no later than the
    // end of the file.
    const uint64_t present = fileSize - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      if (size > present) return damaged("has a format chunk that runs past the end of the file");
      if (size < kFormatBase) return damaged("has a format chunk that is too short");
      uint8_t fmt[kFormatExtensibleSize] = {};
      // Longer format chunks are cut to the 40 bytes that are understood; after a shorter one the
      // rest of the array stays zero.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(size, sizeof fmt));
      if (!ReadAt(body, fmt, take)) return damaged("cannot be read");
      if (!ParseFormat(fmt, take, error)) {
        // ParseFormat words its errors without a subject, such as "has no channels", so the file
        // name is put in front here and the same code is set again.
        uint32_t code = bastrel::GetLastError();
        std::string text = error != nullptr ? *error : std::string();
        Close();
        return Fail(code, error, name + " " + text);
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      dataOffset_ = body;
      // A claim of 20000 bytes with 9999 left in the file gives 9999.
      dataBytes_ = std::min(size, present);
      clamped_ = size > present;
      haveData = true;
    }
    // A 3-byte body moves on by 8 + 3 + 1 = 12 bytes. A data chunk that claims more than is
    // present carries this past the end, so a format chunk has to come before it.
    pos = body + size + (size & 1);
  }
  if (!haveFormat) return damaged("has no format chunk");
  if (!haveData) return damaged("has no data chunk");
  // Done after the walk because the data chunk may precede the format. With 4-byte frames, 10003
  // bytes become 10000. ParseFormat lets no zero block size through, so the division is defined.
  dataBytes_ -= dataBytes_ % format_.blockAlign;
  bastrel::SetLastError(bastrel::ERR_SUCCESS);
  return true;
}

// Needs at least 16 readable bytes. Fills a local copy and stores it in format_ only when every
// check has passed.
bool WaveFile::ParseFormat(const uint8_t* body, size_t size, std::string* error) {
  WaveFormat f;
  f.formatTag = Le16(body);
  f.channels = Le16(body + 2);
  f.sampleRate = Le32(body + 4);
  f.blockAlign = Le16(body + 12);
  f.bitsPerSample = Le16(body + 14);
  f.validBits = f.bitsPerSample;

  // Handled before the other checks because it replaces the outer tag with the inner one, which
  // they then judge like that of a plain header.
  if (f.formatTag == kFormatExtensible) {
    if (size < kFormatExtensibleSize || Le16(body + 16) < kFormatExtensibleSize - 18)
      return Fail(bastrel::ERR_INVALID_DATA, error, "has an extensible format chunk that is too short");
    f.extensible = true;
    f.validBits = Le16(body + 18);
    if (f.validBits == 0) f.validBits = f.bitsPerSample;
    if (std::memcmp(body + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
      return Fail(bastrel::ERR_NOT_SUPPORTED, error, "has a sub-format that is not played");
    f.formatTag = Le16(body + 24);
  }
  if (f.formatTag != kFormatPcm && f.formatTag != kFormatFloat)
    return Fail(bastrel::ERR_NOT_SUPPORTED, error,
                bastrel::Format("has wave format 0x%04X; only PCM and IEEE float are played",
                                static_cast<unsigned>(f.formatTag)));
  if (f.channels == 0) return Fail(bastrel::ERR_INVALID_DATA, error, "has no channels");
  if (f.channels > kMaxChannels)
    return Fail(bastrel::ERR_NOT_SUPPORTED, error,
                bastrel::Format("has %u channels; at most %u are played", static_cast<unsigned>(f.channels),
                                static_cast<unsigned>(kMaxChannels)));
  if (f.sampleRate == 0) return Fail(bastrel::ERR_INVALID_DATA, error, "has a sample rate of 0");

  // The container size alone picks the sample type: 24 valid bits in 32 are played as Signed32.
  bool known = true;
  if (f.formatTag == kFormatPcm) {
    switch (f.bitsPerSample) {
      case 8:
        f.sampleType = SampleType::Unsigned8;
        break;
      case 16:
        f.sampleType = SampleType::Signed16;
        break;
      case 24:
        f.sampleType = SampleType::Signed24;
        break;
      case 32:
        f.sampleType = SampleType::Signed32;
        break;
      default:
        known = false;
    }
  } else {
    switch (f.bitsPerSample) {
      case 32:
        f.sampleType = SampleType::Float32;
        break;
      case 64:
        f.sampleType = SampleType::Float64;
        break;
      default:
        known = false;
    }
  }
  if (!known)
    return Fail(bastrel::ERR_NOT_SUPPORTED, error,
                bastrel::Format("has %u-bit %s samples, which are not played", static_cast<unsigned>(f.bitsPerSample),
                                f.formatTag == kFormatPcm ? "PCM" : "float"));
  if (f.validBits > f.bitsPerSample)
    return Fail(bastrel::ERR_INVALID_DATA, error, "claims more valid bits than a sample holds");
  // Two channels of 16 bits need 2 * 2 = 4 bytes. Padded frames are refused, since readers step
  // through the data by this size. The bit count is a multiple of 8 by now.
  if (f.blockAlign != f.channels * (f.bitsPerSample / 8))
    return Fail(bastrel::ERR_INVALID_DATA, error,
                bastrel::Format("has a block size of %u bytes where %u channels of %u bits need %u",
                                static_cast<unsigned>(f.blockAlign), static_cast<unsigned>(f.channels),
                                static_cast<unsigned>(f.bitsPerSample),
                                static_cast<unsigned>(f.channels * (f.bitsPerSample / 8))));
  format_ = f;
  return true;
}

int64_t WaveFile::ReadFrames(void* buffer, uint64_t frames) {
  if (fd_ < 0 || format_.blockAlign == 0) {
    errno = EBADF;
    return -1;
  }
  const uint64_t block = format_.blockAlign;
  // position_ never exceeds dataBytes_, so the difference cannot wrap.
  uint64_t bytes = std::min(frames * block, dataBytes_ - position_);
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t got = 0;
  while (got < bytes) {
    ssize_t n =
        ::pread(fd_, out + got, static_cast<size_t>(bytes - got), static_cast<off_t>(dataOffset_ + position_ + got));
    if (n < 0 && errno == EINTR) continue;
    // position_ has not moved yet, so a failed call leaves the read position where it was.
    if (n < 0) return -1;
    if (n == 0) break;  // shrank since it was opened: play what is there
    got += static_cast<uint64_t>(n);
  }
  // If 16384 bytes are wanted in 4-byte frames and the file ends after 10002, got becomes 10000
  // and 2500 frames are returned. The position then jumps to the end of the data, so the next call
  // returns 0.
  got -= got % block;
  position_ += got;
  if (got < bytes) position_ = dataBytes_;  // nothing more will come
  return static_cast<int64_t>(got / block);
}

}  // namespace sound
