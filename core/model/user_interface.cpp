/*
 * Stands between callers and whatever user interface is installed: one process-wide pointer holds
 * the services, and each function in ui reads it once per call, then either forwards its arguments
 * unchanged or logs a warning and returns the answer that changes nothing. WaitCursor uses the
 * same pointer but stays silent without services.
 */
#include "core/model/user_interface.h"

#include <atomic>

#include "platform/logger/logger_manager.h"

namespace {

// Holds a plain pointer and never deletes it. Being atomic protects the pointer itself, not the
// lifetime of the object during a call.
std::atomic<IUiServices*> g_ui_services{nullptr};

void LogNoInterface(const std::string& what) {
  Logger::LogEvent('G', "Global", std_error::SEVERITY_WARNING, 0,
                   "No user interface to show " + what + "; answered as cancel.", 0, 0);
}

}  // namespace

void SetUiServices(IUiServices* services) { g_ui_services.store(services); }

IUiServices* GetUiServices() { return g_ui_services.load(); }

namespace ui {

CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request) {
  if (IUiServices* services = GetUiServices()) return services->EditCheckProperties(request);
  LogNoInterface("the properties of \"" + request.caption + "\"");
  return {};
}

int MessageBox(void* parent, const std::string& text, const std::string& caption, unsigned type) {
  if (IUiServices* services = GetUiServices()) return services->MessageBox(parent, text, caption, type);
  LogNoInterface("the message \"" + text + "\"");
  // The low four bits hold the button set, the higher ones the icon: mbTypeYesNo with
  // mbIconQuestion is 0x24, and 0x24 & 0xF is 4, so the answer is mbNo.
  return (type & 0xF) == mbTypeYesNo ? mbNo : mbCancel;
}

bool QueryFileName(void* parent, bool open, const std::string& filter, const std::string& defaultExtension,
                   std::string& path) {
  if (IUiServices* services = GetUiServices())
    return services->QueryFileName(parent, open, filter, defaultExtension, path);
  LogNoInterface("a file dialog");
  return false;
}

bool EditAlertRepository(void* parent, AlertManager& repository) {
  if (IUiServices* services = GetUiServices()) return services->EditAlertRepository(parent, repository);
  LogNoInterface("the alert repository");
  return false;
}

bool SelectAlerts(void* parent, const AlertManager& repository, std::vector<stdl::aptr<IAlertItem>>& selected) {
  if (IUiServices* services = GetUiServices()) return services->SelectAlerts(parent, repository, selected);
  LogNoInterface("the alert selection");
  return false;
}

// Remembers the services found now, so the destructor ends the cursor on the same object even if
// others were installed meanwhile.
WaitCursor::WaitCursor() : services_(GetUiServices()) {
  if (services_ != nullptr) services_->SetWaitCursor(true);
}

WaitCursor::~WaitCursor() {
  if (services_ != nullptr) services_->SetWaitCursor(false);
}

}  // namespace ui
