#include "service/html_export.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/xml_saver.h"
#include "platform/logger/logger.h"
#include "service/service_paths.h"
#include "system/file_system.h"
#include "system/last_error.h"

namespace {

void LogExportError(int32_t code, const std::string& text) {
  Logger::LogEvent('G', "EXPORT", std_error::SEVERITY_ERROR, code, text, 0, 0xFFFFFFFFu);
}

}  // namespace

HtmlExportSettings HtmlExportSettings::Read() {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
  HtmlExportSettings settings;
  settings.autoReloadEnabled = config.ReadInt("Export", "HTML Auto Reload Enabled", 0);
  settings.autoReload = config.ReadInt("Export", "HTML Auto Reload", 0);
  settings.periodType = config.ReadInt("Export", "HTML Period Type", 0);
  settings.period = config.ReadInt("Export", "HTML Period", 60);
  config.ReadStr("Export", "HTML Directory", "", settings.directory);
  return settings;
}

int64_t HtmlExportSettings::PeriodMs() const {
  const int64_t minutes = periodType == 2 ? 1440 : periodType == 1 ? 60 : 1;
  const int64_t count = period > 0 ? period : 1;
  return count * minutes * 60000;
}

bool ExportHtmlOnce(GlobalManager& manager, const HtmlExportSettings& settings, time_t stoppedAt) {
  try {
    GlobalManager::ExportLock lock(manager);
    _data::XmlSaverData options;
    options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
    bastrel::FileSystem::EnsurePath(settings.directory.c_str());
    manager.AsHTML(settings.directory, settings.ReloadValue(), options, stoppedAt);
    return true;
  } catch (const std_error::Error& error) {
    LogExportError(static_cast<int32_t>(error.Code()), error.Message());
  } catch (const std::exception& error) {
    LogExportError(static_cast<int32_t>(bastrel::GetLastError()), std::string(error.what()).substr(0, 1000));
  } catch (...) {
    LogExportError(-1, "Unknown exception while generate HTML export.");
  }
  return false;
}

void HtmlExportThread(GlobalManager& manager, bastrel::Event& stop, const HtmlExportSettings& settings,
                      int64_t periodMs) {
  // The lowest priority beside the check threads.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
  if (settings.directory.empty()) {
    LogExportError(0, "The HTML export has no \"HTML Directory\"; no pages are written.");
    return;
  }
  if (settings.period <= 0)
    Logger::LogEvent('G', "EXPORT", std_error::SEVERITY_WARNING, 0,
                     "\"HTML Period\" is not above 0; the pages are written once a period unit.", 0, 0xFFFFFFFFu);
  const int64_t period = periodMs >= 0 ? periodMs : settings.PeriodMs();
  for (;;) {
    ExportHtmlOnce(manager, settings);
    // The export's documents are freed on its threads, into arenas that
    // glibc would keep for the next one: a period away, they are given back.
    malloc_trim(0);
    // The event ends the wait the moment it is set. The service waits for
    // the same auto-reset event: a stop this thread took is passed on.
    if (stop.Wait(period)) {
      stop.Set();
      return;
    }
  }
}
