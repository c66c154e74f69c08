#include "instance_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime_folder.h"

namespace ipc {

InstanceRecord::InstanceRecord(const std::string& folder) {
  const std::string path = folder + "/instance.record";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno(errno, "cannot open " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowErrno(EINVAL, path + " is not a file");
  }
  fd_ = fd;
}

InstanceRecord::~InstanceRecord() { ::close(fd_); }

// A field past the end of the file, or cut by it, reads as zero: "no
// instance". A write past it makes the file long enough again.
uint32_t InstanceRecord::ReadWord(off_t offset) const {
  unsigned char bytes[sizeof(uint32_t)] = {};
  if (::pread(fd_, bytes, sizeof bytes, offset) != static_cast<ssize_t>(sizeof bytes)) return 0;
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void InstanceRecord::WriteWord(off_t offset, uint32_t value) {
  unsigned char bytes[sizeof(uint32_t)];
  std::memcpy(bytes, &value, sizeof bytes);
  // The record only helps a later start; a failed write leaves it as it was.
  (void)!::pwrite(fd_, bytes, sizeof bytes, offset);
}

uint32_t InstanceRecord::MainWindow() const { return ReadWord(0); }
void InstanceRecord::SetMainWindow(uint32_t window) { WriteWord(0, window); }
uint32_t InstanceRecord::ProcessId() const { return ReadWord(4); }
void InstanceRecord::SetProcessId(uint32_t pid) { WriteWord(4, pid); }

bool InstanceRecord::Closing() const {
  unsigned char closing = 0;
  return ::pread(fd_, &closing, 1, 8) == 1 && closing != 0;
}

void InstanceRecord::SetClosing(bool closing) {
  const unsigned char byte = closing ? 1 : 0;
  (void)!::pwrite(fd_, &byte, 1, 8);
}

void InstanceRecord::Clear() {
  const unsigned char zeros[kSize] = {};
  (void)!::pwrite(fd_, zeros, sizeof zeros, 0);
}

}  // namespace ipc
