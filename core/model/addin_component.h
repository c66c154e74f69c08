// The piece of an item (an add-in check or alert) that holds its add-in object.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/archive.h"
#include "core/model/check_data.h"
#include "core/model/custom_modules_manager.h"
#include "platform/com/addin.h"
#include "system/error.h"

// The add-in object of an item (an add-in check or alert): created from the
// item's "ModuleCLSID" on first use and kept until the item goes; its
// IPersistStreamInit state is kept byte for byte in the item's record.
//
// Record layout: u32 byte count n, then the n bytes of the add-in's state.
//
// Threads: the object is created on the first thread that asks and then used
// from the item's threads (a check's worker, and Start or Stop elsewhere);
// the component's own lock keeps the cache and the state whole.
class AddinComponent {
 public:
  // Receives the messages the component logs: severity, code, text.
  using LogSink = std::function<void(std_error::ERRORSEVERITY, int32_t, const std::string&)>;

  AddinComponent(_data::AddinModuleData& data, tagComponentType type, LogSink log);
  ~AddinComponent();
  AddinComponent(const AddinComponent&) = delete;
  AddinComponent& operator=(const AddinComponent&) = delete;

  // The add-in object (a new reference), created on first use; null when it
  // cannot be created (the error is logged once, Fatal, and "_ErrorLogged"
  // set) or no class is named yet (nothing logged).
  ComPtr<IUnknown> GetObject();
  // The object's IAddinCheckRun; null when there is no object or it has none.
  ComPtr<IAddinCheckRun> CheckRunInterface();
  // The add-in's display name, cached; "<unknown name>" while it cannot be
  // read, or the error's text when reading it fails.
  std::string GetName();
  // The add-in's summary of its target, cached.
  std::string GetTargetText();
  // "<Invalid data>" for an empty "ModuleCLSID"; else the class text it
  // names (a registry name is replaced by the class registered under it),
  // given as its ProgID when it is a CLSID that has one.
  std::string GetClassText() const;

  // Saves the object's state when it exists (else keeps the loaded bytes;
  // so does an object that refused them until its settings change), then
  // writes the count and the bytes.
  void Save(_data::Archive& archive);
  // Reads the count and the bytes, then lets the object load them; errors
  // of the object are ignored and the bytes are kept.
  void Load(_data::Archive& archive);
  // Takes another component's state through a stream.
  void CopyStateFrom(AddinComponent& other);
  // Takes a state saved by another object of the add-in (a copy that a
  // property page edited): the object loads it, and it is what the next
  // Save writes.
  void TakeState(const std::string& bytes);
  // The state bytes as they stand.
  std::string StateBytes() const;
  // Forgets the object (the next use creates it again) and the cached texts.
  void ReleaseObject();

  // The std_error::Error of a failed add-in call: the thread's error
  // information when the object gave some, else the code's text.
  static std_error::Error ComFailure(HRESULT hr, IUnknown* object, const IID& iid);

 private:
  ComPtr<IUnknown> CreateObject();
  // Loads the state into the object; false when it refused.
  static bool LoadInto(IUnknown* object, const std::string& bytes);
  // Saves the object's state; false on failure.
  static bool SaveFrom(IUnknown* object, std::string& bytes);
  // Loads state_ into the existing object, noting whether it refused.
  void ApplyState();
  // Whether the object's own state is to be saved: always, unless it refused
  // the loaded state and has not been changed since.
  bool ObjectChanged() const;

  _data::AddinModuleData& data_;
  const tagComponentType type_;
  LogSink log_;
  mutable std::recursive_mutex lock_;
  std::string state_;
  bool keepLoaded_ = false;
  bool nameRead_ = false;
  std::string name_;
  bool targetRead_ = false;
  std::string target_;
  ComPtr<IUnknown> object_;
};
