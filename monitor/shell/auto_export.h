// The automatic export: its settings, kept as three texts of newline-separated
// fields in the "Export" section, and one run of it (pre-export command,
// export, post-export command) on a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class GlobalManager;

namespace monitor {

struct ExportCommand {
  bool enabled = false;
  std::string command;
  std::string folder;
  int showMode = 10;
  bool quiet = false;
};

struct AutoExportSettings {
  std::string xmlFile;
  std::string htmlFolder;
  int kind = 1;  // 1 the XML file, 0 the HTML folder
  int period = 1;
  int periodType = 0;  // 0 minutes, 1 hours, 2 days
  bool enabled = false;
  int reload = 0;
  ExportCommand pre;
  ExportCommand post;

  // "Export"/"Export", "Pre-Export" and "Post-Export" of the "Application"
  // settings. Reading stops at the first missing field.
  static AutoExportSettings Read();
  void Write() const;
  static AutoExportSettings Parse(const std::string& exportText, const std::string& preText,
                                  const std::string& postText);
  std::string FormatExport() const;
  static std::string FormatCommand(const ExportCommand& command);

  // The timer's period in milliseconds.
  std::int64_t PeriodMs() const;
};

// Starts the command and waits for it at most waitMs; one still running
// after that is left running (and reaped when it ends). Throws on failure to
// start.
void RunExportCommand(const ExportCommand& command, std::int64_t waitMs = 60000);

// One run: the steps in order; the first failure ends it and is logged
// ("Unable to <step>. Reason : <text>"). The manager's events are held back
// only while the export itself runs, never while the commands run. Returns
// false when a step failed. runCommand defaults to RunExportCommand.
bool RunAutoExport(GlobalManager& manager, const AutoExportSettings& settings,
                   const std::function<void(const ExportCommand&)>& runCommand = {});

}  // namespace monitor
