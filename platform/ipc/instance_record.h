// The record every running monitor of a user shares.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ipc {

// Nine bytes in the file "instance.record" of the runtime folder, shared by
// every instance, read and written without a lock:
//   offset 0  u32  main window: non-zero while the running instance has one
//   offset 4  u32  process id of the running instance
//   offset 8  u8   closing: 1 once that instance has entered its shutdown
// Host byte order. The record outlives its processes, so whoever takes the
// free instance lock clears it: a stale closing flag must never name a
// process id that has since been given to somebody else. Each field is read
// and written with one pread or pwrite, not through a mapping: a record that
// somebody cut short then reads as zeros instead of faulting the process.
class InstanceRecord {
 public:
  static constexpr size_t kSize = 9;

  // Opens (making it when missing) the record of a runtime folder. Throws
  // bastrel::SystemError.
  explicit InstanceRecord(const std::string& folder);
  ~InstanceRecord();
  InstanceRecord(const InstanceRecord&) = delete;
  InstanceRecord& operator=(const InstanceRecord&) = delete;

  uint32_t MainWindow() const;
  void SetMainWindow(uint32_t window);
  uint32_t ProcessId() const;
  void SetProcessId(uint32_t pid);
  bool Closing() const;
  void SetClosing(bool closing);
  void Clear();

 private:
  uint32_t ReadWord(off_t offset) const;
  void WriteWord(off_t offset, uint32_t value);

  int fd_ = -1;
};

}  // namespace ipc
