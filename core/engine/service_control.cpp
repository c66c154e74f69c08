/*
 * Drives services through service-manager handles and turns refused calls into a thrown
 * ServiceError. A ServiceManager opens its own handle on construction and fills a caller's Service
 * with a handle and names, through which the Service is then queried and controlled. Start and the
 * three controls share one wait loop, which polls the status against a limit common to the whole
 * process. Most failures are built from the thread's last error, so nothing that could change it
 * may come between the failed call and its throw.
 */
#include "core/engine/service_control.h"

#include <algorithm>
#include <atomic>

#include "core/engine/safe_thread.h"
#include "core/net/net_operation.h"
#include "platform/logger/logger_manager.h"
#include "system/last_error.h"
#include "system/text.h"

namespace ntservman {

namespace {

using namespace services;

// In milliseconds, so 120000 is two minutes. Atomic because workers read it while another thread
// may set it.
std::atomic<int64_t> g_pendingWaitLimitMs{120000};

// What the display name is read into first.
constexpr uint32_t kDisplayNameBuffer = 200;
// What one page of the service list is read into.
constexpr uint32_t kEnumBuffer = 7200;

}  // namespace

// ---- ServiceError ----

ServiceError::ServiceError() : SystemError() {}

ServiceError::ServiceError(int code) : SystemError(code) {}

// The base takes only the code, so the caller's text goes into the inherited message_ afterwards.
ServiceError::ServiceError(int code, const std::string& text) : SystemError(code) { message_ = text; }

// The returned pointer may lead into this object's own message_, so it must not be kept longer
// than the error itself.
const char* ServiceError::Message() const {
  const char* text = SystemError::Message();
  if (*text != '\0') return text;
  message_ = bastrel::Format("Service control failed with error %u.", code_);
  return message_.c_str();
}

// ---- ServiceHandle ----

ServiceHandle::~ServiceHandle() { ReleaseForDestruction(); }

// Reached through the base when a handle is let go. The destructor above has to release by itself:
// once the base destructor runs, a virtual call no longer arrives at this override.
void ServiceHandle::close_handle(void* handle) {
  services::CloseServiceHandle(static_cast<bastrel::ServiceHandle>(handle));
}

// ---- ServiceInfo ----

ServiceInfo::ServiceInfo(std::string serviceName, std::string displayName, uint32_t serviceType, uint32_t currentState,
                         uint32_t win32ExitCode, uint32_t serviceSpecificExitCode)
    : serviceName_(std::move(serviceName)),
      displayName_(std::move(displayName)),
      serviceType_(serviceType),
      currentState_(currentState),
      win32ExitCode_(win32ExitCode),
      serviceSpecificExitCode_(serviceSpecificExitCode) {}

const char* ServiceInfo::StateText(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "stoped";
    case SERVICE_START_PENDING:
      return "starting";
    case SERVICE_STOP_PENDING:
      return "stoping";
    case SERVICE_RUNNING:
      return "running";
    // A service being resumed is not running yet, so it shares the paused word. A Continue that
    // times out therefore names the state "paused".
    case SERVICE_CONTINUE_PENDING:
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED:
      return "paused";
    default:
      return "unknown";
  }
}

// ---- Service ----

void Service::SetPendingWaitLimit(std::chrono::milliseconds limit) { g_pendingWaitLimitMs = limit.count(); }

std::chrono::milliseconds Service::GetPendingWaitLimit() { return std::chrono::milliseconds(g_pendingWaitLimitMs); }

// Only the numbers are live; both names are those stored when the service was opened or created. A
// failed query throws before the assignment, so result keeps its earlier content.
void Service::QueryStatus(ServiceInfo& result) const {
  ServiceStatus status{};
  if (!services::QueryServiceStatus(handle_.Get(), &status)) throw ServiceError();
  result = ServiceInfo(serviceName_, displayName_, status.serviceType, status.currentState, status.win32ExitCode,
                       status.serviceSpecificExitCode);
}

// Returns on the first state other than pendingState, whichever that is. A caller that needs a
// particular state must query again, as Start does.
void Service::WaitWhile(uint32_t pendingState) const {
  // The steady clock keeps a change of the system time from stretching or cutting the wait. The
  // limit is read once here, so setting a new one does not move the deadline of a wait under way.
  const auto deadline = std::chrono::steady_clock::now() + GetPendingWaitLimit();
  ServiceInfo info;
  QueryStatus(info);
  while (info.GetCurrentState() == pendingState) {
    // Tested only after a query still showed the pending state, so even a limit of 0 lets a
    // service through that has already left it. The text rounds up to whole seconds: 1500 ms gives
    // (1500 + 999) / 1000 = 2.
    if (std::chrono::steady_clock::now() >= deadline)
      throw ServiceError(ERR_SERVICE_REQUEST_TIMEOUT,
                         bastrel::Format("The service \"%s\" did not leave the state \"%s\" within %lld seconds.",
                                         serviceName_.c_str(), ServiceInfo::StateText(pendingState),
                                         static_cast<long long>((GetPendingWaitLimit().count() + 999) / 1000)));
    // A worker's wait ends at once when its check stops.
    if (!SafeThread::Sleep(kPollIntervalMs) || IsNetOperationAborted()) throw std_error::TerminateEvent();
    QueryStatus(info);
  }
}

void Service::Start(const std::vector<std::string>& arguments, bool wait) {
  if (!arguments.empty())
    Logger::LogEvent('S', "Service", std_error::SEVERITY_WARNING, 0,
                     bastrel::Format("%s: %zu start argument(s) ignored: systemd passes none to a service.",
                                     serviceName_.c_str(), arguments.size()),
                     0, 0);
  // These pointers borrow from arguments, which must stay unchanged until StartService returns.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  if (!services::StartService(handle_.Get(), static_cast<uint32_t>(argv.size()), argv.empty() ? nullptr : argv.data()))
    throw ServiceError();
  // Without the wait, the check below looks at once: a service still start pending then returns as
  // started.
  if (wait) WaitWhile(SERVICE_START_PENDING);

  ServiceInfo info;
  QueryStatus(info);
  if (info.GetCurrentState() != SERVICE_STOPPED) return;
  // Stopped at once: the service's own code when it gave one. A service that
  // left no code still did not start, and must not read as a success.
  uint32_t code = info.GetWin32ExitCode() == ERR_SERVICE_SPECIFIC_ERROR ? info.GetServiceSpecificExitCode()
                                                                        : info.GetWin32ExitCode();
  // Covers both sources of the code. Win32 code 1066 with specific code 3 stays 3, while a plain
  // 0, or 1066 with specific code 0, becomes 1062.
  if (code == 0) code = ERR_SERVICE_NOT_ACTIVE;
  std::string text;
  // Win32Text serves only as a probe, and its text is dropped. A code it cannot name gets a
  // sentence with the service and the number; a known one is thrown by code alone.
  if (!bastrel::Win32Text(code, text))
    throw ServiceError(static_cast<int>(code), bastrel::Format("The service \"%s\" stopped at once with exit code %u.",
                                                               serviceName_.c_str(), code));
  throw ServiceError(static_cast<int>(code));
}

// The status ControlService fills in is not used, because WaitWhile queries afresh. Each control
// must come with its own pending state, or the wait would end at its first look.
void Service::Control(uint32_t control, uint32_t pendingState, bool wait) {
  ServiceStatus status{};
  if (!services::ControlService(handle_.Get(), control, &status)) throw ServiceError();
  if (wait) WaitWhile(pendingState);
}

void Service::Stop(bool wait) { Control(SERVICE_CONTROL_STOP, SERVICE_STOP_PENDING, wait); }
void Service::Pause(bool wait) { Control(SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING, wait); }
void Service::Continue(bool wait) { Control(SERVICE_CONTROL_CONTINUE, SERVICE_CONTINUE_PENDING, wait); }

// ---- ServiceManager ----

ServiceManager::ServiceManager(uint32_t access) : ServiceManager(static_cast<const char*>(nullptr), access) {}

// The handle is tested before it is stored, and a throw here leaves no object, so a constructed
// manager starts with an open handle.
ServiceManager::ServiceManager(const char* computer, uint32_t access) {
  bastrel::ServiceHandle handle = services::OpenSCManager(computer, nullptr, access);
  if (handle == nullptr) throw ServiceError();
  handle_ = handle;
}

// The result is written only at the end, so a service that cannot be opened leaves the caller's
// Service as it was. The local holder owns the new handle meanwhile and closes it if a string
// allocation throws.
void ServiceManager::OpenService(const std::string& name, uint32_t access, Service& result) const {
  bastrel::ServiceHandle handle = services::OpenService(handle_.Get(), name.c_str(), access);
  if (handle == nullptr) throw ServiceError();
  ServiceHandle holder(handle);

  std::string display(kDisplayNameBuffer, '\0');
  uint32_t size = kDisplayNameBuffer;
  bool named = services::GetServiceDisplayName(handle_.Get(), name.c_str(), display.data(), &size);
  if (!named && bastrel::GetLastError() == bastrel::ERR_INSUFFICIENT_BUFFER) {
    // A longer name than the first buffer holds: read it whole.
    display.assign(size + 1, '\0');
    // The reported length leaves out the terminator, while the size passed in counts it: a name of
    // 250 characters needs a buffer and size of 251.
    size += 1;
    named = services::GetServiceDisplayName(handle_.Get(), name.c_str(), display.data(), &size);
  }
  // Cuts the padding off after a successful read. A display name that cannot be read becomes empty
  // and does not stop the service from opening.
  display.resize(named ? size : 0);

  result.handle_ = holder;
  result.serviceName_ = name;
  result.displayName_ = display;
}

void ServiceManager::CreateService(Service& result, const std::string& name, const std::string& displayName,
                                   uint32_t serviceType, uint32_t startType, const std::string& binaryPath,
                                   const std::string& account, const std::string& password) const {
  // An empty account or password is passed as null, meaning not given. The three null arguments
  // before them leave load-order group, tag and dependencies unset.
  bastrel::ServiceHandle handle = services::CreateService(
      handle_.Get(), name.c_str(), displayName.c_str(), STANDARD_RIGHTS_REQUIRED, serviceType, startType,
      SERVICE_ERROR_NORMAL, binaryPath.c_str(), nullptr, nullptr, nullptr, account.empty() ? nullptr : account.c_str(),
      password.empty() ? nullptr : password.c_str());
  if (handle == nullptr) throw ServiceError();
  result.handle_ = ServiceHandle(handle);
  result.serviceName_ = name;
  result.displayName_ = displayName;
}

void ServiceManager::DeleteService(const std::string& name) const {
  Service service;
  OpenService(name, GENERIC_ALL, service);
  // A removal that failed is reported, so an uninstall never reads as done
  // when the service is still there.
  if (!services::DeleteService(service.handle_.Get())) throw ServiceError();
}

// The list is not cleared first, and a throw on a later page leaves the entries of earlier pages
// in it.
void ServiceManager::EnumServices(std::vector<ServiceInfo>& list) const {
  // Records of the page are pointers and numbers: keep the buffer aligned.
  std::vector<EnumServiceStatus> buffer((kEnumBuffer + sizeof(EnumServiceStatus) - 1) / sizeof(EnumServiceStatus));
  // The position in the walk: 0 begins it, each call moves it on, and 0 again after a call ends
  // the loop.
  uint32_t resume = 0;
  do {
    uint32_t needed = 0;
    uint32_t returned = 0;
    // Worked out on every turn, since the buffer may have grown at the end of the last one.
    const uint32_t bytes = static_cast<uint32_t>(buffer.size() * sizeof(EnumServiceStatus));
    const bool done = services::EnumServicesStatus(handle_.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                                                   bytes, &needed, &returned, &resume);
    // ERR_MORE_DATA only says that the page is full; its records are still taken below.
    if (!done && bastrel::GetLastError() != bastrel::ERR_MORE_DATA) throw ServiceError();
    for (uint32_t i = 0; i < returned; ++i) {
      const EnumServiceStatus& entry = buffer[i];
      // The entry's names point to memory the next call may overwrite, so they are copied into
      // strings here.
      list.emplace_back(entry.serviceName, entry.displayName, entry.status.serviceType, entry.status.currentState, 0,
                        0);
    }
    // One service too large for the whole page: make room for it, or the
    // walk would never move on.
    if (!done && returned == 0)
      buffer.resize(
          std::max<size_t>(buffer.size() * 2, (needed + sizeof(EnumServiceStatus) - 1) / sizeof(EnumServiceStatus)));
  } while (resume != 0);
}

}  // namespace ntservman
