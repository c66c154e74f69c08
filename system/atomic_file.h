// The one way a file of the system is replaced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bastrel {

// The permission bits of a file that may hold secrets (data files, exports
// of settings): its owner alone reads it.
inline constexpr mode_t kPrivateFileMode = 0600;
// Those of a file anyone may read (pages for a web server), less the umask.
inline constexpr mode_t kSharedFileMode = 0666;

class AtomicFile {
 public:
  // Replaces the file at path with bytes: a temporary file beside it is
  // written, flushed to disk and renamed over the old one, then the folder is
  // flushed, so the last good file survives any failure or crash. An existing
  // file keeps its permission bits; a new one gets newFileMode (less the
  // umask). The temporary has those bits from its creation on, or 0600 while
  // an existing file's are not yet applied, so the bytes are never readable
  // by more than the file will be. Temporaries of path that a process which
  // is gone left behind (a kill during a save) are removed. Failures throw
  // bastrel::SystemError and leave no temporary file behind.
  static void Replace(const std::string& path, const void* data, size_t size, mode_t newFileMode = kSharedFileMode);
  static void Replace(const std::string& path, const std::string& bytes, mode_t newFileMode = kSharedFileMode) {
    Replace(path, bytes.data(), bytes.size(), newFileMode);
  }
};

// Removes the temporaries in folder that processes which are gone left
// behind, whatever file they were for: a writer that starts a batch of many
// files (an export) calls it first, since one killed half-way leaves one
// temporary per file, which only a completed batch would clear. Temporaries
// of running processes stay; failures are ignored.
void RemoveStaleTemporaries(const std::string& folder);

// Replaces many files at once (the pages of an export) the same way: Add
// leaves a file that already holds exactly the bytes alone (it keeps its
// inode and time, and nothing is written), and writes any other to a
// temporary beside it; Commit flushes the temporaries to disk, renames each
// over its target and flushes each folder that changed. Nothing beyond those files and
// folders is flushed. Until Commit every target keeps its old content, and
// temporaries not committed are removed when the batch goes; Commit also
// removes the temporaries of its targets that a process which is gone left
// behind. New files get the shared mode. Failures throw bastrel::SystemError
// naming the file (or folder) that failed; a failed Commit leaves the targets
// not yet renamed as they were. Add may be called from several threads at
// once; Commit once they are done.
class AtomicFileBatch {
 public:
  AtomicFileBatch() = default;
  ~AtomicFileBatch();
  AtomicFileBatch(const AtomicFileBatch&) = delete;
  AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

  void Add(const std::string& path, const void* data, size_t size);
  void Add(const std::string& path, const std::string& bytes) { Add(path, bytes.data(), bytes.size()); }
  // A file whose bytes are these pieces one after another: a large page
  // put together from parts is written without being copied into one.
  void Add(const std::string& path, std::span<const std::string_view> pieces);
  // The same, each piece's bytes being what decode gives for it (a view of
  // the piece itself, or of the buffer it filled): pieces kept packed are
  // unpacked one at a time as the file is compared and written.
  using Decode = std::function<std::string_view(std::string_view piece, std::string& buffer)>;
  void Add(const std::string& path, std::span<const std::string_view> pieces, const Decode& decode);
  void Commit();
  // The files Add wrote, to be replaced by Commit.
  size_t size() const;

 private:
  // A file written: its folder (one of folders_), its name there, and the
  // number its temporary was named with. An export adds thousands of files
  // to one folder: two full paths each were megabytes held until Commit.
  struct Entry {
    uint32_t folder = 0;
    uint32_t sequence = 0;
    std::string name;
  };
  std::string Path(const Entry& entry) const;
  std::string Temporary(const Entry& entry) const;
  void FlushTemporaries();
  void Discard();
  mutable std::mutex lock_;  // guards folders_ and entries_
  std::vector<std::string> folders_;
  std::deque<Entry> entries_;  // grows without moving what it holds
};

// Replaces and removes several files as one change, with whatever else the
// caller changes between Begin and Commit, so that no failure, crash or kill
// leaves it half done.
//
// Each new file is streamed to a temporary beside its target (Stage, Write,
// Finish; missing folders are made). Begin keeps a second link to every old
// file; Commit renames the temporaries over their targets and removes the
// files to remove. Each step is written to a journal (a file the caller
// names) and flushed to disk before it is taken. A transaction that fails,
// that goes without Commit, or whose process died (the next transaction of
// the journal, or Recover, finds its journal) is undone: before Begin its
// temporaries and the folders it made go; from Begin on, the caller's undo
// gets the notes it wrote (how to put back what it changed besides the
// files) and each target gets its old file back, unless another writer
// replaced it since. Only a transaction whose journal says it is done
// stays. One transaction of a journal runs at a time (a lock file beside
// the journal). Failures throw bastrel::SystemError naming the file.
class FileTransaction {
 public:
  using Notes = std::vector<std::pair<std::string, std::string>>;  // tag, bytes
  // Puts back what the notes say; throws to keep the journal for later.
  using Undo = std::function<void(const Notes& notes)>;

  // Takes the journal's lock (waiting while another transaction holds it)
  // and settles what a dead transaction of it left.
  FileTransaction(const std::string& journal, Undo undo);
  // A transaction not committed is undone; a failure to undo leaves the
  // journal for the next one.
  ~FileTransaction();
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // Settles a dead transaction of the journal, if any; does nothing while a
  // live one holds the lock, or when the journal's folder is missing.
  static void Recover(const std::string& journal, const Undo& undo);

  // A file to replace (an absolute path that is a regular file or missing):
  // refused at once when its folder has less room than size. An existing
  // file's mode (and owner, when we may) carry over; a new one gets
  // newFileMode less the umask. Returns the number to write to.
  size_t Stage(const std::string& path, mode_t newFileMode, uint64_t size);
  void Write(size_t file, const void* data, size_t size);
  // Its bytes are all written: flushed to disk and closed.
  void Finish(size_t file);
  // A file to remove (nothing to do when it is missing).
  void Remove(const std::string& path);
  // Kept with the journal until the transaction ends; before Begin.
  void Note(const std::string& tag, const std::string& bytes);
  // Keeps the old files; from here on the transaction, dead or failed, is
  // undone with the notes.
  void Begin();
  // The new files take their places; a failure undoes everything and throws.
  void Commit();
  // Undoes what was done so far.
  void Abandon();
  // The target whose step failed last (empty when none did).
  const std::string& FailedPath() const { return failed_; }

 private:
  struct Staged {
    std::string target, temporary;  // no temporary: a removal
    int fd = -1;
    bool existed = false;
    struct stat old {};
    uint64_t unsynced = 0;
  };
  void Append(const char* tag, const std::string& bytes);
  void Settle();
  [[noreturn]] void Fail(int err, const std::string& path, const char* what);

  std::string journal_;
  Undo undo_;
  int lock_ = -1;
  int fd_ = -1;                                               // the journal
  std::vector<std::pair<std::string, std::string>> records_;  // as written
  std::vector<Staged> files_;
  bool begun_ = false;
  bool ended_ = false;
  std::string failed_;
};

}  // namespace bastrel
