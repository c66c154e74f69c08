// Fixtures of the process-library tests: private registry hives, and a
// performance-data source that serves blocks and name tables the test made.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/perfdata/perf_block.h"
#include "platform/perfdata/perf_provider.h"
#include "platform/registry/registry.h"
#include "processes/perf_data_manager.h"
#include "tests/support/temporary_hives.h"

namespace kestrin_test {

// The machine's own data, in private hives.
class MachineData : public ::testing::Test {
 protected:
  support_test::TemporaryHives hives;
};

// What the made-up source answers: read n of "Global" gets block n (the
// last one again once they run out).
inline std::vector<std::string> g_blocks;
inline std::string g_names;
inline std::atomic<int> g_reads{0};

inline uint32_t ServeMadeUp(const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
  const std::string* value = nullptr;
  if (strcasecmp(name, "Global") == 0) {
    if (g_blocks.empty()) return 2;
    size_t read = static_cast<size_t>(g_reads);
    value = &g_blocks[std::min(read, g_blocks.size() - 1)];
  } else if (strcasecmp(name, "Counter 009") == 0) {
    value = &g_names;
  } else {
    return 2;
  }
  if (type != nullptr) *type = REG_BINARY;
  auto needed = static_cast<uint32_t>(value->size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return 234;
  }
  if (data != nullptr) std::memcpy(data, value->data(), needed);
  if (value != &g_names) ++g_reads;
  *size = needed;
  return 0;
}

// A computer with the processes, processors and memory the test describes.
inline perfdata::Snapshot MadeUpSnapshot() {
  perfdata::Snapshot s;
  auto process = [](int32_t pid, const char* name, uint64_t cpu) {
    perfdata::ProcessSample p;
    p.pid = pid;
    p.name = name;
    p.userTime = cpu;
    p.threads = 3;
    p.workingSet = 0x1'0000'2000;  // past 32 bits: only the low half is read
    return p;
  };
  s.processes = {process(1, "init", 10), process(100, "alpha", 20), process(200, "Beta", 30), process(201, "Beta", 40),
                 process(300, "caf\xc3\xa9", 50)};
  s.cpus = {{100, 50, 1000}, {200, 50, 900}};
  s.allCpus = {300, 100, 1900};
  s.availableBytes = 0x2'0000'1234;
  s.committedBytes = 77;
  s.time100ns = 5'000'000;
  return s;
}

// Serves made-up data for the test's lifetime (the machine's own source
// comes back after it).
class MadeUpData : public ::testing::Test {
 protected:
  MadeUpData() {
    perfdata::PerfDataManager installsTheMachinesSource;
    g_blocks = {perfdata::BuildDataBlock(MadeUpSnapshot())};
    g_names = perfdata::CounterNameTable();
    g_reads = 0;
    RegSetPerformanceDataProvider(&ServeMadeUp);
  }
  ~MadeUpData() override { perfdata::InstallProvider(); }

  support_test::TemporaryHives hives;
};

}  // namespace kestrin_test
