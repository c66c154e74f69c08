#include "core/engine/settings_tracer.h"

#include "core/model/configurator.h"
#include "core/model/recent_event_log.h"

stdl::aptr<Tracer> SettingsTracer(const char* fileName, bool (cfg::Configurator::*option)() const) {
  try {
    if (!(cfg::GetCfgr("Application").*option)()) return {};
    return CreateProtocolTracer(MakeLogFilePath(""), fileName, true);
  } catch (const std_error::Error&) {
    return {};
  }
}
