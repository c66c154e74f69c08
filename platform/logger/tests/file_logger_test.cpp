/*
 * Exercises FileLogger through the files it writes: line format, file names, rotation, pruning of
 * old files, concurrent writing and recovery after failed writes. Events reach a logger by two
 * routes. Logger::LogEvent goes through the process's manager, so the logger must be registered
 * for it, while TestFileLogger::LogEvent hands over an item directly, with a chosen time and a
 * result to check. ReadLines and Fields then take the output apart into its ten tab-separated
 * columns, where index 4 is the code, 5 the identifier and 6 the message.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/logger/logger.h"
#include "platform/logger/tests/test_loggers.h"

namespace fs = std::filesystem;
using Logger::FileLogger;
using Logger::LogItem;
using logger_test::LocalTime;
using logger_test::Registration;

namespace {

// Lets a test hand the logger items with times it chooses.
class TestFileLogger : public FileLogger {
 public:
  using FileLogger::LogEvent;
};

// A file that cannot be opened gives an empty list, not an error, so a missing file shows up in
// the checks as a count of 0.
std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splitting with getline loses an empty last field: "a\t" would give one field instead of two. The
// extra push restores it. Events without a source path end in a tab, so they would otherwise come
// out one short of ten fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// The caller fixes the time, so the file an event belongs in does not depend on the day the test
// runs.
LogItem At(LogItem::Clock::time_point time, const std::string& message = "m") {
  return LogItem('C', "Check", std_error::SEVERITY_INFO, 0, message, 0, 1, time);
}

// Gives each test a new, empty folder and deletes it with its contents afterwards.
class FileLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs this writable string and not a
    // literal. The unique name lets several test processes run side by side.
    std::string pattern = (fs::temp_directory_path() / "corvane-logger-XXXXXX").string();
    // A fatal failure here leaves dir_ empty. GoogleTest then skips the test body but still runs
    // TearDown, which finds nothing to delete.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed cleanup here instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::vector<std::string> FileNames(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

}  // namespace

TEST(FileLoggerFormat, OneTabSeparatedLinePerEvent) {
  LogItem item('C', "Ping host", std_error::SEVERITY_ERROR, -5, "Request timed out", 0, 42,
               LocalTime(2024, 5, 1, 13, 45, 7, 9));
  item.SetSourceName("10.0.0.1");
  item.SetSourceDescription("router");
  item.SetSourcePath("Root\\Net");
  // The source path's single backslash comes out doubled, so escaping covers the source columns as
  // well as the message. The item's extra value has no column.
  EXPECT_EQ(FileLogger::FormatLine(item),
            "2024-05-01 13:45:07.009\tError\tC\tPing host\t-5\t42\tRequest timed out\t10.0.0.1\trouter\tRoot\\\\Net");

  // Raw control characters could split a line or a column. Newline, return and tab get short
  // escapes, other control bytes become \x and two uppercase hex digits, and UTF-8 bytes pass
  // unchanged. The explicit length 9 keeps the embedded nul: three letters, the nul, four letters
  // and the bell.
  struct Case {
    std::string message;
    std::string written;
  } cases[] = {
      {"two\nlines", "two\\nlines"},
      {"crlf\r\n", "crlf\\r\\n"},
      {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0bell\a", 9) + "\x1b[31m\x7f", "nul\\x00bell\\x07\\x1B[31m\\x7F"},
      {"utf-8 \xc3\xa9", "utf-8 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    LogItem e('G', "FILE", std_error::SEVERITY_INFO, 0, c.message, 0, 0, LocalTime(2024, 5, 1));
    auto fields = Fields(FileLogger::FormatLine(e));
    // Checked before indexing, because an unescaped tab in the message would add a field and shift
    // the later ones.
    ASSERT_EQ(fields.size(), 10u) << c.written;
    EXPECT_EQ(fields[6], c.written);
  }
  // An unknown severity keeps its number; a -1 identifier from the service prints unsigned.
  LogItem odd('S', "Service", static_cast<std_error::ERRORSEVERITY>(7), 0, "x", 0, 0xFFFFFFFFu, LocalTime(2024, 5, 1));
  auto fields = Fields(FileLogger::FormatLine(odd));
  EXPECT_EQ(fields[1], "7");
  EXPECT_EQ(fields[5], "4294967295");
}

// Follows one logger through its life: nothing on disk before Start, the missing parent folders
// made by Start, and events that arrive while it is stopped dropped, not queued for later.
TEST_F(FileLoggerTest, WritesLinesCreatesItsFolderAndObeysStopStart) {
  const fs::path folder = dir_ / "a" / "b";
  FileLogger logger;
  logger.SetBaseDir(folder.string());
  logger.SetBaseFilename("svc");
  // Rotation 0 puts no date in the file name, so the expected path is the same on any day.
  logger.SetRotate(0);
  EXPECT_EQ(logger.GetBaseDir(), folder.string());
  EXPECT_EQ(logger.GetBaseFilename(), "svc");
  EXPECT_EQ(logger.GetRotate(), 0);
  Registration r(&logger);

  // A file logger waits for Start.
  EXPECT_FALSE(logger.IsStarted());
  Logger::LogEvent('G', "FILE", std_error::SEVERITY_INFO, 0, "before start", 0, 0);
  EXPECT_FALSE(fs::exists(folder));

  logger.Start();
  EXPECT_TRUE(fs::is_directory(folder));
  const fs::path file = folder / "svc.log";
  EXPECT_EQ(logger.GetFilePath(LogItem::Clock::now()), file.string());
  Logger::LogEvent('C', "Ping host", std_error::SEVERITY_ERROR, 10060, "Request timed out", 0, 42);
  Logger::LogEvent('G', "EXPORT", std_error::SEVERITY_INFO, 0, "done", 0, 0);
  logger.Stop();
  Logger::LogEvent('G', "FILE", std_error::SEVERITY_INFO, 0, "while stopped", 0, 0);
  logger.Start();
  Logger::LogEvent('G', "FILE", std_error::SEVERITY_INFO, 0, "again", 0, 0);

  // The three lines are "Request timed out", "done" and "again". The logger is running again at
  // this point, so the check also needs each event to be readable in the file as soon as LogEvent
  // returns.
  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 3u);
  auto fields = Fields(lines[0]);
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[1], "Error");
  EXPECT_EQ(fields[2], "C");
  EXPECT_EQ(fields[3], "Ping host");
  EXPECT_EQ(fields[4], "10060");
  EXPECT_EQ(fields[5], "42");
  EXPECT_EQ(fields[6], "Request timed out");
  EXPECT_EQ(Fields(lines[2])[6], "again");

  // A new name while running takes effect with the next event.
  logger.SetBaseFilename("other.log");
  Logger::LogEvent('G', "FILE", std_error::SEVERITY_INFO, 0, "renamed", 0, 0);
  // The old file stays at three lines and the new one holds just the renamed event. The name given
  // with its extension does not become "other.log.log".
  EXPECT_EQ(ReadLines(file).size(), 3u);
  ASSERT_EQ(ReadLines(folder / "other.log").size(), 1u);
  EXPECT_EQ(logger.GetWriteErrors(), 0u);
}

// The event's own time picks the file, not the clock. Mode 0 keeps one file, 1 makes one a day, 2
// one a month, and 7, outside that range, behaves like daily. In the daily case noon, 23:59:59 and
// the late event half a second after it make three lines for May 1.
TEST_F(FileLoggerTest, RotationFollowsTheEventsDayOrMonth) {
  struct Case {
    int rotate;
    std::vector<LogItem::Clock::time_point> times;
    std::map<std::string, size_t> files;  // name -> lines
  } cases[] = {
      {0, {LocalTime(2024, 5, 1), LocalTime(2024, 6, 2)}, {{"svc.log", 2}}},
      {1,
       {LocalTime(2024, 5, 1), LocalTime(2024, 5, 1, 23, 59, 59), LocalTime(2024, 5, 2, 0, 0, 1),
        LocalTime(2024, 5, 1, 23, 59, 59, 500)},  // a late event goes back to its own day
       {{"svc-2024-05-01.log", 3}, {"svc-2024-05-02.log", 1}}},
      {2,
       {LocalTime(2024, 5, 31), LocalTime(2024, 6, 1), LocalTime(2024, 6, 30)},
       {{"svc-2024-05.log", 1}, {"svc-2024-06.log", 2}}},
      {7, {LocalTime(2024, 12, 31), LocalTime(2025, 1, 1)}, {{"svc-2024-12-31.log", 1}, {"svc-2025-01-01.log", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    // A folder for each mode keeps one case's files out of another's counts.
    const fs::path folder = dir_ / std::to_string(c.rotate);
    TestFileLogger logger;
    logger.SetBaseDir(folder.string());
    logger.SetBaseFilename("svc");
    logger.SetRotate(c.rotate);
    logger.Start();
    for (auto t : c.times) {
      LogItem item = At(t);
      EXPECT_TRUE(logger.LogEvent(&item));
    }
    logger.Stop();
    // Start opened today's file too; only the dated files are compared.
    for (const auto& [name, count] : c.files) EXPECT_EQ(ReadLines(folder / name).size(), count) << name;
    // The path can still be asked for after Stop. Comparing the first time with the map's first
    // name works because dated names sort in time order and each list of times starts with its
    // earliest.
    EXPECT_EQ(logger.GetFilePath(c.times.front()), (folder / c.files.begin()->first).string());
  }
}

// The limit of 2 counts old files beside the current one. After the event of May 5, that day's
// file is current and May 3 and 4 are the two old ones, so May 1 and 2 are gone.
TEST_F(FileLoggerTest, KeepsOnlyTheNewestOldFilesWhenAsked) {
  // Near misses that pruning must leave alone: no date after the base name, another base name, and
  // a monthly date where this logger writes daily ones.
  for (const char* other : {"svc-notes.log", "other-2024-05-01.log", "svc-2024-05.log"})
    std::ofstream(dir_ / other) << "x\n";
  TestFileLogger logger;
  logger.SetBaseDir(dir_.string());
  logger.SetBaseFilename("svc");
  logger.SetRotate(1);
  logger.SetMaxOldFiles(2);
  logger.Start();
  // Left in place, it would add a name that changes from day to day to the expected list.
  fs::remove(logger.GetFilePath(LogItem::Clock::now()));  // today's file, made by Start
  for (int day = 1; day <= 5; ++day) {
    LogItem item = At(LocalTime(2024, 5, day));
    ASSERT_TRUE(logger.LogEvent(&item));
  }
  EXPECT_EQ(FileNames(dir_),
            (std::vector<std::string>{"other-2024-05-01.log", "svc-2024-05-03.log", "svc-2024-05-04.log",
                                      "svc-2024-05-05.log", "svc-2024-05.log", "svc-notes.log"}));
}

// Only the last component of a base name counts, with either kind of slash, and the extension is
// normalised, so "svc.LOG" gives svc.log. An empty name or ".." falls back to the default. Folders
// lose a trailing slash, and empty or relative ones are taken from the current directory.
TEST_F(FileLoggerTest, NamesAndFolders) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string folder;
    std::string base;
    std::string path;
  } cases[] = {
      {dir_.string(), "", dir_.string() + "/corvane.log"},
      {dir_.string(), "svc.LOG", dir_.string() + "/svc.log"},
      {dir_.string(), "C:\\logs\\app", dir_.string() + "/app.log"},
      {dir_.string(), "../../x", dir_.string() + "/x.log"},
      {dir_.string(), "..", dir_.string() + "/corvane.log"},
      {dir_.string() + "/", "svc", dir_.string() + "/svc.log"},
      {"", "svc", cwd + "/svc.log"},
      {"rel\\sub", "svc", cwd + "/rel/sub/svc.log"},
  };
  for (const Case& c : cases) {
    FileLogger logger;
    logger.SetRotate(0);
    logger.SetBaseDir(c.folder);
    logger.SetBaseFilename(c.base);
    EXPECT_EQ(logger.GetFilePath(LogItem::Clock::now()), c.path) << c.folder << " | " << c.base;
  }

  // The folder is fixed when the logger starts, not moved by a later change of directory.
  const fs::path saved = fs::current_path();
  fs::current_path(dir_);
  FileLogger logger;
  logger.SetRotate(0);
  logger.SetBaseFilename("here");
  logger.Start();
  // The old directory is back before the event is logged. A logger that worked out its folder only
  // when writing would put the line there, and here.log in dir_ would stay empty.
  fs::current_path(saved);
  Registration r(&logger);
  Logger::LogEvent('G', "FILE", std_error::SEVERITY_INFO, 0, "x", 0, 0);
  EXPECT_EQ(ReadLines(dir_ / "here.log").size(), 1u);
}

// Eight threads write 300 events each, 2400 lines in all. Each line carries its thread number as
// the identifier and its event number as the code, so the expected message can be rebuilt from the
// line itself.
TEST_F(FileLoggerTest, ThreadsNeverInterleaveLines) {
  constexpr int kThreads = 8;
  constexpr int kEvents = 300;
  FileLogger logger;
  logger.SetBaseDir(dir_.string());
  logger.SetBaseFilename("svc");
  logger.SetRotate(0);
  logger.Start();
  Registration r(&logger);
  // Each thread has its own letter and length, from 1000 letters for thread 0 to 4759 for thread
  // 7, so a piece of another thread's line inside a message breaks the comparison.
  auto message = [](int t, int i) {
    return std::string(1000 + t * 537, static_cast<char>('a' + t)) + "#" + std::to_string(i);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable moves on while threads
    // start. The references stay valid since the threads are joined before their targets go out of
    // scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i)
        Logger::LogEvent('C', "worker", std_error::SEVERITY_INFO, i, message(t, i), 0, static_cast<uint32_t>(t));
    });
  }
  for (auto& th : threads) th.join();
  logger.Stop();

  auto lines = ReadLines(dir_ / "svc.log");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEvents));
  std::vector<int> perThread(kThreads);
  for (const auto& line : lines) {
    auto fields = Fields(line);
    ASSERT_EQ(fields.size(), 10u);
    int t = std::stoi(fields[5]);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(fields[6], message(t, std::stoi(fields[4])));
    ++perThread[t];
  }
  // The total alone would miss one thread's lost line made up for by another's doubled one.
  for (int n : perThread) EXPECT_EQ(n, kEvents);
}

// The error count tells the story: 1 after Start cannot make the folder, 2 after the refused
// event, 3 after the full disk, and still 3 once writing works again.
TEST_F(FileLoggerTest, FailuresAreCountedNotThrownAndRecovered) {
  // A folder that cannot be made: a plain file stands where it should be.
  std::ofstream(dir_ / "plain") << "x";
  TestFileLogger logger;
  logger.SetBaseDir((dir_ / "plain" / "sub").string());
  logger.SetBaseFilename("svc");
  logger.SetRotate(0);
  EXPECT_NO_THROW(logger.Start());
  // A Start that fails on the folder still leaves the logger started. That is why changing the
  // folder below is enough for the next event to succeed, with no second Start.
  EXPECT_TRUE(logger.IsStarted());
  EXPECT_EQ(logger.GetWriteErrors(), 1u);
  EXPECT_NE(logger.GetLastWriteError().find("Cannot create the log folder"), std::string::npos);
  LogItem item = At(LocalTime(2024, 5, 1));
  EXPECT_FALSE(logger.LogEvent(&item));
  EXPECT_EQ(logger.GetWriteErrors(), 2u);

  logger.SetBaseDir(dir_.string());
  EXPECT_TRUE(logger.LogEvent(&item));
  EXPECT_EQ(ReadLines(dir_ / "svc.log").size(), 1u);

  // A full disk.
  const fs::path full = dir_ / "full";
  fs::create_directories(full);
  // On Linux, /dev/full can be opened but fails writes with ENOSPC. The link leads the logger
  // there under its ordinary file name.
  fs::create_symlink("/dev/full", full / "svc.log");
  logger.SetBaseDir(full.string());
  Registration r(&logger);
  EXPECT_NO_THROW(Logger::LogEvent('C', "Check", std_error::SEVERITY_ERROR, 0, "lost", 0, 0));
  EXPECT_EQ(logger.GetWriteErrors(), 3u);
  // The expected text comes from the system's own message for ENOSPC, so the test does not depend
  // on its wording.
  EXPECT_NE(logger.GetLastWriteError().find(std::system_category().message(ENOSPC)), std::string::npos);

  // Space again: the next event opens the file afresh.
  fs::remove(full / "svc.log");
  Logger::LogEvent('C', "Check", std_error::SEVERITY_INFO, 0, "back", 0, 0);
  auto lines = ReadLines(full / "svc.log");
  // One line: the event lost on the full disk is not kept and written later.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Fields(lines[0])[6], "back");
  EXPECT_EQ(logger.GetWriteErrors(), 3u);
}
