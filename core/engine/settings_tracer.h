// The protocol trace a check or alert gets from the application settings.
#pragma once

#include "core/net/tracer.h"

namespace cfg {
class Configurator;
}

// The tracer of the application settings: CreateProtocolTracer in the log
// folder when the settings' option (Configurator::GetSMTPTrace, GetFTPTrace
// or GetHTTPTrace) is on. Settings that cannot be read mean no trace: the
// dialogue matters more than its transcript.
stdl::aptr<Tracer> SettingsTracer(const char* fileName, bool (cfg::Configurator::*option)() const);
