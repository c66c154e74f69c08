// Plain functions over the process manager for callers that do not use its
// classes. Each builds a manager for the computer (null or empty: this one),
// reads the data once and answers; BOOL results are 0 or 1. Registry
// failures pass out as bastrel::SystemError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "processes/process_manager.h"

namespace kestrin {

// Shows the process list of a computer and gives the chosen id and name;
// returns the dialog's result (1 OK). The process list dialog installs it.
using ProcessBrowser = std::function<int(void* parent, const char* computer, int& id, std::string& name)>;
void SetProcessBrowser(ProcessBrowser browser);

}  // namespace kestrin

extern "C" {

// The process list dialog; on OK the id and the name (at most size - 1
// bytes, never cutting a UTF-8 character, then a zero) are stored. -1 when
// no dialog can be shown.
int BrowseProcess(void* parent, const char* computer, char* name, uint32_t size, int* id);
int CheckProcessExistsByName(const char* computer, const char* name);
int CheckProcessExistsByID(const char* computer, uint32_t id);
int GetProcessPerfData(const char* computer, const char* instance, const char* counter, uint32_t* value);
// Always 0; stores the process's share of processor time over 100 ms, in per cent.
int GetProcessCPULoading(const char* computer, const char* instance, int* load);
int GetPerformanceData(const char* computer, const char* object, const char* instance, const char* counter,
                       uint32_t* value);
// Always 0; stores the processors' mean load over 100 ms, in per cent.
int GetCPULoading(const char* computer, int* load);
int GetObjectsNames(const char* computer, std::vector<std::string>& names);
int GetInstancesNames(const char* computer, const char* object, std::vector<std::string>& names);
int GetCountersNames(const char* computer, const char* object, const char* instance, std::vector<std::string>& names,
                     std::vector<kestrin::CounterValue>& values);
}
