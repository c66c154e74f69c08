// The service's periodic HTML export.
#pragma once

#include <cstdint>
#include <string>

#include "system/event.h"

class GlobalManager;

struct HtmlExportSettings {
  int autoReloadEnabled = 0;
  int autoReload = 0;
  int periodType = 0;  // 0 minutes, 1 hours, 2 days
  int period = 60;
  std::string directory;

  // Section "Export" of the "Application" settings.
  static HtmlExportSettings Read();
  // The reload value handed to the export: 0 unless enabled.
  int ReloadValue() const { return autoReloadEnabled != 0 ? autoReload : 0; }
  // The period in milliseconds, in 64 bits. A period of 0 or less counts as
  // 1 of its unit, so the loop never spins.
  int64_t PeriodMs() const;
};

// Writes the site into settings.directory through manager at once and then
// every period, until stop is set (the signal is left set for the other
// waiters). An empty folder
// is refused with a log line and the thread ends at once.
// periodMs below 0: the settings' period.
void HtmlExportThread(GlobalManager& manager, bastrel::Event& stop, const HtmlExportSettings& settings,
                      int64_t periodMs = -1);
// One export; failures are logged, never thrown.
bool ExportHtmlOnce(GlobalManager& manager, const HtmlExportSettings& settings, time_t stoppedAt = 0);
