// A check's availability statistics: counters and times of failures and
// restorations (persistent properties of the bag), the history of status
// changes (its own archive record) and the listeners told of every change.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/base_data.h"
#include "core/model/serializable.h"
#include "core/model/status_texts.h"

namespace _data {

class XmlSaver;

constexpr uint32_t IDP_STAT_START_TIME = 4320;
constexpr uint32_t IDP_STAT_LAST_FAIL_TIME = 4321;
constexpr uint32_t IDP_STAT_LAST_BACKUP_TIME = 4322;
constexpr uint32_t IDP_STAT_MAX_FAIL_TIME = 4323;
constexpr uint32_t IDP_STAT_MIN_FAIL_TIME = 4324;
constexpr uint32_t IDP_STAT_FAIL_TIME = 4325;
constexpr uint32_t IDP_STAT_BACKUP_TIME = 4326;
constexpr uint32_t IDP_STAT_FAIL_COUNT = 4327;
constexpr uint32_t IDP_STAT_BACKUP_COUNT = 4328;

// The counters and times. Times are seconds since 1970, 0 = never; spans are
// seconds. Only the statistics themselves change them.
class StatisticData : public virtual BaseData {
 public:
  StatisticData();
  StatisticData(const StatisticData&) = default;
  StatisticData& operator=(const StatisticData&) = default;

  int32_t get_statStartTime4320() const { return GetTime(IDP_STAT_START_TIME); }
  int32_t get_statLastFailTime4321() const { return GetTime(IDP_STAT_LAST_FAIL_TIME); }
  int32_t get_statLastBackupTime4322() const { return GetTime(IDP_STAT_LAST_BACKUP_TIME); }
  int32_t get_statMaxFailTime4323() const { return GetLong(IDP_STAT_MAX_FAIL_TIME); }
  int32_t get_statMinFailTime4324() const { return GetLong(IDP_STAT_MIN_FAIL_TIME); }
  int32_t get_statFailTime4325() const { return GetLong(IDP_STAT_FAIL_TIME); }
  int32_t get_statBackupTime4326() const { return GetLong(IDP_STAT_BACKUP_TIME); }
  int32_t get_statFailCount4327() const { return GetLong(IDP_STAT_FAIL_COUNT); }
  int32_t get_statBackupCount4328() const { return GetLong(IDP_STAT_BACKUP_COUNT); }

 protected:
  void put_statStartTime4320(int32_t value) { SetTime(IDP_STAT_START_TIME, value); }
  void put_statLastFailTime4321(int32_t value) { SetTime(IDP_STAT_LAST_FAIL_TIME, value); }
  void put_statLastBackupTime4322(int32_t value) { SetTime(IDP_STAT_LAST_BACKUP_TIME, value); }
  void put_statMaxFailTime4323(int32_t value) { SetLong(IDP_STAT_MAX_FAIL_TIME, value); }
  void put_statMinFailTime4324(int32_t value) { SetLong(IDP_STAT_MIN_FAIL_TIME, value); }
  void put_statFailTime4325(int32_t value) { SetLong(IDP_STAT_FAIL_TIME, value); }
  void put_statBackupTime4326(int32_t value) { SetLong(IDP_STAT_BACKUP_TIME, value); }
  void put_statFailCount4327(int32_t value) { SetLong(IDP_STAT_FAIL_COUNT, value); }
  void put_statBackupCount4328(int32_t value) { SetLong(IDP_STAT_BACKUP_COUNT, value); }
};

}  // namespace _data

// One status change of the history: not checked (0), OK (2) or Error (3).
struct StatisticEvent {
  StatisticEvent() = default;
  StatisticEvent(ObjectStatus eventStatus, int32_t eventTime) : time(eventTime), status(eventStatus) {}

  int32_t time = 0;
  ObjectStatus status = osNotChecked;
};

// What listeners are told.
enum StatisticListenerCommand : int32_t {
  slcStatisticsChanged = 0,
  slcObjectDestroyed = 1,
};

// The window message number a listener window posts the notice on as.
constexpr uint32_t kStatisticsMessage = 1171;

class IStatistics;

// A view of a check's statistics. It is called on the thread that changed
// them (a check's worker), so a window posts the notice on to its own thread
// (as message kStatisticsMessage with wParam = command, lParam = value).
class IStatisticsListener {
 public:
  virtual ~IStatisticsListener() = default;
  virtual void OnStatisticsEvent(const IStatistics& source, StatisticListenerCommand command, int32_t value) = 0;
};

class IStatistics : public ISerializable, public virtual _data::StatisticData {
 public:
  // Seconds since 1970; tests give their own.
  using Clock = std::function<time_t()>;

  // Starts the history with one "not checked" event at the clock's now.
  IStatistics();
  explicit IStatistics(Clock clock);
  // The history and the clock are copied, the listeners are not.
  IStatistics(const IStatistics& other);
  IStatistics& operator=(const IStatistics& other);
  // Tells the listeners that the object goes.
  ~IStatistics() override;

  virtual _data::StatisticData* GetStatistics() { return this; }

  void SetClock(Clock clock);
  time_t Now() const;

  // A check started: clears the statistics the first time.
  void statStart();
  // A check stopped: the history records "not checked".
  void statStop();
  // A failed pass: counted every time. The time to it (Min/MaxFailTime) runs
  // from the last restoration or the start of the statistics, but not from
  // before the check last started.
  void statOnFailure();
  // An OK pass. Only a change from Error to OK is a restoration: counted,
  // timed and remembered as "LastBackupTime". The first OK after a start is
  // recorded in the history but is no restoration, and a further OK pass
  // changes nothing.
  void statOnRestore();
  void statOnDependFailed() {}
  // Zeroes the counters and starts the statistics now; the history and the
  // last restoration time stay.
  void statClear();

  // A listener is held weakly: one that is gone is dropped at the next
  // notice. Adding one twice keeps one entry.
  void AddStatListener(const std::shared_ptr<IStatisticsListener>& listener);
  void RemoveStatListener(const IStatisticsListener* listener);

  // Takes over another object's history and statistics properties.
  void CopyEvents(const IStatistics* other);

  // The history, oldest first.
  std::vector<StatisticEvent> GetEvents() const;

  // The period's summary: "Property" elements Total, Ok, Error and Stopped.
  // Null times mean: from the first event, up to now.
  void SaveSummaryXml(const time_t* from, const time_t* to, _data::XmlSaver& xml) const;
  // The values of the summary's properties "Total", "Ok", "Error" and
  // "Stopped", as SaveSummaryXml writes them.
  struct SummaryTexts {
    std::string total, ok, error, stopped;
  };
  SummaryTexts Summary(const time_t* from, const time_t* to) const;
  // The period's events: one "Event" element (From, To, Duration, Status)
  // per stretch of one status.
  void SaveFullXML(const time_t* from, const time_t* to, _data::XmlSaver& xml) const;
  // What a report of [from, to] covers of the history: from the later of
  // from and the first event, to the earlier of to and now (null: no bound).
  void Period(const time_t* from, const time_t* to, int32_t& start, int32_t& end) const;

  // The history record:
  //   u32 count, then count x { i32 time, u32 status }   (little-endian)
  // Save keeps only the events of the last 360 days, and ends a history
  // whose last status still holds with "not checked" now: the record knows
  // the check up to the save. Load replaces the history; when it ends in a
  // running status (an older record), a "not checked" event 30 seconds
  // later is added (the program was not running after that).
  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

  // "days:%D hours:%H min:%M", "hours:%H min:%M", "min:%M sec:%S" or "sec:%S"
  // by the span's size; a negative span counts as 0.
  static std::string FormatSpan(int64_t span);
  // "Error" for 3, "Ok" for 2, "Stoped" for anything else.
  static const char* GetStatusStr(ObjectStatus status);

  // Events older than this are not saved.
  static constexpr int32_t kHistorySeconds = 31104000;

 protected:
  void FireStatEvent(StatisticListenerCommand command, int32_t value);

 private:
  struct Span {
    int32_t from;
    int32_t to;
    ObjectStatus status;
  };
  // The stretches of the history within [start, end], in order.
  std::vector<Span> SpansWithin(int32_t start, int32_t end) const;
  // Appends an event unless the last one has this status; the status before.
  ObjectStatus ReportEvent(ObjectStatus status, int32_t now);

  mutable std::mutex historyLock_;  // guards clock_, events_, lastChange_ and runStart_
  Clock clock_;
  std::vector<StatisticEvent> events_;
  int32_t lastChange_ = 0;
  // When the check last started (0: not in this program's life).
  int32_t runStart_ = 0;

  std::mutex listenerLock_;
  std::vector<std::weak_ptr<IStatisticsListener>> listeners_;
};
