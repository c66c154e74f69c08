// Answers the registry's queries of HKEY_PERFORMANCE_DATA on this computer:
// "Global" is the data block of perf_block.h, built afresh from /proc for
// each read (a block too large for the caller's buffer is kept briefly for
// the caller's next read); "Process List" (kProcessListRequest) the same
// way, the block of the process list alone (BuildProcessListBlock);
// "Counter 009" is the counter-name table (REG_MULTI_SZ). Another value
// name answers 2 (not found).
#pragma once

#include <cstdint>

namespace perfdata {

inline constexpr const char* kProcessListRequest = "Process List";

// Installs the provider in the registry layer; calling it again is harmless.
void InstallProvider();

// The provider itself, with RegQueryValueEx's rules for type, data and size.
uint32_t QueryPerformanceData(const char* name, uint32_t* type, unsigned char* data, uint32_t* size);

}  // namespace perfdata
