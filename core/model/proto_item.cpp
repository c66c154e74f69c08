/*
 * Runs one monitored check as an item of a container: commands start, hold and stop it, a worker
 * thread made by a replaceable factory does the checking, and results come back as a state, a
 * status and a persistent status. Setters pass changes on to the manager, which is why they are
 * used instead of the plain put_ calls wherever others must hear of it. Two lists of dependency
 * ids decide whether the check may run, and alerts follow failures and restorations. The item lock
 * guards the status fields and those lists, while threadLock_ guards just the worker pointer. Save
 * and Load must keep the same field order.
 */
#include "core/model/proto_item.h"

#include <atomic>
#include <ctime>

#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "core/model/check_thread.h"
#include "core/model/global_manager.h"
#include "core/model/user_interface.h"
#include "core/model/xml_saver.h"
#include "system/text.h"

namespace {

// Shared by the whole process and atomic, so it can be swapped while checks look it up. Null means
// that no worker can be created and active checks fail to start.
std::atomic<CheckThreadFactory> g_thread_factory{nullptr};

// Each thread has its own pointer, null unless that thread set one. The flag is owned elsewhere
// and must stay alive for as long as the thread may ask about it.
thread_local const std::atomic<bool>* t_abandoned = nullptr;

// A scheduled check counts as running: it has to be stopped and restarted around edits just like a
// started one.
bool IsRunningState(int32_t state) { return state == stStarted || state == stScheduled; }

const char* StateText(int32_t state) {
  switch (state) {
    case stHold:
      return "Hold";
    case stStarted:
    case stScheduled:
      return "Running";
    default:
      return "Stopped";
  }
}

std::string StatusText(int32_t status) {
  const char* text = Status2String(static_cast<ObjectStatus>(status));
  return text != nullptr ? text : "";
}

}  // namespace

// Returns the factory that was set before, so a caller can put it back later. Checks that already
// created their thread object keep it.
CheckThreadFactory SetCheckThreadFactory(CheckThreadFactory factory) { return g_thread_factory.exchange(factory); }

CheckThreadFactory GetCheckThreadFactory() { return g_thread_factory.load(); }

void SetWorkerAbandonedFlag(const std::atomic<bool>* flag) { t_abandoned = flag; }

// True on a worker thread that was given up on. SetStatus and SetState ask this so that a late
// worker cannot overwrite what the check shows by then.
bool IsAbandonedWorker() { return t_abandoned != nullptr && t_abandoned->load(); }

IProtoItem::IProtoItem(GlobalManager& manager) : ICommonItem(manager), alerts_(std::make_unique<AlertManager>(this)) {}

IProtoItem::~IProtoItem() {
  destroying_.store(true);
  // A worker holds a strong reference to its check, so when the last one
  // goes the worker has ended or is ending on this very thread.
  std::shared_ptr<ICheckThread> thread = CurrentThread();
  if (thread) {
    thread->RequestStop();
    thread->WaitForStop();
  }
}

// ---- state and status ---------------------------------------------------------------------------

bool IProtoItem::CanFire() const { return IsAttached() && !IsDestroying(); }

bool IProtoItem::IsPassive() const { return GetManager().GetPassiveMode(); }

// Only osOk and osError reach the persistent status, so passing values such as osChecking leave
// the last definite result in place.
void IProtoItem::SetStatus(ObjectStatus status) {
  if (IsDestroying()) return;
  SingleLock lock(this);
  // Tested with the lock held, because the worker may be abandoned while it waits for the lock.
  if (IsAbandonedWorker()) return;
  const int32_t persistent = get_PersistentStatus4542();
  // The new status sits in the low byte and the persistent status as it was before this call above
  // it. For example, status 2 over persistent 3 gives 2 | 768 = 770.
  const int32_t packed = static_cast<int32_t>(status) | (persistent << 8);
  const int32_t old = get_Status4540();
  put_Status4540(status);
  if (status == osOk || status == osError) put_PersistentStatus4542(status);
  if (CanFire()) GetManager().Fire_OnStatusChanged(id(), old, packed);
}

void IProtoItem::SetState(ObjectState state, bool autosave) {
  if (IsDestroying()) return;
  SingleLock lock(this);
  if (IsAbandonedWorker()) return;
  const int32_t packed = static_cast<int32_t>(state) | (get_PersistentStatus4542() << 8);
  // The event goes out before the field changes: a handler that reads the item still finds the old
  // state and gets the new one from the packed value.
  if (CanFire()) GetManager().Fire_OnStateChanged(id(), get_State4541(), packed);
  put_State4541(state);
  if (autosave && CanFire()) GetManager().CmdAutosave();
}

// ---- the worker ---------------------------------------------------------------------------------

std::shared_ptr<ICheckThread> IProtoItem::CurrentThread() const {
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_;
}

std::shared_ptr<ICheckThread> IProtoItem::Thread() {
  std::lock_guard<std::mutex> guard(threadLock_);
  if (!thread_) {
    CheckThreadFactory factory = GetCheckThreadFactory();
    if (factory == nullptr) {
      throw std_error::Error("The check engine is not available: checks cannot run in active mode.", 0,
                             std_error::SEVERITY_ERROR);
    }
    // Called with threadLock_ held, which is not recursive: a factory that called back into
    // Thread() or CurrentThread() of this item would deadlock. The object is kept and reused for
    // later starts.
    thread_ = factory(*this);
  }
  return thread_;
}

void IProtoItem::StartWorker(bool keepRemainingWait) {
  // The worker needs a shared reference to keep the check alive, and only the container can give
  // one. Comparing the pointers also catches a copy outside the container that carries the id of
  // another item.
  ItemPtr self = GetManager().GetItem(id());
  if (self.get() != static_cast<const ICommonItem*>(this)) {
    throw std_error::InternalError("IProtoItem::Start - a check that is not in its container cannot run");
  }
  std::shared_ptr<ICheckThread> thread = Thread();
  try {
    thread->StartThread(self, keepRemainingWait);
  } catch (const std_error::Error& error) {
    // No worker: the check shows why where its results show (the lists,
    // the site), not only in one line of the log.
    put_LastError4125(error.Message());
    SetStatus(osError);
    throw;
  }
}

// ---- commands -----------------------------------------------------------------------------------

void IProtoItem::Start() {
  if (IsPassive()) {
    SetState(stStarted, false);
    return;
  }
  StartWorker(false);
}

// Starts like Start(), but the worker first waits out what was left of its interval. A check that
// is already running is left alone.
void IProtoItem::ContinueTimeout() {
  if (IsRunningState(get_State4541())) return;
  if (IsPassive()) {
    SetState(stStarted, false);
    return;
  }
  StartWorker(true);
}

void IProtoItem::CheckNow() {
  if (IsRunningState(get_State4541())) {
    // The running worker is woken instead of starting a second one. With a running state but no
    // thread object there is nothing to signal, and the call does nothing.
    if (std::shared_ptr<ICheckThread> thread = CurrentThread()) thread->SignalCheckNow();
    return;
  }
  if (IsPassive()) {
    SetState(stStarted, false);
    return;
  }
  // "Check now" means now: the rest of an interval cut short by a stop is
  // not waited out first.
  StartWorker(false);
}

// Asks the worker to end, waits for it and then clears the results. Under the container lock the
// last two steps are deferred, so a caller holding that lock gets control back before the check
// has really stopped.
void IProtoItem::Stop() {
  std::shared_ptr<ICheckThread> thread = CurrentThread();
  const bool running = thread && thread->IsRunning();
  // A worker that has not yet reported "started" must still be stopped.
  if (get_State4541() == stStopped && !running) return;
  // Only the recorded state changes for a passive item. If a worker still runs, for instance from
  // before the mode was switched, the full stop below is needed.
  if (IsPassive() && !running) {
    SetState(stStopped, false);
    return;
  }
  if (thread) thread->RequestStop();

  GlobalManager& manager = GetManager();
  ItemPtr self = manager.GetItem(id());
  if (self.get() == static_cast<const ICommonItem*>(this) && manager.IsLockedByCurrentThread()) {
    // Nobody waits for a worker under the container lock: the rest of the
    // stop runs once this thread lets the lock go.
    manager.DeferUntilUnlocked([self, thread] {
      if (thread) thread->WaitForStop();
      self->as_proto()->FinishStop();
    });
    return;
  }
  if (thread) thread->WaitForStop();
  FinishStop();
}

// Only asks the worker to end: no waiting and no change of state or status. Stop() is the call
// that completes the job.
void IProtoItem::RequestStop() {
  if (std::shared_ptr<ICheckThread> thread = CurrentThread()) thread->RequestStop();
}

void IProtoItem::FinishStop() {
  // Only a running state is replaced. When the stop was deferred, Hold() may have set stHold
  // already, and that must survive.
  if (IsRunningState(get_State4541())) SetState(stStopped, false);
  SetStatus(osNotChecked);
  // Cleared separately, since SetStatus copies only osOk and osError into the persistent status.
  put_PersistentStatus4542(osNotChecked);
  statStop();
  if (CanFire()) GetManager().CmdUpdateStat(id());
}

// Releasing a held check leaves it stopped; it does not start again by itself. Releasing one that
// is not held changes nothing.
void IProtoItem::Hold(bool on) {
  if (on) {
    Stop();
    SetState(stHold, false);
  } else if (get_State4541() == stHold) {
    SetState(stStopped, false);
  }
}

// Brings the worker in line with the state, for example one read by Load(), where a check can be
// marked as started although no worker exists yet.
void IProtoItem::OnInitialUpdate() {
  if (IsPassive()) {
    // Stop() resets a running state to stopped, so the state is remembered and put back; the
    // statuses stay cleared.
    const auto state = static_cast<ObjectState>(get_State4541());
    Stop();
    SetState(state, false);
    return;
  }
  // A worker that runs already keeps running; its state is right.
  std::shared_ptr<ICheckThread> thread = CurrentThread();
  if (thread && thread->IsRunning()) return;
  if (IsRunningState(get_State4541())) {
    // Set back to stopped first, so the check does not pass for running before its worker reports,
    // and stays stopped if Start() throws.
    put_State4541(stStopped);
    Start();
  }
}

// ---- dependencies -------------------------------------------------------------------------------

void IProtoItem::SetDepsOk(const id_collection& ids) {
  SingleLock lock(this);
  depsOk_.RemoveAll();
  for (const auto& entry : ids) depsOk_.Insert(entry.first);
}

void IProtoItem::SetDepsFail(const id_collection& ids) {
  SingleLock lock(this);
  depsFail_.RemoveAll();
  for (const auto& entry : ids) depsFail_.Insert(entry.first);
}

id_collection IProtoItem::GetDepsOk() const {
  SingleLock lock(this);
  return depsOk_;
}

id_collection IProtoItem::GetDepsFail() const {
  SingleLock lock(this);
  return depsFail_;
}

// True when no dependency objects: those in the first list must not have failed, those in the
// second must not be OK. Empty lists give true. The call only ever raises pending, so the caller
// has to clear it beforehand.
bool IProtoItem::IsDependentOk(bool& pending) const {
  // The lists are copied first: the container is asked without our lock.
  const id_collection ok = GetDepsOk();
  const id_collection fail = GetDepsFail();
  bool result = true;
  bool stop = false;
  for (auto it = ok.begin(); it != ok.end() && !stop; ++it) DoCheckDependency(it->first, osOk, result, pending, stop);
  if (result) {
    for (auto it = fail.begin(); it != fail.end() && !stop; ++it) {
      DoCheckDependency(it->first, osError, result, pending, stop);
    }
  }
  return result;
}

// Judges one dependency. For example, an entry of the OK list whose definite status is osError
// sets ok to false and ends the scan, while the same entry in the failure list passes.
void IProtoItem::DoCheckDependency(uint32_t dependency, ObjectStatus expected, bool& ok, bool& pending,
                                   bool& stop) const {
  // A check that lists itself is ignored, or it would wait for its own result.
  if (dependency == id()) return;
  const GlobalManager& manager = GetManager();
  const ObjectStatus definite = manager.GetStatus(dependency, true);
  const ObjectStatus current = manager.GetStatus(dependency, false);
  const ObjectState state = manager.GetState(dependency);
  // A stopped dependency whose settings are being edited blocks the check, but the scan goes on,
  // so a later entry can still set pending.
  if (state == stStopped && manager.GetEditMode(dependency)) {
    ok = false;
    return;
  }
  // No result yet: if one is on its way, the caller is told to wait through pending. If the
  // dependency is not being checked, it does not hold this check back.
  if (definite == osNotChecked) {
    if (current == osChecking || state == stStarted) {
      pending = true;
      ok = false;
      stop = true;
    }
    return;
  }
  if (definite == osOk || definite == osError) {
    if (definite != expected) {
      ok = false;
      stop = true;
    }
  }
}

void IProtoItem::OnDeleteItem(uint32_t id) {
  SingleLock lock(this);
  depsOk_.Remove(id);
  depsFail_.Remove(id);
}

void IProtoItem::OnDeleteItems(const std::vector<uint32_t>&, const std::set<uint32_t>& going) {
  // The ids are collected first because OnDeleteItem erases from the very lists being walked,
  // which would upset the iteration.
  std::vector<uint32_t> held;
  {
    SingleLock lock(this);
    for (const id_collection* list : {&depsOk_, &depsFail_}) {
      for (const auto& entry : *list) {
        if (going.count(entry.first) != 0) held.push_back(entry.first);
      }
    }
  }
  for (uint32_t id : held) OnDeleteItem(id);
}

void IProtoItem::OnIdChange(uint32_t oldId, uint32_t newId) {
  SingleLock lock(this);
  IBaseItem::OnIdChange(oldId, newId);
  for (id_collection* list : {&depsOk_, &depsFail_}) {
    // The new id is inserted only where the old one was, so a list that did not depend on the item
    // gains nothing.
    if (list->Contains(oldId)) {
      list->Remove(oldId);
      list->Insert(newId);
    }
  }
}

// ---- failure and restoration --------------------------------------------------------------------

void IProtoItem::OnFailed(bool first) {
  statOnFailure();
  const auto status = static_cast<ObjectStatus>(get_Status4540());
  SetStatus(osAlertingOnFail);
  alerts_->Fire_Failed(first);
  SetStatus(status);
}

void IProtoItem::OnRestored() {
  LogMessage(std_error::SEVERITY_SUCCESS, 0, "Restored", 0, id());
  const auto status = static_cast<ObjectStatus>(get_Status4540());
  SetStatus(osAlertingOnRestore);
  alerts_->Fire_Restored();
  SetStatus(status);
}

// Refills the existing alert manager instead of replacing it, so the one bound to this item in the
// constructor stays.
void IProtoItem::SetAlerts(const AlertManager& list) {
  if (&list == alerts_.get()) return;
  // Copies are made before the list changes, so a list may be given its own
  // alerts.
  AlertManager copy(list);
  alerts_->Clear();
  alerts_->Add(copy);
}

// ---- texts ----------------------------------------------------------------------------------------

void IProtoItem::FormatMessage(std::string& text) const { text = FillPlaceholders(ProcessItemNamedItems(*this, text)); }

// One pass from left to right; inserted values are not scanned again. With address "db1" and
// status osOk, "%h: %s, 100%" becomes "db1: OK, 100%", the last sign being copied because nothing
// follows it.
std::string IProtoItem::FillPlaceholders(const std::string& named) const {
  std::string result;
  result.reserve(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    if (named[i] != '%' || i + 1 == named.size()) {
      result += named[i];
      continue;
    }
    std::string value;
    switch (named[i + 1]) {
      case 'h':
        value = get_Address4120();
        break;
      case 'd':
        value = get_Description4121();
        break;
      case 'p':
        value = GetCheckTypeString();
        break;
      case 's':
        switch (get_Status4540()) {
          case osNotChecked:
            value = "not checked yet";
            break;
          case osChecking:
            value = "checking";
            break;
          case osOk:
          case osAlertingOnRestore:
            value = "OK";
            break;
          case osError:
          case osAlertingOnFail:
            value = "Failed [" + get_LastError4125() + "]";
            break;
          default:
            value = "unknown";
            break;
        }
        break;
      case 'e':
        value = get_LastError4125();
        break;
      case 't':
        value = _data::FormatMomentOrEmpty("%x %X", static_cast<time_t>(GetLastCheckTime()));
        break;
      case 'D':
        value = _data::FormatLocalTime("%x %X", std::time(nullptr));
        break;
      default:
        // Not a placeholder: the sign stays and the scan goes on after it.
        result += '%';
        // Only the sign is consumed, so the next character gets its own turn: "%%h" with address
        // "db1" gives "%db1".
        continue;
    }
    result += value;
    // Skips the placeholder's letter; the loop's own step skips the sign.
    ++i;
  }
  return result;
}

void IProtoItem::OnBeforeProcessing(INamedItemCollector& collector) const {
  collector.add("Status", StatusText(get_Status4540()));
  collector.add("State", std::string(StateText(get_State4541())));
  collector.add("LastCheckTime",
                _data::FormatMomentOrEmpty("%d %b %Y, %X", static_cast<time_t>(GetLastCheckTime())));
}

std::string IProtoItem::GetCheckTypeString() const {
  return bastrel::Format("%s [%s]", GetTypeName().c_str(), GetShortDescription().c_str());
}

std::string IProtoItem::GetShortDescription() const { return get_Address4120(); }

void IProtoItem::GetPopupActions(std::vector<std::string>& /*actions*/) const {}

void IProtoItem::RunPopupAction(const std::string& /*action*/) {}

// Never empty: a check without an address yet is called "NewItem".
std::string IProtoItem::name() const {
  std::string address = get_Address4120();
  return address.empty() ? "NewItem" : address;
}

// ---- copying and comparing ------------------------------------------------------------------------

void IProtoItem::AssignFrom(const _data::BaseData& other) {
  const int32_t state = get_State4541();
  Stop();
  _data::BaseData::AssignFrom(other);
  if (IsRunningState(state)) Start();
}

// Takes over the other's data but keeps this check's own state and both statuses. They are put
// back with the plain setters, so this fires no events.
void IProtoItem::UpdateFrom(const _data::BaseData& other) {
  const int32_t state = get_State4541();
  const int32_t status = get_Status4540();
  const int32_t persistent = get_PersistentStatus4542();
  if (IsRunningState(state)) Stop();
  _data::BaseData::UpdateFrom(other);
  put_State4541(state);
  put_Status4540(status);
  put_PersistentStatus4542(persistent);
  if (IsRunningState(state)) Start();
}

// Address and description do not count: two checks of one type with the same settings are equal
// even when they watch different hosts.
bool IProtoItem::operator==(const IProtoItem& other) const {
  if (type_id() != other.type_id()) return false;
  _data::Collection<uint32_t> excluded;
  excluded.add(_data::IDP_ADDRESS, _data::IDP_ADDRESS);
  excluded.add(_data::IDP_DESCRIPTION, _data::IDP_DESCRIPTION);
  return IsEqual(other, excluded);
}

// ---- the property sheet -----------------------------------------------------------------------------

bool IProtoItem::OnProperties(void* parent, bool newItem, bool hostFlag) {
  return EditProperties(parent, newItem, hostFlag, false);
}

// Stops a running check for the length of the dialog, then restarts it according to what changed.
// Cancelling brings it back as well, with its earlier result. Returns whether the dialog was
// accepted.
bool IProtoItem::EditProperties(void* parent, bool newItem, bool hostFlag, bool pingSettings) {
  CIncrementer editing(&editMode_);
  // Both values are read before Stop(), which resets them; everything after the dialog relies on
  // these copies.
  const int32_t state = get_State4541();
  const auto persistent = static_cast<ObjectStatus>(get_PersistentStatus4542());
  if (IsRunningState(state)) Stop();

  CheckPropertiesRequest request;
  request.item = this;
  request.parent = parent;
  request.caption = GetManager().GetItemPath(id());
  request.newItem = newItem;
  request.hostFlag = hostFlag;
  request.pingSettings = pingSettings;
  request.stateAtOpen = static_cast<ObjectState>(state);
  const CheckPropertiesResult result = ui::EditCheckProperties(request);

  // Opening the dialog stopped the check, which cleared its persistent
  // status; the check goes on where it was, so that one failing before and
  // after the dialog is no new failure (no tray text, no popup) and one OK
  // before and after is no restoration.
  const auto resume = [this, persistent] {
    put_PersistentStatus4542(persistent);
    SetStatus(persistent);
  };
  if (result.ok) {
    // A series of failures goes on through a dialog that changed no test:
    // its alerts have run for it already.
    if (newItem || result.testChanged || persistent != osError) SetFirstFailure(true);
    if (result.alerts) SetAlerts(*result.alerts);
  }
  // A changed test begins at once, as the old interval no longer matters. An unchanged started
  // check takes the last branch and waits out the rest of its interval; a scheduled one goes
  // through Start() either way.
  if (result.ok && result.testChanged && (newItem || state == stStarted)) {
    if (state == stScheduled) resume();
    Start();
  } else if (state == stScheduled) {
    resume();
    Start();
  } else if (state == stStarted) {
    resume();
    ContinueTimeout();
  }
  if (result.ok) {
    if (newItem || result.testChanged) {
      SetStatus(osNotChecked);
      put_PersistentStatus4542(osNotChecked);
    }
    if (CanFire()) GetManager().Fire_OnPropChanged(id());
  }
  return result.ok;
}

// The lock is returned unlocked and belongs to the caller, who must lock it before changing
// properties.
stdl::aptr<IProtoItem::PropertyLock> IProtoItem::OnPropChange() {
  return stdl::aptr<PropertyLock>(new PropertyLock(propertyLock_, std::defer_lock));
}

// ---- XML ------------------------------------------------------------------------------------------

void IProtoItem::SaveXML(_data::XmlSaver& saver) const {
  const auto value = [&](const char* element, const std::string& text) {
    saver.AddNodePush(element);
    saver.SetProperty("value", text);
    saver.NodePop();
  };
  // A row of a list shows the last check time, the state and a few settings.
  const bool row = saver.RowsOnly();
  if (!row) {
    saver.AddTimeStampNode();
    SaveParentXml(saver);
  }
  value("LastCheckTime", _data::FormatMomentOrEmpty("%d %b %Y, %X", static_cast<time_t>(GetLastCheckTime())));
  if (!row) {
    value("Status", StatusText(get_Status4540()));
    value("PersistentStatus", StatusText(get_PersistentStatus4542()));
  }
  value("State", StateText(get_State4541()));
  if (row) {
    SaveNamedXML(saver, _data::kRowProperties);
    return;
  }
  _data::BaseData::SaveXML(saver);
  if (saver.get_SaveDependenciesPROP_XML_SAVE_DEPENDS()) {
    SaveCollectionToXML(saver, "DependencyOK", GetDepsOk());
    SaveCollectionToXML(saver, "DependencyFailed", GetDepsFail());
  }
  if (saver.get_SaveAlertsPROP_XML_SAVE_ALERTS()) {
    saver.AddNodePush("Alerts");
    alerts_->SaveXML(saver);
    saver.NodePop();
  }
  if (saver.get_SaveStatPROP_XML_SAVE_STATISTICS()) {
    saver.AddNodePush("Statistics");
    SaveSummaryXml(nullptr, nullptr, saver);
    saver.NodePop();
  }
}

void IProtoItem::SaveParentXml(_data::XmlSaver& saver) const {
  const uint32_t parent = parent_id();
  // An item without a parent, or whose parent is no longer found, simply gets no Parent element.
  if (parent == kNoParent) return;
  ItemPtr item = GetManager().GetItem(parent);
  if (!item) return;
  saver.AddNodePush("Parent");
  saver.SetProperty("id", parent);
  saver.SetProperty("name", item->name());
  saver.NodePop();
}

void IProtoItem::SaveCollectionToXML(_data::XmlSaver& saver, const char* element, const id_collection& ids) const {
  saver.AddNodePush(element);
  for (const auto& entry : ids) {
    saver.AddNodePush("ID");
    saver.SetProperty("value", entry.first);
    saver.NodePop();
  }
  saver.NodePop();
}

void IProtoItem::SaveShortXML(_data::XmlSaver& saver) const {
  saver.SetProperty("id", id());
  saver.AddTimeStampNode();
  SaveParentXml(saver);
  const std::pair<const char*, std::string> properties[] = {
      {"Address", get_Address4120()},
      {"Description", get_Description4121()},
      {"Path", GetManager().GetItemPath(id())},
      {"Typename", GetCheckTypeString()},
  };
  for (const auto& [name, value] : properties) {
    saver.AddNodePush("Property");
    saver.SetProperty("name", name);
    saver.SetProperty("value", value);
    saver.NodePop();
  }
}

// ---- data file ------------------------------------------------------------------------------------

void IProtoItem::Save(_data::Archive& archive) const {
  // Set before the properties are written, so they carry the mark: Load() tests it after reading
  // them to know whether statistics follow at the end.
  const_cast<IProtoItem*>(this)->put_StatisticsSaved4401(true);
  SaveBaseRecord(archive);
  SaveProperties(archive);
  // A worker that has not yet reported "started", and is not being stopped,
  // still makes a started check.
  int32_t state = get_State4541();
  if (state == stStopped) {
    const std::shared_ptr<ICheckThread> thread = CurrentThread();
    if (thread && thread->IsRunning() && !thread->IsStopRequested()) state = stStarted;
  }
  archive << static_cast<uint32_t>(state);
  const id_collection ok = GetDepsOk();
  const id_collection fail = GetDepsFail();
  ok.Save(archive);
  fail.Save(archive);
  alerts_->Save(archive);
  IStatistics::Save(archive);
}

// Reads in exactly the order Save() writes; a field added to one must be added at the same place
// in the other. A running state is only recorded here and no worker is started.
void IProtoItem::Load(_data::Archive& archive) {
  LoadBaseRecord(archive);
  LoadProperties(archive);
  put_State4541(static_cast<int32_t>(archive.ReadU32()));
  // Read into local lists first, so the archive is not read under the item lock and each setter
  // swaps in a complete list.
  id_collection ok;
  id_collection fail;
  ok.Load(archive);
  fail.Load(archive);
  SetDepsOk(ok);
  SetDepsFail(fail);
  alerts_->Load(archive);
  if (get_StatisticsSaved4401()) IStatistics::Load(archive);
}
