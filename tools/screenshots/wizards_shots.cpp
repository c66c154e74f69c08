// The wizards of the wizard library with sample data.
#include <QCoreApplication>
#include <QHeaderView>
#include <memory>

#include "core/model/alert_data.h"
#include "core/model/alert_manager.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "system/error.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"
#include "ui_host_wiz_page1.h"
#include "ui_prop_wiz_page1.h"
#include "ui_prop_wiz_page3.h"
#include "wizards/add_alert_wiz_page3.h"
#include "wizards/domain_source.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/host_wiz_page2.h"
#include "wizards/import_grid_dialog.h"
#include "wizards/list_netitem_dialog.h"
#include "wizards/prop_wiz_page1.h"
#include "wizards/prop_wiz_page2.h"
#include "wizards/prop_wiz_page3.h"
#include "wizards/property_editors.h"
#include "wizards/remove_alert_wiz_page2.h"
#include "wizards/search_progress_dialog.h"
#include "wizards/wizard_sheet.h"

namespace {

void Settings() {
  // Static, so that the hives are still there when a returned wizard is drawn. They are made once,
  // while the configuration root is set again on each call.
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
}

// Builds an import table whose text holds the awkward cases: a quoted field with a comma in it, an
// empty line and a letter outside ASCII. The path is only a label here, as the text is given
// directly and no file is read.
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
  // Line numbers count from zero and include the empty line, which is number 2 and is therefore in
  // neither list. The short list 0, 1, 3 picks web-01, web-02 and db-main; the full one adds mail
  // (4) and print-03 (5).
  table.chosenLines = allChosen ? std::vector<uint32_t>{0, 1, 3, 4, 5} : std::vector<uint32_t>{0, 1, 3};
  return table;
}

// Domains as DNS-SD and the hosts file give them, without a network; one
// domain that cannot be listed.
class SampleDomains : public fennick::DomainSource {
 public:
  // The fields are the domains, the error and the notes, in that order. The last two are empty, so
  // this listing counts as a plain success.
  fennick::DomainList Domains() override { return {{"hosts", "local", "lab.example.net"}, {}, {}}; }
  fennick::MachineList Machines(const std::string& domain) override {
    // The name decides which outcome is shown: the lab domain throws, "hosts" gives two machines,
    // and the office domain gives none but says why. Every other name, "local" among them, falls
    // through to the three .local machines.
    if (domain == "lab.example.net") {
      throw std_error::Error("avahi-daemon does not answer for lab.example.net", 0, std_error::SEVERITY_ERROR);
    }
    if (domain == "hosts") return {{{"gate", "10.1.0.1"}, {"backup", "10.1.0.9"}}, {}};
    if (domain == "office.example.net") return {{}, "No machine announces a service in office.example.net."};
    return {{{"ws-anna.local", "this machine: ssh"}, {"ws-ben.local", "workstation"}, {"nas.local", "http, smb"}}, {}};
  }
};

void UseSampleDomains() {
  // The factory sits in the shared module and stays in place for later shots. It must be set
  // before the wizard pages are made, so that they find the samples and not the network.
  fennick::Module::Get().domainSource = [] { return std::make_shared<SampleDomains>(); };
}

// Builds the wizard with two imported files and the sample domains. With step 2 it goes on to the
// second page; with another value it stays on the first.
std::unique_ptr<CWizardSheet> CheckWizard(int step) {
  Settings();
  UseSampleDomains();
  auto sheet = std::make_unique<CWizardSheet>(QStringLiteral("Add New Checks Wizard"), 0x30068);
  auto* first = new CHostWizPage1;
  sheet->AddPage(first);
  sheet->AddPage(new CHostWizPage2);
  sheet->Init();
  first->AddFile(SampleTable("/srv/lists/head-office.csv", false));
  first->AddFile(SampleTable("/srv/lists/branches.txt", true));
  // The domains arrive while events are processed, so the loop turns the event queue until the
  // page reports them. At most 200 rounds of about 10 ms each bound the wait to roughly two
  // seconds, and the shot goes on even if the list has not come.
  for (int i = 0; i < 200 && !first->DomainsListed(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The fixed indexes rest on the sample data, three domains and two files, which make five
  // sources. They hold only once the domains are listed, so these lines must stay after the wait.
  // Changing the samples means checking the indexes too.
  first->Form().sourcesList->topLevelItem(4)->setText(0, QStringLiteral("Branches"));
  first->Form().sourcesList->topLevelItem(1)->setCheckState(0, Qt::Checked);
  // The search is a picture of its own.
  if (step == 2) {
    first->Form().sourcesList->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    sheet->Next();
  }
  return sheet;
}

}  // namespace

CORVANE_SHOT(wizard_check_step1) { return CheckWizard(1); }

CORVANE_SHOT(wizard_check_step2) { return CheckWizard(2); }

// A machine whose hosts file names only itself: the step says why there is
// no "hosts" source.
CORVANE_SHOT(wizard_check_step1_notes) {
  Settings();
  // Only the list of domains differs from SampleDomains; the machines of "local" are inherited.
  struct LoopbackHosts : SampleDomains {
    fennick::DomainList Domains() override {
      return {{"local"},
              {},
              {"The hosts file /etc/hosts names only loopback addresses (localhost, corvane-box), so it gives no "
               "machine to check."}};
    }
  };
  // Replaces the factory that CheckWizard may have left in the module. CheckWizard sets its own
  // again before it builds anything, so these shots can run in either order.
  fennick::Module::Get().domainSource = [] { return std::make_shared<LoopbackHosts>(); };
  auto sheet = std::make_unique<CWizardSheet>(QStringLiteral("Add New Checks Wizard"), 0x30068);
  auto* first = new CHostWizPage1;
  sheet->AddPage(first);
  sheet->AddPage(new CHostWizPage2);
  sheet->Init();
  for (int i = 0; i < 200 && !first->DomainsListed(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return sheet;
}

// The four domains show the different outcomes side by side: "local" gives three machines, the lab
// domain fails, "hosts" gives two and the office domain none. The source is passed in directly, so
// the module's factory plays no part.
CORVANE_SHOT(wizard_domain_search) {
  auto search = std::make_unique<CSearchProgressDialog>(std::make_shared<SampleDomains>(),
                                                        std::vector<std::string>{"local", "lab.example.net", "hosts",
                                                                                 "office.example.net"});
  search->show();
  // The same bounded wait as in CheckWizard: the picture is taken when the search has finished or
  // the rounds are used up.
  for (int i = 0; i < 200 && !search->Finished(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return search;
}

// The set names two of the three machines that SampleDomains gives for "local"; ws-ben.local is
// left out, so the list shows both kinds of row.
CORVANE_SHOT(wizard_domain_browse) {
  auto browse = std::make_unique<CListNetitemDialog>(std::make_shared<SampleDomains>(), "local",
                                                     std::set<std::string>{"ws-anna.local", "nas.local"}, false);
  browse->show();
  for (int i = 0; i < 200 && !browse->Loaded(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return browse;
}

CORVANE_SHOT(wizard_import_grid) {
  Settings();
  // Static, because the dialog is built from this table and returned, and the table has to be
  // there as long as the dialog is.
  static fennick::ImportTable table = SampleTable("/srv/lists/head-office.csv", false);
  auto grid = std::make_unique<CImportGridDialog>(table);
  grid->Model().SetAddressColumn(1);
  return grid;
}

namespace {

// A passive manager of the pictures' own, with a group "Web servers";
// returns the group.
uint32_t NewSampleManager(GlobalManager*& manager) {
  // The settings come first, so that the manager is created with the pictures' own configuration
  // root in place.
  Settings();
  // Each call makes another manager. The callers keep the pointer in a static and call only while
  // it is null, which gives each of them one manager with its own content.
  manager = new GlobalManager();
  manager->SetPassiveMode(true);
  return shots::AddGroup(*manager, kRootGroupId, "Web servers");
}

// Web servers with two timeouts, and a mail server.
GlobalManager& SampleChecks() {
  // One manager serves both the property wizard and the add-alerts wizard, so neither should alter
  // its checks in a way the other would show. The timeouts 3000, 5000 and 3000 differ on purpose:
  // the property page needs differing values to display. The port check keeps its default.
  static GlobalManager* manager = nullptr;
  if (manager == nullptr) {
    const uint32_t web = NewSampleManager(manager);
    shots::AddCheck(*manager, web, otPing, "web-01.example.net", "Front end, hall A")->put_Timeout4123(3000);
    shots::AddCheck(*manager, web, otPing, "web-02.example.net", "Front end, hall B")->put_Timeout4123(5000);
    const uint32_t mail = shots::AddGroup(*manager, kRootGroupId, "Mail");
    shots::AddCheck(*manager, mail, otPing, "mail.example.net", "Mail relay")->put_Timeout4123(3000);
    shots::AddCheck(*manager, mail, otPort, "mail.example.net", "SMTP");
  }
  return *manager;
}

std::unique_ptr<CWizardSheet> PropWizard(int step) {
  // The scope object lives until the function returns, so the pages are made, initialised and
  // stepped while the sample manager is the module's current one. It must stay ahead of the pages.
  fennick::Module::CurrentScope scope(&SampleChecks());
  auto sheet = std::make_unique<CWizardSheet>(QStringLiteral("Change Properties Wizard"), 0x30069);
  auto* first = new CPropWizPage1;
  sheet->AddPage(first);
  sheet->AddPage(new CPropWizPage2);
  auto* third = new CPropWizPage3;
  sheet->AddPage(third);
  sheet->Init();
  // A type is ticked before the first Next, since the second step works on the checks of the
  // ticked types.
  first->Form().checkTypeList->item(0)->setCheckState(Qt::Checked);
  // The two conditions add up: step 3 passes through both and presses Next twice.
  if (step >= 2) sheet->Next();
  if (step >= 3) {
    sheet->Next();
    // This is a copy of the property, so setting its value changes nothing in the wizard until
    // Change hands it back. 4123 is the timeout, and 4000 is neither of the values the sample
    // checks have.
    _data::NumberProperty timeout = third->Common().Bag().GetNumberProp(4123);
    timeout.value.Set(int32_t{4000});
    third->Common().Change(timeout);
    // The list is filled again after the change, so that the row shows the new value.
    third->ShowProperties();
    // In view: the changed timeout (blue) near differing values (grey).
    third->SelectProperty(4123);
    // Selecting the row has brought it into view; the selection is then dropped so that its
    // highlight does not cover the row's colour.
    third->Form().propertyList->clearSelection();
    // The change was made by code and not through the page's controls, so the signal is sent by
    // hand to have the buttons brought up to date.
    emit third->completeChanged();
  }
  return sheet;
}

}  // namespace

CORVANE_SHOT(wizard_prop_step1) { return PropWizard(1); }

CORVANE_SHOT(wizard_prop_step2) { return PropWizard(2); }

CORVANE_SHOT(wizard_prop_step3) { return PropWizard(3); }

CORVANE_SHOT(wizard_prop_numeric_editor) {
  Settings();
  // A default-constructed data object already has the timeout property, so this editor needs no
  // manager and no check.
  _data::ProtoData data;
  return std::make_unique<CNumericPropertyDialog>(data.GetNumberProp(4123), true,
                                                  QStringLiteral("Change Property \"Timeout\""));
}

CORVANE_SHOT(wizard_prop_password_editor) {
  _data::StringProperty secret;
  // Only the flag is set; the value stays as the constructor leaves it, and no password appears in
  // the sample.
  secret.password = true;
  return std::make_unique<CStringPropertyDialog>(secret, false, false, QStringLiteral("Change Property \"Password\""));
}

namespace {

std::unique_ptr<CWizardSheet> RemoveAlertWizard(int step) {
  // This wizard has a manager apart from the one in SampleChecks, so the alerts added here do not
  // turn up in the other wizards' pictures. The null test keeps a second step from adding them
  // twice.
  static GlobalManager* manager = nullptr;
  if (manager == nullptr) {
    const uint32_t web = NewSampleManager(manager);
    // Both checks get the same two alerts, so the manager holds four alerts with two different
    // descriptions.
    for (const char* host : {"web-01.example.net", "web-02.example.net"}) {
      IProtoItem* check = shots::AddCheck(*manager, web, otPing, host, "Front end");
      auto page = check->GetAlerts().Add(atExecuteCommand);
      page->SetString(_data::IDP_CMD_COMMAND, "/usr/local/bin/page-oncall web");
      page->SetString(_data::IDP_ALERT_DESCRIPTION, "Page the web team");
      auto restart = check->GetAlerts().Add(atExecuteCommand);
      restart->SetString(_data::IDP_CMD_COMMAND, "systemctl restart haproxy");
      restart->SetString(_data::IDP_ALERT_DESCRIPTION, "Restart the proxy");
    }
  }
  fennick::Module::CurrentScope scope(manager);
  auto sheet = std::make_unique<CWizardSheet>(QStringLiteral("Remove Alerts Wizard"), 0x30078);
  // The first argument is 1 here and 0 in AddAlertWizard. This wizard also ticks an entry in the
  // list of alert types, which the other leaves alone.
  auto* first = new CPropWizPage1(1, QStringLiteral("Step 1 of 2 (Select Types)"), 0x30078);
  first->SetExplanation(CRemoveAlertWizPage2::TypesText());
  sheet->AddPage(first);
  sheet->AddPage(new CRemoveAlertWizPage2(0x30078));
  sheet->Init();
  first->Form().checkTypeList->item(0)->setCheckState(Qt::Checked);
  // Both lists need a tick before Next, as the second step looks for alerts of the chosen types on
  // checks of the chosen types.
  first->Form().alertTypeList->item(0)->setCheckState(Qt::Checked);
  if (step == 2) sheet->Next();
  return sheet;
}

}  // namespace

CORVANE_SHOT(wizard_remove_alerts_step1) { return RemoveAlertWizard(1); }

CORVANE_SHOT(wizard_remove_alerts_step2) { return RemoveAlertWizard(2); }

namespace {

std::unique_ptr<CWizardSheet> AddAlertWizard(int step) {
  fennick::Module::CurrentScope scope(&SampleChecks());
  AlertManager& alerts = fennick::Module::Get().NewAlerts();
  // The list of new alerts belongs to the module and outlives the wizard, so it is filled only
  // while empty; otherwise each further step would add the two alerts again. It must be filled
  // before CAddAlertWizPage3 is made, because that page's constructor takes the list.
  if (alerts.GetCount() == 0) {
    auto page = alerts.Add(atExecuteCommand);
    page->SetString(_data::IDP_CMD_COMMAND, "/usr/local/bin/page-oncall");
    page->SetString(_data::IDP_ALERT_DESCRIPTION, "Page the on-call admin");
    alerts.Add(atSendMail)->SetString(_data::IDP_ALERT_DESCRIPTION, "Mail the web team");
  }
  constexpr int kHelp = 0x30077;
  auto sheet = std::make_unique<CWizardSheet>(QStringLiteral("Add New Alerts Wizard"), kHelp);
  auto* first = new CPropWizPage1(0, QStringLiteral("Step 1 of 3 (Select Types)"), kHelp);
  first->SetExplanation(
      QStringLiteral("Choose the types of the checks that take the new alerts. The next step shows these checks."));
  sheet->AddPage(first);
  auto* second = new CPropWizPage2(QStringLiteral("Step 2 of 3 (Select Necessary Items)"), kHelp);
  second->SetExplanation(
      QStringLiteral("Tick the checks that take the new alerts. A tick on a group ticks everything in it."));
  sheet->AddPage(second);
  sheet->AddPage(new CAddAlertWizPage3(kHelp));
  sheet->Init();
  first->Form().checkTypeList->item(0)->setCheckState(Qt::Checked);
  // Step 3 meets both conditions and goes forward twice; step 1 meets neither.
  if (step >= 2) sheet->Next();
  if (step >= 3) sheet->Next();
  return sheet;
}

}  // namespace

CORVANE_SHOT(wizard_add_alerts_step1) { return AddAlertWizard(1); }

CORVANE_SHOT(wizard_add_alerts_step2) { return AddAlertWizard(2); }

CORVANE_SHOT(wizard_add_alerts_step3) { return AddAlertWizard(3); }
