// The /proc reader and the provider's answers; walking the block is the
// process library's and is tested there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/perfdata/perf_block.h"
#include "platform/perfdata/perf_layout.h"
#include "platform/perfdata/perf_provider.h"
#include "platform/perfdata/proc_snapshot.h"
#include "platform/registry/registry.h"

namespace perfdata {
namespace {

// Command lines hold zero bytes between arguments, so those cases pass an explicit length; a plain
// literal would end at the first zero.
TEST(ImageName, CompletesOnlyANameTheKernelCut) {
  const std::string cut = "a-rather-long-n";  // 15 bytes: the kernel's most
  struct {
    std::string command, commandLine, expected;
  } cases[] = {
      {"bash", std::string("/bin/bash\0-c\0", 13), "bash"},
      {cut, std::string("/opt/a-rather-long-name\0--flag\0", 31), "a-rather-long-name"},
      {cut, std::string("a-rather-long-name", 18), "a-rather-long-name"},
      // A program that rewrote its arguments, and a kernel thread without any.
      {cut, "worker: idle", cut},
      {cut, "", cut},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageName(c.command, c.commandLine), c.expected) << c.commandLine;
}

// A /proc tree of the test's own making.
class FakeProc : public ::testing::Test {
 protected:
  FakeProc() {
    // mkdtemp writes the unique suffix into its argument, so the pattern must be a writable array.
    char pattern[] = "/tmp/corvane-proc-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~FakeProc() override { std::filesystem::remove_all(root_); }

  // Creates the parent directories first, because ofstream does not. The temporary stream closes
  // at the end of its statement, so the content is on disk before the reader opens the file.
  void Write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << content;
  }

  std::string root_;
};

// One complete process stands among entries that must be skipped, so a list of exactly one proves
// both the parsing and the skipping. The name has inner parentheses and a blank: it must run from
// the first '(' to the last ')'.
TEST_F(FakeProc, ParsesStatWithAnOddCommandNameAndSkipsWhatItCannotRead) {
  // Times are written as multiples of the clock rate, so the expected 100 ns figures do not depend
  // on this machine's rate.
  long hz = sysconf(_SC_CLK_TCK);
  // Fields from the state on: utime 14 = 3 * hz (3 s), stime 15 = hz, threads 20 = 7, rss 24 = 10 pages.
  Write("42/stat", "42 (my (odd) name) S 7 42 42 0 -1 0 0 0 0 0 " + std::to_string(3 * hz) + " " + std::to_string(hz) +
                       " 0 0 20 0 7 0 100 123456 10 0\n");
  // Without a ')' the record cannot be parsed, and the process is left out.
  Write("43/stat", "43 (broken");  // ended while being read
  // The directory name is not a number, so it is passed over before its record is opened.
  Write("self/stat", "1 (not a pid) S");
  // The line "cpu" followed by a blank is the sum and goes to allCpus; cpu0 and cpu1 become the
  // two entries of cpus.
  Write("stat", "cpu  100 0 50 1000 0 0 0 0 0 0\ncpu0 60 0 30 500 0 0 0 0 0 0\ncpu1 40 0 20 500 0 0 0 0 0 0\n");
  // The reader looks for each key with the newline before it, so the keys it wants must not stand
  // on the first line; MemTotal takes that place.
  Write("meminfo", "MemTotal: 2000 kB\nMemAvailable: 1000 kB\nCommitted_AS: 300 kB\nCommitLimit: 4000 kB\n");

  Snapshot snapshot = TakeSnapshot(root_);
  ASSERT_EQ(snapshot.processes.size(), 1u);
  const ProcessSample& p = snapshot.processes[0];
  EXPECT_EQ(p.pid, 42);
  EXPECT_EQ(p.parentPid, 7);
  EXPECT_EQ(p.name, "my (odd) name");
  // 3 * hz ticks of 10000000 / hz units each make 30000000, which is 3 s.
  EXPECT_EQ(p.userTime, 30000000u);
  EXPECT_EQ(p.kernelTime, 10000000u);
  EXPECT_EQ(p.threads, 7u);
  EXPECT_EQ(p.virtualBytes, 123456u);
  EXPECT_EQ(p.workingSet, 10u * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  ASSERT_EQ(snapshot.cpus.size(), 2u);
  // Idle time is the idle and iowait columns together, here 1000 + 0 ticks.
  EXPECT_EQ(snapshot.allCpus.idleTime, 1000u * (10000000u / hz));
  EXPECT_EQ(snapshot.availableBytes, 1000u * 1024);
  EXPECT_EQ(snapshot.commitLimit, 4000u * 1024);
}

// The process list reads each process's main thread's record (task/<pid>),
// never the process's own, whose times the kernel sums over every thread.
TEST_F(FakeProc, TheProcessListReadsEachMainThreadsRecordAlone) {
  long hz = sysconf(_SC_CLK_TCK);
  const std::string stat = "42 (my (odd) name) S 7 42 42 0 -1 0 0 0 0 0 " + std::to_string(3 * hz) + " " +
                           std::to_string(hz) + " 0 0 20 0 7 0 100 123456 10 0\n";
  // Process 42 has a main thread's record and no record of its own, so it can be listed only
  // through task/42.
  Write("42/task/42/stat", stat);
  // The reverse case: with no task directory, 43 must be missing from the list and present in the
  // whole snapshot.
  Write("43/stat", "43 (own record only) S 1 43 43 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 1 1 0\n");
  // The name is exactly 15 bytes, which makes the reader open cmdline and complete it.
  Write("44/task/44/stat", "44 (a-rather-long-n) S 42 44 44 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 1 1 0\n");
  Write("44/cmdline", std::string("/usr/bin/a-rather-long-name\0--flag\0", 36));
  // The list looks for task/45/stat under process 45; a record of thread 46 must not stand in for
  // it.
  Write("45/task/46/stat", "46 (another thread) S 1 45 45 0 -1 0 0 0 0 0 0 0 0 0 20 0 2 0 100 1 1 0\n");
  // Processor figures are there to be read, so the empty cpus below shows that the list does not
  // open this file.
  Write("stat", "cpu  100 0 50 1000 0 0 0 0 0 0\ncpu0 60 0 30 500 0 0 0 0 0 0\n");

  const Snapshot list = ListProcesses(root_);
  ASSERT_EQ(list.processes.size(), 2u);
  const ProcessSample& p = list.processes[0];
  EXPECT_EQ(p.pid, 42);
  EXPECT_EQ(p.parentPid, 7);
  EXPECT_EQ(p.name, "my (odd) name");
  EXPECT_EQ(p.threads, 7u);
  // The record holds 4 s of processor time, so zero here means it was dropped, not absent.
  EXPECT_EQ(p.userTime + p.kernelTime, 0u) << "a thread's own times are not the process's";
  EXPECT_EQ(list.processes[1].pid, 44);
  EXPECT_EQ(list.processes[1].name, "a-rather-long-name");
  EXPECT_TRUE(list.cpus.empty());
  EXPECT_GT(list.time100ns, 0);

  // The whole snapshot reads the processes' own records.
  const Snapshot whole = TakeSnapshot(root_);
  // Of the four processes only 43 has its own stat file.
  ASSERT_EQ(whole.processes.size(), 1u);
  EXPECT_EQ(whole.processes[0].pid, 43);
}

TEST(ProcSnapshot, ThisProcessIsListedWithPlausibleFigures) {
  Snapshot snapshot = TakeSnapshot();
  auto self = std::find_if(snapshot.processes.begin(), snapshot.processes.end(),
                           [](const ProcessSample& p) { return p.pid == getpid(); });
  ASSERT_NE(self, snapshot.processes.end());
  // The name is that of the test executable; at 14 bytes it is below the kernel's limit and is not
  // completed from the command line. Renaming the executable breaks this check and the name search
  // in the provider test.
  EXPECT_EQ(self->name, "perfdata_tests");
  EXPECT_EQ(self->parentPid, getppid());
  EXPECT_GE(self->threads, 1u);
  EXPECT_GT(self->workingSet, 1024u * 1024);
  EXPECT_EQ(snapshot.cpus.size(), static_cast<size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GT(snapshot.time100ns, 0);
}

TEST(Provider, AnswersWithTheRegistrysSizeRules) {
  uint32_t type = 0, size = 0;
  ASSERT_EQ(QueryPerformanceData("Counter 009", &type, nullptr, &size), 0u);
  EXPECT_EQ(type, static_cast<uint32_t>(REG_MULTI_SZ));
  const std::string& table = CounterNameTable();
  EXPECT_EQ(size, table.size());
  // The last string's terminator is followed by the empty string that ends the table.
  EXPECT_EQ(table.substr(table.size() - 2), std::string(2, '\0'));

  // A buffer too small for the block: 234 and a size that fits it.
  unsigned char small[100] = {};
  // The block header takes 88 bytes and an object header 64, so a block with even one object
  // cannot fit in 100.
  size = sizeof small;
  ASSERT_EQ(QueryPerformanceData("global", &type, small, &size), 234u);
  EXPECT_GT(size, sizeof small);
  // The retry normally gets the kept block of exactly the size reported. If more than 500 ms have
  // passed it gets a new one, which may be larger.
  std::string block(size + 64 * 1024, '\0');  // room for processes started meanwhile
  size = static_cast<uint32_t>(block.size());
  ASSERT_EQ(QueryPerformanceData("Global", &type, reinterpret_cast<unsigned char*>(block.data()), &size), 0u);
  PerfDataBlock header;
  std::memcpy(&header, block.data(), sizeof header);
  // On success size holds the bytes written, not the buffer's capacity.
  EXPECT_EQ(header.TotalByteLength, size);
  EXPECT_EQ(header.NumObjectTypes, 4u);
  EXPECT_EQ(block.substr(0, 8), std::string("P\0E\0R\0F\0", 8));

  EXPECT_EQ(QueryPerformanceData("Costly", &type, nullptr, &size), 2u);

  // The process list: the "Process" object alone, with this process in it.
  ASSERT_EQ(QueryPerformanceData("process list", &type, nullptr, &size), 0u);
  // The size-only call kept nothing, so the next call walks the processes again and may find more
  // of them; the extra room allows for that.
  block.assign(size + 64 * 1024, '\0');
  size = static_cast<uint32_t>(block.size());
  ASSERT_EQ(QueryPerformanceData(kProcessListRequest, &type, reinterpret_cast<unsigned char*>(block.data()), &size),
            0u);
  std::memcpy(&header, block.data(), sizeof header);
  EXPECT_EQ(header.TotalByteLength, size);
  EXPECT_EQ(header.NumObjectTypes, 1u);
  const std::u16string self = Utf8ToUtf16("perfdata_tests");
  // The search steps by whole UTF-16 units, so it finds the name only at an even offset in the
  // block.
  EXPECT_NE(std::u16string_view(reinterpret_cast<const char16_t*>(block.data()), size / 2).find(self),
            std::u16string_view::npos);
}

TEST(Provider, IsReachedThroughTheRegistry) {
  // The provider is state of the registry layer that outlasts a test, so it is removed first to
  // make the unanswered case independent of test order.
  RegSetPerformanceDataProvider(nullptr);
  uint32_t size = 0;
  // With no provider installed the query is expected to answer 50, distinct from the 2 of an
  // unknown value name.
  EXPECT_EQ(RegQueryValueEx(HKEY_PERFORMANCE_DATA, "Counter 009", nullptr, nullptr, &size), 50u);
  InstallProvider();
  EXPECT_EQ(RegQueryValueEx(HKEY_PERFORMANCE_DATA, "Counter 009", nullptr, nullptr, &size), 0u);
  EXPECT_EQ(size, CounterNameTable().size());
}

TEST(Utf16, RoundTripsAndKeepsInvalidBytes) {
  // The texts cover one-, two- and four-byte sequences, the last needing a surrogate pair, and a
  // byte that cannot start any sequence.
  const std::string texts[] = {"plain", "caf\xc3\xa9", "\xf0\x9f\x90\xa6 bird", "bad\xff"};
  for (const std::string& text : texts) {
    std::u16string wide = Utf8ToUtf16(text);
    // The size is given in bytes, two for each unit.
    std::string back = Utf16ToUtf8(reinterpret_cast<const unsigned char*>(wide.data()), wide.size() * 2);
    // The one input that does not come back unchanged: 0xFF is read as U+00FF, whose UTF-8 form
    // has two bytes.
    if (text == "bad\xff")
      EXPECT_EQ(back, "bad\xc3\xbf");  // U+00FF, never dropped
    else
      EXPECT_EQ(back, text);
  }
}

}  // namespace
}  // namespace perfdata
