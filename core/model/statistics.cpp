/*
 * Keeps two records of how a check fared: running counts and times held as registered properties,
 * and events_, a list of status changes in which each status holds until the next. The stat*
 * transitions update these and tell the listeners; the reports leave the properties aside and work
 * from events_ alone, through Period and SpansWithin. Spans before a failure are measured only
 * once statStart has run. historyLock_ guards the clock, events_, lastChange_ and runStart_, and
 * listenerLock_ the listeners; neither is held while a clock or a listener is called, so both may
 * call back into the object. Save and Load carry the events only.
 */
#include "core/model/statistics.h"

#include <algorithm>
#include <charconv>

#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "core/model/xml_saver.h"
#include "system/text.h"

namespace _data {

// Moments are registered as ptTime, durations and counts as ptLong. A property added here must
// also be added to CopyEvents, which copies them one by one.
StatisticData::StatisticData() {
  RegisterNumber("StatStartTime", IDP_STAT_START_TIME, ptTime, false);
  RegisterNumber("LastFailTime", IDP_STAT_LAST_FAIL_TIME, ptTime, false);
  RegisterNumber("LastBackupTime", IDP_STAT_LAST_BACKUP_TIME, ptTime, false);
  RegisterNumber("MaxFailTime", IDP_STAT_MAX_FAIL_TIME, ptLong, false);
  RegisterNumber("MinFailTime", IDP_STAT_MIN_FAIL_TIME, ptLong, false);
  RegisterNumber("CommonFailTime", IDP_STAT_FAIL_TIME, ptLong, false);
  RegisterNumber("CommonBackupTime", IDP_STAT_BACKUP_TIME, ptLong, false);
  RegisterNumber("FailCount", IDP_STAT_FAIL_COUNT, ptLong, false);
  RegisterNumber("BackupCount", IDP_STAT_BACKUP_COUNT, ptLong, false);
}

}  // namespace _data

namespace {

time_t WallClock() { return std::time(nullptr); }

// "%.1f" whatever locale the process runs in.
std::string OneDecimal(double value) {
  // Ample for the percentages passed here, the longest of which is "100.0". to_chars writes no
  // closing zero, so the string's end comes from result.ptr.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

// An empty period gives 0 instead of a division by zero, and the clamp keeps a part that is
// negative or larger than the total within 0 to 100.
double Percent(int64_t part, int64_t total) {
  if (total == 0) return 0.0;
  return std::clamp(static_cast<double>(part) / static_cast<double>(total) * 100.0, 0.0, 100.0);
}

void AddProperty(_data::XmlSaver& xml, const char* name, const std::string& value) {
  xml.AddNodePush("Property");
  xml.SetProperty("name", name);
  xml.SetProperty("value", value);
  xml.NodePop();
}

std::string TimeText(int32_t time) { return _data::FormatMomentOrEmpty("%d %b %Y, %X", time); }

}  // namespace

// ---- life ----------------------------------------------------------------------------------------

IStatistics::IStatistics() : IStatistics(Clock(WallClock)) {}

// An empty clock is replaced by the wall clock, here and in SetClock, so clock_ can be called
// without a test.
IStatistics::IStatistics(Clock clock) : clock_(clock ? std::move(clock) : Clock(WallClock)) {
  // Three fit the smallest heap block as well as one, and the first changes
  // of status (on the worker's thread) then grow nothing: the block a
  // worker frees stays in its thread's allocator cache while it sleeps.
  events_.reserve(3);
  // The history opens with a not-checked event at creation, which gives Period a start even before
  // the first check.
  events_.emplace_back(osNotChecked, static_cast<int32_t>(clock_()));
}

// Only the other object's lock is needed, as nobody else can reach this one yet. The listeners are
// not taken over: they stay with the object they were added to.
IStatistics::IStatistics(const IStatistics& other)
    : _data::BaseData(other), _data::StatisticData(other), ISerializable(other) {
  std::lock_guard<std::mutex> guard(other.historyLock_);
  clock_ = other.clock_;
  events_ = other.events_;
  lastChange_ = other.lastChange_;
  runStart_ = other.runStart_;
}

// The two history locks are taken one after the other, never together, so two threads assigning a
// to b and b to a cannot block each other. The locals carry the state across the gap. As with the
// copy constructor, this object's listeners stay its own.
IStatistics& IStatistics::operator=(const IStatistics& other) {
  if (this == &other) return *this;
  _data::StatisticData::operator=(other);
  Clock clock;
  std::vector<StatisticEvent> events;
  int32_t lastChange;
  int32_t runStart;
  {
    std::lock_guard<std::mutex> guard(other.historyLock_);
    clock = other.clock_;
    events = other.events_;
    lastChange = other.lastChange_;
    runStart = other.runStart_;
  }
  std::lock_guard<std::mutex> guard(historyLock_);
  clock_ = std::move(clock);
  events_ = std::move(events);
  lastChange_ = lastChange;
  runStart_ = runStart;
  return *this;
}

// Runs before the members are destroyed, so a listener can still read the history and the
// properties, but the parts of a derived class are already gone.
IStatistics::~IStatistics() { FireStatEvent(slcObjectDestroyed, 0); }

void IStatistics::SetClock(Clock clock) {
  std::lock_guard<std::mutex> guard(historyLock_);
  clock_ = clock ? std::move(clock) : Clock(WallClock);
}

// The clock is copied under the lock and called after it. historyLock_ is not recursive, so a
// caller must not hold it when calling this.
time_t IStatistics::Now() const {
  Clock clock;
  {
    std::lock_guard<std::mutex> guard(historyLock_);
    clock = clock_;
  }
  return clock();
}

// Adds an event only when the status changes and returns the one that held before. OK at 100 and
// again at 160 leaves one event, at 100, which goes on holding.
ObjectStatus IStatistics::ReportEvent(ObjectStatus status, int32_t now) {
  std::lock_guard<std::mutex> guard(historyLock_);
  const ObjectStatus before = events_.empty() ? osNotChecked : events_.back().status;
  if (events_.empty() || events_.back().status != status) events_.emplace_back(status, now);
  return before;
}

// ---- transitions --------------------------------------------------------------------------------

void IStatistics::statStart() {
  const int32_t now = static_cast<int32_t>(Now());
  {
    // Both start afresh at every start, so the time the check stood still is not counted into the
    // next failure or restoration. No event is added: the history shows the check as not checked
    // until its first result.
    std::lock_guard<std::mutex> guard(historyLock_);
    lastChange_ = now;
    runStart_ = now;
  }
  // Only statistics that never had a start time are cleared; a later start goes on with the totals
  // it finds. statClear tells the listeners too, so they are then called twice.
  if (get_statStartTime4320() == 0) statClear();
  FireStatEvent(slcStatisticsChanged, 0);
}

// Only the history learns of the stop; the counts and times stay as they are.
void IStatistics::statStop() {
  ReportEvent(osNotChecked, static_cast<int32_t>(Now()));
  FireStatEvent(slcStatisticsChanged, 0);
}

// Every call counts as a failure, even when error is already the last status. Started first at
// 1000, failed at 1600, restored at 1700 and failed at 2000: the fail time grows by 600 and then
// 300 to 900, the longest span is 600 and the shortest 300. So these times measure the stretch
// before a failure, not the outage.
void IStatistics::statOnFailure() {
  const int32_t now = static_cast<int32_t>(Now());
  ReportEvent(osError, now);
  put_statFailCount4327(get_statFailCount4327() + 1);
  put_statLastFailTime4321(now);
  int32_t since;
  int32_t runStart;
  {
    std::lock_guard<std::mutex> guard(historyLock_);
    // Without a start there is no earlier change to measure from.
    since = lastChange_ != 0 ? now - lastChange_ : 0;
    lastChange_ = now;
    runStart = runStart_;
  }
  put_statFailTime4325(get_statFailTime4325() + since);
  // From the restoration (or the start of the statistics), but never from
  // before the check last started: while it was stopped, or the program was
  // not running, it was not up, and the failure time above does not count
  // that stretch either.
  int32_t base = get_statLastBackupTime4322() != 0 ? get_statLastBackupTime4322() : get_statStartTime4320();
  base = std::max(base, runStart);
  // Without a statStart there is no run to measure, and the longest and shortest spans stay as
  // they were. A shortest span of 0 stands for none yet, so the first one measured replaces it.
  if (runStart != 0) {
    const int32_t span = now - base;
    if (span > get_statMaxFailTime4323()) put_statMaxFailTime4323(span);
    if (get_statMinFailTime4324() == 0 || span < get_statMinFailTime4324()) put_statMinFailTime4324(span);
  }
  FireStatEvent(slcStatisticsChanged, 0);
}

void IStatistics::statOnRestore() {
  const int32_t now = static_cast<int32_t>(Now());
  const ObjectStatus before = ReportEvent(osOk, now);
  // OK after OK is no change, so the listeners are not called for it.
  if (before == osOk) return;
  // Only a recovery from an error counts as a restoration. The first OK after a start leaves
  // lastChange_ at the start, so a later failure is measured from there and not from that OK.
  if (before == osError) {
    put_statBackupCount4328(get_statBackupCount4328() + 1);
    put_statLastBackupTime4322(now);
    int32_t since;
    {
      std::lock_guard<std::mutex> guard(historyLock_);
      since = lastChange_ != 0 ? now - lastChange_ : 0;
      lastChange_ = now;
    }
    put_statBackupTime4326(get_statBackupTime4326() + since);
  }
  FireStatEvent(slcStatisticsChanged, 0);
}

// Leaves events_, lastChange_ and runStart_ alone, so the reports still cover the time before the
// clearing.
void IStatistics::statClear() {
  put_statStartTime4320(static_cast<int32_t>(Now()));
  put_statLastFailTime4321(0);
  put_statMaxFailTime4323(0);
  put_statMinFailTime4324(0);
  put_statFailTime4325(0);
  put_statBackupTime4326(0);
  put_statFailCount4327(0);
  put_statBackupCount4328(0);
  FireStatEvent(slcStatisticsChanged, 0);
}

// ---- listeners ----------------------------------------------------------------------------------

void IStatistics::AddStatListener(const std::shared_ptr<IStatisticsListener>& listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> guard(listenerLock_);
  for (const auto& held : listeners_) {
    if (held.lock() == listener) return;
  }
  // The newest goes first and is called first.
  listeners_.insert(listeners_.begin(), listener);
}

// Compares addresses only and drops expired entries on the way. A FireStatEvent already under way
// on another thread holds its own list and may still call the listener after this returns.
void IStatistics::RemoveStatListener(const IStatisticsListener* listener) {
  std::lock_guard<std::mutex> guard(listenerLock_);
  std::erase_if(listeners_, [listener](const std::weak_ptr<IStatisticsListener>& held) {
    return held.expired() || held.lock().get() == listener;
  });
}

void IStatistics::FireStatEvent(StatisticListenerCommand command, int32_t value) {
  // Strong references keep each listener alive until its call is over, even if its owner lets go
  // of it meanwhile.
  std::vector<std::shared_ptr<IStatisticsListener>> live;
  {
    std::lock_guard<std::mutex> guard(listenerLock_);
    for (const auto& held : listeners_) {
      if (auto listener = held.lock()) live.push_back(std::move(listener));
    }
    std::erase_if(listeners_, [](const std::weak_ptr<IStatisticsListener>& held) { return held.expired(); });
  }
  // Called outside the lock, so a listener may add or remove listeners.
  for (const auto& listener : live) {
    try {
      listener->OnStatisticsEvent(*this, command, value);
    } catch (...) {
      // A view's failure must not reach the check's worker.
    }
  }
}

// ---- copying ------------------------------------------------------------------------------------

void IStatistics::CopyEvents(const IStatistics* other) {
  if (other == nullptr || other == this) return;
  std::vector<StatisticEvent> events;
  int32_t lastChange;
  int32_t runStart;
  {
    std::lock_guard<std::mutex> guard(other->historyLock_);
    events = other->events_;
    lastChange = other->lastChange_;
    runStart = other->runStart_;
  }
  {
    std::lock_guard<std::mutex> guard(historyLock_);
    events_ = std::move(events);
    lastChange_ = lastChange;
    runStart_ = runStart;
  }
  put_statStartTime4320(other->get_statStartTime4320());
  put_statLastFailTime4321(other->get_statLastFailTime4321());
  put_statLastBackupTime4322(other->get_statLastBackupTime4322());
  put_statMaxFailTime4323(other->get_statMaxFailTime4323());
  put_statMinFailTime4324(other->get_statMinFailTime4324());
  put_statFailTime4325(other->get_statFailTime4325());
  put_statBackupTime4326(other->get_statBackupTime4326());
  put_statFailCount4327(other->get_statFailCount4327());
  put_statBackupCount4328(other->get_statBackupCount4328());
}

std::vector<StatisticEvent> IStatistics::GetEvents() const {
  std::lock_guard<std::mutex> guard(historyLock_);
  return events_;
}

// ---- reports ------------------------------------------------------------------------------------

void IStatistics::Period(const time_t* from, const time_t* to, int32_t& start, int32_t& end) const {
  const int32_t now = static_cast<int32_t>(Now());
  end = now;
  if (to != nullptr && *to < now) end = static_cast<int32_t>(*to);
  std::lock_guard<std::mutex> guard(historyLock_);
  start = events_.empty() ? now : events_.front().time;
  if (from != nullptr && *from > start) start = static_cast<int32_t>(*from);
}

// Each event holds until the next one (the last until the end); its stretch
// is clipped to the period. A status that began before the period counts
// from the start, and one that goes on after it ends at the end, whether or
// not another event falls inside the period.
std::vector<IStatistics::Span> IStatistics::SpansWithin(int32_t start, int32_t end) const {
  // With OK at 100, error at 160 and OK at 200, the period 120 to 180 gives OK 120 to 160 and
  // error 160 to 180.
  std::vector<Span> spans;
  std::lock_guard<std::mutex> guard(historyLock_);
  for (size_t i = 0; i < events_.size(); ++i) {
    const int32_t from = std::max(events_[i].time, start);
    const int32_t next = i + 1 < events_.size() ? events_[i + 1].time : end;
    const int32_t to = std::min(next, end);
    // Relies on the events being in order of time: once one begins after the end, so do the rest.
    if (events_[i].time > end) break;
    // Equal bounds are kept as a span of no length; a status that ended before the period has from
    // after to and is left out.
    if (from <= to) spans.push_back({from, to, events_[i].status});
  }
  return spans;
}

void IStatistics::SaveSummaryXml(const time_t* from, const time_t* to, _data::XmlSaver& xml) const {
  const SummaryTexts texts = Summary(from, to);
  AddProperty(xml, "Total", texts.total);
  AddProperty(xml, "Ok", texts.ok);
  AddProperty(xml, "Error", texts.error);
  AddProperty(xml, "Stopped", texts.stopped);
}

// Whatever is neither OK nor error counts as stopped. Of 1000 seconds with 900 OK and 50 in error,
// the texts give 90.0%, 5.0% and 5.0%. A period of no length gives 0.0% for the first two and so
// 100.0% stopped.
IStatistics::SummaryTexts IStatistics::Summary(const time_t* from, const time_t* to) const {
  int32_t start, end;
  Period(from, to, start, end);
  if (end < start) start = end;
  int64_t ok = 0, error = 0;
  const std::vector<Span> spans = SpansWithin(start, end);
  for (const Span& span : spans) {
    if (span.status == osOk) ok += static_cast<int64_t>(span.to) - span.from;
    if (span.status == osError) error += static_cast<int64_t>(span.to) - span.from;
  }
  const int64_t total = spans.empty() ? 0 : static_cast<int64_t>(end) - start;
  const double okPercent = Percent(ok, total);
  const double errorPercent = Percent(error, total);
  const double stoppedPercent = std::clamp(100.0 - okPercent - errorPercent, 0.0, 100.0);
  return {FormatSpan(total), FormatSpan(ok) + " (" + OneDecimal(okPercent) + "%)",
          FormatSpan(error) + " (" + OneDecimal(errorPercent) + "%)",
          FormatSpan(total - ok - error) + " (" + OneDecimal(stoppedPercent) + "%)"};
}

// Writes one Event node for each span, in order of time. A period that begins after its end yields
// no spans and so no nodes.
void IStatistics::SaveFullXML(const time_t* from, const time_t* to, _data::XmlSaver& xml) const {
  int32_t start, end;
  Period(from, to, start, end);
  for (const Span& span : SpansWithin(start, end)) {
    xml.AddNodePush("Event");
    AddProperty(xml, "From", TimeText(span.from));
    AddProperty(xml, "To", TimeText(span.to));
    AddProperty(xml, "Duration", FormatSpan(static_cast<int64_t>(span.to) - span.from));
    AddProperty(xml, "Status", GetStatusStr(span.status));
    xml.NodePop();
  }
}

// Shows only the larger units and drops the rest without rounding: 93784 seconds, a day, 2 hours,
// 3 minutes and 4 seconds, become "days:1 hours:02 min:03", and 3599 become "min:59 sec:59". A
// negative span reads as zero.
std::string IStatistics::FormatSpan(int64_t span) {
  if (span < 0) span = 0;
  const int64_t days = span / 86400;
  const int64_t hours = span % 86400 / 3600;
  const int64_t minutes = span % 3600 / 60;
  const int64_t seconds = span % 60;
  const auto d = static_cast<long long>(days);
  const auto h = static_cast<long long>(hours);
  const auto m = static_cast<long long>(minutes);
  const auto s = static_cast<long long>(seconds);
  if (span >= 86400) return bastrel::Format("days:%lld hours:%02lld min:%02lld", d, h, m);
  if (span >= 3600) return bastrel::Format("hours:%02lld min:%02lld", h, m);
  if (span >= 60) return bastrel::Format("min:%02lld sec:%02lld", m, s);
  return bastrel::Format("sec:%02lld", s);
}

// Any status but error and OK gets the last text, including a number Load read that the enum does
// not name.
const char* IStatistics::GetStatusStr(ObjectStatus status) {
  if (status == osError) return "Error";
  if (status == osOk) return "Ok";
  return "Stoped";
}

// ---- archive ------------------------------------------------------------------------------------

void IStatistics::Save(_data::Archive& archive) const {
  const time_t now = Now();
  const int64_t cutoff = static_cast<int64_t>(now) - kHistorySeconds;
  std::vector<StatisticEvent> events = GetEvents();
  auto first = std::find_if(events.begin(), events.end(),
                            [cutoff](const StatisticEvent& event) { return event.time >= cutoff; });
  // The record ends where what is known ends: a status still holding holds
  // up to now. Without this event a loaded history would end 30 seconds
  // after the last change, and a check OK all day would read OK for 30 s.
  const bool holding = !events.empty() && events.back().status != osNotChecked && now > events.back().time;
  // The count goes first and must include the closing event written after the loop, as Load reads
  // exactly that many records. OK since 1000, saved at 5000, makes two: OK at 1000 and not checked
  // at 5000.
  archive << static_cast<uint32_t>(events.end() - first + (holding ? 1 : 0));
  for (auto it = first; it != events.end(); ++it) {
    archive << static_cast<int32_t>(it->time) << static_cast<uint32_t>(it->status);
  }
  if (holding) archive << static_cast<int32_t>(now) << static_cast<uint32_t>(osNotChecked);
}

void IStatistics::Load(_data::Archive& archive) {
  const uint32_t count = archive.ReadU32();
  // Each record takes 8 bytes, a 32-bit time and a 32-bit status, as Save writes them. The count
  // comes from the file, so it is checked before memory is reserved for it.
  archive.CheckCount(count, 8);
  std::vector<StatisticEvent> events;
  events.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t time = archive.ReadI32();
    const uint32_t status = archive.ReadU32();
    events.emplace_back(static_cast<ObjectStatus>(status), time);
  }
  // A last status left open would run on to the present in SpansWithin and count time nobody was
  // checking. OK at 1000 as the last record is closed at 1030.
  if (!events.empty() && events.back().status != osNotChecked) {
    // A time from a damaged file may lie at the very end of the range.
    const int32_t last = events.back().time;
    events.emplace_back(osNotChecked, last > INT32_MAX - 30 ? INT32_MAX : last + 30);
  }
  std::lock_guard<std::mutex> guard(historyLock_);
  // Replaced only after everything has been read, so an exception on the way leaves the old
  // history whole. lastChange_ and runStart_ are not touched; statStart sets them.
  events_ = std::move(events);
}
