// Raw performance data of one computer: the data block of its objects,
// counters and instances (layout in platform/perfdata/perf_layout.h) and the
// English counter-name table, read through the registry's performance-data
// root. Walkers follow the block's length fields and never leave the block:
// a step that would leave it, or that a damaged length would not advance,
// gives no result (null).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/perfdata/perf_layout.h"
#include "system/heap_memory.h"

namespace perfdata {

class PerfDataManager {
 public:
  // The local computer. Both load the name table and throw
  // bastrel::SystemError when the registry can't be read; another computer
  // than this one is refused (code 53).
  PerfDataManager();
  explicit PerfDataManager(const std::string& computer);
  virtual ~PerfDataManager();

  // Sets the computer and reloads the name table; the data block is read
  // again only by Refresh.
  void SetComputer(const std::string& computer);
  // Reads a fresh data block: the value of HKEY_PERFORMANCE_DATA that
  // request names ("Global": every object).
  void Refresh(const char* request = "Global");

  const PerfDataBlock* DataBlock() const;
  const PerfObjectType* FirstObject() const;
  const PerfObjectType* NextObject(const PerfObjectType* object) const;
  const PerfObjectType* FindObject(unsigned long index) const;
  const PerfObjectType* FindObject(const std::string& name) const;

  const PerfCounterDefinition* FirstCounter(const PerfObjectType* object) const;
  const PerfCounterDefinition* NextCounter(const PerfCounterDefinition* counter) const;
  const PerfCounterDefinition* FindCounter(const PerfObjectType* object, unsigned long index) const;
  const PerfCounterDefinition* FindCounter(const PerfObjectType* object, const std::string& name) const;

  const PerfInstanceDefinition* FirstInstance(const PerfObjectType* object) const;
  const PerfInstanceDefinition* NextInstance(const PerfInstanceDefinition* instance) const;
  // Exact, case-sensitive name.
  const PerfInstanceDefinition* FindInstance(const PerfObjectType* object, const std::string& name) const;

  // The counter's value in the instance's counter block, or in the object's
  // own block for an object without instances; null unless the whole value
  // (CounterSize bytes, at least 4) lies inside that block.
  const unsigned char* CounterData(const PerfInstanceDefinition* instance, const PerfCounterDefinition* counter) const;
  const unsigned char* CounterData(const PerfObjectType* object, const PerfCounterDefinition* counter) const;
  // The low 32 bits of a value CounterData gave.
  static uint32_t Value32(const unsigned char* data);

  bool IsValid(const PerfObjectType* object) const;

  void ObjectName(const PerfObjectType* object, std::string& name) const;
  void CounterName(const PerfCounterDefinition* counter, std::string& name) const;
  void InstanceName(const PerfInstanceDefinition* instance, std::string& name) const;
  // The highest index whose name equals the text ignoring case; 0 for none.
  unsigned long NameToIndex(const std::string& name) const;

  const std::string& Computer() const { return computer_; }

 private:
  void LoadNames();
  // Bytes of the block from p + offset to its end (0 outside it).
  size_t Remaining(const void* p, uint64_t offset) const;
  const unsigned char* Value(const PerfCounterBlock* block, const PerfCounterDefinition* counter) const;
  // p + offset when a T fits there, else null.
  template <class T>
  const T* At(const void* p, uint64_t offset) const;

  std::string computer_;
  std::vector<std::string> names_;
  bastrel::HeapMemory data_{20000, true};
};

}  // namespace perfdata
