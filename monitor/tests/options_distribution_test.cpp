// Options distribution to another machine through ssh: a private sshd on
// 127.0.0.1 with keys the test makes stands for the other machine, which is
// this host with hives, a runtime folder and a service manager (the systemd
// doubles) of its own, handed to the remote command by the sshd's forced
// command. A second name for the same sshd has no known host key.
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

#include "core/model/reg_text.h"
#include "monitor/dialogs/distribution/options_distribution_dialog.h"
#include "monitor/dialogs/distribution/remote_service_options.h"
#include "monitor/dialogs/options/opt_service_general_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "monitor/tests/options_test_support.h"
#include "platform/ipc/instance_record.h"
#include "platform/registry/registry.h"
#include "system/process_launcher.h"
#include "tests/support/peers/dbus_fixture.h"
#include "tests/support/peers/process_peer.h"
#include "ui_distribution_report_dialog.h"
#include "ui_opt_service_general_dialog.h"
#include "ui_options_dialog.h"
#include "ui_options_distribution_dialog.h"

namespace {

using peers_test::ReadText;
using peers_test::WriteText;

// The settings and files of "the other machine".
struct FarMachine {
  // Paths that are all handed to the remote command as environment variables: the two hive files,
  // the runtime folder and the configuration folder that holds the autostart entry.
  std::string user, machine, runtime, config;
};

class DistributionTest : public options_test::OptionsTest {
 protected:
  // The steps depend on one another. The bus has to run before sshd_config is written, since its
  // address and unit folder go into the forced command. The keys have to exist before the files
  // that list them, and the port is picked before the server's and the client's configuration name
  // it. Only then can the server start. A skip here leaves the test body out, but TearDown still
  // runs.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the private sshd needs root";
    const std::string sshd = peers_test::FindProgram({"/usr/sbin/sshd"});
    const std::string keygen = peers_test::FindProgram({"/usr/bin/ssh-keygen"});
    if (sshd.empty() || keygen.empty()) GTEST_SKIP() << "openssh-server is not installed";
    // sshd insists on its privilege separation folder.
    mkdir("/run/sshd", 0755);
    ASSERT_EQ("", bus_.Start());
    const std::string dir = dir_.Path();
    far_ = {dir + "/far/user.db", dir + "/far/machine.db", dir + "/far/runtime", dir + "/far/config"};
    // This also makes the folder "far" above it, where the hive files are to be.
    std::filesystem::create_directories(far_.runtime);
    chmod(far_.runtime.c_str(), 0700);
    // The key has no passphrase, and the client's key below has none either, so ssh and sshd can
    // run without asking for one.
    ASSERT_TRUE(
        peers_test::RunToEnd({keygen, "-q", "-t", "ed25519", "-N", "", "-f", dir + "/host_key"}, dir + "/keygen.log"));
    ASSERT_TRUE(
        peers_test::RunToEnd({keygen, "-q", "-t", "ed25519", "-N", "", "-f", dir + "/id"}, dir + "/keygen.log"));
    // The client's public key is the one key the server lets in; passwords are switched off.
    WriteText(dir + "/authorized_keys", ReadText(dir + "/id.pub"));
    // The host key is filed under the name far-machine, not under the address. Both names lead to
    // the same address and port, so the address could not tell them apart; HostKeyAlias in the
    // client's configuration makes ssh look up the name.
    WriteText(dir + "/known_hosts", "far-machine " + ReadText(dir + "/host_key.pub"));
    WriteText(dir + "/unknown_hosts", "");
    port_ = peers_test::FreePort();
    // The folder of the built receiver goes first in the remote PATH, so a command sent without a
    // path finds this build's programs.
    const std::string bin = std::filesystem::path(CORVANE_RECEIVE_OPTIONS).parent_path().string();
    // ForceCommand replaces whatever the client asks for: it sets the far machine's environment
    // and then runs the client's own command line, which sshd passes in SSH_ORIGINAL_COMMAND.
    // StrictModes is off because the key files lie in a temporary folder whose permissions sshd
    // might otherwise reject.
    WriteText(dir + "/sshd_config",
              "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + dir +
                  "/host_key\nPidFile none\nAuthorizedKeysFile " + dir +
                  "/authorized_keys\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                  "StrictModes no\nPermitRootLogin prohibit-password\nLogLevel ERROR\n"
                  "ForceCommand exec env CORVANE_USER_HIVE=" +
                  far_.user + " CORVANE_MACHINE_HIVE=" + far_.machine + " XDG_RUNTIME_DIR=" + far_.runtime +
                  " XDG_CONFIG_HOME=" + far_.config + " CORVANE_SYSTEM_BUS_ADDRESS=" + bus_.Address() +
                  " CORVANE_UNIT_DIR=" + bus_.UnitDir() + " ASAN_OPTIONS=detect_leaks=0 PATH=" + bin +
                  ":/usr/bin:/bin /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
    std::string client;
    // The two entries differ in name, alias and known hosts file and in nothing else, so a
    // difference between the two machines can come only from the host key. IdentitiesOnly and
    // IdentityAgent keep the keys of whoever runs the tests out of it.
    for (const char* name : {"far-machine", "stranger"}) {
      client += std::string("Host ") + name + "\n  HostName 127.0.0.1\n  Port " + std::to_string(port_) +
                "\n  User root\n  IdentityFile " + dir +
                "/id\n  IdentitiesOnly yes\n  IdentityAgent none\n"
                "  GlobalKnownHostsFile /dev/null\n  HostKeyAlias " +
                name + "\n  UserKnownHostsFile " + dir + (name[0] == 'f' ? "/known_hosts\n" : "/unknown_hosts\n");
    }
    WriteText(dir + "/ssh_config", client);
    // Makes the program under test start ssh with this configuration, in which the two names
    // exist.
    setenv("CORVANE_SSH_COMMAND", ("ssh -F " + dir + "/ssh_config").c_str(), 1);
    // With -D sshd stays in the foreground as the test's own child, and with -e it writes to the
    // log that is shown if the start fails.
    ASSERT_TRUE(sshd_.Start({sshd, "-D", "-e", "-f", dir + "/sshd_config"}, dir + "/sshd.log", {port_}))
        << ReadText(dir + "/sshd.log");
  }
  void TearDown() override {
    // The variable would otherwise point later tests at a configuration in a folder that goes away
    // with this fixture.
    unsetenv("CORVANE_SSH_COMMAND");
    OptionsTest::TearDown();
  }

  // Runs changes with the far machine's hives as this process's own.
  template <class F>
  auto OnFarHives(F changes) {
    // Copied into strings, because the pointers from getenv may not survive the setenv calls
    // below. Both variables must be set beforehand, since a string cannot be made from a null
    // pointer.
    const std::string user = getenv("CORVANE_USER_HIVE"), machine = getenv("CORVANE_MACHINE_HIVE");
    setenv("CORVANE_USER_HIVE", far_.user.c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", far_.machine.c_str(), 1);
    // The callback has to make its Configurator inside, while the variables name the far hives,
    // and has to return a value, since the result is kept until the variables are put back.
    auto result = changes();
    setenv("CORVANE_USER_HIVE", user.c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", machine.c_str(), 1);
    return result;
  }

  // The far machine's settings below key, as .reg text.
  std::string FarSettings(const std::string& key) {
    const std::string user = getenv("CORVANE_USER_HIVE"), machine = getenv("CORVANE_MACHINE_HIVE");
    setenv("CORVANE_USER_HIVE", far_.user.c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", far_.machine.c_str(), 1);
    std::string text, error;
    // A code other than 0 gives back the error text in place of the settings, so a failed
    // comparison prints the reason.
    const uint32_t code = regtext::Export(key, text, error);
    setenv("CORVANE_USER_HIVE", user.c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", machine.c_str(), 1);
    return code == 0 ? text : error;
  }

  static QTreeWidgetItem* Row(QTreeWidget* list, const QString& text) {
    // Searches all levels of the tree by the exact text of column 0; null when there is no such
    // row, and the first one when there are several.
    const QList<QTreeWidgetItem*> found = list->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.front();
  }

  // Distribute..., and the report's rows as the user reads them.
  static std::vector<QStringList> DistributeAndReadReport(OptionsDistributionDialog& dialog) {
    std::vector<QStringList> rows;
    // The report is modal, so the click below does not return until it is closed. The timer fires
    // inside the report's own event loop, reads the rows and closes it. While another window or
    // none is modal, the tick does nothing and the next one looks again.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* report = qobject_cast<DistributionReportDialog*>(QApplication::activeModalWidget());
      if (report == nullptr) return;
      QTreeWidget* list = report->Form().reportList;
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // The columns are the machine, the steps done, the step that failed and its message; the
        // last two are empty when all went well.
        QStringList row;
        for (int c = 0; c < list->columnCount(); ++c) row << list->topLevelItem(i)->text(c);
        rows.push_back(row);
      }
      report->close();
    });
    poll.start(10);
    QTest::mouseClick(dialog.Form().distributeButton, Qt::LeftButton);
    poll.stop();
    return rows;
  }

  // Members are destroyed from last to first, so the server goes before the bus and the folder
  // that its configuration refers to.
  peers_test::TempDir dir_;
  peers_test::DbusPeer bus_;
  peers_test::ServerProcess sshd_;
  FarMachine far_;
  uint16_t port_ = 0;
};

TEST_F(DistributionTest, AChangedOptionReachesTheOtherMachinesHiveAndAnUnknownHostKeyIsRefused) {
  // 42 is 2a in hexadecimal, the form in which the .reg text is searched below.
  config_.WriteInt("Program", "Delay Checks Start", 42);
  // Belongs to the Logging page, which stays unticked, so this text must not arrive.
  config_.SetLogFileBase("not ticked");
  // Only the files that exist here are offered.
  const std::string repository = dir_ / "alerts.rpa";
  WriteText(repository, "alerts");
  // Names a file that was not made, so the files' root is left with one child, the repository.
  config_.SetProgStartupFile(dir_ / "missing.kvd");
  config_.SetAlertRepository(repository);
  // Starting with the desktop session is an autostart entry, not a value
  // of the hive: it travels beside the settings.
  config_.SetProgRunOnWindowsStartup(true);
  OptionsDistributionDialog dialog;
  dialog.show();
  ASSERT_EQ(1, dialog.FilesRoot()->childCount());
  EXPECT_EQ(QString::fromStdString("Alert repository - " + repository), dialog.FilesRoot()->child(0)->text(0));
  QTreeWidget* machines = dialog.Form().destinationList;
  ASSERT_EQ(2, machines->topLevelItemCount());
  ASSERT_NE(nullptr, Row(machines, "far-machine"));
  EXPECT_EQ("Corvane monitor", Row(machines, "far-machine")->text(1));
  // The refusal shows up in the list itself, so the machines are asked as it is filled and not
  // first at the distribution.
  EXPECT_TRUE(Row(machines, "stranger")->text(1).contains("Host key verification failed"))
      << Row(machines, "stranger")->text(1).toStdString();
  EXPECT_FALSE(dialog.Form().distributeButton->isEnabled()) << "no destination is ticked";

  // Only the General page goes: ticking it ticks its root again.
  QTest::mouseClick(dialog.Form().settingsUncheckAll, Qt::LeftButton);
  EXPECT_EQ(Qt::Unchecked, dialog.OptionsRoot()->checkState(0));
  // Ticking a page ticks the root above it, but not the sub-pages below it: Variables stays
  // unticked.
  Row(dialog.Form().settingsTree, "General")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Qt::Checked, dialog.OptionsRoot()->checkState(0));
  EXPECT_EQ(Qt::Unchecked, Row(dialog.Form().settingsTree, "Variables")->checkState(0));
  // Ticks the stranger as well, on purpose, so that the report has one machine that fails beside
  // one that works.
  QTest::mouseClick(dialog.Form().destinationCheckAll, Qt::LeftButton);
  ASSERT_TRUE(dialog.Form().distributeButton->isEnabled());

  const std::vector<QStringList> report = DistributeAndReadReport(dialog);
  ASSERT_EQ(2u, report.size());
  // The skipped restart is noted within the steps done and is not an error: no monitor runs on the
  // far machine in this test.
  EXPECT_EQ((QStringList{"far-machine",
                         "copying settings; copying autostart entry; restarting software (skipped: the monitor is not "
                         "running)",
                         "", ""}),
            report[0]);
  EXPECT_EQ("stranger", report[1][0]);
  // No step was done there, and the one named as failed is the very first, the connection.
  EXPECT_EQ("", report[1][1]);
  EXPECT_EQ("Connecting to registry", report[1][2]);
  EXPECT_TRUE(report[1][3].contains("Host key verification failed")) << report[1][3].toStdString();

  const std::string far = FarSettings("HKCU\\Software\\Halvex\\Corvane");
  EXPECT_NE(std::string::npos, far.find("\"Delay Checks Start\"=dword:0000002a")) << far;
  EXPECT_EQ(std::string::npos, far.find("not ticked")) << "the Logging page was not ticked";
  // The file was made empty, and ssh would have added a line to it had the key been accepted.
  EXPECT_EQ("", ReadText(dir_ / "unknown_hosts")) << "the unknown key was not taken";
  const std::string entry = far_.config + "/autostart/corvane.desktop";
  // The entry written there has to start the program next to the receiver on that machine.
  const std::string program = std::filesystem::path(CORVANE_RECEIVE_OPTIONS).parent_path().string() + "/corvane";
  EXPECT_NE(std::string::npos, ReadText(entry).find("\nExec=" + program + "\n")) << ReadText(entry);

  // Turned off here, it goes there too; the stranger is left out this time.
  config_.SetProgRunOnWindowsStartup(false);
  Row(machines, "stranger")->setCheckState(0, Qt::Unchecked);
  ASSERT_EQ(1u, DistributeAndReadReport(dialog).size());
  // Off is sent as well as on: the entry written by the first distribution has to be removed.
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(DistributionTest, AFileGoesOnlyWhereTheSettingsThereWillNameIt) {
  // Both machines are this host, so one path is at once the file sent and the file to be replaced.
  // That is why the test needs more than the contents to see whether anything was written.
  const std::string data = dir_ / "checks.kvd";
  WriteText(data, "the checks");
  config_.SetProgStartupFile(data);
  // The far machine starts out with another data file in its settings, which is the ground for the
  // first refusal.
  OnFarHives([&] {
    cfg::Configurator far;
    far.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    far.SetProgStartupFile(dir_ / "far.kvd");
    return 0;
  });
  // Kept as text, to show after the refusal that not one setting changed.
  const std::string farBefore = FarSettings("HKCU\\Software\\Halvex\\Corvane");
  OptionsDistributionDialog dialog;
  dialog.show();
  Row(dialog.Form().destinationList, "far-machine")->setCheckState(0, Qt::Checked);
  QTest::mouseClick(dialog.Form().settingsUncheckAll, Qt::LeftButton);
  QTreeWidgetItem* file = Row(dialog.Form().settingsTree, QString::fromStdString("Data file - " + data));
  ASSERT_NE(nullptr, file);
  file->setCheckState(0, Qt::Checked);
  struct stat before {};
  // The inode number is noted, since the contents are the same before and after.
  ASSERT_EQ(0, stat(data.c_str(), &before));

  // The far machine's settings name another data file: refused, nothing
  // changed there.
  std::vector<QStringList> report = DistributeAndReadReport(dialog);
  ASSERT_EQ(1u, report.size());
  // Nothing was done before the refusal, so the file is checked against the settings there before
  // any step takes effect.
  EXPECT_EQ("", report[0][1]);
  EXPECT_EQ(QString::fromStdString("copying data file : " + data), report[0][2]);
  EXPECT_TRUE(report[0][3].contains("do not name this file")) << report[0][3].toStdString();
  EXPECT_EQ(farBefore, FarSettings("HKCU\\Software\\Halvex\\Corvane"));

  // With the General page the settings there will name it: it is sent,
  // read here as it goes, and replaced there (a new file in its place).
  Row(dialog.Form().settingsTree, "General")->setCheckState(0, Qt::Checked);
  report = DistributeAndReadReport(dialog);
  ASSERT_EQ(1u, report.size());
  EXPECT_TRUE(report[0][1].startsWith(QString::fromStdString("copying settings; copying data file : " + data)))
      << report[0][1].toStdString() << " / " << report[0][3].toStdString();
  EXPECT_EQ("", report[0][2]);
  struct stat after {};
  ASSERT_EQ(0, stat(data.c_str(), &after));
  // A different inode means that a new file took the old one's place; writing into the old file
  // would have kept the number.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ("the checks", ReadText(data));
}

// Calls Distribute directly and without the fixture, so it needs neither root nor a server.
TEST(Distribute, APackagePastTheLimitOrAFileThatCannotBeReadIsRefusedBeforeAnythingIsSent) {
  // Nothing may reach ssh: were it started, this stand-in would fail loudly.
  setenv("CORVANE_SSH_COMMAND", "/bin/false", 1);
  peers_test::TempDir dir;
  const std::string big = dir / "big.kvd";
  WriteText(big, "");
  // Sparse: past the limit without taking the disk.
  ASSERT_EQ(0, truncate(big.c_str(), static_cast<off_t>(transfer::kPackageLimit)));
  const std::string missing = dir / "missing.rpa";
  const struct {
    std::string path;
    const char* message;
  } cases[] = {{big, "come to more than 4 GiB, the most a machine takes. Nothing was sent."},
               {missing, "cannot be read"}};
  for (const auto& c : cases) {
    transfer::OptionsPackage package;
    package.registry = "REGEDIT4\n";
    package.files = {{c.path, std::string(), true}};
    const distribution::MachineReport report =
        distribution::Distribute("far-machine", package, {{"Data file", c.path, "copying data file : " + c.path}});
    // One step and no more: the refusal names the file, and no step for a connection comes before
    // it.
    ASSERT_EQ(1u, report.steps.size()) << c.path;
    EXPECT_EQ("copying data file : " + c.path, report.steps[0].step);
    EXPECT_NE(std::string::npos, report.steps[0].message.find(c.message)) << report.steps[0].message;
  }
  unsetenv("CORVANE_SSH_COMMAND");
}

TEST_F(DistributionTest, TheServicesSettingsGoToItsKeyAndOnlyARunningServiceIsRestarted) {
  ASSERT_EQ("", bus_.AddUnit("Corvane.service", R"({"ActiveState": "active", "SubState": "running"})"));
  cfg::Configurator service;
  // The service's settings lie under the machine's key and not under the user's, where the monitor
  // keeps its own.
  service.SetConfigRoot(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters", nullptr);
  OptionsDistributionDialog dialog;
  dialog.show();
  // Turns the dialog from the monitor's settings to the service's; the destination list then tells
  // what it found of the service.
  dialog.Form().settingsOfCombo->setCurrentIndex(1);
  QTreeWidgetItem* far = Row(dialog.Form().destinationList, "far-machine");
  ASSERT_NE(nullptr, far);
  EXPECT_EQ("Corvane service", far->text(1));
  EXPECT_EQ(nullptr, Row(dialog.Form().settingsTree, "SysLog")) << "the monitor's pages are not offered";
  far->setCheckState(0, Qt::Checked);

  const struct {
    const char* state;
    const char* file;
    const char* done;
    bool restarted;
  } cases[] = {
      {"active", "/srv/checks.kvd", "copying settings; restarting service", true},
      {"inactive", "/srv/other.kvd", "copying settings; restarting service (skipped: the service is not running)",
       false},
  };
  // Both cases use one dialog and one far machine. The unit's state and the file name change
  // between them, so the second report and the second set of calls have to come from the new
  // state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ("", bus_.SetUnit("Corvane.service", std::string(R"({"ActiveState": ")") + c.state + "\"}"));
    // The bus keeps its calls over both cases, so the count up to here is noted and cut off below.
    const size_t callsBefore = bus_.SystemdCalls().size();
    service.WriteStr("Program", "Startup File Name", c.file);
    const std::vector<QStringList> report = DistributeAndReadReport(dialog);
    ASSERT_EQ(1u, report.size());
    EXPECT_EQ((QStringList{"far-machine", c.done, "", ""}), report[0]);
    const std::string settings = FarSettings("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters");
    EXPECT_NE(std::string::npos, settings.find(std::string("\"Startup File Name\"=\"") + c.file + "\"")) << settings;
    // The monitor's settings on the far machine must not have received the service's "Program"
    // section.
    EXPECT_EQ(std::string::npos, FarSettings("HKCU\\Software\\Halvex\\Corvane").find("Program"));
    std::vector<std::string> calls = bus_.SystemdCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(callsBefore));
    // Compares the start of a call, so whatever follows the unit's name does not matter.
    const auto called = [&](const std::string& prefix) {
      for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0) return true;
      return false;
    };
    // A running service is stopped and started. A stopped one gets neither call, so distributing
    // settings does not start it.
    EXPECT_EQ(c.restarted, called("StopUnit Corvane.service")) << ::testing::PrintToString(calls);
    EXPECT_EQ(c.restarted, called("StartUnit Corvane.service")) << ::testing::PrintToString(calls);
  }
}

}  // namespace

namespace {

TEST_F(DistributionTest, AnotherMachinesServiceOptionsAreEditedThereThroughSsh) {
  // The same key is used on both machines, with different values, so a mix-up of the two hives
  // would show.
  constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters";
  OnFarHives([&] {
    cfg::Configurator far;
    far.SetConfigRoot(HKEY_LOCAL_MACHINE, kKey, nullptr);
    far.WriteStr("Program", "Startup File Name", "/far/old.kvd");
    return 0;
  });
  cfg::Configurator here;
  here.SetConfigRoot(HKEY_LOCAL_MACHINE, kKey, nullptr);
  here.WriteStr("Program", "Startup File Name", "/here/mine.kvd");
  ASSERT_EQ("", bus_.AddUnit("Corvane.service", R"({"Description": "Corvane service"})"));

  // shown stays null until the dialog has been handled, which is what tells later ticks to leave
  // it alone.
  QString shown, computer;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // A report here means that reading or writing the far settings failed. It is closed as well as
    // noted, since the call below would otherwise wait for ever.
    if (auto* report = qobject_cast<DistributionReportDialog*>(QApplication::activeModalWidget())) {
      QTreeWidgetItem* row = report->Form().reportList->topLevelItem(0);
      ADD_FAILURE() << "a report: " << (row ? (row->text(2) + ": " + row->text(3)).toStdString() : "");
      report->close();
      return;
    }
    auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !shown.isNull()) return;
    auto* general = static_cast<COptServiceGeneralDialog*>(dialog->TreeOrder()[0]);
    shown = general->Form().startupCombo->currentText();
    computer = general->Form().computerEdit->text();
    general->Form().startupCombo->setEditText(QStringLiteral("/far/new.kvd"));
    // A refused OK leaves the dialog open, so its visibility right after the click tells whether
    // it was accepted.
    QTest::mouseClick(dialog->Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "OK was refused: "
                    << (boxes_.Shown().empty() ? std::string() : boxes_.Shown().back().text.toStdString());
      // Ends the dialog so that the test fails with the message above and does not hang.
      dialog->reject();
    }
  });
  poll.start(10);
  // Returns once the dialog is closed, so the timer above does all the work in it.
  EXPECT_EQ(QDialog::Accepted, ShowRemoteServiceOptions("far-machine", nullptr));
  poll.stop();
  EXPECT_EQ("/far/old.kvd", shown) << "the far machine's own settings were shown";
  EXPECT_EQ("far-machine", computer);
  EXPECT_NE(std::string::npos,
            FarSettings(std::string("HKLM\\") + kKey).find("\"Startup File Name\"=\"/far/new.kvd\""));
  std::string mine;
  here.ReadStr("Program", "Startup File Name", "", mine);
  EXPECT_EQ("/here/mine.kvd", mine) << "this machine's service keeps its settings";
  HKEY copy = nullptr;
  // The settings edited were a temporary copy under this user's key. Opening that key must fail,
  // with a code other than 0, once the dialog is done.
  EXPECT_NE(0u, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane Distribution", 0, KEY_READ, &copy))
      << "the copy is gone";
}

}  // namespace

namespace {

// Signal 0 sends nothing and tells only whether the process exists. 0 is ruled out first, because
// kill would take it as the caller's own process group.
bool Alive(uint32_t pid) { return pid != 0 && kill(static_cast<pid_t>(pid), 0) == 0; }

// The backup of unsaved changes that a machine's hive names, when its
// file exists; empty otherwise.
std::string BackupNamed(const std::string& settings) {
  // The name is searched in the form it has in .reg text, with quotes and equals sign, so the
  // value starts right after the match and ends at the next quote.
  const std::string name = "\"Auto Save File\"=\"";
  const size_t at = settings.find(name);
  if (at == std::string::npos) return std::string();
  const size_t from = at + name.size();
  const std::string file = settings.substr(from, settings.find('"', from) - from);
  return std::filesystem::exists(file) ? file : std::string();
}

// A process other than `other` whose command line is the monitor and the
// document; 0 when none runs.
uint32_t MonitorOn(const std::string& document, uint32_t other) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Folders of processes have names made of digits alone; the rest of /proc is passed over, and
    // stoul below is given nothing else.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const uint32_t pid = static_cast<uint32_t>(std::stoul(name));
    if (pid == other) continue;
    const std::string line = ReadText(entry.path().string() + "/cmdline");
    // The arguments in cmdline are each ended by a null byte, so the program's path goes up to the
    // first one. Kernel threads have an empty line and drop out here.
    const size_t end = line.find('\0');
    // The path is compared by file name only, but the remainder must be exactly the document and
    // its closing null byte, so a monitor with further arguments does not match.
    if (end != std::string::npos && std::filesystem::path(line.substr(0, end)).filename() == "corvane" &&
        line.substr(end + 1) == document + std::string(1, '\0'))
      return pid;
  }
  return 0;
}

TEST_F(DistributionTest, TheMonitorRunningThereRestartsWithTheNewSettingsAndKeepsItsUnsavedChanges) {
  // The other machine's monitor: the program itself on that machine's
  // hives and runtime folder, on a document it cannot write back, so that
  // the checks' first run leaves it with unsaved changes.
  const std::string document = dir_ / "far/network.kvd";
  std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", document);
  chmod(document.c_str(), 0444);
  std::vector<std::string> environment;
  // This process's environment is copied without the five names that are set below, so that none
  // of them stands in the list twice with different values.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const char* name :
         {"CORVANE_USER_HIVE=", "CORVANE_MACHINE_HIVE=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "XDG_STATE_HOME="})
      replaced = replaced || text.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  environment.push_back("CORVANE_USER_HIVE=" + far_.user);
  environment.push_back("CORVANE_MACHINE_HIVE=" + far_.machine);
  environment.push_back("XDG_RUNTIME_DIR=" + far_.runtime);
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  // The slash binds tighter than the plus, so the folder's path is put together first and then
  // added to the name.
  environment.push_back("XDG_STATE_HOME=" + dir_ / "far");
  bastrel::ProcessInformation first;
  bastrel::StartupInfo quiet;
  quiet.stdInput = bastrel::StdStream::Null;
  bastrel::CreateProcess({CORVANE_PROGRAM, document}, bastrel::NORMAL_PRIORITY_CLASS, &environment, nullptr, quiet,
                         first);
  const std::string folder = far_.runtime + "/corvane";
  // 0 until the mailslot exists, so the record is not opened before the monitor has set up its
  // folder.
  auto recorded = [&] {
    if (!std::filesystem::exists(folder + "/mailslot")) return 0u;
    return ipc::InstanceRecord(folder).ProcessId();
  };
  const uint32_t firstPid = first.process->ProcessId();
  // Waits until the record names the very process started above, since a distribution before that
  // would find no running monitor to restart.
  ASSERT_TRUE(support_test::WaitFor([&] { return recorded() == firstPid; }, std::chrono::seconds(60)))
      << "the other machine's monitor is up";

  std::string backup;
  ASSERT_TRUE(support_test::WaitFor(
      [&] { return !(backup = BackupNamed(FarSettings("HKCU\\Software\\Halvex\\Corvane"))).empty(); },
      std::chrono::seconds(60)))
      << "the document there has unsaved changes";

  // 17 is 11 in hexadecimal, as searched below.
  config_.WriteInt("Program", "Delay Checks Start", 17);
  OptionsDistributionDialog dialog;
  dialog.show();
  Row(dialog.Form().destinationList, "far-machine")->setCheckState(0, Qt::Checked);
  const std::vector<QStringList> report = DistributeAndReadReport(dialog);
  ASSERT_EQ(1u, report.size());
  // The same steps as for a machine without a monitor, but this time the restart is not marked as
  // skipped.
  EXPECT_EQ((QStringList{"far-machine", "copying settings; copying autostart entry; restarting software", "", ""}),
            report[0]);

  uint32_t code = 0;
  EXPECT_TRUE(support_test::WaitFor([&] { return first.process->GetExitCode(code); }, std::chrono::seconds(60)))
      << "the monitor there closed";
  // It comes back with its document, whose backup it offers before it
  // records itself as running.
  uint32_t secondPid = 0;
  // The new process is looked up in /proc by its command line and not in the instance record,
  // which it has not written at this point. Leaving out the first id keeps the old process from
  // being taken for the new one.
  EXPECT_TRUE(support_test::WaitFor(
      [&] {
        secondPid = MonitorOn(document, firstPid);
        return secondPid != 0 && Alive(secondPid);
      },
      std::chrono::seconds(60)))
      << "and came up again";
  const std::string settings = FarSettings("HKCU\\Software\\Halvex\\Corvane");
  EXPECT_NE(std::string::npos, settings.find("\"Delay Checks Start\"=dword:00000011"));
  // The changes wait in the backup, named for the document, to be offered
  // at the next start.
  EXPECT_EQ(backup, BackupNamed(settings)) << settings;
  EXPECT_NE(std::string::npos, settings.find("\"Document File\"=\"" + document + "\""));
  EXPECT_FALSE(ReadText(backup).empty());
  // When the first monitor did not close, it is ended here, so that a failed test does not leave
  // it running.
  if (!first.process->GetExitCode(code)) first.process->Terminate(1);
  // The new instance is not the test's child: ended by its id.
  if (secondPid != 0 && secondPid != firstPid && Alive(secondPid)) {
    kill(static_cast<pid_t>(secondPid), SIGTERM);
    // The end can only be seen by asking for the id again, since a process that is not a child
    // cannot be waited for.
    EXPECT_TRUE(support_test::WaitFor([&] { return !Alive(secondPid); }, std::chrono::seconds(30)));
  }
  // One that came back on another document is not left running either.
  const uint32_t other = recorded();
  // The first and second ids are left out because they were dealt with above.
  if (other != 0 && other != firstPid && other != secondPid && Alive(other)) kill(static_cast<pid_t>(other), SIGTERM);
}

}  // namespace
