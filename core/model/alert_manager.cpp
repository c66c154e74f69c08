/*
 * Keeps an ordered list of alerts behind one lock, and runs, copies, stores and reloads it.
 * Running, copying and saving work from the snapshot that items() returns, so a slow alert does
 * not hold the lock. New alerts come from CreateItem, which asks the type table for the class and
 * stamps the type's id and name. Fire selects alerts by their flags, runs them one after another
 * and turns failures into log entries. Loading builds a complete new list first and puts it in
 * place as the last step.
 */
#include "core/model/alert_manager.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/model/alert_types.h"
#include "core/model/archive.h"
#include "core/model/configurator.h"
#include "core/model/global_variables.h"
#include "core/model/named_items.h"
#include "core/model/proto_item.h"
#include "core/model/xml_saver.h"
#include "system/text.h"
#include "system/utils.h"

namespace {

// Whether alert runs are logged ("Log alerts" of the "Application"
// settings); on when the settings cannot be read.
bool LogAlerts() {
  try {
    return cfg::GetCfgr("Application").IsLogAlerts();
  } catch (const std_error::Error&) {
    // Only std_error::Error is absorbed here; anything else goes on to the handlers in Fire.
    return true;
  }
}

}  // namespace

// ---- AlertMessageFormatter and IAlertItem -------------------------------------------------------

std::string AlertMessageFormatter::ProcessNamedItems(const std::string& text) const {
  // Each step works on the text the previous one produced. A global variable whose value mentions
  // a named value or an environment variable is therefore expanded further, while text coming from
  // the environment is not searched again for the earlier kinds.
  std::string result = g_variables.ProcessNamedItems(text);
  if (first_ != nullptr) result = ProcessItemNamedItems(*first_, result);
  // IAlertItem passes its owner as both items, so this comparison keeps the same check from being
  // applied twice.
  if (second_ != nullptr && second_ != first_) result = ProcessItemNamedItems(*second_, result);
  return bastrel::Utils::ReplaceEnvironmentVariables(result.c_str(), 0);
}

std::string AlertMessageFormatter::FormatCheckMessage(const std::string& text) const {
  // Placeholders come last, so those brought in by a variable's value are filled as well.
  const std::string named = ProcessNamedItems(text);
  return first_ != nullptr ? first_->FillPlaceholders(named) : named;
}

std::string IAlertItem::GetCaption() const {
  return bastrel::Format("%s [%s]", GetTypeName().c_str(), GetInfo().c_str());
}

void IAlertItem::OnSaveElement(uint32_t id, const _data::IXmlWriter& property, _data::XmlSaver* saver) const {
  // A null saver counts as one that did not ask, so the description is left out then too.
  if (id == _data::IDP_ALERT_DESCRIPTION && (saver == nullptr || !saver->get_SaveAlertDescPROP_XML_SAVE_ALERT_DESC())) {
    return;
  }
  _data::BaseData::OnSaveElement(id, property, saver);
}

// ---- AlertManager -------------------------------------------------------------------------------

AlertManager::AlertManager(IProtoItem* owner) : owner_(owner) {}

// The virtual bases are initialised here because the most derived class has to do it. The lock is
// a new one, not shared with the source list.
AlertManager::AlertManager(const AlertManager& other)
    : _data::BaseData(other), _data::LogData(other), ISerializable(), owner_(other.owner_) {
  Add(other);
}

AlertManager& AlertManager::operator=(const AlertManager& other) {
  if (this == &other) return *this;
  // The copies belong to this list's owner: a check that takes the
  // repository's list (no owner) keeps expanding its alerts with itself.
  std::vector<stdl::aptr<IAlertItem>> copies;
  // The copies are made before this list's lock is taken. If one of them throws, alerts_ is still
  // untouched, and the two lists' locks are not held together, so assigning two lists to each
  // other cannot deadlock.
  for (const auto& alert : other.items()) {
    stdl::aptr<IAlertItem> copy = CreateItem(alert->type_id());
    copy->UpdateFrom(*alert);
    copies.push_back(copy);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    alerts_ = std::move(copies);
  }
  put_LogEnabled4101(other.get_LogEnabled4101());
  return *this;
}

// Makes an alert without adding it to the list. Passing owner_ to the creator is what ties the
// alert's texts to this list's check. The range test also guarantees that the type fits the
// uint8_t below.
stdl::aptr<IAlertItem> AlertManager::CreateItem(AlertType type) const {
  if (type < 0 || type >= kAlertTypeCount) throw std_error::Error("Invalid alert type.", 0, std_error::SEVERITY_ERROR);
  stdl::aptr<IAlertItem> alert(AlertClassOf(type)(owner_));
  alert->put_TypeID4318(static_cast<uint8_t>(type));
  alert->put_TypeName4317(AlertTypeName(type));
  return alert;
}

// Copies handles, not alerts: the caller works on the same objects the list holds, and one deleted
// from the list meanwhile stays alive in the snapshot.
std::vector<stdl::aptr<IAlertItem>> AlertManager::items() const {
  std::lock_guard<std::mutex> guard(lock_);
  return alerts_;
}

int AlertManager::GetCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(alerts_.size());
}

stdl::aptr<IAlertItem> AlertManager::operator[](int index) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Tested under the same lock as the access, since a count fetched earlier may be out of date by
  // now.
  if (index < 0 || index >= static_cast<int>(alerts_.size())) return {};
  return alerts_[static_cast<size_t>(index)];
}

stdl::aptr<IAlertItem> AlertManager::Add(AlertType type) {
  // Made before locking, so an invalid type throws with the list unchanged.
  stdl::aptr<IAlertItem> alert = CreateItem(type);
  std::lock_guard<std::mutex> guard(lock_);
  alerts_.push_back(alert);
  return alert;
}

stdl::aptr<IAlertItem> AlertManager::AddCopy(const stdl::aptr<IAlertItem>& source) {
  if (!source) return {};
  stdl::aptr<IAlertItem> alert = Add(source->type_id());
  alert->UpdateFrom(*source);
  return alert;
}

void AlertManager::Add(const AlertManager& other) {
  // The loop runs over a snapshot, so adding a list to itself ends: [A, B] becomes [A, B, A, B],
  // the last two being copies.
  for (const auto& alert : other.items()) AddCopy(alert);
}

void AlertManager::DeleteAt(int index) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= static_cast<int>(alerts_.size())) return;
  alerts_.erase(alerts_.begin() + index);
}

void AlertManager::Clear() {
  // Declared before the guard and so destroyed after it: the old handles are let go once the lock
  // is free, and no alert's destructor runs under it.
  std::vector<stdl::aptr<IAlertItem>> gone;
  std::lock_guard<std::mutex> guard(lock_);
  gone.swap(alerts_);
}

bool AlertManager::Exchange(int a, int b) {
  std::lock_guard<std::mutex> guard(lock_);
  const int count = static_cast<int>(alerts_.size());
  if (a < 0 || b < 0 || a >= count || b >= count) return false;
  std::swap(alerts_[static_cast<size_t>(a)], alerts_[static_cast<size_t>(b)]);
  return true;
}

// Index 0 asks for neighbour -1, which Exchange refuses; MoveDown on the last alert is refused the
// same way.
bool AlertManager::MoveUp(int index) { return Exchange(index, index - 1); }

bool AlertManager::MoveDown(int index) { return Exchange(index, index + 1); }

void AlertManager::Fire_Failed(bool first) { Fire(true, first); }

void AlertManager::Fire_Restored() { Fire(false, false); }

void AlertManager::Fire(bool failure, bool first) {
  const uint32_t ownerId = owner_ != nullptr ? owner_->id() : 0;
  for (const stdl::aptr<IAlertItem>& alert : items()) {
    if (failure) {
      if (!alert->get_ActivateOnFailIDP_ALERT_ONFAIL()) continue;
      // An alert marked only for failure runs when first is true and is skipped on later failures;
      // one marked only for every failure was already skipped above.
      if (!first && !alert->get_ActivateOnEveryFailIDP_ALERT_ONEVERYFAIL()) continue;
    } else if (!alert->get_ActivateOnBackupIDP_ALERT_ONBACKUP()) {
      continue;
    }
    // The check never sees an alert's failure, whatever was thrown.
    try {
      alert->OnBeforeRun();
      alert->OnPrepareRun();
      alert->Run();
      // Reached only when Run returned normally. It is inside the try, so an error while logging
      // is handled like one from the alert.
      if (LogAlerts()) LogRun(alert);
    } catch (const std_error::TerminateEvent&) {
      // The check is being stopped: no more alerts, and no failure to log.
      return;
    } catch (const ErrorNoLogging&) {
    } catch (const std_error::Error& error) {
      // ErrorNoLogging derives from Error, so its empty handler must stay above this one, or its
      // blank message would be logged.
      LogFailure(*alert, error, ownerId);
    } catch (const std::exception& error) {
      LogFailure(*alert, std_error::Error(error), ownerId);
    } catch (...) {
      LogFailure(*alert, std_error::Error("Unknown error", 0, std_error::SEVERITY_ERROR), ownerId);
    }
  }
}

void AlertManager::LogFailure(const IAlertItem& alert, const std_error::Error& error, uint32_t ownerId) const {
  // Telling of a failure must not fail the check either.
  try {
    // The caption is built inside the try because GetCaption calls the alert's own code, which may
    // throw too.
    LogEvent(alert.GetCaption(), error, ownerId);
  } catch (...) {
  }
}

void AlertManager::LogRun(const stdl::aptr<IAlertItem>& alert) {
  const std::string owner = owner_ != nullptr ? owner_->name() : std::string();
  // For a sound alert on a check named Ping this gives "Play Sound [a.wav] [Ping]". Without an
  // owner the last brackets are empty and the id is 0.
  LogMessage(std_error::SEVERITY_SUCCESS, 0, alert->GetCaption() + " [" + owner + "]", 0,
             owner_ != nullptr ? owner_->id() : 0);
}

void AlertManager::Save(_data::Archive& archive) const {
  const std::vector<stdl::aptr<IAlertItem>> alerts = items();
  // Count and records come from the same snapshot, so they agree even if the list changes during
  // the save. [A, B, C] is written as 3, C, B, A.
  archive << static_cast<int32_t>(alerts.size());
  for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
    archive << static_cast<int32_t>((*it)->type_id());
    (*it)->Save(archive);
  }
}

void AlertManager::Load(_data::Archive& archive) {
  const int32_t count = archive.ReadI32();
  // Must come before the casts below, which would turn a negative count into a huge one.
  if (count < 0) archive.Fail(_data::ArchiveException::badIndex);
  // Each record holds at least its type and two property counts.
  archive.CheckCount(static_cast<uint64_t>(count), 3 * sizeof(uint32_t));
  std::vector<stdl::aptr<IAlertItem>> loaded(static_cast<size_t>(count));
  for (int32_t i = count - 1; i >= 0; --i) {
    const auto type = static_cast<AlertType>(archive.ReadI32());
    stdl::aptr<IAlertItem> alert = CreateItem(type);
    alert->Load(archive);
    // Stamped again because the record just loaded may have overwritten what CreateItem set.
    alert->put_TypeID4318(static_cast<uint8_t>(type));
    alert->put_TypeName4317(AlertTypeName(type));
    loaded[static_cast<size_t>(i)] = alert;
  }
  // Locked only now: an exception while reading leaves alerts_ as it was.
  std::lock_guard<std::mutex> guard(lock_);
  alerts_ = std::move(loaded);
}

void AlertManager::SaveXML(_data::XmlSaver& saver) const {
  _data::BaseData::SaveXML(saver);
  for (const stdl::aptr<IAlertItem>& alert : items()) {
    // Each push is matched by a pop, which keeps the alerts side by side instead of nested.
    saver.AddNodePush("Alert");
    alert->SaveXML(saver);
    saver.NodePop();
  }
}

void AlertManager::Save(const char* file) const {
  const std::string path = file != nullptr ? file : "";
  try {
    _data::Archive archive = _data::Archive::OpenFile(path, _data::Archive::store);
    Save(archive);
    archive.Close();
  } catch (std_error::Error& error) {
    error.Clarify("Cannot save the alert repository \"%s\"", path.c_str());
    throw;
  }
}

void AlertManager::Load(const char* file) {
  const std::string path = file != nullptr ? file : "";
  _data::Archive archive;
  try {
    // Opening has its own try so that a file that cannot be opened is not reported as damaged.
    archive = _data::Archive::OpenFile(path, _data::Archive::load);
  } catch (std_error::Error& error) {
    error.Clarify("Cannot open the alert repository \"%s\"", path.c_str());
    throw;
  }
  // An empty file is said to be one, not read as a list cut short.
  if (archive.Remaining() == 0) {
    std_error::Error error("The file holds no alert list.", 0, std_error::SEVERITY_ERROR);
    error.Clarify("The alert repository \"%s\" is empty", path.c_str());
    throw error;
  }
  // The list is replaced only by a whole, clean file: a damaged one leaves
  // the repository the user had.
  AlertManager loaded(owner_);
  try {
    // Nothing but zero bytes (what a crash can leave) reads as an empty list
    // with more after it: say what the file holds instead. (Four zero bytes
    // are an empty list, as Save writes one.)
    const std::vector<uint8_t>& bytes = archive.Bytes();
    // Eight zero bytes, for example, would load as count 0 with four bytes left over.
    if (bytes.size() > sizeof(int32_t) && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
      // Caught by the handler below, which adds the path, as is the error for trailing bytes.
      throw std_error::Error("The file holds nothing but zero bytes.", 0, std_error::SEVERITY_ERROR);
    }
    loaded.Load(archive);
    // Anything after the list is no part of a repository file.
    if (archive.Remaining() != 0) {
      throw std_error::Error("The file holds more than one alert list.", 0, std_error::SEVERITY_ERROR);
    }
  } catch (std_error::Error& error) {
    error.Clarify("The alert repository \"%s\" is damaged", path.c_str());
    throw;
  }
  std::vector<stdl::aptr<IAlertItem>> alerts = loaded.items();
  std::lock_guard<std::mutex> guard(lock_);
  // The previous alerts end up in the local vector, which is destroyed after the guard has
  // released the lock.
  alerts_.swap(alerts);
}
