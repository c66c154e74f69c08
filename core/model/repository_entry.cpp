// GlobalManager: loading, saving, editing and picking from the alert
// repository, the library of ready-made alerts kept in a file of its own.
// Every failure is shown to the user and logged; none reaches the caller.
#include "core/model/alert_manager.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/user_interface.h"
#include "system/text.h"

namespace {

constexpr const char* kRepositoryFilter = "Varnock Alert Repository (*.rpa)|*.rpa||";
constexpr const char* kRepositoryExtension = "rpa";
constexpr const char* kNotSaved = "Changes not saved!";
// The caption of the questions about the repository's file.
constexpr const char* kRepositoryCaption = "Alert repository";

cfg::Configurator& Settings() { return cfg::GetCfgr("Application"); }

// The configured file; blanks around it are no part of a path.
std::string ConfiguredPath() {
  std::string path;
  Settings().GetAlertRepository(path);
  return bastrel::Trim(path);
}

void WarnNotSaved() { ui::MessageBox(nullptr, kNotSaved, "Warning", mbTypeOk | mbIconWarning); }

}  // namespace

int GlobalManager::QueryForAlertReposFile(int open, const char* question, std::string& path) {
  if (ui::MessageBox(nullptr, question != nullptr ? question : "", kRepositoryCaption, mbTypeYesNo | mbIconQuestion) !=
      mbYes) {
    return 0;
  }
  std::string chosen = path;
  if (!ui::QueryFileName(nullptr, open != 0, kRepositoryFilter, kRepositoryExtension, chosen)) return 0;
  path = chosen;
  Settings().SetAlertRepository(path);
  return 1;
}

void GlobalManager::SaveAlertRepository() {
  std::string path = ConfiguredPath();
  if (path.empty() &&
      !QueryForAlertReposFile(
          0, "You have alerts in library but alert repository file doesn't specified.\nDo you want to specify file?",
          path)) {
    WarnNotSaved();
    return;
  }
  for (;;) {
    try {
      GetRepository().Save(path.c_str());
      return;
    } catch (std_error::Error& error) {
      error.Clarify("Failed to save alerts to repository.");
      error.Report(nullptr, mbIconError);
      LogError(error, 0);
    }
    if (!QueryForAlertReposFile(0, "Do you want to specify another file?", path)) {
      WarnNotSaved();
      return;
    }
  }
}

void GlobalManager::LoadAlertRepository() {
  const std::string path = ConfiguredPath();
  if (path.empty()) return;
  try {
    GetRepository().Load(path.c_str());
  } catch (std_error::Error& error) {
    error.Clarify("Failed to load alerts from repository.");
    error.Report(nullptr, mbIconError);
    LogError(error, 0);
  }
}

void GlobalManager::EditAlertRepository() {
  // The editor works on a copy, so Cancel leaves the library as it was.
  AlertManager copy(GetRepository());
  if (!ui::EditAlertRepository(nullptr, copy)) return;
  GetRepository() = copy;
  SaveAlertRepository();
}

int GlobalManager::SelectAlerts(void* parent, std::vector<stdl::aptr<IAlertItem>>& alerts) {
  std::vector<stdl::aptr<IAlertItem>> chosen;
  if (!ui::SelectAlerts(parent, GetRepository(), chosen)) return 0;
  alerts = std::move(chosen);
  return 1;
}
