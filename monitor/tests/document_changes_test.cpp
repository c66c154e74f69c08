// Every change a user makes in the panes is a change of the document: it is
// marked modified and its crash backup holds the change at once. The panes
// are the real ones of the container, over a real data file and hives; the
// check's property sheet is the real one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogs/services/qt_ui_services.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/common_item.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"

namespace document_changes_test {

namespace fs = std::filesystem;
using monitor::CHostView;
using monitor_test::Until;

// What a data file holds that a user edits: every item's path, type and
// address, sorted.
std::vector<std::string> Contents(const GlobalManager& manager) {
  std::vector<std::string> out;
  for (std::uint32_t id : manager.GetIds()) {
    const ItemPtr item = manager.GetItem(id);
    if (!item || item->is_filter()) continue;
    std::string line = manager.GetItemPath(id) + "|" + item->name() + "|" + std::to_string(item->type_id());
    if (const IProtoItem* check = item->as_proto()) line += "|" + check->get_Address4120();
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Root: "web" with two ping checks, "mail" empty. Saved to a file that the
// document opens, so the backup is on.
class DocumentChanges : public monitor_test::MonitorTest {
 protected:
  void SetUp() override {
    fs::create_directories(hives.Dir() + "/state");
    setenv("XDG_STATE_HOME", (hives.Dir() + "/state").c_str(), 1);
    tesselui::Install(services);
    {
      GlobalManager source;
      source.SetPassiveMode(true);
      const std::uint32_t sites = source.NewItem(kRootGroupId, otGroup);
      source.GetGroup(sites)->put_name("web");
      const std::uint32_t post = source.NewItem(kRootGroupId, otGroup);
      source.GetGroup(post)->put_name("mail");
      for (const char* address : {"www.example.org", "ftp.example.org"}) {
        source.GetProto(source.NewItem(sites, otPing))->put_Address4120(address);
      }
      source.SaveDataFile(file, "");
    }
    ASSERT_TRUE(doc.OnOpenDocument(file));
    container = std::make_unique<monitor::CContainerView>(doc);
    container->resize(900, 600);
    container->show();
    groups().Fill();
    groups().Tree()->expandAll();
    forwarder.SetMainFrame(&frame);
    for (std::uint32_t id : manager.GetIds()) {
      const ItemPtr item = manager.GetItem(id);
      if (item && item->is_group() && item->name() == "web") web = id;
      if (item && item->is_group() && item->name() == "mail") mail = id;
    }
    groups().Select(web);
    QApplication::processEvents();
    ASSERT_EQ(host().ShownGroup(), web);
  }
  void TearDown() override {
    container.reset();
    tesselui::Uninstall();
    unsetenv("XDG_STATE_HOME");
  }

  monitor::CGroupView& groups() const { return *container->GroupView(); }
  CHostView& host() const { return *qobject_cast<CHostView*>(container->HostView()); }

  // The backup recorded now, read back.
  std::vector<std::string> Backup() const {
    std::string backup;
    cfg::GetCfgr("Application").ReadStr(monitor::kAutoSaveSection, monitor::kAutoSaveFileValue, "", backup);
    if (backup.empty() || !fs::exists(backup)) return {"<no backup>"};
    GlobalManager reread;
    reread.SetPassiveMode(true);
    reread.LoadDataFile(backup);
    return Contents(reread);
  }

  // Runs start (which opens the property sheet) and presses OK on the sheet
  // after typing address into its host field when address is not empty.
  static void WithSheet(const std::function<void()>& start, const QString& address) {
    EXPECT_TRUE(monitor_test::WithModalDialog(start, [&](QDialog* sheet) {
      if (!address.isEmpty()) {
        QLineEdit* hostField = sheet->findChild<QComboBox*>("hostCombo")->lineEdit();
        hostField->selectAll();
        QTest::keyClicks(hostField, address);
      }
      sheet->accept();
    })) << "the property sheet opened";
  }

  std::string file = hives.Dir() + "/net.kvd";
  tesselui::QtUiServices services;
  kv::MessageBoxScript boxes;
  monitor::CCorvaneDoc doc{manager};
  monitor_test::RecordingWindow frame;
  monitor::EventForwarder forwarder{manager, doc};
  std::unique_ptr<monitor::CContainerView> container;
  std::uint32_t web = 0, mail = 0;
};

TEST_F(DocumentChanges, EveryChangeInThePanesMarksTheDocumentAndFeedsTheBackup) {
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const auto select = [this](const char* address) {
    for (std::uint32_t id : manager.GetGroup(web)->get_childs()) {
      const ItemPtr item = manager.GetItem(id);
      if (item && item->as_proto() != nullptr && item->as_proto()->get_Address4120() == address) {
        host().SelectCheck(id);
      }
    }
  };
  const Change changes[] = {
      {"a new check made in its sheet",
       [&] { WithSheet([&] { host().RunCommand(monitor::kHostCmdNewPort); }, "new.example.org"); }},
      {"properties OK",
       [&] {
         select("www.example.org");
         WithSheet([&] { QTest::keyClick(&host().List(), Qt::Key_Return); }, "renamed.example.org");
       }},
      {"a check deleted",
       [&] {
         select("ftp.example.org");
         boxes.Answer(kv::kIdYes);
         QTest::keyClick(&host().List(), Qt::Key_Delete);
       }},
      {"checks pasted",
       [&] {
         select("renamed.example.org");
         host().RunCommand(monitor::kHostCmdCopy);
         groups().Select(mail);
         QApplication::processEvents();
         host().RunCommand(monitor::kHostCmdPaste);
       }},
      {"checks dragged out as a move",
       [&] {
         // The drop's side moved them; the list hears that its drag ended as
         // a move.
         const std::uint32_t id = *manager.GetGroup(mail)->get_childs().begin();
         manager.Move(web, id);
         Q_EMIT host().List().movedOut();
       }},
      {"a group made in the tree",
       [&] {
         groups().Select(mail);
         groups().OnCommand(monitor::kCmdNewGroup);
         groups().Tree()->closePersistentEditor(groups().Tree()->currentIndex());
       }},
      {"a group renamed", [&] { groups().Model().setData(groups().Model().IndexOf(mail), QStringLiteral("post")); }},
      {"a group dropped onto another",
       [&] {
         groups().Tree()->expandAll();
         QApplication::processEvents();  // lay the tree out
         std::unique_ptr<QMimeData> data(
             monitor::MakeCommonItemMimeData({false, monitor::CommonItemKind::Group, {mail}}));
         const QRect target = groups().Tree()->visualRect(groups().Model().IndexOf(web));
         QDropEvent drop(QPointF(target.center()), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                         Qt::NoModifier);
         groups().Tree()->dropEvent(&drop);
       }},
      {"a group deleted",
       [&] {
         groups().Select(web);
         boxes.Answer(kv::kIdYes);
         groups().OnCommand(monitor::kCmdDelete);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_TRUE(doc.DoFileSave());
    ASSERT_FALSE(doc.IsModified());
    const std::vector<std::string> before = Contents(manager);
    change.make();
    QApplication::processEvents();
    ASSERT_NE(before, Contents(manager)) << "the step changed the container";
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(Contents(manager), Backup()) << "the backup holds the change";
  }
  EXPECT_EQ(boxes.Unexpected(), 0);
}

// Stop and hold keep the run state in the file: the request they make saves
// a named document that has no other unsaved change.
TEST_F(DocumentChanges, StopAndHoldSaveTheRunState) {
  const std::uint32_t www = *manager.GetGroup(web)->get_childs().begin();
  Proto(www).put_State4541(stStarted);
  ASSERT_TRUE(doc.DoFileSave());
  host().SelectCheck(www);
  host().RunCommand(monitor::kHostCmdStop);
  ASSERT_TRUE(Until([&] {
    GlobalManager reread;
    reread.SetPassiveMode(true);
    reread.LoadDataFile(file);
    for (std::uint32_t id : reread.GetIds()) {
      const ItemPtr item = reread.GetItem(id);
      const IProtoItem* check = item ? item->as_proto() : nullptr;
      if (check != nullptr && check->get_Address4120() == "www.example.org") return check->get_State4541() == stStopped;
    }
    return false;
  }));
  EXPECT_FALSE(doc.IsModified());
}

}  // namespace document_changes_test
