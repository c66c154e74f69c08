#include "system/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "system/system_error.h"
#include "system/text.h"

namespace bastrel {

namespace {

using Pieces = std::span<const std::string_view>;
using Decode = AtomicFileBatch::Decode;

// A piece's bytes: itself, or what decode makes of it.
std::string_view Bytes(std::string_view piece, const Decode* decode, std::string& buffer) {
  return decode != nullptr && *decode ? (*decode)(piece, buffer) : piece;
}

[[noreturn]] void ThrowErrno(int err) { throw SystemError::FromErrno(err); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process that wrote a temporary named "<target>.tmp-<pid>-<n>", and
// the target's name; false for any other name.
bool ParseTemporary(const std::string& name, std::string& target, pid_t& pid) {
  const size_t mark = name.rfind(".tmp-");
  if (mark == std::string::npos || mark == 0) return false;
  const char* digits = name.c_str() + mark + 5;
  char* end = nullptr;
  const long number = std::strtol(digits, &end, 10);
  if (end == digits || *end != '-' || number <= 0) return false;
  const char* sequence = end + 1;
  std::strtoul(sequence, &end, 10);
  if (end == sequence || *end != '\0') return false;
  target = name.substr(0, mark);
  pid = static_cast<pid_t>(number);
  return true;
}

// Removes the temporaries in folder of the targets named in targets (sorted;
// of any target when null) that a process which no longer runs left behind.
// This process's own are another save still under way; a process that runs
// (or may, when we may not ask) keeps its own. Failures are ignored: a stale
// temporary costs only space.
void RemoveStale(const std::string& folder, const std::vector<std::string_view>* targets) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    std::string target;
    pid_t pid = 0;
    if (!ParseTemporary(entry->d_name, target, pid) || pid == self) continue;
    if (targets != nullptr && !std::binary_search(targets->begin(), targets->end(), std::string_view(target))) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlink((prefix + entry->d_name).c_str());
  }
  ::closedir(dir);
}

// Writes bytes to a new temporary file beside path and returns its name;
// flushes it to disk when sync is set, and only starts the disk's write of
// it when not (a batch waits for all of its files later, together). The
// temporary is made with 0600 when path exists (its bits are applied once
// written) and with newFileMode when not, so no other account can read it
// before the file itself. On failure nothing is left behind.
std::string WriteTemporary(const std::string& path, Pieces pieces, bool sync, mode_t newFileMode,
                           unsigned* number = nullptr, const Decode* decode = nullptr) {
  static std::atomic<unsigned> sequence{0};
  struct stat old {};
  const bool keepMode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t createMode = keepMode ? kPrivateFileMode : (newFileMode & 0777);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const unsigned next = sequence.fetch_add(1);
    if (number != nullptr) *number = next;
    temporary = Format("%s.tmp-%d-%u", path.c_str(), static_cast<int>(::getpid()), next);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0 && errno != EEXIST) ThrowErrno(errno);
  }
  if (fd < 0) ThrowErrno(EEXIST);

  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temporary.c_str());
    ThrowErrno(err);
  };

  size_t size = 0;
  std::string buffer;
  for (std::string_view packed : pieces) {
    const std::string_view piece = Bytes(packed, decode, buffer);
    size += piece.size();
    for (size_t written = 0; written < piece.size();) {
      ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      written += static_cast<size_t>(n);
    }
  }
  if (keepMode && ::fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
  if (sync && ::fsync(fd) != 0) fail(errno);
  if (!sync && size > 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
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

// Flushes a folder's entries to disk; 0 or the errno of the failure.
int FlushFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int err = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return err;
}

// Whether path is a regular file (not a link) that holds exactly these
// bytes: a batch leaves such a file alone, and with it its time and inode,
// so a periodic writer rewrites only what changed. Any doubt (a file that
// cannot be read, say) counts as different.
bool HoldsAlready(const std::string& path, Pieces pieces, const Decode* decode = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Packed pieces are compared as they unpack; the size can be told first
  // only of pieces as they are.
  if (same && (decode == nullptr || !*decode)) {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    same = static_cast<uint64_t>(info.st_size) == size;
  }
  std::vector<char> buffer(same ? std::min<size_t>(static_cast<size_t>(info.st_size), 64 * 1024) + 1 : 0);
  std::string unpacked;
  for (auto packed = pieces.begin(); same && packed != pieces.end(); ++packed) {
    const std::string_view piece = Bytes(*packed, decode, unpacked);
    for (size_t at = 0; same && at < piece.size();) {
      const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), piece.size() - at));
      if (n < 0 && errno == EINTR) continue;
      same = n > 0 && std::memcmp(buffer.data(), piece.data() + at, static_cast<size_t>(n)) == 0;
      at += n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  // A file that grew meanwhile is not the same either.
  if (same) {
    char extra = 0;
    same = ::read(fd, &extra, 1) == 0;
  }
  ::close(fd);
  return same;
}

}  // namespace

void AtomicFile::Replace(const std::string& path, const void* data, size_t size, mode_t newFileMode) {
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);
  const std::vector<std::string_view> targets{name};
  RemoveStale(folder, &targets);
  const std::string_view bytes(static_cast<const char*>(data), size);
  RenameOver(WriteTemporary(path, {&bytes, 1}, true, newFileMode), path);
  FlushFolder(folder);
}

void RemoveStaleTemporaries(const std::string& folder) { RemoveStale(folder, nullptr); }

AtomicFileBatch::~AtomicFileBatch() { Discard(); }

namespace {

// The error of one file of a batch names it: a batch writes many.
[[noreturn]] void ThrowNaming(SystemError& error, const std::string& path) {
  error.Clarify("\"%s\" cannot be written", path.c_str());
  throw error;
}

}  // namespace

void AtomicFileBatch::Add(const std::string& path, const void* data, size_t size) {
  const std::string_view bytes(static_cast<const char*>(data), size);
  Add(path, {&bytes, 1});
}

void AtomicFileBatch::Add(const std::string& path, std::span<const std::string_view> pieces) {
  Add(path, pieces, Decode());
}

void AtomicFileBatch::Add(const std::string& path, std::span<const std::string_view> pieces, const Decode& decode) {
  if (HoldsAlready(path, pieces, &decode)) return;
  std::string temporary;
  unsigned number = 0;
  try {
    temporary = WriteTemporary(path, pieces, false, kSharedFileMode, &number, &decode);
  } catch (SystemError& error) {
    ThrowNaming(error, path);
  }
  const size_t slash = path.find_last_of('/');
  const std::string_view prefix(path.data(), slash == std::string::npos ? 0 : slash + 1);
  std::lock_guard<std::mutex> guard(lock_);
  try {
    // Few folders to a batch, and most files in the last one named.
    size_t folder = folders_.size();
    while (folder > 0 && folders_[folder - 1] != prefix) --folder;
    if (folder == 0) {
      folders_.emplace_back(prefix);
      folder = folders_.size();
    }
    entries_.push_back({static_cast<uint32_t>(folder - 1), number, path.substr(prefix.size())});
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

std::string AtomicFileBatch::Path(const Entry& entry) const { return folders_[entry.folder] + entry.name; }

std::string AtomicFileBatch::Temporary(const Entry& entry) const {
  return Format("%s.tmp-%d-%u", Path(entry).c_str(), static_cast<int>(::getpid()), entry.sequence);
}

size_t AtomicFileBatch::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

void AtomicFileBatch::Commit() {
  std::lock_guard<std::mutex> guard(lock_);
  // Each folder as FolderOf names it, and the names written there.
  std::vector<std::string> folders;
  for (const std::string& prefix : folders_) folders.push_back(FolderOf(prefix + "."));
  for (size_t folder = 0; folder < folders_.size(); ++folder) {
    std::vector<std::string_view> targets;
    for (const Entry& entry : entries_)
      if (entry.folder == folder) targets.emplace_back(entry.name);
    std::sort(targets.begin(), targets.end());
    RemoveStale(folders[folder], &targets);
  }
  FlushTemporaries();
  size_t done = 0;
  try {
    for (; done < entries_.size(); ++done) RenameOver(Temporary(entries_[done]), Path(entries_[done]));
  } catch (SystemError& error) {
    // The failed one's temporary is gone already; the rest go with the batch.
    const std::string failed = Path(entries_[done]);
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(done + 1));
    ThrowNaming(error, failed);
  }
  entries_ = std::deque<Entry>();
  // The new names are durable once their folders are.
  for (const std::string& folder : folders) {
    const int err = FlushFolder(folder);
    if (err != 0) {
      SystemError error = SystemError::FromErrno(err);
      ThrowNaming(error, folder);
    }
  }
}

// Waits until every temporary is on disk. Their writes were started when
// they were added; the waits run side by side, so that the file system
// joins them into few journal commits rather than one a file.
void AtomicFileBatch::FlushTemporaries() {
  constexpr size_t kWaiters = 16;
  std::atomic<size_t> next{0};
  std::atomic<int> failedAt{-1};
  std::atomic<int> failure{0};
  auto flush = [&] {
    for (size_t i = next++; i < entries_.size() && failure.load() == 0; i = next++) {
      const int fd = ::open(Temporary(entries_[i]).c_str(), O_RDONLY | O_CLOEXEC);
      const int err = fd < 0 ? errno : ::fsync(fd) == 0 ? 0 : errno;
      if (fd >= 0) ::close(fd);
      int none = 0;
      if (err != 0 && failure.compare_exchange_strong(none, err)) failedAt.store(static_cast<int>(i));
    }
  };
  std::vector<std::thread> waiters;
  const size_t count = std::min(kWaiters, entries_.size() / 64);
  try {
    for (size_t i = 0; i < count; ++i) waiters.emplace_back(flush);
  } catch (const std::system_error&) {
    // Fewer waiters: this thread does the rest.
  }
  flush();
  for (std::thread& waiter : waiters) waiter.join();
  if (failure.load() != 0) {
    SystemError error = SystemError::FromErrno(failure.load());
    ThrowNaming(error, Path(entries_[static_cast<size_t>(failedAt.load())]));
  }
}

void AtomicFileBatch::Discard() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Entry& entry : entries_) ::unlink(Temporary(entry).c_str());
  entries_ = std::deque<Entry>();
}

}  // namespace bastrel
