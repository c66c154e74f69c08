/*
 * Hands out task numbers from one shared atomic counter, so a thread that finishes early takes the
 * next number and no task runs twice.
 */
#include "core/model/run_tasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "system/info.h"

void RunTasks(size_t count, const std::function<void(size_t)>& work, unsigned threads) {
  if (threads == 0) threads = std::clamp(bastrel::UsableCores(), 1u, 8u);
  const size_t used = std::min<size_t>(count, threads);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto worker = [&] {
    for (size_t task = next++; task < count && !failed.load(); task = next++) {
      try {
        work(task);
      } catch (...) {
        std::lock_guard<std::mutex> guard(failureLock);
        // Several workers may fail at once, so the lock guards which exception is kept.
        if (!failure) failure = std::current_exception();
        failed.store(true);
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(used);
  try {
    // Starts at 1 because the caller is a worker too: used = 4 makes three threads.
    for (size_t i = 1; i < used; ++i) pool.emplace_back(worker);
  } catch (...) {
    // Fewer threads than hoped: the ones there are (and this one) do it all.
  }
  worker();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}
