// The one way a file of the system is replaced.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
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

}  // namespace bastrel
