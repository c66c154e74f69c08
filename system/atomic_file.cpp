#include "system/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <set>

#include "system/system_error.h"
#include "system/text.h"

namespace bastrel {

namespace {

[[noreturn]] void ThrowErrno(int err) { throw SystemError::FromErrno(err); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes bytes to a new temporary file beside path (with the permission
// bits of an existing path) and returns its name; flushes it to disk when
// sync is set. On failure nothing is left behind.
std::string WriteTemporary(const std::string& path, const void* data, size_t size, bool sync) {
  static std::atomic<unsigned> sequence{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = Format("%s.tmp-%d-%u", path.c_str(), static_cast<int>(::getpid()), sequence.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) ThrowErrno(errno);
  }
  if (fd < 0) ThrowErrno(EEXIST);

  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temporary.c_str());
    ThrowErrno(err);
  };

  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    written += static_cast<size_t>(n);
  }
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
  }
  if (sync && ::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temporary.c_str());
    ThrowErrno(err);
  }
  return temporary;
}

void RenameOver(const std::string& temporary, const std::string& path) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temporary.c_str());
    ThrowErrno(err);
  }
}

void SyncFolder(const std::string& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

void AtomicFile::Replace(const std::string& path, const void* data, size_t size) {
  RenameOver(WriteTemporary(path, data, size, true), path);
  SyncFolder(FolderOf(path));
}

AtomicFileBatch::~AtomicFileBatch() { Discard(); }

void AtomicFileBatch::Add(const std::string& path, const void* data, size_t size) {
  Entry entry{WriteTemporary(path, data, size, false), path};
  std::lock_guard<std::mutex> guard(lock_);
  try {
    entries_.push_back(std::move(entry));
  } catch (...) {
    ::unlink(entry.temporary.c_str());
    throw;
  }
}

size_t AtomicFileBatch::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

void AtomicFileBatch::Commit() {
  std::lock_guard<std::mutex> guard(lock_);
  std::set<std::string> folders;
  for (const Entry& entry : entries_) folders.insert(FolderOf(entry.path));
  // One flush per file system rather than one per file.
  for (const std::string& folder : folders) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) ThrowErrno(errno);
    const int result = ::syncfs(dir);
    const int err = errno;
    ::close(dir);
    if (result != 0) ThrowErrno(err);
  }
  size_t done = 0;
  try {
    for (; done < entries_.size(); ++done) RenameOver(entries_[done].temporary, entries_[done].path);
  } catch (...) {
    // The failed one's temporary is gone already; the rest go with the batch.
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(done + 1));
    throw;
  }
  entries_.clear();
  for (const std::string& folder : folders) SyncFolder(folder);
}

void AtomicFileBatch::Discard() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Entry& entry : entries_) ::unlink(entry.temporary.c_str());
  entries_.clear();
}

}  // namespace bastrel
