// A check's statistics: counters at status changes, the history and its
// record, the period reports, the listeners. Time comes from a clock the test
// sets.
#include "core/model/statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "core/model/xml_saver.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The name and value of every "Property" element, in document order.
Pairs Properties(const _data::XmlSaver& xml) {
  const std::string text = xml.AsText();
  const std::regex property("<Property name=\"([^\"]*)\" value=\"([^\"]*)\"/>");
  Pairs pairs;
  for (std::sregex_iterator it(text.begin(), text.end(), property), end; it != end; ++it) {
    pairs.emplace_back((*it)[1], (*it)[2]);
  }
  return pairs;
}

class StatisticsTest : public ::testing::Test {
 protected:
  time_t now = 1000;
  IStatistics stats{[this] { return now; }};

  void At(time_t when) { now = when; }
  // A history as a stored record holds it.
  void LoadHistory(const std::vector<StatisticEvent>& events) {
    _data::Archive out;
    out << static_cast<uint32_t>(events.size());
    for (const StatisticEvent& e : events) out << e.time << static_cast<uint32_t>(e.status);
    _data::Archive in(out.Bytes());
    stats.Load(in);
  }
  Pairs Summary(const time_t* from, const time_t* to) {
    _data::XmlSaver xml("Statistics");
    stats.SaveSummaryXml(from, to, xml);
    return Properties(xml);
  }
  Pairs Full(const time_t* from, const time_t* to) {
    _data::XmlSaver xml("Statistics");
    stats.SaveFullXML(from, to, xml);
    return Properties(xml);
  }
  static std::string Time(int32_t t) { return _data::FormatLocalTime("%d %b %Y, %X", t); }
};

TEST_F(StatisticsTest, StartsWithOneNotCheckedEventAndClearsOnFirstStart) {
  ASSERT_EQ(stats.GetEvents().size(), 1u);
  EXPECT_EQ(stats.GetEvents()[0].status, osNotChecked);
  EXPECT_EQ(stats.GetEvents()[0].time, 1000);
  At(1010);
  stats.statStart();
  EXPECT_EQ(stats.get_statStartTime4320(), 1010);
  At(1020);
  stats.statStart();  // cleared only the first time
  EXPECT_EQ(stats.get_statStartTime4320(), 1010);
  EXPECT_EQ(stats.GetEvents().size(), 1u);  // a start records nothing
}

TEST_F(StatisticsTest, FailuresCountEveryFailedPass) {
  stats.statStart();
  At(1100);
  stats.statOnFailure();
  EXPECT_EQ(stats.get_statFailCount4327(), 1);
  EXPECT_EQ(stats.get_statLastFailTime4321(), 1100);
  EXPECT_EQ(stats.get_statFailTime4325(), 100);
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 100);  // from the start of the statistics
  EXPECT_EQ(stats.get_statMinFailTime4324(), 100);
  At(1160);
  stats.statOnFailure();
  EXPECT_EQ(stats.get_statFailCount4327(), 2);
  EXPECT_EQ(stats.get_statFailTime4325(), 160);
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 160);
  EXPECT_EQ(stats.get_statMinFailTime4324(), 100);
  const std::vector<StatisticEvent> events = stats.GetEvents();
  ASSERT_EQ(events.size(), 2u);  // one Error event for the two failures
  EXPECT_EQ(events[1].status, osError);
  EXPECT_EQ(events[1].time, 1100);
}

// Only a change from Error to OK is a restoration: OK passes that follow an
// OK pass, or the first OK after a start, count nothing, and the spans of
// the next failure are measured from the real restoration.
TEST_F(StatisticsTest, OnlyErrorToOkIsARestoration) {
  stats.statStart();
  At(1050);
  stats.statOnRestore();  // first OK after the start
  EXPECT_EQ(stats.get_statBackupCount4328(), 0);
  EXPECT_EQ(stats.get_statLastBackupTime4322(), 0);
  At(1100);
  stats.statOnFailure();
  At(1200);
  stats.statOnRestore();
  EXPECT_EQ(stats.get_statBackupCount4328(), 1);
  EXPECT_EQ(stats.get_statLastBackupTime4322(), 1200);
  EXPECT_EQ(stats.get_statBackupTime4326(), 100);
  for (time_t t = 1260; t <= 1440; t += 60) {  // further OK passes
    At(t);
    stats.statOnRestore();
  }
  EXPECT_EQ(stats.get_statBackupCount4328(), 1);
  EXPECT_EQ(stats.get_statLastBackupTime4322(), 1200);
  EXPECT_EQ(stats.get_statBackupTime4326(), 100);
  At(1500);
  stats.statOnFailure();
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 300);  // since the restoration at 1200
  EXPECT_EQ(stats.get_statFailTime4325(), 100 + 300);

  std::vector<ObjectStatus> statuses;
  for (const StatisticEvent& e : stats.GetEvents()) statuses.push_back(e.status);
  EXPECT_EQ(statuses, (std::vector<ObjectStatus>{osNotChecked, osOk, osError, osOk, osError}));
}

// A check stopped (or a file closed and opened again) was not up meanwhile:
// the time to a failure counts from its new start, as the failure time
// does, so the shortest never exceeds the total.
TEST_F(StatisticsTest, TimeToAFailureCountsOnlyWhileTheCheckRan) {
  stats.statStart();
  At(1200);
  stats.statStop();
  At(2440);
  stats.statStart();
  At(2680);
  stats.statOnFailure();
  EXPECT_EQ(stats.get_statFailTime4325(), 240);
  EXPECT_EQ(stats.get_statMinFailTime4324(), 240) << "not 1680, from the first start";
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 240);

  // After a restoration the time is counted from it, once more only from
  // the check's next start.
  At(2700);
  stats.statOnRestore();
  At(2800);
  stats.statStop();
  At(5000);
  stats.statStart();
  At(5100);
  stats.statOnFailure();
  EXPECT_EQ(stats.get_statMinFailTime4324(), 100);
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 240);
  EXPECT_EQ(stats.get_statFailTime4325(), 240 + 100);
}

TEST_F(StatisticsTest, FailureWithoutAStartAddsNoSpan) {
  At(5000);
  stats.statOnFailure();  // statistics loaded from a file, never started
  EXPECT_EQ(stats.get_statFailCount4327(), 1);
  EXPECT_EQ(stats.get_statFailTime4325(), 0);
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 0);  // not the time since 1970
  EXPECT_EQ(stats.get_statMinFailTime4324(), 0);
}

TEST_F(StatisticsTest, ClearKeepsTheLastRestorationAndTheHistory) {
  stats.statStart();
  At(1100);
  stats.statOnFailure();
  At(1200);
  stats.statOnRestore();
  At(1300);
  stats.statStop();
  stats.statStop();  // recorded once
  At(2000);
  stats.statClear();
  EXPECT_EQ(stats.get_statStartTime4320(), 2000);
  EXPECT_EQ(stats.get_statFailCount4327(), 0);
  EXPECT_EQ(stats.get_statBackupCount4328(), 0);
  EXPECT_EQ(stats.get_statFailTime4325(), 0);
  EXPECT_EQ(stats.get_statMaxFailTime4323(), 0);
  EXPECT_EQ(stats.get_statLastFailTime4321(), 0);
  EXPECT_EQ(stats.get_statLastBackupTime4322(), 1200);
  EXPECT_EQ(stats.GetEvents().size(), 4u);
}

TEST_F(StatisticsTest, SpansFormatBySize) {
  const std::pair<int64_t, const char*> cases[] = {
      {90061, "days:1 hours:01 min:01"},
      {86400 * 12 + 59, "days:12 hours:00 min:00"},
      {3600, "hours:01 min:00"},
      {3661, "hours:01 min:01"},
      {60, "min:01 sec:00"},
      {59, "sec:59"},
      {0, "sec:00"},
      {-5, "sec:00"},
  };
  for (const auto& [span, text] : cases) EXPECT_EQ(IStatistics::FormatSpan(span), text) << span;
  EXPECT_STREQ(IStatistics::GetStatusStr(osError), "Error");
  EXPECT_STREQ(IStatistics::GetStatusStr(osOk), "Ok");
  EXPECT_STREQ(IStatistics::GetStatusStr(osNotChecked), "Stoped");
}

TEST_F(StatisticsTest, SummaryOfAPeriod) {
  LoadHistory({{osNotChecked, 0}, {osOk, 100}, {osError, 400}, {osOk, 500}, {osNotChecked, 900}});
  At(1000);
  const time_t from = 200, to = 800;
  EXPECT_EQ(Summary(&from, &to), (Pairs{{"Total", "min:10 sec:00"},
                                        {"Ok", "min:08 sec:20 (83.3%)"},
                                        {"Error", "min:01 sec:40 (16.7%)"},
                                        {"Stopped", "sec:00 (0.0%)"}}));
  // Without limits: from the first event up to now.
  EXPECT_EQ(Summary(nullptr, nullptr), (Pairs{{"Total", "min:16 sec:40"},
                                              {"Ok", "min:11 sec:40 (70.0%)"},
                                              {"Error", "min:01 sec:40 (10.0%)"},
                                              {"Stopped", "min:03 sec:20 (20.0%)"}}));
}

TEST_F(StatisticsTest, SummaryWhenTheLastStatusBeganBeforeThePeriod) {
  // The history's last event (OK) lies before the period: all of it is OK.
  At(1100);
  stats.statOnFailure();
  At(1200);
  stats.statOnRestore();
  At(5000);
  const time_t from = 2000, to = 3000;
  const Pairs allOk{{"Total", "min:16 sec:40"},
                    {"Ok", "min:16 sec:40 (100.0%)"},
                    {"Error", "sec:00 (0.0%)"},
                    {"Stopped", "sec:00 (0.0%)"}};
  EXPECT_EQ(Summary(&from, &to), allOk);
  // The same when a later event lies after the period.
  At(9000);
  stats.statOnFailure();
  At(9500);
  EXPECT_EQ(Summary(&from, &to), allOk);
  // After a stop the time counts as stopped.
  stats.statStop();
  At(9600);
  const time_t late = 9550;
  EXPECT_EQ(
      Summary(&late, nullptr),
      (Pairs{
          {"Total", "sec:50"}, {"Ok", "sec:00 (0.0%)"}, {"Error", "sec:00 (0.0%)"}, {"Stopped", "sec:50 (100.0%)"}}));
  // A period that ends before it starts is empty.
  const time_t early = 500;
  EXPECT_EQ(Summary(&from, &early)[0], (std::pair<std::string, std::string>{"Total", "sec:00"}));
}

TEST_F(StatisticsTest, FullListCoversThePeriodStretchByStretch) {
  LoadHistory({{osNotChecked, 0}, {osOk, 100}, {osError, 400}, {osOk, 500}, {osNotChecked, 900}});
  At(1000);
  const time_t from = 200, to = 450;
  const Pairs events = Full(&from, &to);
  EXPECT_EQ(events, (Pairs{{"From", Time(200)},
                           {"To", Time(400)},
                           {"Duration", "min:03 sec:20"},
                           {"Status", "Ok"},
                           {"From", Time(400)},
                           {"To", Time(450)},  // cut at the end of the period
                           {"Duration", "sec:50"},
                           {"Status", "Error"}}));
  const Pairs all = Full(nullptr, nullptr);
  ASSERT_EQ(all.size(), 5u * 4);
  EXPECT_EQ(all[3].second, "Stoped");
  EXPECT_EQ(all[18].second, "min:01 sec:40");  // the stop from 900 up to now
}

TEST_F(StatisticsTest, HistoryRecordKeepsTheLast360Days) {
  const int32_t day = 86400;
  LoadHistory({{osNotChecked, 0}, {osOk, 10 * day}, {osError, 50 * day}, {osOk, 60 * day}, {osNotChecked, 61 * day}});
  At(400 * day);
  _data::Archive out;
  stats.Save(out);
  _data::Archive in(out.Bytes());
  IStatistics loaded;
  loaded.Load(in);
  const std::vector<StatisticEvent> events = loaded.GetEvents();
  ASSERT_EQ(events.size(), 3u);  // from 350 days ago on
  EXPECT_EQ(events[0].time, 50 * day);
  EXPECT_EQ(events[0].status, osError);
  EXPECT_EQ(events[2].time, 61 * day);
  EXPECT_EQ(events[2].status, osNotChecked);
  // A record that ends in a running status gets a stop 30 s later: the
  // program was not running after that.
  LoadHistory({{osOk, 5}, {osError, 70}});
  EXPECT_EQ(stats.GetEvents().size(), 3u);
  EXPECT_EQ(stats.GetEvents()[2].status, osNotChecked);
  EXPECT_EQ(stats.GetEvents()[2].time, 100);
}

// A record saved while a status holds keeps it up to the save: a check OK
// all day and saved in the evening reads OK all day when loaded again, not
// for the 30 seconds after its last change.
TEST_F(StatisticsTest, ARecordKeepsTheStatusThatHoldsUpToTheSave) {
  struct Case {
    bool started, stopped;
    size_t saved;  // events in the record
    const char* ok;
    const char* stopped_;
  };
  const Case cases[] = {
      {true, false, 3, "min:14 sec:55 (29.8%)", "min:35 sec:05 (70.2%)"},   // OK from 1005 to the save at 1900
      {true, true, 3, "min:04 sec:55 (9.8%)", "min:45 sec:05 (90.2%)"},     // stopped at 1300
      {false, false, 1, "sec:00 (0.0%)", "min:50 sec:00 (100.0%)"},          // never started
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.started << c.stopped);
    time_t clock = 1000;
    IStatistics running{[&clock] { return clock; }};
    if (c.started) {
      clock = 1005;
      running.statStart();
      running.statOnRestore();
    }
    if (c.stopped) {
      clock = 1300;
      running.statStop();
    }
    clock = 1900;  // saved
    _data::Archive out;
    running.Save(out);
    EXPECT_EQ(running.GetEvents().back().status, c.stopped || !c.started ? osNotChecked : osOk)
        << "saving changes nothing held";
    _data::Archive in(out.Bytes());
    clock = 4000;  // loaded, and reported
    IStatistics loaded{[&clock] { return clock; }};
    loaded.Load(in);
    EXPECT_EQ(loaded.GetEvents().size(), c.saved);
    EXPECT_EQ(loaded.GetEvents().back().status, osNotChecked);
    const IStatistics::SummaryTexts summary = loaded.Summary(nullptr, nullptr);
    EXPECT_EQ(summary.total, "min:50 sec:00");
    EXPECT_EQ(summary.ok, c.ok);
    EXPECT_EQ(summary.stopped, c.stopped_);
  }
}

TEST_F(StatisticsTest, DamagedHistoryRecordIsRefused) {
  _data::Archive out;
  out << uint32_t{1000} << int32_t{1} << uint32_t{2};  // claims far more than it holds
  _data::Archive in(out.Bytes());
  EXPECT_THROW(stats.Load(in), _data::ArchiveException);
  EXPECT_EQ(stats.GetEvents().size(), 1u);  // unchanged
}

// ---- listeners -------------------------------------------------------------------------------

class Counter : public IStatisticsListener {
 public:
  void OnStatisticsEvent(const IStatistics&, StatisticListenerCommand command, int32_t) override {
    ++(command == slcStatisticsChanged ? changed : destroyed);
    if (onEvent) onEvent();
  }
  std::atomic<int> changed{0};
  std::atomic<int> destroyed{0};
  std::function<void()> onEvent;
};

TEST_F(StatisticsTest, ListenersAreToldAndGoneOnesDropped) {
  auto first = std::make_shared<Counter>();
  auto second = std::make_shared<Counter>();
  stats.AddStatListener(first);
  stats.AddStatListener(first);  // kept once
  stats.AddStatListener(second);
  stats.statOnFailure();
  EXPECT_EQ(first->changed, 1);
  EXPECT_EQ(second->changed, 1);

  std::weak_ptr<Counter> gone = second;
  second.reset();  // its window went away
  EXPECT_TRUE(gone.expired());
  stats.statOnFailure();
  EXPECT_EQ(first->changed, 2);

  stats.RemoveStatListener(first.get());
  stats.statOnFailure();
  EXPECT_EQ(first->changed, 2);

  // A listener may change the list while it is told.
  auto self = std::make_shared<Counter>();
  self->onEvent = [this, raw = self.get()] { stats.RemoveStatListener(raw); };
  stats.AddStatListener(self);
  stats.statOnFailure();
  stats.statOnFailure();
  EXPECT_EQ(self->changed, 1);

  auto watcher = std::make_shared<Counter>();
  {
    IStatistics doomed;
    doomed.AddStatListener(watcher);
  }
  EXPECT_EQ(watcher->destroyed, 1);
}

TEST_F(StatisticsTest, CopyEventsTakesHistoryAndCounters) {
  stats.statStart();
  At(1100);
  stats.statOnFailure();
  IStatistics other;
  other.CopyEvents(&stats);
  other.CopyEvents(nullptr);
  EXPECT_EQ(other.get_statFailCount4327(), 1);
  EXPECT_EQ(other.get_statStartTime4320(), 1000);
  EXPECT_EQ(other.GetEvents().size(), 2u);
  IStatistics copy(stats);
  EXPECT_EQ(copy.get_statFailCount4327(), 1);
  EXPECT_EQ(copy.GetEvents().size(), 2u);
}

// The worker changes the statistics while a view and an export read them
// and listeners come and go.
TEST(StatisticsThreads, WorkerAndReadersRunTogether) {
  std::atomic<time_t> clock{1000};
  IStatistics stats([&clock] { return clock.load(); });
  auto listener = std::make_shared<Counter>();
  stats.statStart();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 400; ++i) {
      clock += 10;
      if (i % 3 == 0) {
        stats.statOnFailure();
      } else {
        stats.statOnRestore();
      }
    }
    stats.statStop();
    done = true;
  });
  std::thread views([&] {
    while (!done) {
      stats.AddStatListener(listener);
      _data::XmlSaver xml("Statistics");
      stats.SaveSummaryXml(nullptr, nullptr, xml);
      stats.SaveFullXML(nullptr, nullptr, xml);
      _data::Archive out;
      stats.Save(out);
      stats.RemoveStatListener(listener.get());
    }
  });
  worker.join();
  views.join();
  EXPECT_EQ(stats.get_statFailCount4327(), 134);
  EXPECT_EQ(stats.get_statBackupCount4328(), 133);
  EXPECT_EQ(stats.GetEvents().back().status, osNotChecked);
}

}  // namespace
