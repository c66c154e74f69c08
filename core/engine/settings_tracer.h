// The application settings that checks and alerts read on every run.
#pragma once

#include <memory>
#include <string>

#include "core/net/tracer.h"

// The settings a test reads, kept between passes: ten thousand checks would
// otherwise open the hive hundreds of times a second. They are read again
// after this process wrote any setting or moved the hives, and at least
// once a second for the writes of other processes (the monitor's options).
struct CheckSettings {
  bool httpTrace = false;
  bool ftpTrace = false;
  bool smtpTrace = false;
  // "HTTP(S)" / "User Agent Info"; empty when unset or unreadable.
  std::string userAgent;
};

std::shared_ptr<const CheckSettings> GetCheckSettings();

// The tracer of the application settings: CreateProtocolTracer in the log
// folder when the settings' option (httpTrace, ftpTrace or smtpTrace) is on.
// Settings that cannot be read mean no trace: the dialogue matters more than
// its transcript.
stdl::aptr<Tracer> SettingsTracer(const char* fileName, bool CheckSettings::*option);
// The same with settings the caller read already.
stdl::aptr<Tracer> SettingsTracer(const CheckSettings& settings, const char* fileName, bool CheckSettings::*option);
