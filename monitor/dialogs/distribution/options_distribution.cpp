/*
 * Turns the ticked option pages into .reg text and sends a package to one machine at a time. The
 * pages are saved twice into one scratch key, first empty and then holding a copy of this
 * machine's settings: the first pass shows what they write, the second what they remove. The
 * scratch key is shared state, so two such runs must not overlap. Sending is separate from this
 * and turns the remote answer, or the lack of one, into a list of steps.
 */
#include "monitor/dialogs/distribution/options_distribution.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/model/configurator.h"
#include "core/model/reg_text.h"
#include "monitor/dialogs/options/opt_connections_dialog.h"
#include "monitor/dialogs/options/opt_environment_dialog.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/dialogs/options/opt_logging_dialog.h"
#include "monitor/dialogs/options/opt_notifications_dialog.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "monitor/dialogs/options/opt_service_general_dialog.h"
#include "monitor/dialogs/options/opt_syslog_dialog.h"
#include "monitor/dialogs/options/opt_trace_dialog.h"
#include "monitor/dialogs/options/opt_user_agent_dialog.h"
#include "monitor/shell/corvane_app.h"
#include "platform/registry/registry.h"
#include "service/service_paths.h"

namespace distribution {

namespace {

using transfer::Kind;

// Where the pages are saved before they travel; emptied before and after.
constexpr const char* kScratchKey = "Software\\Halvex\\Corvane Distribution";
// Must name the same key as kScratchKey: the registry calls take the hive apart from the path,
// while the export and the section headers use the full name.
constexpr const char* kScratchFull = "HKEY_CURRENT_USER\\Software\\Halvex\\Corvane Distribution";
// How long one machine may go without a byte moving either way (the
// connection, the package's bytes as the other side takes them, its
// answer): a large package takes as long as it needs while it goes on.
constexpr int64_t kMachineIdleMs = 120000;

// Clears what lies below the key, then removes the key itself. The results are not looked at, so a
// key that is already gone does no harm.
void DropScratch() {
  RegDeleteTree(HKEY_CURRENT_USER, kScratchKey);
  RegDeleteKey(HKEY_CURRENT_USER, kScratchKey);
}

// Gives null for a name the kind does not have, such as "Notifications" for the service, and the
// caller passes over it. The pages read from source, which must be rooted at the right kind
// beforehand.
std::unique_ptr<COptBaseDialog> MakePage(Kind kind, const QString& name, cfg::Configurator* source) {
  std::unique_ptr<COptBaseDialog> page;
  if (name == QLatin1String("General")) {
    if (kind == Kind::kService)
      page = std::make_unique<COptServiceGeneralDialog>(source);
    else
      page = std::make_unique<COptGeneralDialog>(source);
  } else if (name == QLatin1String("Variables")) {
    page = std::make_unique<COptEnvironmentDialog>(source);
  } else if (name == QLatin1String("Logging")) {
    page = std::make_unique<COptLoggingDialog>(source, kind == Kind::kApplication);
  } else if (name == QLatin1String("Trace Logging")) {
    page = std::make_unique<COptTraceDialog>(source);
  } else if (kind == Kind::kApplication && name == QLatin1String("Notifications")) {
    page = std::make_unique<COptNotificationsDialog>(source);
  } else if (kind == Kind::kApplication && name == QLatin1String("Connections")) {
    page = std::make_unique<COptConnectionsDialog>(source);
  } else if (kind == Kind::kApplication && name == QLatin1String("HTTP/HTTP(S)")) {
    page = std::make_unique<COptUserAgentDialog>(source);
  } else if (kind == Kind::kApplication && name == QLatin1String("SysLog")) {
    page = std::make_unique<COptSyslogDialog>(source);
  }
  if (page) page->SetRecurse(false);
  return page;
}

// An unset path stays empty, and one that cannot be made absolute becomes empty; SourceFiles skips
// both. Normalising works on the text alone, so /a/../b becomes /b without links being followed.
std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? std::string() : absolute.lexically_normal().string();
}

}  // namespace

std::string MoveKey(const std::string& text, const std::string& from, const std::string& to) {
  const std::string header = "[" + from;
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    // The character after the name must close the header or start a subkey. Moving A\B to C turns
    // [A\B\X] into [C\X] but leaves [A\BX] alone. The size test comes first so that this character
    // exists, and the comparison heeds case.
    if (line.size() > header.size() && line.compare(0, header.size(), header) == 0 &&
        (line[header.size()] == ']' || line[header.size()] == '\\'))
      line = "[" + to + line.substr(header.size());
    out += line;
    // Each line ends in a line feed, even a last one that had none; empty text stays empty.
    out += '\n';
  }
  return out;
}

const char* ScratchKey() { return kScratchKey; }
std::string ScratchFullKey() { return kScratchFull; }
void DropScratchKey() { DropScratch(); }

// These names are matched as text by MakePage and by the ticked pages, so a name changed here must
// change there too.
std::vector<QString> PageNames(Kind kind) {
  if (kind == Kind::kService) return {"General", "Variables", "Logging", "Trace Logging"};
  return {"General", "Variables", "Notifications", "Connections", "HTTP/HTTP(S)", "Logging", "Trace Logging", "SysLog"};
}

// The root is set on each call, so a caller need not care which kind was selected before.
cfg::Configurator& SourceConfigurator(Kind kind) {
  cfg::Configurator& source = cfg::GetCfgr("OptionsDistributionApp");
  if (kind == Kind::kService)
    source.SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
  else
    source.SetConfigRoot(HKEY_CURRENT_USER, monitor::kUserRoot, nullptr);
  return source;
}

std::vector<FileNode> SourceFiles(Kind kind) {
  cfg::Configurator& source = SourceConfigurator(kind);
  std::vector<FileNode> files;
  std::string data, repository, variables;
  if (kind == Kind::kService) {
    // The service branch reads no alert repository; that path stays empty and drops out of the
    // list below.
    source.ReadStr("Program", "Startup File Name", "", data);
  } else {
    data = options::Text(source, &cfg::Configurator::GetProgStartupFile);
    repository = options::Text(source, &cfg::Configurator::GetAlertRepository);
  }
  source.ReadStr("Variables", "File Name", "", variables);
  const struct {
    const char* label;
    const char* step;
    std::string path;
  } candidates[] = {{"Data file", "copying data file : ", Absolute(data)},
                    {"Alert repository", "copying alert file : ", Absolute(repository)},
                    {"Variable file", "copying variable file : ", Absolute(variables)}};
  for (const auto& candidate : candidates) {
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (candidate.path.empty() || !std::filesystem::is_regular_file(candidate.path, ec)) continue;
    files.push_back({QString::fromLatin1(candidate.label), candidate.path, candidate.step + candidate.path});
  }
  return files;
}

std::string SettingsText(Kind kind, const std::vector<QString>& pages) {
  if (pages.empty()) return std::string();
  cfg::Configurator& source = SourceConfigurator(kind);
  cfg::Configurator& scratch = cfg::GetCfgr("OptionsDistributionDest");
  scratch.SetConfigRoot(HKEY_CURRENT_USER, kScratchKey, nullptr);
  const std::string key = transfer::KindKey(kind);
  // Code 2 gives empty text, which the tests for empty further down rely on; another nonzero code
  // leaves the whole function by exception.
  auto exported = [](const std::string& from) {
    std::string text, error;
    const uint32_t code = regtext::Export(from, text, error);
    if (code == 2) return std::string();
    if (code != 0) throw std::runtime_error(error);
    return text;
  };
  // A page ticked twice is saved once, and a ticked name outside the kind's list is ignored. Each
  // call makes and loads new pages, so the second pass carries nothing over from the first.
  auto saveTicked = [&] {
    // In the order of the pages' list, whatever order they were ticked in.
    for (const QString& name : PageNames(kind)) {
      bool ticked = false;
      for (const QString& p : pages) ticked = ticked || p == name;
      if (!ticked) continue;
      std::unique_ptr<COptBaseDialog> page = MakePage(kind, name, &source);
      if (!page) continue;
      page->LoadSettings();
      page->SaveSettings(&scratch);
    }
  };
  // As a destructor this also runs when an export or import throws, so settings do not linger in
  // the scratch key.
  struct Dropper {
    ~Dropper() { DropScratch(); }
  } dropAtEnd;
  // What the pages write, saved into an empty key.
  DropScratch();
  saveTicked();
  // The sections are renamed from the scratch key to the kind's own key, where the destination is
  // to import them.
  const std::string written = MoveKey(exported(kScratchFull), kScratchFull, key);
  // What they delete: the same save over a copy of this machine's settings;
  // a value it removes there goes at the destination too.
  DropScratch();
  // The export covers the kind's whole key, not just the ticked pages, so the pages find in the
  // copy whatever they may remove.
  const std::string mine = exported(key);
  std::string deletions;
  // With no settings here there is nothing a page could remove, so the second pass is left out.
  if (!mine.empty()) {
    std::string error;
    if (!regtext::Import(MoveKey(mine, key, kScratchFull), error)) throw std::runtime_error(error);
    saveTicked();
    // Both texts stand under the same key, so their entries can be compared. If this machine has
    // value y and a page removes it on saving, y is in the first text but not the second, and so
    // becomes a deletion.
    deletions = transfer::Deletions(mine, MoveKey(exported(kScratchFull), kScratchFull, key));
  }
  if (deletions.empty()) return written;
  // The .reg header may stand only once, at the top: it is added here when no page wrote anything,
  // and otherwise the one in written serves for both parts.
  return (written.empty() ? std::string("REGEDIT4\n\n") : written + "\n") + deletions;
}

// No value means the setting does not travel, for the service or when General is not ticked. That
// differs from false, which is a setting to be sent.
std::optional<bool> Autostart(Kind kind, const std::vector<QString>& pages) {
  if (kind != Kind::kApplication) return std::nullopt;
  for (const QString& page : pages)
    if (page == QLatin1String("General")) return SourceConfigurator(kind).IsProgRunOnWindowsStartup();
  return std::nullopt;
}

// A report with no steps does not count as failed, so Distribute has to add a step when nothing
// came back.
bool MachineReport::Failed() const {
  for (const transfer::StepResult& step : steps)
    if (step.outcome == transfer::StepResult::kFailed) return true;
  return false;
}

MachineReport Distribute(const std::string& machine, const transfer::OptionsPackage& package,
                         const std::vector<FileNode>& files) {
  MachineReport report;
  report.machine = machine;
  // Finds the wording that names the kind of file; a path not in files gets the general wording.
  auto stepOf = [&files](const std::string& path) {
    for (const FileNode& file : files)
      if (file.path == path) return file.stepText;
    return "copying file : " + path;
  };
  // Adds the failed step to the report and returns a copy of it, so each early exit is a single
  // return.
  auto fail = [&report](const std::string& step, const std::string& message) {
    report.steps.push_back({transfer::StepResult::kFailed, step, message});
    return report;
  };
  // The files are read as they are sent, once for each machine.
  transfer::PackageStream stream(package);
  if (!stream.Error().empty()) return fail(stepOf(stream.FailedPath()), stream.Error() + ". Nothing was sent.");
  // The blame goes to the file the stream names as passing the limit, or to the settings step when
  // it names none.
  if (stream.Size() > transfer::kPackageLimit)
    return fail(stream.PastLimit().empty() ? std::string(transfer::kStepSettings) : stepOf(stream.PastLimit()),
                std::string("the settings and files come to more than ") + transfer::kPackageLimitText +
                    ", the most a machine takes. Nothing was sent.");
  const transfer::RemoteRun run = transfer::RunRemote(
      machine, {"corvane-receive-options", "import", transfer::KindName(package.kind)}, stream, kMachineIdleMs);
  // A file that could not be read whole cut the package short, which the
  // other side refuses whole.
  if (!stream.Error().empty())
    return fail(stepOf(stream.FailedPath()), stream.Error() + ". Nothing was changed there.");
  report.steps = transfer::ParseSteps(run.output);
  const std::string prefix = "copying file : ";
  // The answer uses the general wording, which is exchanged for the local one: "copying file :
  // /d/a" becomes "copying data file : /d/a" when /d/a is the data file. Steps without that prefix
  // stay as they came.
  for (transfer::StepResult& step : report.steps)
    if (step.step.compare(0, prefix.size(), prefix) == 0) step.step = stepOf(step.step.substr(prefix.size()));
  // A failed step from the other side already gives the reason, so the run's own failure is added
  // only when there is none.
  const std::string failure = run.Failure();
  if (!failure.empty() && !report.Failed()) {
    // Nothing answered: ssh did not get through (refused key, no route) or
    // the program is missing there.
    transfer::StepResult step;
    step.outcome = transfer::StepResult::kFailed;
    // If steps did come back, the last one reached is named again as the failed one, after its own
    // entry.
    step.step = report.steps.empty() ? transfer::kStepConnecting : report.steps.back().step;
    step.message = failure;
    report.steps.push_back(step);
  }
  return report;
}

}  // namespace distribution
