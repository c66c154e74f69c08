// The options dialog: its tree, OK that validates each page once and shows
// the first that refuses, saving and the one update; and the connection and
// logging pages' loading, clipping, validation and saving.
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/dialogs/check_pages/security/account_test.h"
#include "core/model/alert_data.h"
#include "core/net/syslog_sender.h"
#include "monitor/dialogs/options/opt_connections_dialog.h"
#include "monitor/dialogs/options/opt_environment_dialog.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/dialogs/options/opt_logging_dialog.h"
#include "monitor/dialogs/options/opt_syslog_dialog.h"
#include "monitor/dialogs/options/opt_trace_dialog.h"
#include "monitor/dialogs/options/opt_user_agent_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "monitor/tests/options_test_support.h"
#include "ui_opt_connections_dialog.h"
#include "ui_opt_environment_dialog.h"
#include "ui_opt_logging_dialog.h"
#include "ui_opt_syslog_dialog.h"
#include "ui_opt_user_agent_dialog.h"
#include "ui_options_dialog.h"

namespace {

using options_test::OptionsTest;
using options_test::UpdateCounter;

// The tree as text: "Name" for a top item, "  Name" for a sub-item.
std::vector<std::string> TreeText(OptionsDialog& dialog) {
  std::vector<std::string> rows;
  QTreeWidget* tree = dialog.Form().pageTree;
  // Two levels are walked, the top items and their children; an item below a child would be
  // missing from the rows.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree->topLevelItem(i);
    rows.push_back(top->text(0).toStdString());
    for (int j = 0; j < top->childCount(); ++j) rows.push_back("  " + top->child(j)->text(0).toStdString());
  }
  return rows;
}

// Replaces the text by key presses, so that a field's validator and its textEdited signal take
// part as they do for a user; setText goes past both. A disabled field drops key presses, so
// whatever enables the field has to be switched on first, or the field ends up empty.
void SetText(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  edit->clear();
  QTest::keyClicks(edit, text);
}

class OptionsDialogTest : public OptionsTest {};

// The whole tree is compared as one vector, so a missing, extra or moved page fails here. The rows
// also fix the numbers that other tests pass to TreeOrder(), where sub-items count in line with
// top items: General 0, Variables 1, Notifications 2, Connections 3, HTTP/HTTP(S) 4, Logging 5,
// Trace Logging 6, Syslog 7. Those tests cast the pages statically, so a page added or moved here
// needs their indices changed too.
TEST_F(OptionsDialogTest, TheTreeListsEachSetsPagesLastMadeFirst) {
  OptionsDialog application(&config_, OptionsDialog::kApplication);
  ASSERT_TRUE(application.Init());
  EXPECT_EQ((std::vector<std::string>{"General", "  Variables", "  Notifications", "Connections", "  HTTP/HTTP(S)",
                                      "Logging", "  Trace Logging", "Syslog"}),
            TreeText(application));
  EXPECT_EQ("General", application.Form().pageTree->currentItem()->text(0).toStdString()) << "opens on top";
  // Init has to fill in the description as well as select row 0; no item has been chosen by hand
  // yet.
  EXPECT_EQ(application.TreeOrder()[0]->Description(), application.Form().descriptionLabel->text());
  // The page names the program it belongs to.
  EXPECT_TRUE(application.TreeOrder()[7]->Description().startsWith("Corvane is able to log the status of the hosts"))
      << application.TreeOrder()[7]->Description().toStdString();

  // 5 is a set without pages. Init still succeeds and leaves an empty tree rather than failing.
  OptionsDialog none(&config_, 5);
  ASSERT_TRUE(none.Init());
  EXPECT_TRUE(TreeText(none).empty());
}

TEST_F(OptionsDialogTest, ChoosingAPageShowsItItsDescriptionHelpAndTooltips) {
  OptionsDialog dialog(&config_, OptionsDialog::kApplication);
  ASSERT_TRUE(dialog.Init());
  const auto pages = dialog.TreeOrder();
  // The rows are taken from last to first. The dialog opens on row 0, and making the current item
  // current again is no change, so starting there would test nothing for that row.
  for (int row = static_cast<int>(pages.size()) - 1; row >= 0; --row) {
    dialog.Form().pageTree->setCurrentItem(dialog.Form().pageTree->ItemOfRow(row));
    // The row in the tree and the page's index are the same number, sub-items included.
    EXPECT_EQ(row, dialog.Pages().GetSelected());
    EXPECT_EQ(pages[static_cast<size_t>(row)]->Description(), dialog.Form().descriptionLabel->text());
    const int context = dialog.HelpContext();
    // A page's help number is 0x20000, which is 131072, plus its template id, and the help file is
    // named by that sum in decimal. A page with a new template id therefore needs a help file of
    // its own.
    EXPECT_EQ(0x20000 + pages[static_cast<size_t>(row)]->TemplateId(), context);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(CORVANE_SOURCE_DIR "/share/help/%1.html").arg(context)))
        << pages[static_cast<size_t>(row)]->Name().toStdString();
    for (QWidget* control : pages[static_cast<size_t>(row)]->findChildren<QWidget*>()) {
      // A widget without the property gives 0 and is passed over, as are controls with ids below
      // 7000. From 7000 up a tooltip is required.
      const int id = control->property("ctrlId").toInt();
      if (id >= 7000) {
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
      }
    }
  }
  // 0x20000 + 179 is 131251, so the file looked for is 131251.html.
  EXPECT_TRUE(QFileInfo::exists(QStringLiteral(CORVANE_SOURCE_DIR "/share/help/%1.html").arg(0x20000 + 179)));
}

// Two pages are made to refuse at once, the sub-page at 4 and the later page at 7. The test can
// then tell apart stopping at the first refusal, validating a page twice and showing the parent at
// 3 in place of the sub-page.
TEST_F(OptionsDialogTest, ARefusingSubPageIsValidatedOnceAndShownNotItsParent) {
  UpdateCounter updates;
  // Stored before the dialog loads, so that the last check can tell an unwanted save of the edited
  // port from no save at all.
  config_.SetSyslogPort(514);
  OptionsDialog dialog(&config_, OptionsDialog::kApplication);
  ASSERT_TRUE(dialog.Init());
  // The dialog has to be visible first, because staying visible is how the test sees that OK did
  // not close it.
  dialog.show();
  auto* agent = static_cast<COptUserAgentDialog*>(dialog.TreeOrder()[4]);
  auto* syslog = static_cast<COptSyslogDialog*>(dialog.TreeOrder()[7]);
  agent->Form().agentCombo->setEditText(QString(300, 'a'));   // longer than a field takes
  SetText(syslog->Form().portEdit, QStringLiteral("70000"));  // a later page refuses too
  // The answer is queued before accept(), since the message box comes up and is answered while
  // accept() runs.
  boxes_.Answer(kv::kIdOk);
  dialog.accept();
  // A second box would mean that validation went on to Syslog after the first refusal, or asked
  // the sub-page again by way of its parent.
  ASSERT_EQ(1u, boxes_.Shown().size()) << "one refusal, one message";
  EXPECT_EQ(4, dialog.Pages().GetSelected()) << "the sub-page, not Connections";
  EXPECT_EQ("HTTP/HTTP(S)", dialog.Form().pageTree->currentItem()->text(0).toStdString());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(0, updates.updates);
  EXPECT_EQ(514, config_.GetSyslogPort()) << "nothing saved";
}

TEST_F(OptionsDialogTest, OkSavesEveryPageAndFiresTheApplicationUpdateOnce) {
  UpdateCounter updates;
  OptionsDialog dialog(&config_, OptionsDialog::kApplication);
  ASSERT_TRUE(dialog.Init());
  dialog.show();
  auto* logging = static_cast<COptLoggingDialog*>(dialog.TreeOrder()[5]);
  // The tick comes before the typing: the base name field is disabled while logging to a file is
  // off, and the key presses would be lost.
  QTest::mouseClick(logging->Form().toFileCheck, Qt::LeftButton);
  SetText(logging->Form().baseEdit, QStringLiteral("monitor"));
  // The button itself is clicked, not accept() called, so its connection to the dialog is tested
  // as well.
  dialog.Form().buttonBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(QDialog::Accepted, dialog.result());
  // Eight pages are saved but the update is counted once, so it has to be fired for the dialog as
  // a whole and not page by page.
  EXPECT_EQ(1, updates.updates);
  EXPECT_TRUE(config_.IsLog2File());
  std::string base;
  config_.GetLogFileBase(base);
  EXPECT_EQ("monitor", base);
}

// The Variables page keeps its data in a file of its own besides the settings. The file must stay
// untouched while a later page can still refuse, so validating the page must not write it; the
// write belongs to the save that follows once all pages have agreed.
TEST_F(OptionsDialogTest, TheVariablesFileIsWrittenOnlyOnceEveryPageAgreed) {
  const std::string file = hives_.Dir() + "/variables.txt";
  // The temporary stream is closed at the end of the statement, so the line is on disk before the
  // dialog loads it.
  std::ofstream(file) << "Host = gate\n";
  config_.WriteInt("Variables", "Load", 1);
  config_.WriteStr("Variables", "File Name", file.c_str());
  OptionsDialog dialog(&config_, OptionsDialog::kApplication);
  ASSERT_TRUE(dialog.Init());
  dialog.show();
  auto* variables = static_cast<COptEnvironmentDialog*>(dialog.TreeOrder()[1]);
  auto* syslog = static_cast<COptSyslogDialog*>(dialog.TreeOrder()[7]);
  dialog.Pages().Select(1);
  variables->Form().variableList->selectAll();
  // This removes the file's one variable. Written out, the list would leave the file empty, which
  // makes a write that came too early easy to see.
  variables->Form().removeButton->click();
  // Syslog comes after Variables in the tree, so Variables has already agreed when Syslog refuses;
  // a file written during its validation would show up below.
  SetText(syslog->Form().portEdit, QStringLiteral("70000"));
  boxes_.Answer(kv::kIdOk);
  dialog.accept();
  // Were the dialog closed already, the second accept() below would prove nothing, so the test
  // stops here.
  ASSERT_TRUE(dialog.isVisible());
  // Opens the file anew for each call, so the same lambda serves before and after the save.
  const auto contents = [&file] {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ("Host = gate\n", contents()) << "a page refused: the file stays";
  SetText(syslog->Form().portEdit, QStringLiteral("514"));
  // The same dialog is accepted again after the correction, and the removal made before the
  // refusal must still be in the list.
  dialog.accept();
  EXPECT_EQ(QDialog::Accepted, dialog.result());
  EXPECT_EQ("", contents());
}

TEST_F(OptionsDialogTest, CancelAndReloadDiscardTheEdits) {
  config_.SetLogFileBase("kept");
  OptionsDialog dialog(&config_, OptionsDialog::kApplication);
  ASSERT_TRUE(dialog.Init());
  dialog.show();
  auto* logging = static_cast<COptLoggingDialog*>(dialog.TreeOrder()[5]);
  logging->Form().toFileCheck->click();
  SetText(logging->Form().baseEdit, QStringLiteral("edited"));
  dialog.ReloadAll();
  // The control itself is read: ReloadAll has to put the stored value back on the screen, over the
  // edit.
  EXPECT_EQ("kept", logging->Form().baseEdit->text().toStdString());
  SetText(logging->Form().baseEdit, QStringLiteral("edited"));
  dialog.reject();
  std::string base;
  // Read from the store and not from the page, whose field may well hold something else after a
  // cancel.
  config_.GetLogFileBase(base);
  EXPECT_EQ("kept", base);
}

// ---- the pages, with and without their windows ----

class ConnectionPagesTest : public OptionsTest {};

// The pages are never given a window here: they are made, loaded and asked for values by control
// id, which shows that the limits are applied while loading and not by the controls. The two kinds
// of correction differ, as the tables show. A history depth moves to the nearer bound, while a
// rotation or a port that is not valid is replaced by a fixed default.
TEST_F(ConnectionPagesTest, StoredValuesOutOfRangeLoadAsThePagesOwn) {
  struct Case {
    const char* what;
    std::function<void(cfg::Configurator&)> store;
    std::function<int(COptBaseDialog&)> read;
    int expected;
  };
  const auto depth = [](COptBaseDialog& p) { return p.GetLong(COptLoggingDialog::kIdDepth); };
  const auto rotate = [](COptBaseDialog& p) { return p.GetLong(COptLoggingDialog::kIdRotate); };
  // Depth runs from 1 to 999, so 1000 loads as 999, and 0 and -7 load as 1. Rotation 3 is not a
  // choice the page knows and becomes 1, not the nearest choice 2.
  const Case cases[] = {
      {"depth 1000", [](cfg::Configurator& c) { c.SetLogHistoryDepth(1000); }, depth, 999},
      {"depth 0", [](cfg::Configurator& c) { c.SetLogHistoryDepth(0); }, depth, 1},
      {"depth -7", [](cfg::Configurator& c) { c.SetLogHistoryDepth(-7); }, depth, 1},
      {"depth 500", [](cfg::Configurator& c) { c.SetLogHistoryDepth(500); }, depth, 500},
      {"rotate 3", [](cfg::Configurator& c) { c.SetLogRotate(3); }, rotate, 1},
      {"rotate 2", [](cfg::Configurator& c) { c.SetLogRotate(2); }, rotate, 2},
  };
  for (const Case& c : cases) {
    c.store(config_);
    // A new page for each case, so a value loaded by the case before cannot make this one pass.
    COptLoggingDialog page(&config_, true);
    page.LoadSettings();
    EXPECT_EQ(c.expected, c.read(page)) << c.what;
  }

  // Ports are not clipped: a proxy port of 70000 loads as 80 and not as 65535, and an SMTP port of
  // 0 or -1 loads as 25. The bounds 1 and 65535 themselves are kept.
  const struct {
    int smtp, proxy, smtpLoaded, proxyLoaded;
  } ports[] = {{0, 70000, 25, 80}, {65535, 1, 65535, 1}, {-1, 0, 25, 80}};
  for (const auto& p : ports) {
    config_.SetSmtpPort(p.smtp);
    config_.SetProxyPort(p.proxy);
    // A stored address keeps the environment out of the test: with none stored, the page takes
    // address and port from http_proxy when that is set.
    config_.SetProxyAddress("proxy.local");
    COptConnectionsDialog page(&config_);
    page.LoadSettings();
    EXPECT_EQ(p.smtpLoaded, page.GetLong(COptConnectionsDialog::kIdSmtpPort)) << p.smtp;
    EXPECT_EQ(p.proxyLoaded, page.GetLong(COptConnectionsDialog::kIdProxyPort)) << p.proxy;
  }
  // The syslog port likewise: 0 is no port.
  for (const auto& [stored, loaded] : {std::pair{0, 514}, std::pair{47125, 47125}, std::pair{65536, 514}}) {
    config_.SetSyslogPort(stored);
    COptSyslogDialog page(&config_);
    page.LoadSettings();
    // 0 and 65536 are the values just outside the range and both load as 514; 47125 lies inside
    // and is kept.
    EXPECT_EQ(loaded, page.GetLong(COptSyslogDialog::kIdPort)) << stored;
  }
}

// Stored and unset texts are mixed on the same pages. If loading left a shared buffer as it was
// when an entry is missing, the text read before it, such as the proxy address, would turn up in
// the next field.
TEST_F(ConnectionPagesTest, ATextNotStoredLoadsEmptyWhateverTheTextBeforeIt) {
  config_.SetProxyAddress("proxy.lan");
  config_.SetProxyPassword("secret");
  config_.SetLogFileBase("corvane");
  config_.SetProgStartupFile("/data/net.kvd");
  COptConnectionsDialog connections(&config_);
  COptLoggingDialog logging(&config_, true);
  COptGeneralDialog general(&config_);
  for (COptBaseDialog* page : std::initializer_list<COptBaseDialog*>{&connections, &logging, &general}) {
    page->LoadSettings();
  }
  const struct {
    // A reference, since the rows name the three pages above and must not copy them.
    COptBaseDialog& page;
    uint32_t id;
  } empty[] = {
      {connections, COptConnectionsDialog::kIdProxyUser}, {connections, COptConnectionsDialog::kIdSmtpAddress},
      {connections, COptConnectionsDialog::kIdSmtpUser},  {connections, COptConnectionsDialog::kIdSmtpPassword},
      {logging, COptLoggingDialog::kIdDirectory},         {general, COptGeneralDialog::kIdRepository}};
  for (const auto& e : empty) EXPECT_EQ("", e.page.GetString(e.id)) << e.id;
  // A stored text still has to arrive, or a page that loaded nothing at all would pass the checks
  // above.
  EXPECT_EQ("secret", connections.GetString(COptConnectionsDialog::kIdProxyPassword));
}

// The page's values are a new syslog alert's: a level or facility outside
// its list shows as the entry the sender uses for it, and OK stores that
// entry, so a new alert sends what it sent before the page was opened.
TEST_F(ConnectionPagesTest, ASyslogLevelOrFacilityOutsideItsListShowsAndStoresWhatIsSent) {
  struct Case {
    int level, facility;  // stored in every level and every facility
    const char* levelShown;
    int levelKept;
    const char* facilityShown;
    int facilityKept;
  };
  // 10 is what the store gives for a level never set.
  const Case cases[] = {
      {10, 10, "Notice", 5, "Local0", 10},      {-1, -1, "Notice", 5, "User", 1},    {8, 18, "Notice", 5, "User", 1},
      {2147483647, 99, "Notice", 5, "User", 1}, {0, 0, "Emergency", 0, "Kernel", 0}, {7, 17, "Debug", 7, "Local7", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored level " << c.level << ", facility " << c.facility);
    config_.SetSyslogUpLevel(c.level);
    config_.SetSyslogDownLevel(c.level);
    config_.SetSyslogUpFacility(c.facility);
    config_.SetSyslogDownFacility(c.facility);
    // Builds a new alert on each call, so it reads the options as they stand at that moment. It is
    // called before the page opens and again after the save.
    const auto sent = [] {
      const _data::SyslogData alert;  // a new alert's values come from the options
      return std::vector<int>{SyslogSender::SeverityOfListEntry(alert.get_UpLevel4189()),
                              SyslogSender::SeverityOfListEntry(alert.get_DownLevel4187()),
                              SyslogSender::FacilityOfListEntry(alert.get_UpFacility4188()),
                              SyslogSender::FacilityOfListEntry(alert.get_DownFacility4186())};
    };
    // Taken before the page exists, while the store still holds the raw value such as 10.
    const std::vector<int> before = sent();
    // Declared before the page and so destroyed after it; the page must not outlast the window it
    // is created on.
    QWidget window;
    COptSyslogDialog page(&config_);
    page.LoadSettings();
    ASSERT_TRUE(page.Create(&window));
    EXPECT_EQ(c.levelShown, page.Form().upLevelCombo->currentText().toStdString());
    EXPECT_EQ(c.levelShown, page.Form().downLevelCombo->currentText().toStdString());
    EXPECT_EQ(c.facilityShown, page.Form().upFacilityCombo->currentText().toStdString());
    EXPECT_EQ(c.facilityShown, page.Form().downFacilityCombo->currentText().toStdString());
    EXPECT_EQ("", Ok(page));
    page.SaveSettings();
    EXPECT_EQ(c.levelKept, config_.GetSyslogUpLevel());
    EXPECT_EQ(c.levelKept, config_.GetSyslogDownLevel());
    EXPECT_EQ(c.facilityKept, config_.GetSyslogUpFacility());
    EXPECT_EQ(c.facilityKept, config_.GetSyslogDownFacility());
    // The stored number may have changed, for instance from 10 to 5, but what goes out must be the
    // same as before.
    EXPECT_EQ(before, sent());
  }
}

TEST_F(ConnectionPagesTest, OkRefusesWhatIsOutOfRangeAndTakesItsBounds) {
  // The length limit of a password counts bytes, not characters: 100 of these make 200 bytes and
  // pass, as 200 plain letters do, while 101 make 202 bytes and are refused.
  const QString e2(QChar(0xE9));  // two bytes in the store
  struct Case {
    const char* field;
    QString text;
    bool refused;
  };
  const Case cases[] = {
      {"portEdit", "65535", false},
      {"portEdit", "47125", false},
      {"portEdit", "65536", true},
      {"portEdit", "0", true},
      {"smtpPortEdit", "0", true},
      {"proxyPortEdit", "0", true},
      {"proxyPortEdit", "65535", false},
      {"smtpTimeoutEdit", "3600", false},
      {"smtpTimeoutEdit", "3601", true},
      {"smtpPortEdit", "-1", true},
      {"proxyPasswordEdit", QString(200, 'p'), false},
      {"proxyPasswordEdit", e2.repeated(100), false},
      {"smtpPasswordEdit", e2.repeated(101), true},
      {"depthEdit", "999", false},
      {"depthEdit", "1000", true},
      {"depthEdit", "0", true},
  };
  // Each case builds all three pages afresh and leaves the fields other than its own at their
  // loaded values, so a refusal can come from the tested field alone. The page that owns the field
  // is found by the field's object name, and pages without it are passed over.
  for (const Case& c : cases) {
    QWidget window;
    std::vector<std::unique_ptr<COptBaseDialog>> pages;
    pages.push_back(std::make_unique<COptSyslogDialog>(&config_));
    pages.push_back(std::make_unique<COptConnectionsDialog>(&config_));
    pages.push_back(std::make_unique<COptLoggingDialog>(&config_, true));
    for (auto& page : pages) {
      page->LoadSettings();
      ASSERT_TRUE(page->Create(&window));
      auto* edit = page->findChild<QLineEdit*>(c.field);
      if (edit == nullptr) continue;
      // setText and not typing, because a validator in the field could swallow keys such as the
      // minus of -1, and then the page's own check would not be reached.
      edit->setText(c.text);
      if (c.refused) boxes_.Answer(kv::kIdOk);
      const std::string shown = Ok(*page);
      EXPECT_EQ(c.refused, !shown.empty()) << c.field << " " << c.text.size() << " " << shown;
    }
  }
}

TEST_F(ConnectionPagesTest, AnEmptyProxyIsTheEnvironmentsAndSavingKeepsIt) {
  // Must be set before LoadSettings, which is where the page looks for it when no proxy is stored.
  setenv("http_proxy", "http://cache.example:3128/", 1);
  QWidget window;
  COptConnectionsDialog page(&config_);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  EXPECT_EQ("cache.example", page.Form().proxyAddressCombo->currentText().toStdString());
  EXPECT_EQ("3128", page.Form().proxyPortEdit->text().toStdString());
  // Saving writes the environment's proxy into the store, so from here on it counts as a stored
  // one.
  page.SaveSettings();
  std::string address;
  config_.GetProxyAddress(address);
  EXPECT_EQ("cache.example", address);
  EXPECT_EQ(3128, config_.GetProxyPort());

  config_.SetProxyAddress("own.proxy");
  config_.SetProxyPort(8000);
  // The same page is loaded again with its controls already made, so LoadSettings also has to
  // refresh what is on the screen.
  page.LoadSettings();
  EXPECT_EQ("own.proxy", page.Form().proxyAddressCombo->currentText().toStdString()) << "a stored proxy wins";
  EXPECT_EQ("8000", page.Form().proxyPortEdit->text().toStdString());
  // The variable belongs to the whole process and would reach the tests that run after this one.
  unsetenv("http_proxy");
}

// The values differ from one another wherever two fields could be mistaken for each other, such as
// the two ports, the two users and the four syslog lists, so a value saved under the wrong entry
// is noticed.
TEST_F(ConnectionPagesTest, EveryValueTravelsFromTheControlsToTheStoreAndBack) {
  QWidget window;
  COptConnectionsDialog connections(&config_);
  COptSyslogDialog syslog(&config_);
  COptLoggingDialog logging(&config_, true);
  COptTraceDialog trace(&config_);
  COptUserAgentDialog agent(&config_);
  for (COptBaseDialog* page : std::initializer_list<COptBaseDialog*>{&connections, &syslog, &logging, &trace, &agent}) {
    page->LoadSettings();
    ASSERT_TRUE(page->Create(&window));
  }
  auto& c = connections.Form();
  c.proxyAddressCombo->setEditText("proxy.lan");
  SetText(c.proxyPortEdit, "8080");
  SetText(c.proxyUserEdit, "pu");
  // The second letter takes two bytes in UTF-8, and the same two bytes are expected back from the
  // store.
  c.proxyPasswordEdit->setText(QString::fromUtf8("p\xC3\xA4ss"));
  c.smtpAddressCombo->setEditText("mail.lan");
  SetText(c.smtpPortEdit, "2525");
  SetText(c.smtpTimeoutEdit, "30");
  SetText(c.smtpUserEdit, "su");
  SetText(c.smtpPasswordEdit, "secret");
  auto& s = syslog.Form();
  s.addressCombo->setEditText("log.lan");
  SetText(s.portEdit, "1514");
  // The position in the list is what gets stored: position 3 is read back as facility 3, and
  // position 7 of the levels as level 7.
  s.upFacilityCombo->setCurrentIndex(3);
  s.upLevelCombo->setCurrentIndex(7);
  s.downFacilityCombo->setCurrentIndex(17);
  s.downLevelCombo->setCurrentIndex(0);
  auto& l = logging.Form();
  l.alertsCheck->setChecked(false);
  // Clicked before the fields below it are filled in, because it enables them.
  l.toFileCheck->click();
  SetText(l.baseEdit, "corvane");
  SetText(l.directoryEdit, "/var/log/corvane");
  // The month choice is stored as rotation 2.
  l.rotateMonth->setChecked(true);
  SetText(l.depthEdit, "250");
  trace.findChild<QAbstractButton*>("ftpCheck")->setChecked(true);
  agent.Form().agentCombo->setEditText(COptUserAgentDialog::kPresetAgents[1]);
  for (COptBaseDialog* page : std::initializer_list<COptBaseDialog*>{&connections, &syslog, &logging, &trace, &agent}) {
    EXPECT_EQ("", Ok(*page)) << page->Name().toStdString();
    page->SaveSettings();
  }
  std::string text;
  config_.GetProxyAddress(text);
  EXPECT_EQ("proxy.lan", text);
  EXPECT_EQ(8080, config_.GetProxyPort());
  config_.GetProxyPassword(text);
  EXPECT_EQ("p\xC3\xA4ss", text);
  EXPECT_EQ(2525, config_.GetSmtpPort());
  EXPECT_EQ(30, config_.GetSmtpTimeout());
  config_.GetSmtpUser(text);
  EXPECT_EQ("su", text);
  EXPECT_EQ(1514, config_.GetSyslogPort());
  EXPECT_EQ(3, config_.GetSyslogUpFacility());
  EXPECT_EQ(7, config_.GetSyslogUpLevel());
  EXPECT_EQ(17, config_.GetSyslogDownFacility());
  EXPECT_EQ(0, config_.GetSyslogDownLevel());
  EXPECT_FALSE(config_.IsLogAlerts());
  EXPECT_TRUE(config_.IsLog2File());
  EXPECT_EQ(2, config_.GetLogRotate());
  EXPECT_EQ(250, config_.GetLogHistoryDepth());
  EXPECT_TRUE(config_.GetFTPTrace());
  // Its neighbour was not ticked, so ticking the FTP box must not have switched on more than
  // itself.
  EXPECT_FALSE(config_.GetSMTPTrace());
  config_.ReadStr("HTTP(S)", "User Agent Info", "", text);
  EXPECT_EQ(COptUserAgentDialog::kPresetAgents[1], text);

  // A fresh page without a window reads them all back.
  COptConnectionsDialog again(&config_);
  again.LoadSettings();
  EXPECT_EQ("secret", again.GetString(COptConnectionsDialog::kIdSmtpPassword));
  EXPECT_EQ("mail.lan", again.GetString(COptConnectionsDialog::kIdSmtpAddress));
}

TEST_F(ConnectionPagesTest, TheUserButtonsPickAnAccountOfThisComputer) {
  QWidget window;
  COptConnectionsDialog page(&config_);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  for (auto [button, field] : {std::pair{page.Form().proxyUserButton, page.Form().proxyUserEdit},
                               std::pair{page.Form().smtpUserButton, page.Form().smtpUserEdit}}) {
    QString picked;
    // Set up before the click, since the picker is shown, answered and closed while click() runs.
    check_page_test::WhenShown<tesselui::UserPicker>([&picked](tesselui::UserPicker& picker) {
      picker.List()->setCurrentIndex(picker.List()->model()->index(0, 0));
      picked = picker.User();
      picker.accept();
    });
    button->click();
    // Without this, a picker with no user and a field left empty would count as equal.
    EXPECT_FALSE(picked.isEmpty());
    EXPECT_EQ(picked, field->text());
  }
}

TEST_F(ConnectionPagesTest, LogToFileEnablesTheFileFieldsAndTheAgentListStartsWithThePresets) {
  QWidget window;
  COptLoggingDialog logging(&config_, true);
  config_.SetLog2File(false);
  logging.LoadSettings();
  ASSERT_TRUE(logging.Create(&window));
  auto& l = logging.Form();
  EXPECT_FALSE(l.baseEdit->isEnabled());
  EXPECT_FALSE(l.rotateDay->isEnabled());
  EXPECT_FALSE(l.rotateNoneLabel->isEnabled());
  // A real click sends the signal that enables the fields, and no reload is needed for it.
  l.toFileCheck->click();
  EXPECT_TRUE(l.baseEdit->isEnabled());
  EXPECT_TRUE(l.directoryButton->isEnabled());
  EXPECT_TRUE(l.rotateMonth->isEnabled());

  COptUserAgentDialog agent(&config_);
  agent.LoadSettings();
  ASSERT_TRUE(agent.Create(&window));
  // The list may go on after the two presets; their place at the front is what is checked.
  ASSERT_GE(agent.Form().agentCombo->count(), 2);
  EXPECT_EQ(COptUserAgentDialog::kPresetAgents[0], agent.Form().agentCombo->itemText(0).toStdString());
  EXPECT_EQ(COptUserAgentDialog::kPresetAgents[1], agent.Form().agentCombo->itemText(1).toStdString());
}

}  // namespace
