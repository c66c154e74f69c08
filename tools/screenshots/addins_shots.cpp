// The add-in modules' pages as the check dialog hosts them, the windows
// they open (the archive list, the printer chooser) and the add-in manager,
// with the three modules registered into the pictures' own hives.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "addins/dunmere/dunmere.h"
#include "addins/marlock/marlock.h"
#include "addins/marlock/page/archive_files_dialog.h"
#include "addins/quenby/page/printer_chooser.h"
#include "addins/quenby/quenby.h"
#include "addins/quenby/tests/cups_server.h"
#include "core/dialogs/addin_host/addin_page_host.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/addins/addin_manager_dialog.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// The pictures' hives with the modules registered, and a peers folder.
GlobalManager& Installed() {
  static support_test::TemporaryHives hives;
  static GlobalManager* manager = [] {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    for (const char* module : {CORVANE_MARLOCK, CORVANE_QUENBY, CORVANE_DUNMERE}) CallRegistrationEntry(module, true);
    const std::string peers = hives.Dir() + "/peers";
    std::filesystem::create_directory(peers);
    for (const char* entry : {"branch-office", "head-office", "warehouse"}) std::ofstream(peers + "/" + entry) << "\n";
    setenv("CORVANE_PPP_PEERS", peers.c_str(), 1);
    auto* made = new GlobalManager();
    made->SetPassiveMode(true);
    return made;
  }();
  return *manager;
}

// The add-in check of progId, its settings set by fill, on its host page.
template <class Settings>
std::unique_ptr<QWidget> AddinPage(const char* progId, const IID& iid, void (*fill)(Settings&)) {
  GlobalManager& manager = Installed();
  auto* check = dynamic_cast<CustomProto*>(manager.GetProto(manager.NewItem(kRootGroupId, otAddin)));
  check->put_ModuleCLSID4380(progId);
  ComPtr<Settings> settings;
  if (SUCCEEDED(check->GetSettingsObject().As(iid, settings))) fill(*settings.Get());
  auto staging = std::make_shared<_data::BaseData>();
  staging->AssignFrom(*check);
  return shots::PageWindow(std::make_unique<CCustomProtoDialog>(staging.get(), check->addin()), staging);
}

}  // namespace

CORVANE_SHOT(addin_file_page) {
  return AddinPage<ICVMarlock>(kMarlockProgId, IID_ICVMarlock, [](ICVMarlock& s) {
    s.put_Path("/srv/backup/nightly.zip");
    s.put_CheckFileInArchive(VARIANT_TRUE);
    s.put_ArchivePath("db/dump.sql");
    // A backup-completeness check: the nightly dump is there and holds both
    // marks of a finished dump (a new dump every night: no checksum test).
    s.put_FailIfNotExist(VARIANT_TRUE);
    s.put_CheckContent(VARIANT_TRUE);
    s.put_ContantTerm(termFailIfNotContainAll);
    s.put_ContantStrings("COMMIT\n-- Dump completed");
  });
}

CORVANE_SHOT(addin_dialup_page) {
  return AddinPage<ICVDunmere>(kDunmereProgId, IID_ICVDunmere, [](ICVDunmere& s) {
    s.put_EntryName("head-office");
    s.put_UserName("monitor");
    s.put_Domain("HALVEX");
    s.put_Password("secret");
    s.put_Timeout(60);
    s.put_HangUpOnEvent(rasevConnected);
  });
}

CORVANE_SHOT(addin_printer_page) {
  return AddinPage<ICVQuenby>(kQuenbyProgId, IID_ICVQuenby, [](ICVQuenby& s) {
    s.put_PrinterName("office-laser");
    s.put_CheckStatus(VARIANT_TRUE);
    s.put_IsOffline(VARIANT_TRUE);
    s.put_IsPaperJammedInThePrinter(VARIANT_TRUE);
    s.put_IsOutOfPaper(VARIANT_TRUE);
    s.put_CheckJobs(VARIANT_TRUE);
    s.put_CheckJobCondition(cjcFailIfMore);
    s.put_JobCount(20);
  });
}

CORVANE_SHOT(archive_files) {
  const auto dos = [](int y, int mo, int d, int h, int mi) {
    return static_cast<uint32_t>(((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5));
  };
  marlock::ArchiveEntries entries = {
      {"db/dump.sql", dos(2026, 12, 12, 23, 40), 48'211'304, 6'102'551},
      {"db/schema.sql", dos(2026, 12, 12, 23, 38), 18'420, 4'310},
      {"config/app.ini", dos(2026, 11, 30, 9, 15), 2'048, 731},
      {"README.txt", dos(2026, 10, 2, 14, 5), 640, 402},
  };
  return std::make_unique<marlock::ArchiveFilesDialog>(entries);
}

CORVANE_SHOT(printer_chooser) {
  static cups_test::CupsServer cups;
  static std::string why;
  static const bool started = cups.Start(why);
  if (started) {
    cups.AddPrinter("office-laser");
    cups.AddPrinter("reception");
    cups.AddPrinter("warehouse-labels");
  }
  auto chooser = std::make_unique<quenby::PrinterChooser>();
  chooser->Fill();
  return chooser;
}

CORVANE_SHOT(addin_manager) {
  Installed();
  return std::make_unique<monitor::CAddinManagerDialog>();
}
