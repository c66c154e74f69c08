#include "system/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
// Numbers the temporaries (and kept links) of this process.
std::atomic<unsigned> g_sequence{0};

std::string WriteTemporary(const std::string& path, Pieces pieces, bool sync, mode_t newFileMode,
                           unsigned* number = nullptr, const Decode* decode = nullptr) {
  struct stat old {};
  const bool keepMode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t createMode = keepMode ? kPrivateFileMode : (newFileMode & 0777);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const unsigned next = g_sequence.fetch_add(1);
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

// ---- FileTransaction ----
//
// The journal: the line "corvane-file-journal 1", then records
// "<tag> <length>\n<bytes>\n", each flushed to disk before the step it
// announces is taken (a record cut by a crash ends the journal):
//   folder   a folder about to be made
//   temp     a temporary about to be made
//   replace  target NUL temporary NUL kept link NUL device NUL inode, the
//            last two of the finished temporary
//   remove   target NUL kept link
//   note     the caller's tag NUL its bytes
//   begin    every old file is kept: from here on an end without "done"
//            is undone
//   done     every new file is in place

namespace {

constexpr char kJournalMagic[] = "corvane-file-journal 1\n";
// A staged file is flushed as it grows, so that its last flush is short.
constexpr uint64_t kSyncEvery = uint64_t{64} << 20;

using Records = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> Fields(const std::string& bytes) {
  std::vector<std::string> fields;
  size_t from = 0;
  while (true) {
    const size_t nul = bytes.find('\0', from);
    fields.push_back(bytes.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
    if (nul == std::string::npos) return fields;
    from = nul + 1;
  }
}

// The records of a journal, up to the first one a crash cut.
Records ReadJournal(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(errno);
    text.append(buffer, static_cast<size_t>(n));
  }
  Records records;
  if (text.compare(0, sizeof kJournalMagic - 1, kJournalMagic) != 0) return records;
  size_t at = sizeof kJournalMagic - 1;
  while (at < text.size()) {
    const size_t eol = text.find('\n', at);
    const size_t blank = text.find(' ', at);
    if (eol == std::string::npos || blank == std::string::npos || blank > eol) break;
    char* end = nullptr;
    const unsigned long long length = std::strtoull(text.c_str() + blank + 1, &end, 10);
    if (end != text.c_str() + eol || length > text.size() - eol - 1 || text.size() - eol - 1 - length < 1 ||
        text[eol + 1 + length] != '\n')
      break;
    records.emplace_back(text.substr(at, blank - at), text.substr(eol + 1, length));
    at = eol + 2 + length;
  }
  return records;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void UnlinkIfThere(const std::string& path) {
  if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno);
}

// Finishes or undoes what the records say was done; throws when a file
// cannot be put back (the journal then stays for another try).
void SettleRecords(const Records& records, const FileTransaction::Undo& undo) {
  bool begun = false, done = false;
  FileTransaction::Notes notes;
  for (const auto& [tag, bytes] : records) {
    begun = begun || tag == "begin";
    done = done || tag == "done";
    if (tag == "note") {
      const size_t nul = bytes.find('\0');
      notes.emplace_back(bytes.substr(0, nul), nul == std::string::npos ? std::string() : bytes.substr(nul + 1));
    }
  }
  if (begun && !done) {
    if (undo && !notes.empty()) undo(notes);
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      const std::vector<std::string> f = Fields(record->second);
      struct stat st {};
      if (record->first == "replace" && f.size() == 5) {
        // Only the file this transaction put there is taken back.
        if (::lstat(f[0].c_str(), &st) != 0 || std::to_string(st.st_dev) != f[3] || std::to_string(st.st_ino) != f[4])
          continue;
        if (Exists(f[2])) {
          if (::rename(f[2].c_str(), f[0].c_str()) != 0) ThrowErrno(errno);
        } else {
          UnlinkIfThere(f[0]);
        }
      } else if (record->first == "remove" && f.size() == 2) {
        if (!Exists(f[0]) && Exists(f[1]) && ::rename(f[1].c_str(), f[0].c_str()) != 0) ThrowErrno(errno);
      } else {
        continue;
      }
      FlushFolder(FolderOf(f[0]));
    }
  }
  // Links kept of files that stayed, temporaries never renamed.
  for (const auto& [tag, bytes] : records) {
    const std::vector<std::string> f = Fields(bytes);
    if (tag == "temp") UnlinkIfThere(bytes);
    if (tag == "replace" && f.size() == 5) UnlinkIfThere(f[2]);
    if (tag == "remove" && f.size() == 2) UnlinkIfThere(f[1]);
  }
  if (done) return;
  for (auto record = records.rbegin(); record != records.rend(); ++record)
    if (record->first == "folder") ::rmdir(record->second.c_str());
}

// Settles the journal at path, if there is one, and removes it.
void SettleJournal(const std::string& path, const FileTransaction::Undo& undo) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return;
    ThrowErrno(errno);
  }
  Records records;
  try {
    records = ReadJournal(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  SettleRecords(records, undo);
  UnlinkIfThere(path);
}

// Makes the folder and those above it that are missing, telling each first.
void MakeFolders(const std::string& folder, mode_t mode, const std::function<void(const std::string&)>& announce) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        SystemError error = SystemError::FromErrno(ENOTDIR);
        error.Clarify("\"%s\" is not a folder", prefix.c_str());
        throw error;
      }
    } else if (errno == ENOENT) {
      if (announce) announce(prefix);
      if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
        SystemError error = SystemError::FromErrno(errno);
        error.Clarify("The folder \"%s\" cannot be made", prefix.c_str());
        throw error;
      }
    } else {
      SystemError error = SystemError::FromErrno(errno);
      error.Clarify("\"%s\" cannot be reached", prefix.c_str());
      throw error;
    }
    if (slash == std::string::npos) return;
  }
}

std::string Megabytes(uint64_t bytes) { return Format("%llu MB", static_cast<unsigned long long>(bytes >> 20)); }

}  // namespace

FileTransaction::FileTransaction(const std::string& journal, Undo undo) : journal_(journal), undo_(std::move(undo)) {
  // A journal's folder holds what it protects (the settings): private.
  const std::string folder = FolderOf(journal);
  MakeFolders(folder, 0700, nullptr);
  lock_ = ::open((journal + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
  if (lock_ < 0) Fail(errno, journal + ".lock", "cannot be opened");
  try {
    while (::flock(lock_, LOCK_EX) != 0)
      if (errno != EINTR) Fail(errno, journal + ".lock", "cannot be locked");
    SettleJournal(journal_, undo_);
    fd_ = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd_ < 0) Fail(errno, journal, "cannot be written");
    const std::string magic = kJournalMagic;
    if (::write(fd_, magic.data(), magic.size()) != static_cast<ssize_t>(magic.size()) || ::fsync(fd_) != 0)
      Fail(errno, journal, "cannot be written");
    FlushFolder(folder);
  } catch (...) {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(journal.c_str());
    }
    ::close(lock_);
    throw;
  }
}

FileTransaction::~FileTransaction() {
  if (!ended_) {
    try {
      Abandon();
    } catch (...) {
      // The journal stays: the next transaction of it undoes what is left.
    }
  }
  for (Staged& file : files_)
    if (file.fd >= 0) ::close(file.fd);
  if (fd_ >= 0) ::close(fd_);
  if (lock_ >= 0) ::close(lock_);
}

void FileTransaction::Recover(const std::string& journal, const Undo& undo) {
  const int lock = ::open((journal + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
  if (lock < 0) return;
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    try {
      SettleJournal(journal, undo);
    } catch (...) {
      ::close(lock);
      throw;
    }
  }
  ::close(lock);
}

void FileTransaction::Fail(int err, const std::string& path, const char* what) {
  failed_ = path;
  SystemError error = SystemError::FromErrno(err);
  error.Clarify("\"%s\" %s", path.c_str(), what);
  throw error;
}

void FileTransaction::Append(const char* tag, const std::string& bytes) {
  const std::string record = std::string(tag) + ' ' + std::to_string(bytes.size()) + '\n' + bytes + '\n';
  for (size_t written = 0; written < record.size();) {
    const ssize_t n = ::write(fd_, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, journal_, "cannot be written");
    written += static_cast<size_t>(n);
  }
  if (::fdatasync(fd_) != 0) Fail(errno, journal_, "cannot be written");
  records_.emplace_back(tag, bytes);
}

size_t FileTransaction::Stage(const std::string& path, mode_t newFileMode, uint64_t size) {
  if (path.size() < 2 || path[0] != '/' || path.find('\0') != std::string::npos || path.back() == '/')
    Fail(EINVAL, path, "is not the absolute path of a file");
  Staged file;
  file.target = path;
  if (::lstat(path.c_str(), &file.old) == 0) {
    if (S_ISDIR(file.old.st_mode)) Fail(EISDIR, path, "is a folder, not a file");
    if (!S_ISREG(file.old.st_mode)) Fail(EINVAL, path, "is not a regular file");
    file.existed = true;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    Fail(errno, path, "cannot be reached");
  }
  const std::string folder = FolderOf(path);
  try {
    MakeFolders(folder, 0777, [this](const std::string& made) { Append("folder", made); });
  } catch (SystemError&) {
    failed_ = path;
    throw;
  }
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) == 0 && static_cast<uint64_t>(room.f_bavail) * room.f_frsize < size) {
    const std::string why =
        Format("does not fit: its file system has %s free, the file %s",
               Megabytes(static_cast<uint64_t>(room.f_bavail) * room.f_frsize).c_str(), Megabytes(size).c_str());
    Fail(ENOSPC, path, why.c_str());
  }
  for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
    file.temporary = Format("%s.tmp-%d-%u", path.c_str(), static_cast<int>(::getpid()), g_sequence.fetch_add(1));
    Append("temp", file.temporary);
    file.fd = ::open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     file.existed ? kPrivateFileMode : (newFileMode & 0777));
    if (file.fd < 0 && errno != EEXIST) Fail(errno, path, "cannot be written");
  }
  if (file.fd < 0) Fail(EEXIST, path, "cannot be written");
  files_.push_back(std::move(file));
  return files_.size() - 1;
}

void FileTransaction::Write(size_t index, const void* data, size_t size) {
  Staged& file = files_.at(index);
  const char* bytes = static_cast<const char*>(data);
  for (size_t written = 0; written < size;) {
    const ssize_t n = ::write(file.fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno, file.target, "cannot be written");
    written += static_cast<size_t>(n);
  }
  file.unsynced += size;
  if (file.unsynced >= kSyncEvery) {
    if (::fdatasync(file.fd) != 0) Fail(errno, file.target, "cannot be written");
    file.unsynced = 0;
  }
}

void FileTransaction::Finish(size_t index) {
  Staged& file = files_.at(index);
  if (file.existed) {
    if (::fchmod(file.fd, file.old.st_mode & 07777) != 0) Fail(errno, file.target, "cannot be written");
    // A file written for its owner by root stays its owner's.
    if (::geteuid() == 0 && (file.old.st_uid != 0 || file.old.st_gid != 0))
      (void)!::fchown(file.fd, file.old.st_uid, file.old.st_gid);
  }
  if (::fsync(file.fd) != 0) Fail(errno, file.target, "cannot be written");
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) Fail(errno, file.target, "cannot be written");
}

void FileTransaction::Remove(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.find('\0') != std::string::npos)
    Fail(EINVAL, path, "is not the absolute path of a file");
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(EISDIR, path, "is a folder, not a file");
  Staged file;
  file.target = path;
  files_.push_back(std::move(file));
}

void FileTransaction::Note(const std::string& tag, const std::string& bytes) { Append("note", tag + '\0' + bytes); }

void FileTransaction::Begin() {
  std::vector<std::string> folders;
  for (Staged& file : files_) {
    if (file.fd >= 0) Fail(EINVAL, file.target, "is not written whole");
    const std::string kept =
        Format("%s.keep-%d-%u", file.target.c_str(), static_cast<int>(::getpid()), g_sequence.fetch_add(1));
    if (file.temporary.empty()) {
      Append("remove", file.target + '\0' + kept);
    } else {
      struct stat made {};
      if (::lstat(file.temporary.c_str(), &made) != 0) Fail(errno, file.target, "cannot be written");
      Append("replace", file.target + '\0' + file.temporary + '\0' + kept + '\0' + std::to_string(made.st_dev) + '\0' +
                            std::to_string(made.st_ino));
    }
    struct stat old {};
    if (::lstat(file.target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::link(file.target.c_str(), kept.c_str()) != 0)
      Fail(errno, file.target, "cannot be kept for an undo (its file system must allow a second link)");
    const std::string folder = FolderOf(file.target);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) FlushFolder(folder);
  Append("begin", std::string());
  begun_ = true;
}

void FileTransaction::Commit() {
  if (!begun_) Begin();
  std::vector<std::string> folders;
  try {
    for (const Staged& file : files_) {
      if (file.temporary.empty()) {
        if (::unlink(file.target.c_str()) != 0 && errno != ENOENT) Fail(errno, file.target, "cannot be removed");
      } else if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        Fail(errno, file.target, "cannot be replaced");
      }
      const std::string folder = FolderOf(file.target);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) FlushFolder(folder);
    Append("done", std::string());
  } catch (...) {
    try {
      Abandon();
    } catch (...) {
      // Left to the next transaction of the journal.
    }
    throw;
  }
  ended_ = true;
  Settle();
}

void FileTransaction::Abandon() {
  for (Staged& file : files_)
    if (file.fd >= 0) {
      ::close(file.fd);
      file.fd = -1;
    }
  ended_ = true;
  Settle();
}

void FileTransaction::Settle() {
  SettleRecords(records_, undo_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  ::unlink(journal_.c_str());
}

}  // namespace bastrel
