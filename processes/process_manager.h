// Processes of a computer, answered from its performance data: does a
// process of this image name or id run, which processes run, and the values
// of single counters.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "processes/perf_data_manager.h"

namespace kestrin {

// One process: its instance name (the image name) and its id.
class ProcessData {
 public:
  ProcessData() = default;
  ProcessData(const std::string& name, int id) : name_(name), id_(id) {}
  virtual ~ProcessData() = default;
  ProcessData(const ProcessData&) = default;
  ProcessData& operator=(const ProcessData&) = default;

  const std::string& GetName() const { return name_; }
  int GetID() const { return id_; }

 private:
  std::string name_;
  int id_ = -1;
};

// A counter's value: a number, or a text for a text counter.
using CounterValue = std::variant<int, std::string>;

class ProcessManager {
 public:
  // The local computer (empty name too). Both load the name table and throw
  // bastrel::SystemError on failure; no data is read until Refresh.
  ProcessManager();
  explicit ProcessManager(const std::string& computer);
  virtual ~ProcessManager();

  void SetComputerNameA(const std::string& computer);
  // Every query below answers from the data of the last Refresh.
  void Refresh();
  // Reads the process list alone: each process's instance name, "ID
  // Process" and "Creating Process ID", which is all CheckProcessExists and
  // EnumProcesses look at, for a small part of what Refresh costs (every
  // process's times, which the system sums over all its threads). Other
  // objects and counters are then not found.
  void RefreshProcessList();

  // An instance of "Process" of this name, ignoring case.
  bool CheckProcessExists(const std::string& name) const;
  // An instance whose "ID Process" is the id.
  bool CheckProcessExists(unsigned long id) const;
  // One instance with both.
  bool CheckProcessExists(const std::string& name, unsigned long id) const;

  // Appends every instance of "Process" in block order ("_Total" and the
  // idle process included).
  void EnumProcesses(std::vector<ProcessData>& list) const;

  // The low 32 bits of the counter of the instance (name ignoring case), or
  // of the object itself when it has no instances (the instance text is then
  // not looked at). The computer argument is not used.
  bool GetPerfData(const char* computer, const char* object, const char* instance, const char* counter,
                   uint32_t* value) const;

  // Appends the names of the block's objects.
  bool GetObjects(std::vector<std::string>& names) const;
  // The object's instance names (the vector is emptied first).
  bool GetInstances(const char* object, std::vector<std::string>& names) const;
  // The object's counters for the instance (exact name): a name and a value
  // per counter. Both vectors get one entry per counter (an unnamed counter
  // gets an empty name) so that they stay aligned; the names are emptied
  // first, the values are appended to.
  bool GetCounters(const char* object, const char* instance, std::vector<std::string>& names,
                   std::vector<CounterValue>& values) const;

  const perfdata::PerfDataManager& Data() const { return data_; }

 private:
  perfdata::PerfDataManager data_;
};

}  // namespace kestrin
