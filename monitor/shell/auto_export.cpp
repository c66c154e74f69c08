/*
 * Reads and writes the export settings as text, and carries out one export run. Parse and the
 * Format methods are two halves of one layout: fields are known only by their position, so both
 * must change together. RunAutoExport goes through the pre-export command, the export and the
 * post-export command inside one try block, and a throw from any of them skips the rest. The
 * variable step follows along, so that the handlers can name what failed in the log.
 */
#include "monitor/shell/auto_export.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/xml_saver.h"
#include "platform/logger/logger_manager.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_system.h"
#include "system/process_launcher.h"
#include "system/text.h"

namespace monitor {

namespace {

constexpr const char* kSection = "Export";

// Empty lines in the middle are kept as empty fields, so the ones after them stay in position. An
// empty text gives no fields at all.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  std::string field;
  while (std::getline(in, field, '\n')) fields.push_back(bastrel::Trim(field));
  return fields;
}

// Text that does not start with a number gives 0, which turns an enabled or quiet field off.
int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

ExportCommand ParseCommand(const std::string& text) {
  ExportCommand command;
  // Fields that are missing keep the defaults of ExportCommand: a text of just "1" gives an
  // enabled command with an empty command line and showMode 10.
  const std::vector<std::string> f = Fields(text);
  if (f.size() > 0) command.enabled = Number(f[0]) != 0;
  if (f.size() > 1) command.command = f[1];
  if (f.size() > 2) command.folder = f[2];
  if (f.size() > 3) command.showMode = Number(f[3]);
  if (f.size() > 4) command.quiet = Number(f[4]) != 0;
  return command;
}

std::string ReadText(const char* name) {
  std::string text;
  cfg::GetCfgr("Application").ReadStr(kSection, name, "", text);
  return text;
}

void LogFailure(const char* step, const std::string& reason, int32_t code) {
  // Keeps a very long reason from flooding the log.
  std::string text = reason.substr(0, 1000);
  Logger::LogEvent('G', "EXPORT", std_error::SEVERITY_ERROR, code,
                   bastrel::Format("Unable to %s. Reason : %s", step, text.c_str()), 0, 0);
}

}  // namespace

AutoExportSettings AutoExportSettings::Parse(const std::string& exportText, const std::string& preText,
                                             const std::string& postText) {
  AutoExportSettings s;
  const std::vector<std::string> f = Fields(exportText);
  if (f.size() > 0) s.xmlFile = f[0];
  if (f.size() > 1) s.htmlFolder = f[1];
  if (f.size() > 2) s.kind = Number(f[2]);
  if (f.size() > 3) s.period = Number(f[3]);
  if (f.size() > 4) s.periodType = Number(f[4]);
  if (f.size() > 5) s.enabled = Number(f[5]) != 0;
  if (f.size() > 6) s.reload = Number(f[6]);
  s.pre = ParseCommand(preText);
  s.post = ParseCommand(postText);
  return s;
}

AutoExportSettings AutoExportSettings::Read() {
  return Parse(ReadText("Export"), ReadText("Pre-Export"), ReadText("Post-Export"));
}

std::string AutoExportSettings::FormatExport() const {
  // The order must match the indexes in Parse. The file and folder are written even when empty, or
  // the numbers would move up into their places.
  return bastrel::Format("%s\n%s\n%d\n%d\n%d\n%d\n%d", xmlFile.c_str(), htmlFolder.c_str(), kind, period, periodType,
                         enabled ? 1 : 0, reload);
}

std::string AutoExportSettings::FormatCommand(const ExportCommand& c) {
  return bastrel::Format("%d\n%s\n%s\n%d\n%d", c.enabled ? 1 : 0, c.command.c_str(), c.folder.c_str(), c.showMode,
                         c.quiet ? 1 : 0);
}

void AutoExportSettings::Write() const {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.WriteStr(kSection, "Export", FormatExport().c_str());
  config.WriteStr(kSection, "Pre-Export", FormatCommand(pre).c_str());
  config.WriteStr(kSection, "Post-Export", FormatCommand(post).c_str());
}

std::int64_t AutoExportSettings::PeriodMs() const {
  // Minutes in one unit; a periodType other than 1 or 2 counts as minutes. Two hours give 2 * 60 *
  // 60000 = 7200000 ms.
  const std::int64_t unit = periodType == 2 ? 1440 : periodType == 1 ? 60 : 1;
  // Widened before multiplying: 30 days are 2592000000 ms, more than a 32-bit int holds.
  return static_cast<std::int64_t>(period) * unit * 60000;
}

void RunExportCommand(const ExportCommand& command, std::int64_t waitMs) {
  bastrel::StartupInfo streams;
  // A quiet command has all three streams tied to the null device, so it neither reads the
  // monitor's input nor writes to its output.
  if (command.quiet) {
    streams.stdInput = streams.stdOutput = streams.stdError = bastrel::StdStream::Null;
  }
  bastrel::ProcessInformation started;
  bastrel::CreateProcess(nullptr, command.command.c_str(), bastrel::NORMAL_PRIORITY_CLASS, nullptr,
                         command.folder.empty() ? nullptr : command.folder.c_str(), streams, started);
  // Letting go of a program still running leaves it to the launcher's reaper.
  started.process->Wait(waitMs);
}

bool RunAutoExport(GlobalManager& manager, const AutoExportSettings& s,
                   const std::function<void(const ExportCommand&)>& runCommand) {
  const auto run = runCommand ? runCommand : [](const ExportCommand& c) { RunExportCommand(c); };
  // Set ahead of each action, never after it, since a throw leaves the value as it stands.
  const char* step = "run pre-export command";
  try {
    if (s.pre.enabled) run(s.pre);
    {
      // Events wait only for the export itself: a command that takes its
      // time must not leave the views and the tray stale meanwhile.
      GlobalManager::ExportLock hold(manager);
      _data::XmlSaverData options;
      if (s.kind == 1) {
        step = "export to XML";
        // The folder is created only when the path names one. For "/a/b.xml" that is "/a"; a bare
        // file name has no folder part, and a slash at 0 means the root, which is there already.
        const size_t slash = s.xmlFile.rfind('/');
        if (slash != std::string::npos && slash > 0)
          bastrel::FileSystem::EnsurePath(s.xmlFile.substr(0, slash).c_str());
        // As File > Export: replaced whole, so a full disk or a kill keeps
        // the last good export, and a link at the path is replaced.
        bastrel::AtomicFile::Replace(s.xmlFile, manager.AsXML(options));
      } else {
        step = "export to HTML";
        bastrel::FileSystem::EnsurePath(s.htmlFolder.c_str());
        options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
        manager.AsHTML(s.htmlFolder, s.reload, options);
      }
    }
    // Reached only after the export went through, and with the event lock already released.
    step = "run post-export command";
    if (s.post.enabled) run(s.post);
    return true;
  } catch (const std_error::Error& error) {
    LogFailure(step, error.Message(), static_cast<int32_t>(error.Code()));
  } catch (const std::exception& error) {
    LogFailure(step, error.what(), errno);
  } catch (...) {
    // Nothing is known about what was thrown, so the entry carries no reason and the code -1.
    LogFailure(step, "", -1);
  }
  return false;
}

}  // namespace monitor
