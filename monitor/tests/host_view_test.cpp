/*
 * Drives a host view over a small document of two groups and four checks, then reads the outcome
 * back from the view's model, the item manager, the stored settings, the clipboard and two windows
 * that record messages. Group selection, commands and pastes take effect at once and are checked
 * on the next line. Changes made in the manager reach the views as forwarded events, so those
 * tests wait with Until or pump the forwarder before they look. The fixture's check order,
 * intervals and addresses are the basis of the expected rows and sort results.
 */
#include "monitor/shell/host_view.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "core/model/check_types.h"
#include "monitor/shell/check_icons.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/common_item.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "tests/support/tooltip_probe.h"

namespace host_view_test {

using monitor::CheckListModel;
using monitor::CHostView;
using monitor_test::RecordingWindow;
using monitor_test::Until;

// A ping check whose popup offers two actions and records the one run.
class ActionCheck : public PingProto {
 public:
  using PingProto::PingProto;
  // The order matters: the context menu test expects the first action under command 9000 and the
  // second under 9001.
  void GetPopupActions(std::vector<std::string>& actions) const override { actions = {"Trace route", "Flush cache"}; }
  // Receives the bare action name, without the two leading spaces the menu shows before it.
  void RunPopupAction(const std::string& action) override { ran.push_back(action); }
  // Static because the item factory creates the check and the test holds only its id. Nothing
  // clears the list, so a second test that runs a popup action in the same process would also find
  // the earlier entries.
  static inline std::vector<std::string> ran;
};

// Root
//   "web": "www.b.org" (interval 10), "" (no address, 9), "Alpha.org" (100)
//   "mail": "mx.c.org"
class HostViewTest : public monitor_test::MonitorTest {
 protected:
  // The three checks of "web" are created in the order www, local, alpha, and that is the row
  // order the tests expect while the list is sorted by its first column.
  HostViewTest() {
    web = Group(kRootGroupId, "web");
    mail = Group(kRootGroupId, "mail");
    www = Check(web, otPing, "www.b.org", 10);
    // The empty address shows as "localhost" in the host column. The interval 9 beside 10 and 100
    // tells a numeric sort from a text sort.
    local = Check(web, otPort, "", 9);
    alpha = Check(web, otHttp, "Alpha.org", 100);
    mx = Check(mail, otPing, "mx.c.org");
    doc.AddView(&other);
    forwarder.SetMainFrame(&frame);
  }

  // The caller owns the view, while the fixture keeps the model tester. A second call replaces the
  // tester, so only the latest view's model is watched. In Fatal mode an inconsistent model signal
  // ends the whole test run instead of failing one expectation.
  std::unique_ptr<CHostView> MakeView() {
    auto view = std::make_unique<CHostView>(manager, &doc);
    view->SetMainFrame(&frame);
    view->resize(800, 300);
    tester = std::make_unique<QAbstractItemModelTester>(&view->Model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    return view;
  }
  // Sent directly, so the rows can be read as soon as this returns. The group id travels in the
  // last argument, whereas kMsgGroupRenamed carries it in the one before.
  static void Show(CHostView& view, std::uint32_t group) { kv::Send(&view, kv::kMsgGroupSelected, 0, group); }
  // A column's texts, top to bottom.
  static std::vector<std::string> Column(const CHostView& view, int column) {
    // Reads through the model by row number, so the result reflects the current sort order.
    std::vector<std::string> out;
    for (int row = 0; row < view.Model().rowCount(); ++row) {
      out.push_back(view.Model().index(row, column).data().toString().toStdString());
    }
    return out;
  }
  // Replaces the selection with whole rows. Each id must belong to the group being shown, since
  // its row is looked up in the model. The Select flag adds to what is already selected, which is
  // why the old selection is cleared first.
  static void Select(CHostView& view, std::initializer_list<std::uint32_t> ids) {
    view.List().clearSelection();
    for (std::uint32_t id : ids) {
      view.List().selectionModel()->select(view.Model().index(view.Model().RowOf(id), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  std::uint32_t web = 0, mail = 0, www = 0, local = 0, alpha = 0, mx = 0;
  // Declared before the document and the forwarder, which are given pointers to these windows, so
  // the windows are destroyed after both.
  RecordingWindow other, frame;
  monitor::CCorvaneDoc doc{manager};
  monitor::EventForwarder forwarder{manager, doc};
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(HostViewTest, ShowsTheGroupsChecksWithTheirTextsAndAnnouncesTheSelection) {
  auto view = MakeView();
  EXPECT_EQ(view->CaptionText(), "Group's Hosts");
  Show(*view, web);
  EXPECT_EQ(view->CaptionText(), "Group \"web\"");
  // Sorted by the first column (state) at first: the order of the group.
  EXPECT_EQ(Column(*view, monitor::kColHost), (std::vector<std::string>{"www.b.org", "localhost", "Alpha.org"}));
  const int row = view->Model().RowOf(alpha);
  const std::vector<std::pair<int, std::string>> cells = {
      {monitor::kColCheckType, Proto(alpha).GetCheckTypeString()},
      {monitor::kColStatus, "Not checked"},
      {monitor::kColInterval, "100"},
      {monitor::kColAlerts, "0"},
      {monitor::kColDescription, "about Alpha.org"},
      {monitor::kColPath, manager.GetItemPath(web)},
  };
  for (const auto& [column, text] : cells) {
    EXPECT_EQ(view->Model().index(row, column).data().toString().toStdString(), text) << column;
  }
  EXPECT_EQ(support_test::AsRead(view->Model().index(row, 0).data(Qt::ToolTipRole).toString()), "about Alpha.org");
  // The top row is selected and announced to the views.
  ASSERT_TRUE(Until([&] { return !other.Of(kv::kMsgCheckSelected).empty(); }));
  // Only the latest announcement is compared, since earlier ones may have been recorded too.
  EXPECT_EQ(other.Of(kv::kMsgCheckSelected).back(), (monitor_test::Message{2037, 0, www}));

  // Coming back to a group selects the check selected when it was left.
  view->SelectCheck(alpha);
  // This group has not been shown before, so there is no selection to restore and its only row is
  // taken.
  Show(*view, mail);
  EXPECT_EQ(view->SelectedIds(), (std::vector<std::uint32_t>{mx}));
  Show(*view, web);
  EXPECT_EQ(view->SelectedIds(), (std::vector<std::uint32_t>{alpha}));
  // Showing "mail" may announce mx first, so the wait is for the last message to name alpha, not
  // merely for a message to arrive.
  ASSERT_TRUE(Until([&] { return other.Of(kv::kMsgCheckSelected).back().lParam == alpha; }));
}

TEST_F(HostViewTest, StatusAndStateEventsRepaintTheRowWithItsNewPictures) {
  auto view = MakeView();
  Show(*view, web);
  // Attached after the group is shown, so that filling the list does not count as a change.
  QSignalSpy changed(&view->Model(), &QAbstractItemModel::dataChanged);
  Proto(local).SetStatus(osAlertingOnFail);
  Proto(local).SetState(stHold);
  // Both conditions are needed: at least one repaint has gone out, and none is still waiting to be
  // sent.
  ASSERT_TRUE(Until([&] { return changed.count() > 0 && !view->Model().Repaints().Pending(); }));
  const int row = view->Model().RowOf(local);
  // The two events may be repainted together or separately, and a repaint may span more rows than
  // this one. So the first range only has to start at or above the row, and the last to end at or
  // below it.
  EXPECT_LE(changed.at(0).at(0).value<QModelIndex>().row(), row);
  EXPECT_GE(changed.back().at(1).value<QModelIndex>().row(), row);
  // QIcon has no equality operator. Equal cache keys mean that the model hands out the very
  // picture the icon function returns, not a look-alike.
  auto icon = [&](int column) {
    return view->Model().index(row, column).data(Qt::DecorationRole).value<QIcon>().cacheKey();
  };
  EXPECT_EQ(icon(monitor::kColStatus), monitor::StatusIcon(osAlertingOnFail).cacheKey());
  EXPECT_EQ(icon(monitor::kColState), monitor::StateIcon(stHold).cacheKey());
  EXPECT_EQ(view->Model().index(row, monitor::kColStatus).data().toString(), "Alerting");
}

TEST_F(HostViewTest, SortsNumbersAsNumbersAndTextsWithoutCase) {
  auto view = MakeView();
  Show(*view, web);
  // A click on the header's Interval section.
  Q_EMIT view->List().horizontalHeader()->sectionClicked(monitor::kColInterval);
  // Compared as text the order would be "10", "100", "9".
  EXPECT_EQ(Column(*view, monitor::kColInterval), (std::vector<std::string>{"9", "10", "100"}));
  // The second argument is the ascending flag, so false gives the reverse of the order expected
  // below.
  view->List().SortByColumn(monitor::kColHost, false);
  EXPECT_EQ(Column(*view, monitor::kColHost), (std::vector<std::string>{"www.b.org", "localhost", "Alpha.org"}));
  view->List().SortByColumn(monitor::kColHost, true);
  EXPECT_EQ(Column(*view, monitor::kColHost), (std::vector<std::string>{"Alpha.org", "localhost", "www.b.org"}));
  // The row map follows the sort: a status event still finds its row.
  EXPECT_EQ(view->Model().IdAt(view->Model().RowOf(www)), www);
}

TEST_F(HostViewTest, ColumnsOrderWidthsSortAndGridAreStoredUnderTheViewsSection) {
  // The values are written before the view is created, because it takes up its columns, sort and
  // grid on construction.
  cfg::Configurator& settings = cfg::GetCfgr("Application");
  // Seven stored kinds grow to eight with a filler that names no column.
  const std::uint32_t order[] = {3, 1, 6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  settings.WriteUintArray(monitor::kHostViewSection, "Order1", order, 7);
  // Lies beyond the eight columns, so the view must fall back to column 0 instead of using it.
  settings.WriteInt(monitor::kHostViewSection, "Sorted Column ID", 12);
  settings.WriteInt(monitor::kHostViewSection, "Show Grid", 0);
  {
    // The inner scope destroys the view before the settings are read back, so whatever it stores
    // on closing is included.
    auto view = MakeView();
    EXPECT_EQ(view->ShownColumns(), (std::vector<int>{3, 1, 6}));
    EXPECT_EQ(view->List().GetSortedColumn(), 0) << "a stored column beyond the columns sorts by the first";
    EXPECT_FALSE(view->List().showGrid());
    // Brings the check marks in line with the columns shown: host (1) is among 3, 1, 6 and path
    // (7) is not.
    view->UpdateActions();
    EXPECT_TRUE(view->Action(monitor::kHostCmdColumnHost)->isChecked());
    EXPECT_FALSE(view->Action(monitor::kHostCmdColumnPath)->isChecked());
    // Showing a column appends it and hiding one closes the gap: 3, 1, 6 becomes 3, 1, 6, 7 and
    // then, without host, 3, 6, 7.
    view->RunCommand(monitor::kHostCmdColumnPath);
    view->RunCommand(monitor::kHostCmdColumnHost);
    view->RunCommand(monitor::kHostCmdShowGrid);
    view->List().setColumnWidth(monitor::kColDescription, 333);
    view->List().SortByColumn(monitor::kColStatus, true);
  }
  std::vector<std::uint32_t> stored;
  settings.ReadUintArray(monitor::kHostViewSection, "Order1", stored);
  // The three shown columns come first and 0xFFFFFFFF fills the array up to eight entries.
  EXPECT_EQ(stored, (std::vector<std::uint32_t>{3, 6, 7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  settings.ReadUintArray(monitor::kHostViewSection, "Column Width", stored);
  // Has to stop the test on failure, because the next line indexes into the array.
  ASSERT_EQ(stored.size(), 8u);
  EXPECT_EQ(stored[monitor::kColDescription], 333u);
  // The default of -1 here and below makes a value that was never stored fail the comparison.
  EXPECT_EQ(settings.ReadInt(monitor::kHostViewSection, "Sorted Column ID", -1), monitor::kColStatus);
  EXPECT_EQ(settings.ReadInt(monitor::kHostViewSection, "Ascending", -1), 1);
  EXPECT_EQ(settings.ReadInt(monitor::kHostViewSection, "Show Grid", -1), 1);
  auto again = MakeView();
  EXPECT_EQ(again->ShownColumns(), (std::vector<int>{3, 6, 7}));
  EXPECT_EQ(again->List().columnWidth(monitor::kColDescription), 333);
  EXPECT_TRUE(again->List().showGrid());
}

TEST_F(HostViewTest, StartStopHoldAndDeleteActOnTheSelectedChecks) {
  auto view = MakeView();
  Show(*view, web);
  // Attached before the start, hold and stop commands, so the count of 0 further down also shows
  // that none of them marks the document as modified.
  QSignalSpy modified(view.get(), &CHostView::documentModified);
  Select(*view, {www, alpha});
  view->RunCommand(monitor::kHostCmdStart);
  EXPECT_EQ(manager.GetState(www), stStarted);
  EXPECT_EQ(manager.GetState(alpha), stStarted);
  // The check between the two selected rows must be left alone.
  EXPECT_EQ(manager.GetState(local), stStopped);
  view->RunCommand(monitor::kHostCmdHold);
  EXPECT_EQ(manager.GetState(www), stHold);
  EXPECT_EQ(manager.GetState(alpha), stHold);
  view->RunCommand(monitor::kHostCmdHold);  // all held: released
  EXPECT_NE(manager.GetState(www), stHold);
  view->RunCommand(monitor::kHostCmdStop);
  EXPECT_EQ(manager.GetState(alpha), stStopped);

  // The answers are used in order: No for the Delete key, Yes for the delete command. They must be
  // queued before the key is pressed, as both ways ask the user.
  kv::MessageBoxScript boxes;
  boxes.Answer(kv::kIdNo);
  boxes.Answer(kv::kIdYes);
  QTest::keyClick(&view->List(), Qt::Key_Delete);
  EXPECT_TRUE(manager.GetItem(www));
  EXPECT_EQ(modified.count(), 0);
  view->RunCommand(monitor::kHostCmdDelete);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].text, "Do you really want to delete selected item(s)?");
  EXPECT_EQ(boxes.Shown()[1].style, unsigned{kv::kMbYesNo | kv::kMbIconQuestion});
  EXPECT_FALSE(manager.GetItem(www));
  EXPECT_FALSE(manager.GetItem(alpha));
  EXPECT_EQ(Column(*view, monitor::kColHost), (std::vector<std::string>{"localhost"}));
  // Two checks were deleted by one command, and that is signalled once. The refused deletion
  // signalled nothing.
  EXPECT_EQ(modified.count(), 1);
  EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST_F(HostViewTest, CopyCutAndPasteGoThroughTheCommonItemRecord) {
  auto view = MakeView();
  Show(*view, web);
  Select(*view, {www, alpha});
  view->RunCommand(monitor::kHostCmdCopy);
  const std::optional<monitor::CommonItem> copied = monitor::CommonItemOf(QApplication::clipboard()->mimeData());
  ASSERT_TRUE(copied);
  // The first selected row's id goes last.
  EXPECT_EQ(*copied, (monitor::CommonItem{false, monitor::CommonItemKind::Checks, {alpha, www}}));

  Show(*view, mail);
  view->UpdateActions();
  EXPECT_TRUE(view->Action(monitor::kHostCmdPaste)->isEnabled());
  QSignalSpy modified(view.get(), &CHostView::documentModified);
  view->RunCommand(monitor::kHostCmdPaste);
  EXPECT_EQ(view->Model().rowCount(), 3) << "two copies beside mx";
  // A copy leaves the source group with its own three checks.
  EXPECT_EQ(manager.GetGroup(web)->get_childs().size(), 3);
  EXPECT_EQ(modified.count(), 1);

  struct Case {
    const char* what;
    monitor::CommonItem record;
  };
  // None of these records may add a row, move a check out of "web" or signal a modification.
  const Case ignored[] = {
      {"a group from the groups tree", {false, monitor::CommonItemKind::Group, {web}}},
      {"ids this monitor does not have", {false, monitor::CommonItemKind::Checks, {4242, 4243}}},
      {"a group id posing as a check", {true, monitor::CommonItemKind::Checks, {web}}},
  };
  for (const Case& c : ignored) {
    // The clipboard takes ownership of the mime data, so each record gets a new object.
    QApplication::clipboard()->setMimeData(monitor::MakeCommonItemMimeData(c.record));
    view->RunCommand(monitor::kHostCmdPaste);
    EXPECT_EQ(view->Model().rowCount(), 3) << c.what;
    EXPECT_EQ(manager.GetGroup(web)->get_childs().size(), 3) << c.what;
  }
  // Still the one signal from the real paste above.
  EXPECT_EQ(modified.count(), 1);

  // Cut and paste moves.
  Show(*view, web);
  Select(*view, {local});
  view->RunCommand(monitor::kHostCmdCut);
  Show(*view, mail);
  view->RunCommand(monitor::kHostCmdPaste);
  // The original id is looked up, so the check itself must have moved; a copy with a new id would
  // not satisfy this.
  EXPECT_EQ(Proto(local).parent_id(), mail);
  EXPECT_GE(view->Model().RowOf(local), 0);
}

TEST_F(HostViewTest, ContextMenuCarriesTheChecksPopupActions) {
  // Registering a creator returns the previous one. It is put back right after a single check is
  // created, so that ping checks made later are of the ordinary class again.
  const ItemCreator old =
      GlobalManager::RegisterItemClass(otPing, [](GlobalManager& m) -> ICommonItem* { return new ActionCheck(m); });
  const std::uint32_t traced = Check(mail, otPing, "trace.example.org");
  GlobalManager::RegisterItemClass(otPing, old);
  auto view = MakeView();
  Show(*view, mail);
  view->SelectCheck(traced);
  std::unique_ptr<QMenu> menu(view->BuildContextMenu());
  std::vector<std::pair<std::string, int>> extra;
  for (QAction* action : menu->actions()) {
    const int command = action->data().toInt();
    // Commands from 9000 up to 9999 are the check's own actions, numbered 9000 plus their index.
    // The filter skips the view's fixed entries.
    if (command >= 9000 && command < 10000) extra.emplace_back(action->text().toStdString(), command);
  }
  EXPECT_EQ(extra, (std::vector<std::pair<std::string, int>>{{"  Trace route", 9000}, {"  Flush cache", 9001}}));
  EXPECT_FALSE(view->Action(monitor::kHostCmdLocateCheck)->isEnabled()) << "locate is for filters";
  // The popup actions close the menu, so the last entry is "Flush cache". Triggering it shows that
  // command 9001 is turned back into the right action name.
  menu->actions().back()->trigger();
  EXPECT_EQ(ActionCheck::ran, (std::vector<std::string>{"Flush cache"}));

  // With the filters' top item shown every entry is greyed.
  Show(*view, kRootFilterId);
  menu.reset(view->BuildContextMenu());
  for (QAction* action : menu->actions()) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(HostViewTest, PropertiesAndNewCheckWithoutAPropertySheetChangeNothing) {
  auto view = MakeView();
  Show(*view, web);
  QSignalSpy modified(view.get(), &CHostView::documentModified);
  view->SelectCheck(alpha);
  // The Return key asks for the properties of the selected check.
  QTest::keyClick(&view->List(), Qt::Key_Return);
  // The check created for this command has to be removed again when no sheet confirms it, which
  // leaves the group at three.
  view->RunCommand(monitor::kHostCmdNewHttp);
  EXPECT_EQ(modified.count(), 0);
  EXPECT_TRUE(other.Of(kv::kMsgShowCheckProperties).empty());
  EXPECT_EQ(manager.GetGroup(web)->get_childs().size(), 3) << "the cancelled new check is gone";
  EXPECT_EQ(view->Model().rowCount(), 3);
}

TEST_F(HostViewTest, RowsFollowChecksAddedAndDeletedElsewhere) {
  auto view = MakeView();
  Show(*view, web);
  const std::uint32_t added = Check(web, otPing, "new.example.org");
  // Belongs to a group that is not shown, so the row count below is 3 + 1 = 4 and not 5.
  Check(mail, otPing, "elsewhere.example.org");
  ASSERT_TRUE(Until([&] { return view->Model().RowOf(added) >= 0; }));
  EXPECT_EQ(view->Model().rowCount(), 4);
  // A deleted check loses its row even when another window deleted it.
  ASSERT_TRUE(manager.DeleteItem(www));
  ASSERT_TRUE(Until([&] { return view->Model().RowOf(www) < 0; }));
  EXPECT_EQ(view->Model().rowCount(), 3);
  // The caption names the shown group only.
  manager.GetGroup(mail)->put_name("post");
  // Renaming another group must leave the caption as it is.
  kv::Send(view.get(), kv::kMsgGroupRenamed, mail, 0);
  EXPECT_EQ(view->CaptionText(), "Group \"web\"");
  manager.GetGroup(web)->put_name("");
  kv::Send(view.get(), kv::kMsgGroupRenamed, web, 0);
  // A group with an empty name gets this generic caption, which differs from "Group's Hosts",
  // shown before a group is chosen.
  EXPECT_EQ(view->CaptionText(), "Group's View");
}

TEST_F(HostViewTest, ABurstOfStatusEventsRepaintsTheListOnce) {
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(Check(web, otPing, "host" + std::to_string(i)));
  monitor::CHostView hostView(manager, &doc);
  kv::Send(&hostView, kv::kMsgGroupSelected, 0, web);
  // Created after the group is shown, so only repaints caused by the worker's changes are counted.
  QSignalSpy repaints(&hostView.Model(), &QAbstractItemModel::dataChanged);
  // 2,000 changes from a worker, as checks report them.
  std::thread worker([&] {
    // 40 rounds over 50 checks make 2,000 calls. Alternating between error and ok makes each call
    // a real change of status.
    for (int round = 0; round < 40; ++round) {
      for (std::uint32_t id : ids) Proto(id).SetStatus(round % 2 == 0 ? osError : osOk);
    }
  });
  // Joined before pumping, so that the whole burst is already queued and no event can arrive after
  // the pump has run dry.
  worker.join();
  // All of them are handled within one turn of the event loop.
  while (forwarder.Pump() > 0) {
  }
  // The recording window gets one message per change: events are not merged on the way, only the
  // list's repaints are.
  EXPECT_EQ(other.Of(kv::kMsgStatusChanged).size(), 2000u);
  ASSERT_TRUE(Until([&] { return !hostView.Model().Repaints().Pending(); }));
  EXPECT_EQ(repaints.count(), 1);
  EXPECT_EQ(hostView.Model().Repaints().Flushes(), 1);
  // The one repaint covers every row that changed.
  const QModelIndex top = repaints.at(0).at(0).value<QModelIndex>();
  const QModelIndex bottom = repaints.at(0).at(1).value<QModelIndex>();
  // Finds the topmost row among the changed checks, whatever their order in the ids vector.
  EXPECT_EQ(top.row(), hostView.Model().RowOf(*std::min_element(ids.begin(), ids.end(), [&](auto a, auto b) {
    return hostView.Model().RowOf(a) < hostView.Model().RowOf(b);
  })));
  // Holds because the 50 new checks come after the fixture's three in the group's order, so the
  // last row is one of them.
  EXPECT_EQ(bottom.row(), hostView.Model().rowCount() - 1);
}

// A record from anywhere: one check named ten thousand times is pasted
// once; a record naming more items than the document holds is cut, and the
// user told.
TEST_F(HostViewTest, PastingTakesEachCheckOnceAndNoMoreThanTheDocumentHolds) {
  auto view = MakeView();
  Show(*view, mail);
  std::vector<std::uint32_t> ids(10000, www);
  QApplication::clipboard()->setMimeData(
      monitor::MakeCommonItemMimeData({false, monitor::CommonItemKind::Checks, ids}));
  view->RunCommand(monitor::kHostCmdPaste);
  EXPECT_EQ(2u, manager.GetGroup(mail)->get_childs().size()) << "mx and one copy";

  kv::MessageBoxScript boxes;
  boxes.Answer(kv::kIdOk);
  std::vector<std::uint32_t> distinct;
  // Lists twice as many ids as the manager holds items, starting well above the ids in use here.
  // With 8 items that would be 5000 to 5015, of which only the first part is kept.
  for (std::uint32_t id = 5000; id < 5000 + 2 * manager.GetCount(); ++id) distinct.push_back(id);
  distinct.back() = alpha;  // past what the document holds: dropped
  QApplication::clipboard()->setMimeData(
      monitor::MakeCommonItemMimeData({false, monitor::CommonItemKind::Checks, distinct}));
  view->RunCommand(monitor::kHostCmdPaste);
  ASSERT_EQ(1u, boxes.Shown().size());
  // None of the ids kept names an item here: the user is not told some were taken.
  EXPECT_EQ(boxes.Shown()[0].text.toStdString(),
            "The pasted or dropped items name more items than this document holds; none of them could be taken.");
  EXPECT_EQ(2u, manager.GetGroup(mail)->get_childs().size());

  // One check among them: one taken, and said so.
  boxes.Answer(kv::kIdOk);
  // The first place is within the part that is kept, so this check is found, while alpha in the
  // last place is still dropped.
  distinct.front() = www;
  QApplication::clipboard()->setMimeData(
      monitor::MakeCommonItemMimeData({false, monitor::CommonItemKind::Checks, distinct}));
  view->RunCommand(monitor::kHostCmdPaste);
  ASSERT_EQ(2u, boxes.Shown().size());
  EXPECT_EQ(boxes.Shown()[1].text.toStdString(),
            "The pasted or dropped items name more items than this document holds; only one of them was taken.");
  EXPECT_EQ(3u, manager.GetGroup(mail)->get_childs().size());
}

}  // namespace host_view_test
