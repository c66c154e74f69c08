// The performance data of this computer in the block layout of perf_layout.h,
// and the counter-name table that names its objects and counters.
#pragma once

#include <cstdint>
#include <string>

#include "platform/perfdata/proc_snapshot.h"

namespace perfdata {

// The "Counter 009" table: zero-terminated strings in pairs, a decimal index
// and its English name, ended by an empty string.
const std::string& CounterNameTable();

// Objects, in block order:
//   "System"    (no instances): "Processes", "Threads"
//   "Memory"    (no instances): "Available Bytes", "Committed Bytes", "Commit Limit"
//   "Processor" instances "0".."n-1" and "_Total" (the mean of all):
//               "% Processor Time" (busy time), "% User Time", "% Privileged Time", "% Idle Time"
//   "Process"   instances "Idle" (id 0, the processors' idle time), one per
//               process in id order, "_Total" (the sums, id 0):
//               "% Processor Time", "% User Time", "% Privileged Time", "ID Process",
//               "Creating Process ID", "Thread Count", "Priority Base", "Working Set", "Virtual Bytes"
// Times are 100 ns ticks; sizes bytes (64-bit counters).
std::string BuildDataBlock(const Snapshot& snapshot);

// The "Process" object alone, its instances as above ("Idle", the
// processes, "_Total") with only "ID Process" and "Creating Process ID":
// the process list (of ListProcesses), a small part of the whole block's cost.
std::string BuildProcessListBlock(const Snapshot& snapshot);

}  // namespace perfdata
