#include "core/engine/settings_tracer.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/model/configurator.h"
#include "core/model/recent_event_log.h"

namespace {

using Steady = std::chrono::steady_clock;

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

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
    uint64_t writes = 0;
    Steady::time_point read;
    // Where the hives were (tests move them).
    std::string userHive;
    std::string machineHive;
  };
  static auto* kept = new Kept;  // workers may still read while the process ends

  const uint64_t writes = cfg::Configurator::WriteCount();
  const Steady::time_point now = Steady::now();
  std::string userHive = Environment("CORVANE_USER_HIVE");
  std::string machineHive = Environment("CORVANE_MACHINE_HIVE");
  {
    std::lock_guard<std::mutex> guard(kept->lock);
    if (kept->settings && kept->writes == writes &&
        now - kept->read < std::chrono::milliseconds(CheckSettings::kMaxAgeMs) && kept->userHive == userHive &&
        kept->machineHive == machineHive)
      return kept->settings;
  }
  // Read outside the lock: a slow hive holds up no other pass.
  std::shared_ptr<const CheckSettings> settings = ReadCheckSettings();
  std::lock_guard<std::mutex> guard(kept->lock);
  kept->settings = settings;
  kept->writes = writes;
  kept->read = now;
  kept->userHive = std::move(userHive);
  kept->machineHive = std::move(machineHive);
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
