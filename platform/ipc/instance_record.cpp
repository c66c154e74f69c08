#include "instance_record.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "runtime_folder.h"

namespace ipc {

namespace {

// The fields are naturally aligned in the page-aligned mapping, so each is
// read and written whole even while another process looks.
std::atomic_ref<uint32_t> Word(unsigned char* bytes, size_t offset) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(bytes + offset));
}

}  // namespace

InstanceRecord::InstanceRecord(const std::string& folder) {
  const std::string path = folder + "/instance.record";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno(errno, "cannot open " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowErrno(EINVAL, path + " is not a file");
  }
  // A shorter file would fault when a field past its end is touched; growing
  // it adds zeros, which read as "no instance".
  if (st.st_size != static_cast<off_t>(kSize) && ::ftruncate(fd, kSize) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, "cannot size " + path);
  }
  void* map = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  ::close(fd);
  if (map == MAP_FAILED) ThrowErrno(err, "cannot map " + path);
  bytes_ = static_cast<unsigned char*>(map);
}

InstanceRecord::~InstanceRecord() { ::munmap(bytes_, kSize); }

uint32_t InstanceRecord::MainWindow() const { return Word(bytes_, 0).load(); }
void InstanceRecord::SetMainWindow(uint32_t window) { Word(bytes_, 0).store(window); }
uint32_t InstanceRecord::ProcessId() const { return Word(bytes_, 4).load(); }
void InstanceRecord::SetProcessId(uint32_t pid) { Word(bytes_, 4).store(pid); }
bool InstanceRecord::Closing() const { return std::atomic_ref<unsigned char>(bytes_[8]).load() != 0; }
void InstanceRecord::SetClosing(bool closing) { std::atomic_ref<unsigned char>(bytes_[8]).store(closing ? 1 : 0); }

void InstanceRecord::Clear() {
  SetMainWindow(0);
  SetProcessId(0);
  SetClosing(false);
}

}  // namespace ipc
