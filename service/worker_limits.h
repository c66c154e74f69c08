// What the machine lets the service run. Every running check has a worker
// thread of its own: one process id, and about two entries of the
// process's memory map (its stack and the guard page below it). The
// kernel's defaults stop one process near 25,000 checks.
#pragma once

#include <cstddef>
#include <string>

// What the service keeps for itself before any worker is made: threads
// and processes (the export's helpers and flushes, the programs that
// checks and alerts run) and entries of its memory map (the export's
// large blocks, the allocator's arenas).
constexpr long long kKeptTasks = 64;
constexpr long long kKeptMaps = 4096;

struct WorkerLimit {
  // Workers that can still be made; -1 when nothing bounds them.
  long long room = -1;
  // How many of them the service lets checks have: the room less what it
  // keeps for itself; -1 when nothing bounds them.
  long long workers = -1;
  // The setting that bounds them and what raises it.
  std::string setting;
};

// The tightest bound, read now from the kernel's settings and the
// process's control group.
WorkerLimit ReadWorkerLimit();

// The line the service logs once at start: `wanted` checks were to run
// and `failed` of them got no worker, with the room there was before they
// started. Empty when every one runs and they fit in the workers allowed.
std::string WorkerShortfall(size_t wanted, size_t failed, const WorkerLimit& before);
