/*
 * Turns values into a byte stream and back through one memory buffer, in which storing appends and
 * loading advances position_. OpenFile reads a file whole before parsing starts, while a storing
 * file archive touches the disk only in Close. The typed operators go through WriteLittle and
 * ReadLittle to Write and Read, which check the mode and, when loading, the bytes left. Strings
 * carry a length prefix of one, three or seven bytes. A failed check throws an ArchiveException
 * that carries the archive's file name.
 */
#include "core/model/archive.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "system/atomic_file.h"
#include "system/regular_file.h"
#include "system/system_error.h"
#include "system/text.h"

namespace _data {

namespace {

const char* CauseText(ArchiveException::Cause cause) {
  switch (cause) {
    case ArchiveException::none:
      return "No archive error.";
    case ArchiveException::genericException:
      return "The archive could not be read or written.";
    case ArchiveException::readOnly:
      return "Tried to write to an archive that is being read.";
    case ArchiveException::endOfFile:
      return "Unexpected end of file.";
    case ArchiveException::writeOnly:
      return "Tried to read from an archive that is being written.";
    case ArchiveException::badIndex:
      return "The file is damaged: a count or length is larger than the data that follows.";
    case ArchiveException::badClass:
      return "The file is damaged: it holds a record of an unknown type.";
    case ArchiveException::badSchema:
      return "The file was written in a format version this program does not read.";
  }
  // Reached only by a number cast to Cause that no case covers, so the caller gets a usable text
  // for it too.
  return "The archive could not be read or written.";
}

// UTF-16LE to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* data, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t unit = data[2 * i] | (data[2 * i + 1] << 8);
    // A high surrogate needs a partner, and the last unit has none to look at. If the next unit is
    // no low surrogate, it is not consumed here and gets decoded on its own in the next round.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      uint32_t next = data[2 * i + 2] | (data[2 * i + 3] << 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        bastrel::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    bastrel::AppendUtf8(out, unit);
  }
  return out;
}

[[noreturn]] void ThrowErrno(int err) { throw bastrel::SystemError::FromErrno(err); }

}  // namespace

// The cause doubles as the error number of the base class, so a handler that knows only
// std_error::Error can still tell the causes apart.
ArchiveException::ArchiveException(Cause cause, std::string fileName)
    : std_error::Error(CauseText(cause), static_cast<int>(cause), std_error::SEVERITY_ERROR),
      cause_(cause),
      fileName_(std::move(fileName)) {}

ArchiveException::ArchiveException(Cause cause, std::string fileName, const char* text)
    : std_error::Error(text, static_cast<int>(cause), std_error::SEVERITY_ERROR),
      cause_(cause),
      fileName_(std::move(fileName)) {}

Archive::Archive() : Archive(store, {}, {}, false) {}

Archive::Archive(std::vector<uint8_t> bytes, std::string fileName)
    : Archive(load, std::move(bytes), std::move(fileName), false) {}

Archive::Archive(const void* data, size_t size)
    : Archive(load, std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
              {}, false) {}

Archive::Archive(Mode mode, std::vector<uint8_t> bytes, std::string fileName, bool isFile)
    : mode_(mode), buffer_(std::move(bytes)), fileName_(std::move(fileName)), isFile_(isFile) {}

Archive::Archive(Archive&& other) noexcept
    : mode_(other.mode_),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      fileName_(std::move(other.fileName_)),
      isFile_(other.isFile_),
      closed_(other.closed_),
      schema_(other.schema_) {
  // Marks the emptied source as closed. Otherwise a later Close on it would replace the file with
  // an empty one.
  other.closed_ = true;
}

// Bytes this archive had collected for a file and not yet written by Close are dropped here
// without reaching the disk.
Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    mode_ = other.mode_;
    buffer_ = std::move(other.buffer_);
    position_ = other.position_;
    fileName_ = std::move(other.fileName_);
    isFile_ = other.isFile_;
    closed_ = other.closed_;
    schema_ = other.schema_;
    other.closed_ = true;
  }
  return *this;
}

Archive::~Archive() = default;

namespace {

// The most a data file may hold to be read at all. Its bytes are held whole
// while the model is built from them, which takes more again: a file larger
// than half of this computer's memory (or of the process's address space
// limit) cannot be loaded, and trying would end the process.
uint64_t ReadableFileLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell; 0 then stands for an unknown memory size.
  uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (memory == 0 || limit.rlim_cur < memory))
    memory = limit.rlim_cur;
  // With 8 GiB of memory and an address space limit of 2 GiB the result is 1 GiB. If neither
  // figure is known, no limit applies.
  return memory == 0 ? UINT64_MAX : memory / 2;
}

[[noreturn]] void RefuseSize(const std::string& path, uint64_t size, uint64_t limit) {
  bastrel::SystemError error = bastrel::SystemError::FromErrno(ENOMEM);
  error.Clarify("\"%s\" is too large to be read: it holds %llu bytes, more than the %llu that can be held in memory",
                path.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
  throw error;
}

}  // namespace

Archive Archive::OpenFile(const std::string& path, Mode mode) {
  // Nothing is opened for storing, so a path that cannot be written shows up only when Close
  // replaces the file.
  if (mode == store) return Archive(store, {}, path, true);

  // A FIFO or a device would block the reader or never end: only regular
  // files are read. The kind is checked before the open (opening a device
  // may act on it) and again on what was opened, which may have been
  // swapped meanwhile; the open does not wait for a FIFO's writer.
  struct stat st {};
  // A failing stat is passed over on purpose: the open that follows meets the same problem and
  // reports it with its errno.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) bastrel::RefuseFileKind(path, st.st_mode);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno);
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    ThrowErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    bastrel::RefuseFileKind(path, st.st_mode);
  }
  // Refused before a byte is read (a sparse file may claim any size), and
  // again should it grow while it is read.
  const uint64_t limit = ReadableFileLimit();
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    RefuseSize(path, static_cast<uint64_t>(st.st_size), limit);
  }
  std::vector<uint8_t> bytes;
  // The size is only a hint for the allocation. The loop reads until read returns 0, so a file
  // that reports size 0 but has content is still read whole.
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A signal interrupted the call before any byte arrived; the same read is tried again.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ThrowErrno(err);
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<uint64_t>(got) > limit) {
      ::close(fd);
      RefuseSize(path, bytes.size() + static_cast<uint64_t>(got), limit);
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return Archive(load, std::move(bytes), path, true);
}

void Archive::Fail(ArchiveException::Cause cause) const { throw ArchiveException(cause, fileName_); }

void Archive::RequireEnd() const {
  RequireLoading();
  if (Remaining() != 0) {
    throw ArchiveException(ArchiveException::genericException, fileName_,
                           "The file is damaged: bytes follow its last record.");
  }
}

void Archive::RequireNotBlank() const {
  RequireLoading();
  // Looks at the whole buffer, not just the unread rest. An empty stream passes, since all_of
  // alone would be true for it.
  if (!buffer_.empty() && std::all_of(buffer_.begin(), buffer_.end(), [](uint8_t byte) { return byte == 0; })) {
    throw ArchiveException(ArchiveException::genericException, fileName_,
                           "The file is damaged: it holds nothing but zero bytes.");
  }
}

void Archive::RequireStoring() const {
  if (mode_ != store) Fail(ArchiveException::readOnly);
}

void Archive::RequireLoading() const {
  if (mode_ != load) Fail(ArchiveException::writeOnly);
}

void Archive::Write(const void* data, size_t size) {
  RequireStoring();
  // After Close, further bytes would never reach the file, so the write fails instead of losing
  // them. Memory archives may go on writing.
  if (closed_ && isFile_) Fail(ArchiveException::genericException);
  const auto* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

template <class U>
void Archive::WriteLittle(U value) {
  uint8_t bytes[sizeof(U)];
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(U));
  // The lowest byte goes first: the uint16_t 0x1234 is written as 0x34, 0x12. Floats take the same
  // path as bit patterns, without any conversion of their value.
  for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  Write(bytes, sizeof(U));
}

template <class U>
U Archive::ReadLittle() {
  uint8_t bytes[sizeof(U)];
  Read(bytes, sizeof(U));
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  U value;
  std::memcpy(&value, &bits, sizeof(U));
  return value;
}

void Archive::WriteString(std::string_view text) {
  const size_t length = text.size();
  // Length 254 is the byte FE, and 255 is FF, FF 00. 65533 is FF, FD FF, but 65534 must take the
  // long form FF, FF FF, FE FF 00 00, because the u16 0xFFFE after FF is the marker for wide text.
  if (length < 0xFF) {
    WriteLittle<uint8_t>(static_cast<uint8_t>(length));
  } else if (length < 0xFFFE) {
    WriteLittle<uint8_t>(0xFF);
    WriteLittle<uint16_t>(static_cast<uint16_t>(length));
  } else {
    // The loader refuses 0xFFFFFFFF as a length, so it is refused here before a byte of the string
    // is written.
    if (length >= 0xFFFFFFFFull) Fail(ArchiveException::genericException);
    WriteLittle<uint8_t>(0xFF);
    WriteLittle<uint16_t>(0xFFFF);
    WriteLittle<uint32_t>(static_cast<uint32_t>(length));
  }
  Write(text.data(), length);
}

Archive& Archive::operator<<(uint8_t value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(int16_t value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(uint16_t value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(int32_t value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(uint32_t value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(uint64_t value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(float value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(double value) {
  WriteLittle(value);
  return *this;
}
Archive& Archive::operator<<(const std::string& text) {
  WriteString(text);
  return *this;
}
Archive& Archive::operator<<(const char* text) {
  // A null pointer is stored as an empty string and cannot be told from one when loaded.
  WriteString(text != nullptr ? text : "");
  return *this;
}

void Archive::Close() {
  if (closed_) return;
  // Set before the file is replaced: if the replacement throws, a second Close does not try again.
  closed_ = true;
  // Every file of the system written through an archive may hold passwords.
  if (isFile_ && mode_ == store) {
    bastrel::AtomicFile::Replace(fileName_, buffer_.data(), buffer_.size(), bastrel::kPrivateFileMode);
  }
}

void Archive::Read(void* data, size_t size) {
  RequireLoading();
  // Checked before anything is copied, so a failed read leaves position_ where it was. This also
  // keeps position_ within the buffer, without which Remaining would wrap around to a huge number.
  if (size > Remaining()) Fail(ArchiveException::endOfFile);
  if (size != 0) std::memcpy(data, buffer_.data() + position_, size);
  position_ += size;
}

void Archive::CheckCount(uint64_t count, size_t recordSize) const {
  RequireLoading();
  if (recordSize == 0) recordSize = 1;
  // Divides instead of multiplying, so a huge count cannot overflow. With 100 bytes left and
  // records of 12 bytes, 8 pass and 9 fail. A record size of 0 was raised to 1 to keep the
  // division valid.
  if (count > Remaining() / recordSize) Fail(ArchiveException::badIndex);
}

uint32_t Archive::ReadStringLength(bool& wide) {
  wide = false;
  uint8_t byteLength = ReadU8();
  if (byteLength < 0xFF) return byteLength;
  uint16_t wordLength = ReadU16();
  // FF, FE FF, 03 announces three wide units. The marker counts only in this first place: a second
  // 0xFFFE after it is taken as the plain length 65534.
  if (wordLength == 0xFFFE) {
    // The wide marker; the real length follows in the same scheme.
    wide = true;
    byteLength = ReadU8();
    if (byteLength < 0xFF) return byteLength;
    wordLength = ReadU16();
  }
  if (wordLength < 0xFFFF) return wordLength;
  uint32_t longLength = ReadU32();
  if (longLength == 0xFFFFFFFF) Fail(ArchiveException::badIndex);
  return longLength;
}

std::string Archive::ReadString() {
  bool wide = false;
  const uint32_t length = ReadStringLength(wide);
  if (wide) {
    // The length counts units of two bytes. This check is the only bound on the conversion, which
    // reads the buffer directly and not through Read.
    CheckCount(length, 2);
    std::string text = Utf16ToUtf8(buffer_.data() + position_, length);
    position_ += 2 * static_cast<size_t>(length);
    return text;
  }
  CheckCount(length, 1);
  std::string text(reinterpret_cast<const char*>(buffer_.data() + position_), length);
  position_ += length;
  return text;
}

uint8_t Archive::ReadU8() { return ReadLittle<uint8_t>(); }
uint16_t Archive::ReadU16() { return ReadLittle<uint16_t>(); }
uint32_t Archive::ReadU32() { return ReadLittle<uint32_t>(); }
int32_t Archive::ReadI32() { return ReadLittle<int32_t>(); }

Archive& Archive::operator>>(uint8_t& value) {
  value = ReadLittle<uint8_t>();
  return *this;
}
Archive& Archive::operator>>(int16_t& value) {
  value = ReadLittle<int16_t>();
  return *this;
}
Archive& Archive::operator>>(uint16_t& value) {
  value = ReadLittle<uint16_t>();
  return *this;
}
Archive& Archive::operator>>(int32_t& value) {
  value = ReadLittle<int32_t>();
  return *this;
}
Archive& Archive::operator>>(uint32_t& value) {
  value = ReadLittle<uint32_t>();
  return *this;
}
Archive& Archive::operator>>(uint64_t& value) {
  value = ReadLittle<uint64_t>();
  return *this;
}
Archive& Archive::operator>>(float& value) {
  value = ReadLittle<float>();
  return *this;
}
Archive& Archive::operator>>(double& value) {
  value = ReadLittle<double>();
  return *this;
}
Archive& Archive::operator>>(std::string& text) {
  text = ReadString();
  return *this;
}

}  // namespace _data
