// Machines from the network: the hosts file, DNS-SD through a private
// avahi-daemon, the search window and the machine-sources step's domains.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/dialogs/tests/check_page_test_support.h"
#include "platform/ui/message_box.h"
#include "ui_host_wiz_page1.h"
#include "ui_list_netitem_dialog.h"
#include "ui_search_progress_dialog.h"
#include "wizards/domain_source.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/list_netitem_dialog.h"
#include "wizards/search_progress_dialog.h"

namespace domain_search_test {

// The system bus of these tests: the D-Bus library reads its address
// once per process, so every test names the same socket, where the
// private daemon listens or nothing does.
const std::filesystem::path& SystemBus() {
  static const std::filesystem::path bus =
      std::filesystem::temp_directory_path() / ("fennick-test-bus-" + std::to_string(getpid()));
  return bus;
}

// The other tests of this program ask no network: their first step lists
// no domains.
const bool kNoNetworkByDefault = [] {
  fennick::Module::Get().domainSource = nullptr;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + SystemBus().string()).c_str(), 1);
  return true;
}();

using fennick::NetItem;

void Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<NetItem>& items) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const NetItem& item : items) pairs.emplace_back(item.name, item.comment);
  return pairs;
}

TEST(HostsFile, NamesTheMachinesOfEveryLineButLoopbackOnes) {
  const std::string text =
      "127.0.0.1\tlocalhost\n"
      "::1 localhost ip6-localhost\n"
      "ff02::1 ip6-allnodes\n"
      "\n"
      "# 10.0.0.9 commented\n"
      "10.0.0.1   gate.example.org gate   # the router\n"
      "10.0.0.2\tdb\n"
      "10.0.0.3\n"
      "fd00::5 v6host\n"
      "192.168.1.7 Kühlschrank\r\n";
  EXPECT_EQ(Pairs(fennick::ParseHosts(text)),
            (std::vector<std::pair<std::string, std::string>>{{"gate.example.org", "10.0.0.1 gate"},
                                                              {"db", "10.0.0.2"},
                                                              {"v6host", "fd00::5"},
                                                              {"Kühlschrank", "192.168.1.7"}}));
}

// A hosts file that gives no machine says why; a FIFO at its place is
// refused without waiting for a writer.
TEST(HostsFile, AFileThatGivesNoMachineSaysWhy) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  Write(folder / "loopback", "127.0.0.1 localhost\n::1 localhost ip6-localhost\n127.0.1.1 corvane-box\n");
  Write(folder / "comments", "# nothing here\n\n10.0.0.3\n");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"loopback", "names only loopback addresses (localhost, corvane-box)"},
      {"comments", "names no machine"},
      {"missing", "cannot be read"},
      {"fifo", "is a FIFO"},
  };
  for (const auto& c : cases) {
    const fennick::MachineList list = fennick::ReadHostsFile((folder / c.file).string());
    EXPECT_TRUE(list.machines.empty()) << c.file;
    EXPECT_NE(list.whyEmpty.find(c.why), std::string::npos) << c.file << ": " << list.whyEmpty;
    EXPECT_NE(list.whyEmpty.find((folder / c.file).string()), std::string::npos) << "names the file: " << list.whyEmpty;
  }
}

// A source whose listing waits until the test lets it go.
class GatedSource : public fennick::DomainSource {
 public:
  fennick::DomainList Domains() override { return {{"lab", "office"}, {}, {}}; }
  fennick::MachineList Machines(const std::string& domain) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    asked.notify_all();
    open.wait(lock, [this] { return open_; });
    if (domain == "office") return {{}, "No machine announces a service in office."};
    return {{{domain + "-pc", "x"}, {domain + "-nas", ""}, {domain + "-printer", "floor 2"}}, {}};
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    open.notify_all();
  }
  void WaitAsked(int times) {
    std::unique_lock<std::mutex> lock(mutex_);
    asked.wait(lock, [&] { return asked_ >= times; });
  }
  std::condition_variable open, asked;

 private:
  std::mutex mutex_;
  bool open_ = false;
  int asked_ = 0;
};

// A program run by the test, ended with it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Signal(int signal) const { kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
};

// A private system bus at SystemBus(), open to all unless told to refuse
// every call to avahi-daemon; ended with the object.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& root) : root_(root) {
    std::filesystem::remove(SystemBus());
    WriteConfig(false);
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (root_ / "dbus.conf").string(), "--nofork",
                                 "--nopidfile"},
        (root_ / "dbus.log").string());
    for (int i = 0; i < 200 && !std::filesystem::exists(SystemBus()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~PrivateBus() {
    bus_.reset();
    std::filesystem::remove(SystemBus());
  }
  bool Up() const { return std::filesystem::exists(SystemBus()); }
  // The bus reads its policy again on SIGHUP.
  void Refuse(bool refuse) {
    WriteConfig(refuse);
    bus_->Signal(SIGHUP);
  }

 private:
  void WriteConfig(bool refuse) {
    Write(root_ / "dbus.conf",
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n  <type>system</type>\n  <listen>unix:path=" +
              SystemBus().string() +
              "</listen>\n  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n" +
              (refuse ? "    <deny send_destination=\"org.freedesktop.Avahi\"/>\n" : "") +
              "  </policy>\n</busconfig>\n");
  }

  std::filesystem::path root_;
  std::unique_ptr<Child> bus_;
};

class DomainSearch : public check_page_test::PageTest {
 protected:
  DomainSearch() { hosts_ = std::filesystem::path(dir_.path().toStdString()) / "hosts"; }
  ~DomainSearch() override { fennick::Module::Get().domainSource = nullptr; }

  // Next on the step with the rows named checked; act runs on the search
  // window once it has finished (or at once when stop is set).
  bool NextWith(CHostWizPage1& page, const QStringList& rows) {
    QTreeWidget* list = page.Form().sourcesList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      row->setCheckState(0, rows.contains(row->text(0)) ? Qt::Checked : Qt::Unchecked);
    }
    return page.OnWizardNext();
  }

  QTemporaryDir dir_;
  std::filesystem::path hosts_;
};

TEST_F(DomainSearch, WithoutADaemonTheDomainsSayWhyAndTheSearchLogsTheError) {
  Write(hosts_, "127.0.0.1 localhost\n10.0.0.1 gate\n10.0.0.2 db\n");
  std::filesystem::remove(SystemBus());  // nothing listens
  std::shared_ptr<fennick::DomainSource> source = fennick::MakeDnsSdSource(hosts_.string(), 2000);

  const fennick::DomainList list = source->Domains();
  EXPECT_EQ(list.domains, std::vector<std::string>{"hosts"});
  EXPECT_EQ(list.error.rfind("the system bus does not answer (", 0), 0u) << list.error;
  EXPECT_NE(list.error.find(SystemBus().string()), std::string::npos) << "the bus's own word: " << list.error;
  EXPECT_THROW(source->Machines("local"), std_error::Error);

  // The step lists what it has and says the rest is missing, and why.
  fennick::Module::Get().domainSource = [source] { return source; };
  CHostWizPage1 page;
  QTRY_VERIFY(page.DomainsListed());
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text.toStdString(), "Can't get domain list: " + list.error + ".");
  EXPECT_EQ(page.Form().notesLabel->text().toStdString(), "No network domains: " + list.error + ".");
  EXPECT_EQ(page.Form().notesLabel->textFormat(), Qt::PlainText);
  ASSERT_EQ(page.Form().sourcesList->topLevelItemCount(), 1);
  EXPECT_EQ(page.Form().sourcesList->topLevelItem(0)->text(1), "domain hosts");

  // The search window over a domain nobody lists and the hosts file.
  CSearchProgressDialog search(source, {"local", "hosts"});
  search.show();
  QTRY_VERIFY_WITH_TIMEOUT(search.Finished(), 10000);
  EXPECT_EQ(search.Errors(), 1);
  const QStringList lines = search.LogText().split('\n');
  ASSERT_EQ(lines.size(), 4) << search.LogText().toStdString();
  EXPECT_EQ(lines[0], "Getting machine list for domains started");
  EXPECT_TRUE(lines[1].startsWith("local - ERROR: the system bus does not answer")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "hosts - OK (2 machine(s))");
  EXPECT_EQ(lines[3], "Finished with 1 error(s). Was found 2 machine(s)");
  EXPECT_TRUE(search.Form().logEdit->toHtml().contains("#fa3232")) << "the error line drawn red";
  ASSERT_EQ(search.Groups().size(), 1u) << "no group for the domain that failed";
  EXPECT_EQ(search.Groups()[0].name, "hosts");
  EXPECT_EQ(search.Groups()[0].machines.size(), 2u);
  EXPECT_EQ(search.Form().cancelButton->text(), "&Close");
  QTest::mouseClick(search.Form().cancelButton, Qt::LeftButton);
  EXPECT_EQ(search.result(), QDialog::Accepted);
}

// A system bus without avahi-daemon: the library's own word would be
// "Daemon not running" for a missing bus as well; the step names which. A
// hosts file of loopback names is no source, and the step says so.
TEST_F(DomainSearch, ABusWithoutTheDaemonSaysTheDaemonIsNotRunning) {
  Write(hosts_, "127.0.0.1 localhost\n::1 localhost ip6-localhost\n");
  PrivateBus bus(dir_.path().toStdString());
  ASSERT_TRUE(bus.Up()) << "the private system bus";
  std::shared_ptr<fennick::DomainSource> source = fennick::MakeDnsSdSource(hosts_.string(), 2000);
  fennick::Module::Get().domainSource = [source] { return source; };
  CHostWizPage1 page;
  QTRY_VERIFY_WITH_TIMEOUT(page.DomainsListed(), 10000);
  EXPECT_EQ(page.Form().sourcesList->topLevelItemCount(), 0);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text,
            "Can't get domain list: avahi-daemon is not running (nothing on the system bus answers for "
            "org.freedesktop.Avahi).");
  const QString notes = page.Form().notesLabel->text();
  EXPECT_TRUE(page.Form().notesLabel->isVisibleTo(&page));
  EXPECT_TRUE(notes.contains(QString::fromStdString(hosts_.string()) + " names only loopback addresses (localhost)"))
      << notes.toStdString();
  EXPECT_TRUE(notes.contains("No network domains: avahi-daemon is not running")) << notes.toStdString();
}

TEST_F(DomainSearch, NextSearchesTheCheckedDomainsAndCancellingStaysOnTheStep) {
  auto source = std::make_shared<GatedSource>();
  fennick::Module::Get().domainSource = [source] { return source; };
  CHostWizPage1 page;
  QTRY_VERIFY(page.DomainsListed());
  EXPECT_TRUE(boxes_.Shown().empty());
  fennick::ImportTable file;
  file.path = "machines.csv";
  file.text = "a1\na2\n";
  file.chosenLines = {1};
  page.AddFile(file);
  page.Form().sourcesList->topLevelItem(1)->setText(0, "renamed office");

  // Stopped during the first domain: the window closes when that domain is
  // done, the step stays, and the second domain is never asked.
  boxes_.Answer(kv::kIdYes);
  check_page_test::WhenShown<CSearchProgressDialog>([source](CSearchProgressDialog& search) {
    source->WaitAsked(1);
    QTest::mouseClick(search.Form().cancelButton, Qt::LeftButton);
    source->Open();
  });
  EXPECT_FALSE(NextWith(page, {"lab", "renamed office", "machines.csv"}));
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "Are you sure to stop search process ?");

  // Searched to the end: the file's group first, then one per domain named
  // after the domain (not the row's label).
  QString log;
  check_page_test::WhenShown<CSearchProgressDialog>([&log](CSearchProgressDialog& search) {
    QTRY_VERIFY(search.Finished());
    log = search.LogText();
    QTest::mouseClick(search.Form().cancelButton, Qt::LeftButton);
  });
  ASSERT_TRUE(NextWith(page, {"lab", "renamed office", "machines.csv"}));
  const auto& groups = fennick::Module::Get().machineGroups;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "machines.csv");
  EXPECT_EQ(groups[1].name, "lab");
  EXPECT_EQ(groups[1].machines[0].address, "lab-pc");
  EXPECT_EQ(groups[2].name, "office");
  EXPECT_TRUE(log.contains("office - OK (0 machine(s)) - No machine announces a service in office."))
      << "a domain that gave nothing says why:\n"
      << log.toStdString();
}

TEST_F(DomainSearch, MachinesChosenOneByOneMakeTheDomainPartlyCheckedAndItsGroup) {
  auto source = std::make_shared<GatedSource>();
  source->Open();
  fennick::Module::Get().domainSource = [source] { return source; };
  CHostWizPage1 page;
  QTRY_VERIFY(page.DomainsListed());
  QTreeWidgetItem* lab = page.Form().sourcesList->topLevelItem(0);
  page.Form().sourcesList->setCurrentItem(lab);
  lab->setCheckState(0, Qt::Checked);

  // Checked whole: every machine ticked at first; two of three kept.
  check_page_test::WhenShown<CListNetitemDialog>([](CListNetitemDialog& browse) {
    QTRY_VERIFY(browse.Loaded());
    EXPECT_FALSE(browse.Form().domainCombo->isEnabled());
    EXPECT_EQ(browse.Form().domainCombo->currentText(), "lab");
    ASSERT_EQ(browse.Listed(), 3);
    EXPECT_EQ(browse.Chosen().size(), 3u);
    browse.Form().machineList->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    browse.accept();
  });
  page.OnBrowse();
  EXPECT_EQ(lab->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(page.IsComplete());
  lab->setText(0, "Lab machines");
  ASSERT_TRUE(page.OnWizardNext()) << "nothing to search: the choice is made";
  const auto& groups = fennick::Module::Get().machineGroups;
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "Lab machines") << "a partly checked domain's group takes the row's name";
  ASSERT_EQ(groups[0].machines.size(), 2u);
  EXPECT_EQ(groups[0].machines[0].address, "lab-pc");
  EXPECT_EQ(groups[0].machines[0].description, "x");
  EXPECT_EQ(groups[0].machines[1].address, "lab-printer");

  // Browsed again: the choice is ticked; ticking none unchecks the row.
  check_page_test::WhenShown<CListNetitemDialog>([](CListNetitemDialog& browse) {
    QTRY_VERIFY(browse.Loaded());
    QTreeWidget* list = browse.Form().machineList;
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
    for (int i = 0; i < 3; ++i) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    browse.accept();
  });
  page.OnBrowse();
  EXPECT_EQ(lab->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(page.IsComplete());
}

// A service file of avahi-daemon's: type on host (the daemon's own when
// empty).
std::string Service(const std::string& name, const std::string& type, const std::string& host) {
  return "<?xml version=\"1.0\" standalone='no'?>\n"
         "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
         "<service-group>\n  <name>" +
         name + "</name>\n  <service>\n    <type>" + type + "</type>\n    <port>9</port>\n" +
         (host.empty() ? "" : "    <host-name>" + host + "</host-name>\n") + "  </service>\n</service-group>\n";
}

// avahi-daemon as Debian ships it: no workstation service is published, so
// the machines are those of every service announced, this one included.
TEST_F(DomainSearch, APrivateAvahiDaemonAsDebianShipsItListsTheMachinesOfEveryService) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "runs avahi-daemon in a network and mount namespace of its own: needs root";
  }
  const std::filesystem::path root = dir_.path().toStdString();
  // Debian's avahi-daemon.conf, but for the name, the one interface of the
  // test's network and no rate limit (the test asks again and again).
  Write(root / "avahi-daemon.conf",
        "[server]\nhost-name=corvane-test\nuse-ipv4=yes\nuse-ipv6=yes\nallow-interfaces=lo\n"
        "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=yes\n"
        "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
  Write(root / "services" / "own-web.service", Service("Corvane test web", "_http._tcp", ""));
  Write(root / "services" / "ws1-ssh.service", Service("ws1 ssh", "_ssh._tcp", "ws1.local"));
  Write(root / "services" / "ws1-web.service", Service("ws1 web", "_http._tcp", "ws1.local"));
  Write(root / "services" / "printer.service", Service("Floor printer", "_ipp._tcp", "ws2.local"));
  Write(hosts_, "127.0.0.1 localhost\n");

  PrivateBus bus(root);
  ASSERT_TRUE(bus.Up()) << "the private system bus";
  // Only the loopback of a network of its own: nothing is announced
  // beyond the test; its own run and service folders hide the machine's.
  const std::string script =
      "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
      "mkdir -p /run/avahi-daemon && mount --bind \"$1/services\" /etc/avahi/services && "
      "exec avahi-daemon --file=\"$1/avahi-daemon.conf\" --no-drop-root --no-chroot --no-rlimits";
  Child avahi({"unshare", "--net", "--mount", "sh", "-c", script, "sh", root.string()}, (root / "avahi.log").string());

  std::shared_ptr<fennick::DomainSource> source = fennick::MakeDnsSdSource(hosts_.string(), 4000);
  fennick::DomainList list;
  list.error = "not asked";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!list.error.empty() && std::chrono::steady_clock::now() < end && avahi.Running()) {
    list = source->Domains();
    if (!list.error.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(list.error.empty()) << list.error << "\n" << std::ifstream(root / "avahi.log").rdbuf();
  EXPECT_EQ(list.domains, std::vector<std::string>{"local"}) << "a hosts file of loopback names gives no domain";

  // The services are announced once probed.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"corvane-test.local", "this machine: http"}, {"ws1.local", "http, ssh"}, {"ws2.local", "ipp"}};
  std::vector<std::pair<std::string, std::string>> machines;
  while (machines != expected && std::chrono::steady_clock::now() < end) {
    machines = Pairs(source->Machines("local").machines);
  }
  EXPECT_EQ(machines, expected) << std::ifstream(root / "avahi.log").rdbuf();

  // The search window streams the same.
  CSearchProgressDialog search(source, {"local"});
  search.show();
  QTRY_VERIFY_WITH_TIMEOUT(search.Finished(), 20000);
  EXPECT_EQ(search.LogText().split('\n').value(1), "local - OK (3 machine(s))");
  ASSERT_EQ(search.Groups().size(), 1u);
  EXPECT_EQ(search.Groups()[0].name, "local");

  // A bus that refuses the calls to the daemon is named as the reason.
  bus.Refuse(true);
  list = {};
  const auto refusedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (list.error.find("refused") == std::string::npos && std::chrono::steady_clock::now() < refusedBy) {
    list = source->Domains();
  }
  EXPECT_EQ(list.error.rfind("the system bus refused the call to avahi-daemon (", 0), 0u) << list.error;
}

}  // namespace domain_search_test
