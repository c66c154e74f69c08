/*
 * Answers questions about processes and performance counters through free functions. Each query
 * builds its own ProcessManager and refreshes it, so calls share no snapshot; the two load
 * functions refresh twice, because a load is the difference between two readings. The only shared
 * state is the browser function, which SetProcessBrowser sets and BrowseProcess copies under one
 * lock.
 */
#include "processes/kestrin_exports.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace kestrin {

namespace {

std::mutex g_browserLock;
ProcessBrowser g_browser;

// A std::string can't be made from null, so null becomes the empty name.
std::string ComputerName(const char* computer) { return computer != nullptr ? computer : ""; }

// The load figure: the counter's growth over 100 ms as a share of the
// elapsed time. The difference wraps in 32 bits like the counter; the
// product is taken in 64 bits so that a large growth can't overflow.
int LoadFigure(const char* computer, const char* object, const char* instance) {
  ProcessManager manager(ComputerName(computer));
  uint32_t first = 0, second = 0;
  manager.Refresh();
  manager.GetPerfData(computer, object, instance, "% Processor Time", &first);
  const perfdata::PerfDataBlock* block = manager.Data().DataBlock();
  uint32_t start = block != nullptr ? static_cast<uint32_t>(block->PerfTime100nSec) : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  manager.Refresh();
  manager.GetPerfData(computer, object, instance, "% Processor Time", &second);
  // Asked for again, because the earlier pointer was taken before the second Refresh.
  block = manager.Data().DataBlock();
  uint32_t end = block != nullptr ? static_cast<uint32_t>(block->PerfTime100nSec) : 0;
  // Unsigned subtraction stays right when the clock's low 32 bits wrap: from 4294967000 to 704
  // gives 1000.
  uint32_t elapsed = end - start;
  // Also covers two readings without a data block, where both times are 0; the division below
  // needs a non-zero value.
  if (elapsed == 0) return 0;
  // The clock counts in units of 100 ns, so 100 ms are 1000000; a growth of 500000 gives 500000 *
  // 100 / 1000000 = 50.
  return static_cast<int>(uint64_t{static_cast<uint32_t>(second - first)} * 100 / elapsed);
}

}  // namespace

// An empty browser takes the current one out, after which BrowseProcess answers -1.
void SetProcessBrowser(ProcessBrowser browser) {
  std::lock_guard<std::mutex> lock(g_browserLock);
  g_browser = std::move(browser);
}

}  // namespace kestrin

using kestrin::ProcessManager;

int BrowseProcess(void* parent, const char* computer, char* name, uint32_t size, int* id) {
  kestrin::ProcessBrowser browser;
  {
    std::lock_guard<std::mutex> lock(kestrin::g_browserLock);
    // Copied so that the call below runs without the lock: a dialog can stay open for long, and
    // SetProcessBrowser would wait for it all that time.
    browser = kestrin::g_browser;
  }
  if (!browser) return -1;
  int chosenId = -1;
  std::string chosen;
  int result = browser(parent, computer, chosenId, chosen);
  // With any other result, name and id stay as the caller left them.
  if (result != 1) return result;
  if (id != nullptr) *id = chosenId;
  if (name == nullptr || size == 0 || chosen.empty()) return result;
  // size is at least 1 here, so size - 1 can't wrap. With size 4, "sleep" becomes "sle"; a name of
  // the bytes 63 61 C3 A9 would be cut before A9, inside a character, so length goes from 3 to 2.
  size_t length = std::min<size_t>(chosen.size(), size - 1);
  // Back off to the start of a UTF-8 character.
  while (length > 0 && length < chosen.size() && (static_cast<unsigned char>(chosen[length]) & 0xC0) == 0x80) --length;
  std::memcpy(name, chosen.data(), length);
  name[length] = '\0';
  return result;
}

int CheckProcessExistsByName(const char* computer, const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  ProcessManager manager(kestrin::ComputerName(computer));
  manager.Refresh();
  // The std::string picks the overload that looks by name; the one for ids takes an unsigned long.
  return manager.CheckProcessExists(std::string(name)) ? 1 : 0;
}

int CheckProcessExistsByID(const char* computer, uint32_t id) {
  ProcessManager manager(kestrin::ComputerName(computer));
  manager.Refresh();
  return manager.CheckProcessExists(static_cast<unsigned long>(id)) ? 1 : 0;
}

int GetProcessPerfData(const char* computer, const char* instance, const char* counter, uint32_t* value) {
  return GetPerformanceData(computer, "Process", instance, counter, value);
}

// The figure is passed on unclamped, so a counter that grows faster than the clock gives more than
// 100. The return value is 0 whatever the figure.
int GetProcessCPULoading(const char* computer, const char* instance, int* load) {
  int figure = kestrin::LoadFigure(computer, "Process", instance);
  if (load != nullptr) *load = figure;
  return 0;
}

int GetPerformanceData(const char* computer, const char* object, const char* instance, const char* counter,
                       uint32_t* value) {
  ProcessManager manager(kestrin::ComputerName(computer));
  manager.Refresh();
  return manager.GetPerfData(computer, object, instance, counter, value) ? 1 : 0;
}

// A growth of 1030000 in 1000000 units of time would be 103 and is given as 100.
int GetCPULoading(const char* computer, int* load) {
  // The busy time and the clock are read apart, so a busy machine can show a
  // little over its whole capacity; the processors are never more than busy.
  int figure = std::clamp(kestrin::LoadFigure(computer, "Processor", "_Total"), 0, 100);
  if (load != nullptr) *load = figure;
  return 0;
}

// As in the two functions below, the names come from a snapshot of this call alone; an object or
// instance listed here may be gone by the next call.
int GetObjectsNames(const char* computer, std::vector<std::string>& names) {
  ProcessManager manager(kestrin::ComputerName(computer));
  manager.Refresh();
  return manager.GetObjects(names) ? 1 : 0;
}

int GetInstancesNames(const char* computer, const char* object, std::vector<std::string>& names) {
  ProcessManager manager(kestrin::ComputerName(computer));
  manager.Refresh();
  return manager.GetInstances(object, names) ? 1 : 0;
}

int GetCountersNames(const char* computer, const char* object, const char* instance, std::vector<std::string>& names,
                     std::vector<kestrin::CounterValue>& values) {
  ProcessManager manager(kestrin::ComputerName(computer));
  manager.Refresh();
  return manager.GetCounters(object, instance, names, values) ? 1 : 0;
}
