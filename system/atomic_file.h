// The one way a file of the system is replaced.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace bastrel {

class AtomicFile {
 public:
  // Replaces the file at path with bytes: a temporary file beside it is
  // written, flushed to disk and renamed over the old one, then the folder is
  // flushed, so the last good file survives any failure or crash. An existing
  // file keeps its permission bits. Failures throw bastrel::SystemError and
  // leave no temporary file behind.
  static void Replace(const std::string& path, const void* data, size_t size);
  static void Replace(const std::string& path, const std::string& bytes) { Replace(path, bytes.data(), bytes.size()); }
};

// Replaces many files at once (the pages of an export) the same way, paying
// the wait for the disk once instead of once per file: Add writes each file
// to a temporary beside it; Commit flushes the file systems that hold them,
// renames each over its target and flushes each folder. Until Commit every
// target keeps its old content, and temporaries not committed are removed
// when the batch goes. Failures throw bastrel::SystemError; a failed Commit
// leaves the targets not yet renamed as they were. Add may be called from
// several threads at once; Commit once they are done.
class AtomicFileBatch {
 public:
  AtomicFileBatch() = default;
  ~AtomicFileBatch();
  AtomicFileBatch(const AtomicFileBatch&) = delete;
  AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

  void Add(const std::string& path, const void* data, size_t size);
  void Add(const std::string& path, const std::string& bytes) { Add(path, bytes.data(), bytes.size()); }
  void Commit();
  size_t size() const;

 private:
  struct Entry {
    std::string temporary;
    std::string path;
  };
  void Discard();
  mutable std::mutex lock_;  // guards entries_
  std::vector<Entry> entries_;
};

}  // namespace bastrel
