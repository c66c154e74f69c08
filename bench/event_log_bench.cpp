// What one pass of the event-log check costs on a large journal. Run by hand,
// as root (the journal is a private systemd-journald in a mount namespace of
// its own), from a release build:
//
//   [CORVANE_BENCH_ENTRIES=200000] build-release/bench/event_log_bench
//
// The journal is filled once with that many entries (100-byte messages),
// then, a second later, with 100 more: what a check sees between passes.
// - WholeJournal: every record of the log read into memory, what each pass
//   had to do before passes read from the last test's second on.
// - CheckPass: a whole pass of a check whose last test ended after the big
//   fill: it judges the 100 new records (none matches).
// Counters: records the pass reads, and the most heap (C++ allocations)
// held at once during the timed passes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/engine/event_log.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "platform/eventlog/event_log.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

// Heap held by C++ allocations, now and at the most.
static std::atomic<size_t> g_live{0};
static std::atomic<size_t> g_peak{0};

void* operator new(size_t size) {
  void* p = malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  const size_t now = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= malloc_usable_size(p);
  free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// The private journal, filled once, and the time of its newest record.
struct Journal {
  static Journal& Get() {
    static Journal journal;
    return journal;
  }
  std::string skipped;
  uint32_t filled = 0;  // the second of the big fill's last record
  uint32_t newest = 0;
  size_t entries = 0;
  std::unique_ptr<journal_test::PrivateJournald> journald;
  std::unique_ptr<journal_test::ScopedEnv> socket;
  std::unique_ptr<journal_test::ScopedEnv> directory;

 private:
  Journal() {
    const char* wanted = getenv("CORVANE_BENCH_ENTRIES");
    entries = wanted != nullptr ? strtoul(wanted, nullptr, 10) : 200000;
    journald = std::make_unique<journal_test::PrivateJournald>();
    if (!journald->Skipped().empty()) {
      skipped = journald->Skipped();
      return;
    }
    socket = std::make_unique<journal_test::ScopedEnv>(eventlog::kSocketVariable, journald->SocketPath());
    directory = std::make_unique<journal_test::ScopedEnv>(eventlog::kDirectoryVariable, journald->Directory());
    void* writer = eventlog::RegisterEventSource(nullptr, "bench");
    const std::string text(100, 'x');
    for (size_t i = 0; i < entries; ++i) {
      // journald drops datagrams when its socket is full; a short wait lets it catch up.
      while (!eventlog::ReportEvent(writer, eventlog::EVENTLOG_INFORMATION_TYPE, 0, static_cast<uint32_t>(i), {text}))
        usleep(1000);
    }
    eventlog::ReportEvent(writer, eventlog::EVENTLOG_ERROR_TYPE, 0, 999999, {"filled"});
    filled = WaitForLast(999999);
    support_test::WaitFor([&] { return static_cast<uint32_t>(time(nullptr)) > filled; });
    for (uint32_t i = 0; i < 100; ++i)
      eventlog::ReportEvent(writer, eventlog::EVENTLOG_INFORMATION_TYPE, 0, 1000000 + i, {text});
    newest = WaitForLast(1000099);
    eventlog::DeregisterEventSource(writer);
  }

  // The time of the last record once it has the id.
  static uint32_t WaitForLast(uint32_t id) {
    uint32_t time = 0;
    support_test::WaitFor(
        [&] {
          std::vector<EventLogRecord> records;
          std::vector<std::string> sources;
          std::vector<std::string> strings;
          EventLog("", "Application", false).ReadRecords(records, sources, strings);
          if (records.empty() || records.back().EventID != id) return false;
          time = records.back().TimeGenerated;
          return true;
        },
        std::chrono::minutes(5));
    return time;
  }
};

void WholeJournal(benchmark::State& state) {
  Journal& journal = Journal::Get();
  if (!journal.skipped.empty()) {
    state.SkipWithError(journal.skipped.c_str());
    return;
  }
  size_t read = 0;
  g_peak = g_live.load();
  const size_t before = g_live;
  for (auto _ : state) {
    std::vector<EventLogRecord> records;
    std::vector<std::string> sources;
    std::vector<std::string> strings;
    EventLog("", "Application", false).ReadRecords(records, sources, strings);
    read = records.size();
  }
  state.counters["records"] = static_cast<double>(read);
  state.counters["heap_MB"] = static_cast<double>(g_peak - before) / 1e6;
}

void CheckPass(benchmark::State& state) {
  Journal& journal = Journal::Get();
  if (!journal.skipped.empty()) {
    state.SkipWithError(journal.skipped.c_str());
    return;
  }
  support_test::TemporaryHives hives;
  GlobalManager manager;
  manager.SetPassiveMode(true);
  auto* check = dynamic_cast<EventLogProto*>(manager.GetProto(manager.NewItem(kRootGroupId, otEventLog)));
  check->put_UseEventID4336(true);
  check->put_EventID4337(123456789);  // nothing matches: the whole rest is judged
  // What a pass from the second after the big fill reads.
  size_t read = 0;
  {
    EventLog log("", "Application", false);
    log.SeekTime(journal.filled + 1);
    EventLogRecord record;
    std::string source;
    std::string text;
    while (log.ReadRecord(record, source, text)) ++read;
  }
  g_peak = g_live.load();
  const size_t before = g_live;
  for (auto _ : state) {
    check->put_LastCheckTime4350(static_cast<int32_t>(journal.filled + 1));
    check->RunCheck();
  }
  state.counters["records"] = static_cast<double>(read);
  state.counters["heap_MB"] = static_cast<double>(g_peak - before) / 1e6;
}

BENCHMARK(CheckPass)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeJournal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
