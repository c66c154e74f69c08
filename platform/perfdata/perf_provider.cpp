/*
 * Turns a value name, matched without regard to case, into bytes and copies them out under one set
 * of size rules, held in Answer. A block that did not fit is kept per thread, so a retry gets the
 * same block only from the same thread. InstallProvider hands the query function to the registry
 * layer.
 */
#include "platform/perfdata/perf_provider.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/perfdata/perf_block.h"
#include "platform/registry/registry.h"
#include "system/text.h"

namespace perfdata {

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kNotFound = 2;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kMoreData = 234;
constexpr auto kKeepFor = std::chrono::milliseconds(500);

// A null data pointer asks for the size alone and succeeds; the type is set even when the data
// does not fit.
uint32_t Answer(const std::string& value, uint32_t kind, uint32_t* type, unsigned char* data, uint32_t* size) {
  if (size == nullptr) return kInvalidParameter;
  if (type != nullptr) *type = kind;
  auto needed = static_cast<uint32_t>(value.size());
  if (data == nullptr) {
    *size = needed;
    return kOk;
  }
  if (*size < needed) {
    *size = needed;
    return kMoreData;
  }
  std::memcpy(data, value.data(), needed);
  *size = needed;
  return kOk;
}

}  // namespace

uint32_t QueryPerformanceData(const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
  if (name == nullptr) return kNotFound;
  const bool global = bastrel::EqualsNoCase(name, "Global");
  if (global || bastrel::EqualsNoCase(name, kProcessListRequest)) {
    // A reader whose buffer was too small asks again at once with a larger
    // one: it gets the block it was told the size of, not a new walk.
    thread_local std::string kept;
    thread_local bool keptGlobal = false;
    thread_local std::chrono::steady_clock::time_point keptAt;
    std::string block;
    if (!kept.empty() && keptGlobal == global && std::chrono::steady_clock::now() - keptAt < kKeepFor)
      block = std::move(kept);
    else
      block = global ? BuildDataBlock(TakeSnapshot()) : BuildProcessListBlock(ListProcesses());
    // A moved-from string has an unspecified value; clearing it makes empty() mean that nothing is
    // kept.
    kept.clear();
    uint32_t status = Answer(block, REG_BINARY, type, data, size);
    // A size-only query ends in kOk, so its block is not kept and the next call builds a new one.
    if (status == kMoreData) {
      kept = std::move(block);
      keptGlobal = global;
      keptAt = std::chrono::steady_clock::now();
    }
    return status;
  }
  if (bastrel::EqualsNoCase(name, "Counter 009")) return Answer(CounterNameTable(), REG_MULTI_SZ, type, data, size);
  return kNotFound;
}

void InstallProvider() { RegSetPerformanceDataProvider(&QueryPerformanceData); }

}  // namespace perfdata
