#include "core/engine/settings_tracer.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/model/configurator.h"
#include "core/model/recent_event_log.h"

namespace {

std::shared_ptr<const CheckSettings> ReadCheckSettings() {
  auto settings = std::make_shared<CheckSettings>();
  const cfg::Configurator& config = cfg::GetCfgr("Application");
  try {
    settings->httpTrace = config.GetHTTPTrace();
    settings->ftpTrace = config.GetFTPTrace();
    settings->smtpTrace = config.GetSMTPTrace();
  } catch (const std_error::Error&) {
    settings->httpTrace = settings->ftpTrace = settings->smtpTrace = false;
  }
  try {
    config.ReadStr("HTTP(S)", "User Agent Info", "", settings->userAgent);
  } catch (const std_error::Error&) {
    settings->userAgent.clear();
  }
  return settings;
}

}  // namespace

std::shared_ptr<const CheckSettings> GetCheckSettings() {
  struct Kept {
    std::mutex lock;
    std::shared_ptr<const CheckSettings> settings;
    cfg::SettingsStamp stamp;
  };
  static auto* kept = new Kept;  // workers may still read while the process ends

  cfg::SettingsStamp now = cfg::SettingsStamp::Now();
  {
    std::lock_guard<std::mutex> guard(kept->lock);
    if (kept->settings && kept->stamp.Current(now)) return kept->settings;
  }
  // Read outside the lock: a slow hive holds up no other pass.
  std::shared_ptr<const CheckSettings> settings = ReadCheckSettings();
  std::lock_guard<std::mutex> guard(kept->lock);
  kept->settings = settings;
  kept->stamp = std::move(now);
  return settings;
}

stdl::aptr<Tracer> SettingsTracer(const char* fileName, bool CheckSettings::*option) {
  if (!((*GetCheckSettings()).*option)) return {};
  try {
    return CreateProtocolTracer(MakeLogFilePath(""), fileName, true);
  } catch (const std_error::Error&) {
    return {};
  }
}
