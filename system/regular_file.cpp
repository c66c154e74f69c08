/*
 * Reads a whole regular file into a string under a byte limit set by the caller, and reports each
 * failure as a SystemError that names the path. The kind is checked by path and again on the open
 * descriptor, the size next, and the bytes are then counted as they arrive. Errno goes to Fail as
 * an argument, before building the error can change it.
 */
#include "system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/system_error.h"

namespace bastrel {

namespace {

// Closes the descriptor on every way out, exceptions included; it can't be copied, so no
// descriptor is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& path, int err) {
  SystemError error = SystemError::FromErrno(err);
  error.Clarify("\"%s\" cannot be read", path.c_str());
  throw error;
}

[[noreturn]] void RefuseSize(const std::string& path, uint64_t size, uint64_t limit) {
  SystemError error = SystemError::FromErrno(EFBIG);
  error.Clarify("\"%s\" holds %llu bytes, more than the %llu that are read", path.c_str(),
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
  throw error;
}

}  // namespace

const char* FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

void RefuseFileKind(const std::string& path, mode_t mode) {
  SystemError error = SystemError::FromErrno(S_ISDIR(mode) ? EISDIR : ENOTSUP);
  error.Clarify("\"%s\" is %s, not a file that can be read", path.c_str(), FileKindText(mode));
  throw error;
}

std::string ReadRegularFile(const std::string& path, uint64_t limit) {
  // The kind is looked at before the open (opening a device may act on it)
  // and again on what was opened, which may have been swapped meanwhile.
  struct stat st {};
  // A failing stat is passed over here, as the open below then reports the error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RefuseFileKind(path, st.st_mode);
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) Fail(path, errno);
  if (::fstat(fd.get(), &st) != 0) Fail(path, errno);
  if (!S_ISREG(st.st_mode)) RefuseFileKind(path, st.st_mode);
  // A sparse file may claim any size: refused before a byte is read.
  if (static_cast<uint64_t>(st.st_size) > limit) RefuseSize(path, static_cast<uint64_t>(st.st_size), limit);
  std::string bytes;
  // The check above has already bounded this reservation by the limit.
  bytes.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path, errno);
    if (got == 0) break;
    // The size from fstat may be out of date by now. With a limit of 100000, a chunk of 65536
    // followed by one of 40000 makes 105536 and is refused before it is appended.
    if (bytes.size() + static_cast<uint64_t>(got) > limit) {
      RefuseSize(path, bytes.size() + static_cast<uint64_t>(got), limit);
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace bastrel
