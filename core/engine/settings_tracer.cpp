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
    bool reading = false;
  };
  static auto* kept = new Kept;  // workers may still read while the process ends

  {
    std::lock_guard<std::mutex> guard(kept->lock);
    if (kept->settings) {
      if (kept->stamp.CurrentNow()) return kept->settings;
      // Only their age ran out and another pass reads them already: a
      // thousand passes a second would otherwise all queue on the hive.
      if (kept->reading && kept->stamp.SameSourceNow()) return kept->settings;
    }
    kept->reading = true;
  }
  // Read outside the lock: a slow hive holds up no other pass.
  cfg::SettingsStamp now = cfg::SettingsStamp::Now();
  std::shared_ptr<const CheckSettings> settings;
  try {
    settings = ReadCheckSettings();
  } catch (...) {
    std::lock_guard<std::mutex> guard(kept->lock);
    kept->reading = false;
    throw;
  }
  std::lock_guard<std::mutex> guard(kept->lock);
  kept->settings = settings;
  kept->stamp = std::move(now);
  kept->reading = false;
  return settings;
}

stdl::aptr<Tracer> SettingsTracer(const char* fileName, bool CheckSettings::*option) {
  return SettingsTracer(*GetCheckSettings(), fileName, option);
}

stdl::aptr<Tracer> SettingsTracer(const CheckSettings& settings, const char* fileName, bool CheckSettings::*option) {
  if (!(settings.*option)) return {};
  try {
    return CreateProtocolTracer(MakeLogFilePath(""), fileName, true);
  } catch (const std_error::Error&) {
    return {};
  }
}
