// Text from outside (names, descriptions, a server's reply) is shown as it
// stands in every pane of the main window and in the Check Info window:
// markup reads literally and an image it names is never opened. The image
// names a FIFO that counts its readers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/dialogs/logger_list/log_list_model.h"
#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/alert_manager.h"
#include "core/model/check_data.h"
#include "core/model/item_data.h"
#include "monitor/dialogs/find/find_item_dialog.h"
#include "monitor/dialogs/find/find_result_model.h"
#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/properties_view.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/logger/logger.h"
#include "platform/ui/message_box.h"
#include "tests/support/fifo_tripwire.h"
#include "tests/support/markup_walk.h"
#include "tests/support/peers/http_script_server.h"
#include "tests/support/tooltip_probe.h"
#include "ui_find_item_dialog.h"

namespace outside_text_test {

using monitor_test::Until;
using support_test::AsRead;
using support_test::HoverToolTip;

// The id under which both property lists carry the text stored with put_Description4121.
// PropertyValue uses it to find that row.
constexpr std::uint32_t kDescriptionProperty = 4121;

// The row of a property list that shows property id.
QModelIndex PropertyValue(const QAbstractItemModel& model, std::uint32_t id) {
  // The id is read from column 0, but the index returned is in the value column, so a hover lands
  // on the cell that holds the outside text and not on the property's name.
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.index(row, 0).data(tesselui::PropertyListModel::kIdRole).toUInt() == id) {
      return model.index(row, tesselui::PropertyListModel::kValueColumn);
    }
  }
  // An id the list doesn't show gives an invalid index.
  return {};
}

// The row of a log list that shows message.
QModelIndex LogMessage(const tesselui::LoggerList& list, const std::string& message) {
  for (int row = 0; row < list.Model()->rowCount(); ++row) {
    // The whole message must be equal, and of two equal lines the first is taken. A message that
    // only contains the wanted text isn't found, which is why the HTTP test below searches its log
    // by itself.
    if (list.Model()->Item(row).Message() == message) return list.Model()->index(row, tesselui::LogListModel::kMessage);
  }
  // An invalid index means the line isn't there yet. Log lines reach a list some time after they
  // are written, so callers poll this function inside Until.
  return {};
}

// One group below the root with one check in it, the markup being in the group's name and the
// check's description. Members are constructed before the constructor's body runs, so the FIFO and
// its path exist when Markup() is first called. They are destroyed in reverse order, so the
// document goes before the FIFO.
class OutsideText : public monitor_test::MonitorTest {
 protected:
  OutsideText() {
    group = Group(kRootGroupId, "web " + fifo.Markup());
    check = Check(group, otPing, "www.example.org");
    Proto(check).put_Description4121("about " + fifo.Markup());
  }

  support_test::FifoTripwire fifo;
  std::uint32_t group = 0;
  std::uint32_t check = 0;
  monitor::CCorvaneDoc doc{manager};
  monitor_test::RecordingWindow frame;
};

TEST_F(OutsideText, EveryPaneShowsNamesAndRepliesAsTheyStand) {
  // The italic tags betray rich text even where no image is fetched: a tip that interpreted them
  // would read "login" without its tags and differ from this string.
  const std::string reply = "530 <i>login</i> refused " + fifo.Markup();
  monitor::CContainerView container(doc);
  container.resize(1000, 700);
  container.show();
  monitor::CGroupView& groups = *container.GroupView();
  auto& host = *qobject_cast<monitor::CHostView*>(container.HostView());
  auto& info = *qobject_cast<monitor::CInfoView*>(container.InfoView());
  info.SetMainFrame(&frame);
  groups.Fill();
  groups.Tree()->expandAll();
  groups.Select(group);
  // Selecting the group fills the other panes only later. The wait ends when the checks list has a
  // row for the check (RowOf is negative until then) and the properties pane has moved on to the
  // check itself; the hovers below need both.
  ASSERT_TRUE(Until([&] { return host.Model().RowOf(check) >= 0 && info.PropView()->ShownId() == check; }));
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, reply, 0, check);
  tesselui::LoggerList& log = info.LogView()->List();
  ASSERT_TRUE(Until([&] { return LogMessage(log, reply).isValid(); }));

  // The tip is a function and not a stored string, so that each pane is brought forward and
  // hovered only when its turn comes in the loop.
  struct Hover {
    const char* where;
    std::function<QString()> tip;
    std::string shown;
  };
  // The tree's tip is expected to give the item's whole path, not just the name in the row.
  const std::string path = manager.GetItemPath(group);
  const Hover hovers[] = {
      {"groups tree", [&] { return HoverToolTip(groups.Tree(), groups.Model().IndexOf(group)); }, path},
      {"checks list",
       [&] { return HoverToolTip(&host.List(), host.Model().index(host.Model().RowOf(check), monitor::kColHost)); },
       Proto(check).get_Description4121()},
      {"log pane",
       [&] {
         // The log and the properties are tabs of one info view, so each entry selects its own tab
         // before it hovers.
         info.SelectTab(monitor::kInfoTabLog);
         return HoverToolTip(&log, LogMessage(log, reply));
       },
       reply},
      {"properties pane",
       [&] {
         info.SelectTab(monitor::kInfoTabProperties);
         CPropertyListCtrl& list = info.PropView()->List();
         return HoverToolTip(&list, PropertyValue(*list.model(), kDescriptionProperty));
       },
       Proto(check).get_Description4121()},
  };
  for (const Hover& hover : hovers) {
    SCOPED_TRACE(hover.where);
    // The tip is kept as delivered and compared as a user would read it. On a mismatch the raw tip
    // is printed, which shows the markup behind the difference.
    const QString tip = hover.tip();
    EXPECT_EQ(QString::fromStdString(hover.shown), AsRead(tip)) << tip.toStdString();
  }

  // The Check Info window's log and properties.
  monitor::CCheckInfoWindows windows(manager, &frame);
  monitor::CCheckInfoDialog* window = windows.Open(check, monitor::kTabLog);
  ASSERT_NE(nullptr, window);
  tesselui::LoggerList& own = window->LogPage()->List();
  // This window has a log list of its own, so the line has to be awaited again even though the
  // pane already shows it.
  ASSERT_TRUE(Until([&] { return LogMessage(own, reply).isValid(); }));
  EXPECT_EQ(QString::fromStdString(reply), AsRead(HoverToolTip(&own, LogMessage(own, reply))));
  window->SetActiveTab(monitor::kTabProperties);
  CPropertyListCtrl& props = window->PropertiesPage()->List();
  EXPECT_EQ(QString::fromStdString(Proto(check).get_Description4121()),
            AsRead(HoverToolTip(&props, PropertyValue(*props.model(), kDescriptionProperty))));

  // Painted as on a screen, everything at once.
  container.grab();
  window->grab();
  // Read last, so that an image opened by a hover or by either grab is counted.
  EXPECT_EQ(0, fifo.Opened()) << "an image named by outside text was loaded";
}

// Every window of the monitor that shows checks, groups, alerts and log
// lines, with markup naming the FIFO in every text field of each: walked as
// a user would look at it (every cell hovered, every tab, every label),
// nothing renders rich text and nothing opens the FIFO.
TEST_F(OutsideText, EveryWindowOfTheMonitorShowsMarkupAsItStands) {
  kv::MessageBoxScript boxes;
  const std::string markup = fifo.Markup();
  const QString marker = QString::fromStdString(fifo.Path());
  // The second check sits one group deeper than the first, so both groups have to be selected in
  // turn to show everything.
  const std::uint32_t sub = Group(group, "sub " + markup);
  const std::uint32_t other = Check(sub, otHttp, "host" + markup);
  for (std::uint32_t id : {check, other}) {
    IProtoItem& proto = Proto(id);
    proto.put_Description4121("about " + markup);
    proto.SetString(_data::IDP_LAST_ERROR, "530 " + markup);
    stdl::aptr<IAlertItem> alert = proto.GetAlerts().Add(atPlaySound);
    alert->put_Description4319("alert " + markup);
  }
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "line " + markup, 0, check);
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "line " + markup, 0, other);

  // Findings are gathered and not asserted on the spot, so one run can report all windows instead
  // of stopping at the first.
  std::vector<support_test::RichRendering> found;
  const auto walk = [&](QWidget& window) {
    // Pending events are handled first so that the walk sees the window after the last selection
    // or tab change. The grab at the end paints it, which is another moment at which an image
    // could be loaded.
    QApplication::processEvents();
    for (auto& rendering : support_test::RichRenderings(window, marker)) found.push_back(rendering);
    window.grab();
  };

  monitor::CContainerView container(doc);
  container.resize(1000, 700);
  container.show();
  monitor::CGroupView& groups = *container.GroupView();
  auto& info = *qobject_cast<monitor::CInfoView*>(container.InfoView());
  info.SetMainFrame(&frame);
  groups.Fill();
  // Two groups with three tabs each make six walks of the main container.
  for (std::uint32_t shown : {group, sub}) {
    groups.Select(shown);
    ASSERT_TRUE(Until([&] { return info.PropView()->ShownId() != 0; }));
    for (int tab : {monitor::kInfoTabLog, monitor::kInfoTabStatistics, monitor::kInfoTabProperties}) {
      info.SelectTab(tab);
      walk(container);
    }
  }

  monitor::CFindItemDialog find(manager, nullptr);
  find.SetGroup(kRootGroupId);
  find.show();
  QTest::mouseClick(find.Form().searchButton, Qt::LeftButton);
  // The search goes on after the click returns; the rows are complete only when it has ended.
  ASSERT_TRUE(Until([&] { return !find.IsSearching(); }));
  // One row for each check. The two groups also have markup in their names but are no results.
  ASSERT_EQ(2, find.Results().rowCount());
  walk(find);

  monitor::CCheckInfoWindows windows(manager, &frame);
  for (std::uint32_t id : {check, other}) {
    monitor::CCheckInfoDialog* window = windows.Open(id, monitor::kTabLog);
    ASSERT_NE(nullptr, window);
    for (int tab : {monitor::kTabStatistic, monitor::kTabLog, monitor::kTabProperties}) {
      window->SetActiveTab(tab);
      walk(*window);
    }
  }

  CHierarchyDialog picker(nullptr, &manager);
  picker.InitDialog();
  picker.show();
  walk(picker);

  // Each finding becomes a failure of its own. The FIFO count after it also catches an image that
  // was opened without the walk finding any rich text.
  for (const auto& rendering : found) ADD_FAILURE() << rendering.where << " renders " << rendering.text;
  EXPECT_EQ(0, fifo.Opened()) << "an image named by outside text was loaded";
}

// A real peer's reply: an HTTP server answers with markup in its reason
// phrase, which the check keeps as its last error and logs. The log pane and
// the properties pane show it as it came.
class PeerReply : public engine_test::ActiveEngine {
 protected:
  // The temporary hives are a member and so already in place when the configuration root is set
  // here.
  PeerReply() { cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr); }
  // Moves the clock past one wait, then waits until a waiter is on it again. A negative result
  // from ElapseWait ends it at once with false.
  bool NextPass() { return engine_test::ElapseWait(clock) >= 0 && clock.WaitForWaiters(1); }

  support_test::TemporaryHives hives;
  support_test::FifoTripwire fifo;
};

TEST_F(PeerReply, AServersReplyShowsAsItStands) {
  const std::string reason = "<i>down</i> " + fifo.Markup();
  // In a status line everything after the code is the reason phrase, spaces and markup included,
  // so the check receives the text in one piece.
  peers_test::ScriptedServer server({peers_test::Status("HTTP/1.1 500 " + reason)});
  const std::uint32_t id = manager.NewItem(kRootGroupId, otHttp);
  IProtoItem* check = manager.GetProto(id);
  check->put_Address4120("127.0.0.1");
  // The port comes from the running server, so the server has to be created before the check is
  // set up.
  check->SetLong(_data::IDP_HTTP_PORT, server.Port());
  check->SetString(_data::IDP_HTTP_URL, "/");
  check->put_RetryCount4124(1);

  monitor::CCorvaneDoc doc{manager};
  monitor_test::RecordingWindow frame;
  monitor::CInfoView info(manager, &doc);
  info.SetMainFrame(&frame);
  info.resize(900, 400);
  info.show();
  // The view is already shown when the check starts, so the failure is logged while the pane is
  // there to receive it.
  check->Start();
  ASSERT_TRUE(NextPass());
  ASSERT_TRUE(Until([&] { return check->persistent_status() == osError; }));
  const std::string error = check->get_LastError4125();
  // The check may put words of its own around the reply, so only containment is tested. The full
  // error is then what the properties pane must show.
  ASSERT_NE(std::string::npos, error.find(reason)) << error;

  // There is no checks list in this test to announce a selection, so the info view is told
  // directly which check to show.
  kv::Send(&info, kv::kMsgCheckSelected, 0, id);
  info.SelectTab(monitor::kInfoTabProperties);
  CPropertyListCtrl& props = info.PropView()->List();
  EXPECT_EQ(QString::fromStdString(error),
            AsRead(HoverToolTip(&props, PropertyValue(*props.model(), _data::IDP_LAST_ERROR))));

  info.SelectTab(monitor::kInfoTabLog);
  tesselui::LoggerList& log = info.LogView()->List();
  QModelIndex line;
  // The exact wording of the log line isn't fixed here, so any message containing the reason will
  // do. The index found is kept in line for the hover, whose expected text is that row's own
  // message.
  ASSERT_TRUE(Until([&] {
    for (int row = 0; row < log.Model()->rowCount(); ++row) {
      if (log.Model()->Item(row).Message().find(reason) != std::string::npos) {
        line = log.Model()->index(row, tesselui::LogListModel::kMessage);
        return true;
      }
    }
    return false;
  })) << "the failure was logged with the reply";
  EXPECT_EQ(QString::fromStdString(log.Model()->Item(line.row()).Message()), AsRead(HoverToolTip(&log, line)));
  info.grab();
  EXPECT_EQ(0, fifo.Opened()) << "an image named by the reply was loaded";
  // Stopped while the server, the document and the view still exist; they are destroyed when the
  // test returns.
  check->Stop();
}

}  // namespace outside_text_test
