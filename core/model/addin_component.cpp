/*
 * Creates an item's COM add-in object on demand, reads its display texts and moves its settings
 * between the object and a byte string. GetObject is the gate: it creates the object and hands it
 * any bytes already in state_, so a state may arrive before or after the object exists. Load,
 * CopyStateFrom and TakeState replace state_ and then push it into the object, while Save first
 * refreshes state_ from the object and then writes it. The lock has to be recursive, because these
 * methods call GetObject while they hold it.
 */
#include "core/model/addin_component.h"

#include "system/system_error.h"
#include "system/text.h"

// ---- the component ----------------------------------------------------------------------------

namespace {

constexpr const char* kUnknownName = "<unknown name>";

// The text of an add-in call's result: the object's error information when
// it gave some for the interface, else the code's own text.
std::string TextOf(const std_error::Error& error) { return error.Message(); }

}  // namespace

// A null object counts as supporting error information, so the thread's record is used as it
// stands. Any other object must confirm that it supplies such information for iid, or the record
// is dropped and only the code's text remains.
std_error::Error AddinComponent::ComFailure(HRESULT hr, IUnknown* object, const IID& iid) {
  std_error::ComError com;
  com.hresult = static_cast<uint32_t>(hr);
  com.text = HResultText(hr);
  IErrorInfo* info = nullptr;
  bool supported = object == nullptr;
  if (object) {
    ISupportErrorInfo* support = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) && support) {
      // S_FALSE means "no" but is a success code, so the result is compared with S_OK itself.
      supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
      support->Release();
    }
  }
  // Taken in every case, so that a stale record never reaches a later call.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    if (supported) {
      BStr source;
      BStr description;
      info->GetSource(source.Put());
      info->GetDescription(description.Put());
      com.hasErrorInfo = true;
      com.source = source.str();
      com.description = description.str();
    }
    info->Release();
  }
  return std_error::Error(com);
}

// The settings are held by reference, so they must outlive the component.
AddinComponent::AddinComponent(_data::AddinModuleData& data, tagComponentType type, LogSink log)
    : data_(data), type_(type), log_(std::move(log)) {}

// The object is released here and not by the member's own destructor, which would run after this
// body: COM can unload a library only once its objects are gone.
AddinComponent::~AddinComponent() {
  object_.Reset();
  CoFreeUnusedLibraries();
}

// Text that begins with "{" is parsed as a CLSID, anything else is looked up as a ProgID. Failures
// are thrown as Fatal errors, which GetObject turns into a log entry and a null result.
ComPtr<IUnknown> AddinComponent::CreateObject() {
  const std::string text = data_.get_ModuleCLSID4380();
  GUID id{};
  HRESULT hr = text.rfind('{', 0) == 0 ? CLSIDFromString(text.c_str(), &id) : CLSIDFromProgID(text.c_str(), &id);
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    throw std_error::Error(
        bastrel::Format("Unable to create the add-in \"%s\": %s", text.c_str(), HResultText(hr).c_str()), hr,
        std_error::SEVERITY_FATAL);
  }
  ComPtr<IUnknown> object;
  hr = CoCreateInstance(id, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid());
  if (SUCCEEDED(hr)) hr = OleRun(object.Get());
  if (FAILED(hr)) {
    std::string detail = HResultText(hr);
    IErrorInfo* info = nullptr;
    // The object's own description replaces the code's text only when it is not empty.
    if (GetErrorInfo(0, &info) == S_OK && info) {
      BStr description;
      if (SUCCEEDED(info->GetDescription(description.Put())) && !description.str().empty()) detail = description.str();
      info->Release();
    }
    throw std_error::Error(bastrel::Format("Unable to create the add-in \"%s\": %s", text.c_str(), detail.c_str()), hr,
                           std_error::SEVERITY_FATAL);
  }
  return object;
}

// The lock is held through the whole creation, so two threads asking at once get the same object.
ComPtr<IUnknown> AddinComponent::GetObject() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (object_) return object_;
  // An item whose add-in is not chosen yet has nothing to create or log.
  if (data_.get_ModuleCLSID4380().empty()) return {};
  try {
    object_ = CreateObject();
    // A state loaded before the object existed reaches it now.
    if (!state_.empty()) ApplyState();
  } catch (const std_error::Error& error) {
    // The flag only silences the log: after a failure object_ stays null, and each later call
    // tries the creation again.
    if (!data_.get_ErrorLogged4382()) {
      data_.put_ErrorLogged4382(true);
      if (log_) log_(std_error::SEVERITY_FATAL, static_cast<int32_t>(error.Code()), error.Message());
    }
    return {};
  }
  return object_;
}

ComPtr<IAddinCheckRun> AddinComponent::CheckRunInterface() {
  ComPtr<IAddinCheckRun> run;
  ComPtr<IUnknown> object = GetObject();
  if (object && FAILED(object.As(IID_IAddinCheckRun, run))) run.Reset();
  return run;
}

// state_ is kept, so the next object starts from the bytes last loaded or saved.
void AddinComponent::ReleaseObject() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  object_.Reset();
  nameRead_ = targetRead_ = false;
  name_.clear();
  target_.clear();
}

// A missing object or interface is not cached, so a later call can still find the name. An error
// text is cached like a name, until ReleaseObject.
std::string AddinComponent::GetName() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (nameRead_) return name_;
  ComPtr<IUnknown> object = GetObject();
  ComPtr<IAddinCheckInfo> info;
  if (!object || FAILED(object.As(IID_IAddinCheckInfo, info))) return kUnknownName;
  BStr name;
  const HRESULT hr = info->GetDisplayName(name.Put());
  name_ = FAILED(hr) ? TextOf(ComFailure(hr, info.Get(), IID_IAddinCheckInfo)) : name.str();
  nameRead_ = true;
  return name_;
}

std::string AddinComponent::GetTargetText() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (targetRead_) return target_;
  ComPtr<IUnknown> object = GetObject();
  ComPtr<IAddinCheckInfo> info;
  if (!object || FAILED(object.As(IID_IAddinCheckInfo, info))) return {};
  BStr text;
  const HRESULT hr = info->GetTargetText(text.Put());
  target_ = FAILED(hr) ? TextOf(ComFailure(hr, info.Get(), IID_IAddinCheckInfo)) : text.str();
  targetRead_ = true;
  return target_;
}

// Works in two steps: a stored registry name, matched without regard to case, becomes its
// registered class, and a CLSID then becomes its ProgID. Text that fits neither step is returned
// unchanged.
std::string AddinComponent::GetClassText() const {
  std::string text = data_.get_ModuleCLSID4380();
  if (text.empty()) return "<Invalid data>";
  std::vector<std::string> names;
  try {
    CCustomModulesManager::GetAddinList(type_, names);
    for (const std::string& name : names) {
      if (!bastrel::EqualsNoCase(name, text)) continue;
      const std::string registered = CCustomModulesManager::GetAddinRegName(type_, name.c_str());
      if (!registered.empty()) text = registered;
      break;
    }
  } catch (const std_error::Error&) {
    // The registry cannot tell: the text stands as stored.
  }
  GUID id{};
  std::string progId;
  if (text.rfind('{', 0) == 0 && SUCCEEDED(CLSIDFromString(text.c_str(), &id)) &&
      SUCCEEDED(ProgIDFromCLSID(id, &progId)))
    return progId;
  return text;
}

bool AddinComponent::LoadInto(IUnknown* object, const std::string& bytes) {
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  if (!object || FAILED(ComPtr<IUnknown>(object).As(IID_IPersistStreamInit, persist))) return false;
  if (FAILED(CreateMemoryStream(stream.Put()))) return false;
  if (FAILED(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr))) return false;
  // Writing left the position at the end; without the rewind the add-in would find nothing to
  // read.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  const bool ok = SUCCEEDED(persist->Load(stream.Get()));
  if (!ok) SetErrorInfo(0, nullptr);
  return ok;
}

// The output is assigned only after a successful save. CopyStateFrom relies on this: it ignores
// the result and keeps the bytes it already had.
bool AddinComponent::SaveFrom(IUnknown* object, std::string& bytes) {
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  if (!object || FAILED(ComPtr<IUnknown>(object).As(IID_IPersistStreamInit, persist))) return false;
  if (FAILED(CreateMemoryStream(stream.Put()))) return false;
  if (FAILED(persist->Save(stream.Get(), true))) {
    SetErrorInfo(0, nullptr);
    return false;
  }
  bytes = MemoryStreamBytes(stream.Get());
  return true;
}

void AddinComponent::ApplyState() {
  keepLoaded_ = !LoadInto(object_.Get(), state_);
  if (!keepLoaded_) return;
  // The object refused the state (a newer add-in's, say): its own settings
  // replace those bytes only once they are changed, so the clean mark is
  // taken now.
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> scratch;
  // The scratch bytes are thrown away; the call is made for its second argument, which asks the
  // object to clear its dirty flag.
  if (SUCCEEDED(object_.As(IID_IPersistStreamInit, persist)) && SUCCEEDED(CreateMemoryStream(scratch.Put())) &&
      FAILED(persist->Save(scratch.Get(), true)))
    SetErrorInfo(0, nullptr);
}

bool AddinComponent::ObjectChanged() const {
  if (!keepLoaded_) return true;
  ComPtr<IPersistStreamInit> persist;
  // IsDirty answers S_FALSE for an unchanged object, again a success code, hence the exact
  // comparison.
  return SUCCEEDED(object_.As(IID_IPersistStreamInit, persist)) && persist->IsDirty() == S_OK;
}

void AddinComponent::Save(_data::Archive& archive) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (object_ && ObjectChanged()) {
    // From here on the object's settings count, and later saves ask it every time.
    keepLoaded_ = false;
    std::string saved;
    // A failed save keeps the state as it was.
    if (SaveFrom(object_.Get(), saved)) state_ = saved;
  }
  // The count is written even when it is zero. A state of 3 bytes gives the count 3 and then those
  // 3 bytes.
  archive << static_cast<uint32_t>(state_.size());
  archive.Write(state_.data(), state_.size());
}

void AddinComponent::Load(_data::Archive& archive) {
  const uint32_t count = archive.ReadU32();
  archive.CheckCount(count, 1);
  std::string bytes(count, '\0');
  // Reading ends before the lock is taken and state_ is touched, so an archive error leaves the
  // component as it was.
  archive.Read(bytes.data(), bytes.size());
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The record replaces the state: a second load never appends to the first.
  state_ = std::move(bytes);
  targetRead_ = false;
  // A new object takes the state as it is made.
  if (object_)
    ApplyState();
  else
    GetObject();
}

void AddinComponent::CopyStateFrom(AddinComponent& other) {
  if (&other == this) return;
  std::string bytes;
  {
    // The two locks are taken one after the other, never together, so two components copying from
    // each other cannot deadlock.
    std::lock_guard<std::recursive_mutex> guard(other.lock_);
    bytes = other.state_;
    if (other.object_ && other.ObjectChanged()) SaveFrom(other.object_.Get(), bytes);
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  state_ = bytes;
  targetRead_ = false;
  // A new object takes the state as it is made.
  if (object_)
    ApplyState();
  else
    GetObject();
}

void AddinComponent::TakeState(const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  state_ = bytes;
  targetRead_ = false;
  if (object_)
    ApplyState();
  else
    GetObject();
}

std::string AddinComponent::StateBytes() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The object is not asked, so changes made in it since the last Save are not included.
  return state_;
}
