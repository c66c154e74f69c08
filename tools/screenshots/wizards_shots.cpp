// The wizards of the wizard library with sample data.
#include <QHeaderView>
#include <memory>

#include "core/model/configurator.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"
#include "ui_host_wiz_page1.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/host_wiz_page2.h"
#include "wizards/import_grid_dialog.h"
#include "wizards/wizard_sheet.h"

namespace {

void Settings() {
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
}

fennick::ImportTable SampleTable(const char* path, bool allChosen) {
  fennick::ImportTable table;
  table.path = QString::fromLatin1(path);
  table.text = QStringLiteral(
      "web-01.example.net,10.1.0.11,\"Front end, hall A\"\n"
      "web-02.example.net,10.1.0.12,\"Front end, hall B\"\n"
      "\n"
      "db-main.example.net,10.1.2.5,Orders database\n"
      "mail.example.net,10.1.3.2,M\u00fcnchen office mail\n"
      "print-03.example.net,10.1.4.30,Third floor printer\n");
  table.descriptionColumn = 2;
  table.chosenLines = allChosen ? std::vector<uint32_t>{0, 1, 3, 4, 5} : std::vector<uint32_t>{0, 1, 3};
  return table;
}

std::unique_ptr<CWizardSheet> CheckWizard(int step) {
  Settings();
  auto sheet = std::make_unique<CWizardSheet>(QStringLiteral("Add New Checks Wizard"), 0x30068);
  auto* first = new CHostWizPage1;
  sheet->AddPage(first);
  sheet->AddPage(new CHostWizPage2);
  sheet->Init();
  first->AddFile(SampleTable("/srv/lists/head-office.csv", false));
  first->AddFile(SampleTable("/srv/lists/branches.txt", true));
  first->Form().sourcesList->topLevelItem(1)->setText(0, QStringLiteral("Branches"));
  if (step == 2) sheet->Next();
  return sheet;
}

}  // namespace

CORVANE_SHOT(wizard_check_step1) { return CheckWizard(1); }

CORVANE_SHOT(wizard_check_step2) { return CheckWizard(2); }

CORVANE_SHOT(wizard_import_grid) {
  Settings();
  static fennick::ImportTable table = SampleTable("/srv/lists/head-office.csv", false);
  auto grid = std::make_unique<CImportGridDialog>(table);
  grid->Model().SetAddressColumn(1);
  return grid;
}
