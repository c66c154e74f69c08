// The recent-event log of the item container, the place of the log files and
// the stream operators of anything serialisable.
#include "core/model/recent_event_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/model/archive_operators.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/id_collection.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/xml_saver.h"
#include "platform/logger/logger.h"
#include "system/text.h"
#include "tests/support/temporary_hives.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The number n goes into the message, the id, the seconds and, negated, the code. Event(2) is
// therefore written as "event 2" with Id 2, Code -2 and the time 00:00:02 on 2 January 1970, so a
// test can find one event by any of them.
Logger::LogItem Event(int n, std_error::ERRORSEVERITY severity = std_error::SEVERITY_INFO) {
  // 86400 + n seconds after 1970, so the time text tells the events apart.
  const Logger::LogItem::Clock::time_point time{std::chrono::seconds(86400 + n)};
  return Logger::LogItem('C', "Ping", severity, -n, bastrel::Format("event %d", n), 0, static_cast<uint32_t>(n), time);
}

std::string Xml(const RecentEventLog& log) {
  _data::XmlSaver saver("Logs");
  log.SaveXML(saver);
  saver.Finalize();
  return saver.AsText();
}

class RecentLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected time text is in UTC, so the zone is fixed here; on a machine in another zone
    // "00:00:02" would come out shifted. The C library takes up the new TZ value through tzset.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  // The item is a parameter that ends with this call, so whatever the tests read later must be the
  // log's own copy.
  void Receive(Logger::LogItem item) { log.LogEvent(&item); }

  RecentEventLog log;
};

TEST_F(RecentLog, KeepsTheFiftyMostRecentAndWritesThemOldestFirst) {
  // One event more than the log holds: event 1 drops out and 2 to 51 stay.
  for (int n = 1; n <= 51; ++n) Receive(Event(n));
  const std::vector<Logger::LogItem> items = log.Items();
  ASSERT_EQ(items.size(), 50u);
  EXPECT_EQ(items.front().Message(), "event 2");
  EXPECT_EQ(items.back().Message(), "event 51");

  const std::string xml = Xml(log);
  EXPECT_THAT(xml, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Logs>\n\t<TimeStamp>"));
  EXPECT_THAT(xml, HasSubstr("\n\t<Log Time=\"02 Jan 1970, 00:00:02\" Category=\"Ping\" Message=\"event 2\" "
                             "Code=\"-2\" Type=\"C\" Id=\"2\" Severity=\"Info\"/>"));
  // The closing quote matters: without it the search would also hit "event 10" to "event 19",
  // which are still in the log.
  EXPECT_EQ(xml.find("event 1\""), std::string::npos);
  EXPECT_LT(xml.find("</TimeStamp>"), xml.find("<Log "));
  EXPECT_LT(xml.find("event 2\""), xml.find("event 3\""));
  EXPECT_LT(xml.find("event 50\""), xml.find("event 51\""));
}

TEST_F(RecentLog, SeverityTexts) {
  // The values 0 and 6 lie just outside the five named severities and must give an empty text, not
  // a neighbour's name.
  const std::pair<int, const char*> cases[] = {{0, ""},      {1, "Success"}, {2, "Info"}, {3, "Warning"},
                                               {4, "Error"}, {5, "Fatal"},   {6, ""}};
  for (const auto& [severity, text] : cases) {
    // A fresh log for each case, so the text searched for cannot come from an earlier severity.
    RecentEventLog one;
    Logger::LogItem item = Event(1, static_cast<std_error::ERRORSEVERITY>(severity));
    one.LogEvent(&item);
    EXPECT_THAT(Xml(one), HasSubstr(bastrel::Format("Severity=\"%s\"/>", text))) << severity;
  }
}

TEST_F(RecentLog, AnItemsOwnEvents) {
  // Id 1 comes twice among the four events, so exactly two entries must be written for it.
  for (int n : {1, 2, 1, 3}) Receive(Event(n));
  _data::XmlSaver saver("Logs");
  log.SaveItemXML(saver, 1);
  saver.Finalize();
  const std::string xml = saver.AsText();
  size_t logs = 0;
  // The blank after "<Log" keeps the root element "<Logs>" out of the count. Each search starts
  // one character past the last hit, otherwise it would find the same entry for ever.
  for (size_t at = xml.find("<Log "); at != std::string::npos; at = xml.find("<Log ", at + 1)) ++logs;
  EXPECT_EQ(logs, 2u);
  EXPECT_EQ(xml.find("TimeStamp"), std::string::npos);
  EXPECT_EQ(xml.find("event 2"), std::string::npos);
}

TEST_F(RecentLog, ReceivesAndIsWrittenOnManyThreadsAtOnce) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int n = 0; n < 200; ++n) Receive(Event(t * 1000 + n));
    });
  }
  // Written while the writers are still adding, so the entries differ from run to run and only the
  // root element can be checked.
  for (int i = 0; i < 20; ++i) EXPECT_THAT(Xml(log), HasSubstr("<Logs>"));
  // All writers must be joined before the count is read, and before the vector goes, since
  // destroying a joinable std::thread ends the program. By then 800 events have come in and the
  // limit alone decides the size.
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(log.Items().size(), RecentEventLog::kMaxItems);
}

TEST(RecentLogOfTheContainer, IsRegisteredForTheManagersLife) {
  // Declared outside the block so that the address is still at hand once the manager is destroyed.
  // After that it serves only as a key for IsRegistered and must not be dereferenced.
  const RecentEventLog* log = nullptr;
  {
    GlobalManager manager;
    log = &manager.GetRecentLog();
    EXPECT_TRUE(Logger::LoggerManager::GetInstance()->IsRegistered(log));
    Logger::LogEvent('G', "Global", std_error::SEVERITY_WARNING, 0, "seen by the container", 0, 0);
    ASSERT_FALSE(manager.GetRecentLog().Items().empty());
    EXPECT_EQ(manager.GetRecentLog().Items().back().Message(), "seen by the container");
  }
  EXPECT_FALSE(Logger::LoggerManager::GetInstance()->IsRegistered(log));
  // Events after the manager went reach nobody that is gone.
  Logger::LogEvent('G', "Global", std_error::SEVERITY_WARNING, 0, "after", 0, 0);
}

// ---- log file paths ----

class LogFilePath : public ::testing::Test {
 protected:
  // The hives member is constructed before this body runs, so the temporary hives are in place
  // when the configuration root is set.
  LogFilePath() { cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr); }
  support_test::TemporaryHives hives;
};

TEST_F(LogFilePath, TheFolderOfTheSettings) {
  // An empty folder means the current one, a trailing separator is not doubled, backslashes become
  // slashes and a drive such as "C:" is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"", "./http.log"},
      {"/var/log/corvane", "/var/log/corvane/http.log"},
      {"/var/log/corvane/", "/var/log/corvane/http.log"},
      {"logs\\trace\\", "logs/trace/http.log"},
      {"C:\\Logs", "/Logs/http.log"},
  };
  for (const auto& [folder, path] : cases) {
    cfg::GetCfgr("Application").SetLogFileDir(folder);
    EXPECT_EQ(MakeLogFilePath("http.log"), path) << folder;
  }
}

// ---- stream operators ----

class Failing : public ISerializable {
 public:
  explicit Failing(bool library) : library_(library) {}
  void Load(_data::Archive& archive) override {
    // Both test archives hold three bytes, so the first four-byte read already runs past the end.
    archive.ReadU32();
    archive.ReadU32();
  }
  void Save(_data::Archive&) const override {
    // The flag chooses between a standard library exception and the program's own error class,
    // because the operators must let each through as its own class.
    if (library_) throw std::runtime_error("disk full");
    throw std_error::Error("Cannot write.", 0, std_error::SEVERITY_ERROR);
  }

 private:
  bool library_;
};

TEST(ArchiveOperators, ErrorsNameTheFileAndKeepTheirClass) {
  // The process id in the name keeps test runs going on at the same time from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / bastrel::Format("corvane-operators-%d.kvd", static_cast<int>(getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for loading.
  std::ofstream(file, std::ios::binary) << "abc";
  Failing object(false);

  _data::Archive fromFile = _data::Archive::OpenFile(file.string(), _data::Archive::load);
  try {
    fromFile >> object;
    ADD_FAILURE() << "no error";
  } catch (const _data::ArchiveException& error) {
    EXPECT_THAT(error.Message(), StartsWith("File \"" + file.string() + "\". "));
    EXPECT_EQ(error.GetCause(), _data::ArchiveException::endOfFile);
  }
  std::filesystem::remove(file);

  // An archive in memory has no file to name.
  _data::Archive memory(std::vector<uint8_t>{1, 2, 3});
  try {
    memory >> object;
    ADD_FAILURE() << "no error";
  } catch (const std_error::Error& error) {
    EXPECT_THAT(error.Message(), ::testing::Not(HasSubstr("File")));
  }

  _data::Archive out;
  try {
    out << object;
    ADD_FAILURE() << "no error";
  } catch (const std_error::Error& error) {
    // With no file behind the archive the message must arrive unchanged, without a prefix.
    EXPECT_STREQ(error.Message(), "Cannot write.");
  }
  Failing library(true);
  EXPECT_THROW(out << library, std::runtime_error);

  // A good object goes through and the archive is handed back.
  id_collection ids;
  ids.Insert(7);
  _data::Archive store;
  // Comparing addresses shows that the operator returns the very archive it was given, which
  // chained writes depend on.
  EXPECT_EQ(&(store << ids), &store);
  _data::Archive load(store.Bytes(), "ids.bin");
  id_collection back;
  load >> back;
  EXPECT_TRUE(back.Contains(7));
}

}  // namespace
