/*
 * Tests the info pane's three tabs, log, statistics and properties, by sending CInfoView the
 * messages of a main window and reading back what its lists show. InfoViewTest builds two groups
 * of checks and a view tied to FrameDouble, which records what the view sends up and says which
 * group is selected. StatisticsTest adds a controlled clock, so counters and times are exact.
 * Effects of a direct Send are mostly read at once, while events from the manager or a worker
 * thread are waited for with Until. One test uses a real CMainFrame to cover the path from manager
 * to pane.
 */
#include "monitor/shell/info_view.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <ctime>
#include <thread>

#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/model/item_data.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/properties_view.h"
#include "monitor/shell/statistic_format.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/kv_flat_tab_ctrl.h"

namespace info_view_test {

using monitor::CInfoView;
using monitor::StatListModel;
using monitor_test::Message;
using monitor_test::RecordingWindow;
using monitor_test::Until;

// Zero and negative durations give an empty text. Below a day the parts are padded to two digits,
// from 86400 seconds on they are not: 90061 is 86400 + 3661 and reads "1 d. 1:1 1".
TEST(StatisticFormat, DurationsAndTimes) {
  const std::pair<std::int64_t, const char*> durations[] = {
      {0, ""},
      {-5, ""},
      {1, "00:00:01"},
      {3661, "01:01:01"},
      {86399, "23:59:59"},
      {86400, "1 d. 0:0 0"},
      {90061, "1 d. 1:1 1"},
      {12 * 86400 + 23 * 3600 + 59 * 60 + 59, "12 d. 23:59 59"},
  };
  for (const auto& [seconds, text] : durations) EXPECT_EQ(monitor::FormatStatDuration(seconds), text) << seconds;

  // Zero gives no text in either form, rather than the date of the epoch.
  EXPECT_EQ(monitor::FormatStatTime(0), "");
  EXPECT_EQ(monitor::FormatStatTime(0, true), "");
  std::tm local{};
  // A tm counts years from 1900 and months from 0, so month 2 is March.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  // A negative value lets mktime work out daylight saving itself. A fixed 0 could shift the hour
  // by one in a zone where it is in force on that day.
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  // English month names whatever the locale.
  EXPECT_EQ(monitor::FormatStatTime(at), "Mar 05 07:08");
  EXPECT_EQ(monitor::FormatStatTime(at, true), "Mar 05 07:08:09");
}

// A main window that records what it is told and names the selected group.
class FrameDouble : public RecordingWindow {
 public:
  // The base class records the message first and its result is dropped. The selected group is
  // answered from the field below, and any other message gets 1.
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    RecordingWindow::OnMessage(msg, wParam, lParam);
    return msg == kv::kMsgGetSelectedGroup ? answer : 1;
  }
  // Until a test sets this, the frame reports that no group is selected; filter messages are
  // matched against this answer.
  std::uint32_t answer = kv::kNoGroup;
};

// Root
//   "web": www (ping), db (port), shop (http)
//   "mail": mx (ping)
class InfoViewTest : public monitor_test::MonitorTest {
 protected:
  // The order of creation matters: the statistics rows are expected as www, db, shop before any
  // sorting. The empty host of shop is deliberate, see the host column in the sort test.
  InfoViewTest() {
    web = Group(kRootGroupId, "web");
    mail = Group(kRootGroupId, "mail");
    www = Check(web, otPing, "www.example.org");
    db = Check(web, otPort, "DB.example.org");
    shop = Check(web, otHttp, "");
    mx = Check(mail, otPing, "mx.example.org");
  }

  // The view is handed the addresses of doc and frame. Both are fixture members, so they outlive a
  // view held as a local of the test. The fixed size gives the rows room for simulated clicks.
  std::unique_ptr<CInfoView> MakeView() {
    auto view = std::make_unique<CInfoView>(manager, &doc);
    view->SetMainFrame(&frame);
    view->resize(900, 300);
    // In Fatal mode a model that breaks the rules for row signals or indexes stops the run where
    // it happens, so every test that uses this view also checks the statistics model.
    tester = std::make_unique<QAbstractItemModelTester>(&view->StatView()->Model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    return view;
  }
  // The value the properties pane shows for a property id ("" when none).
  static QString Shown(const CInfoView& view, std::uint32_t property) {
    // The id sits under kIdRole in column 0 and the text in column 1. A property that is not
    // listed and one whose value is empty both give "", so comparing with "" cannot tell them
    // apart.
    const QAbstractItemModel* model = view.PropView()->List().model();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->index(row, 0).data(tesselui::PropertyListModel::kIdRole).toUInt() == property) {
        return model->index(row, 1).data().toString();
      }
    }
    return {};
  }
  // Reads ids in the model's own row order, which follows the sorting, so the result also shows
  // how the list is sorted.
  static std::vector<std::uint32_t> StatRows(const CInfoView& view) {
    std::vector<std::uint32_t> ids;
    const StatListModel& model = view.StatView()->Model();
    for (int row = 0; row < model.rowCount(); ++row) ids.push_back(model.IdAt(row));
    return ids;
  }

  std::uint32_t web = 0, mail = 0, www = 0, db = 0, shop = 0, mx = 0;
  FrameDouble frame;
  // Built from the base fixture's manager, which exists before this member is initialised.
  monitor::CCorvaneDoc doc{manager};
  std::unique_ptr<QAbstractItemModelTester> tester;
};

// The id under which the pane lists the text written with put_Description4121. The fixture's
// checks start with "about " and their host.
constexpr std::uint32_t kDescription = 4121;

TEST_F(InfoViewTest, TabsSwitchPanelsAndTheCloseButtonHidesThePane) {
  auto view = MakeView();
  // Qt reports a child as visible only when its window is shown, so without this the visibility
  // checks below would fail.
  view->show();
  kv::CKvFlatTabCtrl* tabs = view->Tabs();
  ASSERT_EQ(tabs->GetItemCount(), 3);
  const std::pair<const char*, const char*> texts[] = {{"Log", "Log messages"},
                                                       {"Statistics", "Statistic for checks in selected group"},
                                                       {"Properties", "Properties for selected check"}};
  for (int tab = 0; tab < 3; ++tab) {
    EXPECT_EQ(tabs->tabText(tab), texts[tab].first);
    EXPECT_EQ(tabs->tabToolTip(tab), texts[tab].second);
  }
  EXPECT_TRUE(view->LogView()->isVisible());
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(monitor::kInfoTabProperties).center());
  EXPECT_TRUE(view->PropView()->isVisible());
  EXPECT_FALSE(view->LogView()->isVisible());
  // A command must move the tab bar along with the panel, not just swap the panel; the mouse click
  // above covers the opposite direction.
  view->RunCommand(monitor::kInfoCmdShowStatistics);
  EXPECT_TRUE(view->StatView()->isVisible());
  EXPECT_EQ(tabs->GetCurSel(), monitor::kInfoTabStatistics);
  view->RunCommand(monitor::kInfoCmdShowLog);
  EXPECT_TRUE(view->LogView()->isVisible());
  EXPECT_FALSE(view->StatView()->isVisible());

  QTest::mouseClick(view->CloseButton(), Qt::LeftButton);
  // With the double as its frame, the button's click shows up as a single recorded command. That
  // the pane really disappears is checked with a real window in
  // MainWindowPaneFollowsPropertyAndStatisticsChanges.
  EXPECT_EQ(frame.Of(kv::kWmCommand), (std::vector<Message>{{kv::kWmCommand, 32773, 0}}));
}

// Status and state events refresh the properties only for the check on show,
// whatever value they carry; a value equal to the shown group's id means
// nothing.
TEST_F(InfoViewTest, StatusAndStateEventsRefreshOnlyTheShownCheck) {
  auto view = MakeView();
  // The group must be on show first, or the cases below whose value equals web would not put the
  // mix-up of value and group id to the test.
  kv::Send(view.get(), kv::kMsgGroupSelected, 0, web);
  kv::Send(view.get(), kv::kMsgCheckSelected, 0, www);
  ASSERT_EQ(Shown(*view, kDescription), "about www.example.org");
  struct Case {
    int msg;
    std::uint32_t check;
    std::int64_t value;
    bool refreshed;
  };
  const Case cases[] = {
      {kv::kMsgStatusChanged, www, osError, true}, {kv::kMsgStateChanged, www, stStarted, true},
      {kv::kMsgStatusChanged, www, web, true},     {kv::kMsgStatusChanged, db, web, false},
      {kv::kMsgStateChanged, db, web, false},      {kv::kMsgStatusChanged, db, osOk, false},
  };
  // Each round writes a new text, so the pane shows it only if the message made it read the check
  // again. Round 3 leaves "edited 3" on show; round 4 writes "edited 4" but is sent for db, so the
  // pane must still say "edited 3".
  int n = 0;
  for (const Case& c : cases) {
    const std::string text = "edited " + std::to_string(++n);
    Proto(www).put_Description4121(text);
    kv::Send(view.get(), c.msg, c.check, c.value);
    EXPECT_EQ(Shown(*view, kDescription) == QString::fromStdString(text), c.refreshed) << n;
  }
}

// Covers the whole life of the shown check: selected, edited, replaced by another, deleted,
// deselected. kNoGroup also stands for "no check" here.
TEST_F(InfoViewTest, PropertiesFollowTheSelectionAndEmptyWhenTheCheckGoes) {
  auto view = MakeView();
  kv::Send(view.get(), kv::kMsgCheckSelected, 0, www);
  EXPECT_EQ(view->PropView()->ShownId(), www);
  // Edited in its dialog: refreshed in place; another check edited: shown.
  Proto(www).put_Description4121("renamed");
  kv::Send(view.get(), kv::kMsgShowCheckProperties, 0, www);
  EXPECT_EQ(Shown(*view, kDescription), "renamed");
  kv::Send(view.get(), kv::kMsgShowCheckProperties, 0, db);
  EXPECT_EQ(view->PropView()->ShownId(), db);
  EXPECT_EQ(Shown(*view, kDescription), "about DB.example.org");

  // A deleted check leaves at once, not at an event that will never come.
  ASSERT_TRUE(manager.DeleteItem(db));
  // The check is already gone from the manager when the message arrives, so the view has to
  // recognise it by the id in the message and cannot look it up.
  kv::Send(view.get(), kv::kMsgDeletedItem, db, web);
  EXPECT_EQ(view->PropView()->ShownId(), kv::kNoGroup);
  EXPECT_EQ(view->PropView()->List().model()->rowCount(), 0);
  // And nothing selected shows nothing.
  kv::Send(view.get(), kv::kMsgCheckSelected, 0, www);
  kv::Send(view.get(), kv::kMsgCheckSelected, 0, kv::kNoGroup);
  EXPECT_EQ(view->PropView()->List().model()->rowCount(), 0);
}

// What a user most wants to see of a check is listed: its status, state
// and last error.
TEST_F(InfoViewTest, PropertiesShowTheStatusAndTheLastError) {
  auto view = MakeView();
  Proto(www).SetString(_data::IDP_LAST_ERROR, "Connection refused");
  Proto(www).put_Status4540(osError);
  kv::Send(view.get(), kv::kMsgCheckSelected, 0, www);
  ASSERT_EQ(view->PropView()->ShownId(), www);
  EXPECT_EQ(Shown(*view, _data::IDP_LAST_ERROR), "Connection refused");
  // The exact wording is left open; a text that is not empty proves both that the property is
  // listed and that it has a value.
  EXPECT_NE(Shown(*view, _data::IDP_STATUS), "");
  EXPECT_NE(Shown(*view, _data::IDP_STATE), "");
}

TEST_F(InfoViewTest, PropertiesCopyTheSelectedRowsAndNeverWipeTheClipboard) {
  auto view = MakeView();
  monitor::CPropView& prop = *view->PropView();
  kv::Send(view.get(), kv::kMsgCheckSelected, 0, www);
  QApplication::clipboard()->setText("kept");
  EXPECT_FALSE(prop.Action(monitor::kPropCmdCopy)->isEnabled());
  // Running the command directly bypasses the disabled action, so the command itself must leave
  // the clipboard alone when no row is selected.
  prop.RunCommand(monitor::kPropCmdCopy);
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");

  const QAbstractItemModel* model = prop.List().model();
  ASSERT_GT(model->rowCount(), 2);
  // Row 2 is selected before row 0 on purpose: the copied text must follow the order of the rows,
  // not the order of selection.
  prop.List().selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  prop.List().selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  auto line = [&](int row) {
    return model->index(row, 0).data().toString() + " = " + model->index(row, 1).data().toString() + "\n";
  };
  EXPECT_TRUE(prop.Action(monitor::kPropCmdCopy)->isEnabled());
  prop.RunCommand(monitor::kPropCmdCopy);
  EXPECT_EQ(QApplication::clipboard()->text(), line(0) + line(2));
  prop.RunCommand(monitor::kPropCmdCopyAll);
  // Copy All ignores the two selected rows. Every row ends in one line break, so the breaks add up
  // to the row count.
  EXPECT_EQ(QApplication::clipboard()->text().count('\n'), model->rowCount());
}

// The property and statistics changes the manager reports reach the panes
// of a real main window, without waiting for the next status change.
TEST_F(InfoViewTest, MainWindowPaneFollowsPropertyAndStatisticsChanges) {
  // The window brings its own document and info pane; the fixture's frame double plays no part
  // here.
  monitor::CMainFrame window(manager);
  auto* info = qobject_cast<CInfoView*>(window.Container()->InfoView());
  ASSERT_NE(info, nullptr);
  kv::Send(info, kv::kMsgCheckSelected, 0, www);
  Proto(www).put_Description4121("changed elsewhere");
  manager.Fire_OnPropChanged(www);
  ASSERT_TRUE(Until([&] { return Shown(*info, kDescription) == "changed elsewhere"; }));
  // Another check's change leaves the pane as it is.
  RecordingWindow views;
  window.Doc().AddView(&views);
  // The text of www changes but no event is fired for it. If the events for db or mx wrongly
  // refreshed the pane, it would show "not yet".
  Proto(www).put_Description4121("not yet");
  manager.Fire_OnPropChanged(db);
  manager.Fire_OnPropChanged(mx);
  // Events arrive in order: once this one is in, the two before it are too.
  manager.Fire_OnFilterGone(77);
  ASSERT_TRUE(Until([&] { return !views.Of(kv::kMsgFilterGone).empty(); }));
  EXPECT_EQ(Shown(*info, kDescription), "changed elsewhere");
  // So do the statistics the manager says have changed.
  kv::Send(info, kv::kMsgGroupSelected, 0, web);
  // The failure is counted on the check itself, then the manager is told to report it. The row is
  // looked up again at each poll, since the update arrives through the event loop.
  Proto(www).statOnFailure();
  manager.CmdUpdateStat(www);
  const monitor::StatListModel& stat = info->StatView()->Model();
  ASSERT_TRUE(Until([&] { return stat.Text(stat.RowOf(www), monitor::kStatFailCount) == "1"; }));
  // The pane's close button hides it through the window's command.
  window.show();
  ASSERT_TRUE(info->isVisible());
  QTest::mouseClick(info->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(info->isVisible());
}

// The last argument ties the entry to a check. The test below passes 0 for the application and
// 0xFFFFFFFF for the service, neither of which can be located.
Logger::LogItem Event(const char* message, std::uint32_t check) {
  return Logger::LogItem('G', "CHECK", std_error::ERRORSEVERITY(2), 0, message, 0, check);
}

// Events logged on a worker thread reach the list on the GUI thread; a row
// of a check locates it, a row of the application or the service does not.
TEST_F(InfoViewTest, LogPaneShowsEventsFromAnyThreadAndLocatesTheirChecks) {
  auto view = MakeView();
  monitor::CLogView& log = *view->LogView();
  tesselui::LoggerList& list = log.List();
  for (int command : {monitor::kLogCmdCopy, monitor::kLogCmdCopyAll, monitor::kLogCmdClear, monitor::kLogCmdSelectAll,
                      monitor::kLogCmdFind, monitor::kLogCmdLocateCheck}) {
    // With an empty list there is nothing to copy, clear, search or locate, so each command starts
    // disabled.
    EXPECT_FALSE(log.Action(command)->isEnabled()) << command;
  }

  std::thread worker([&] {
    Logger::LoggerManager::GetInstance()->Log(Event("of www", www));
    Logger::LoggerManager::GetInstance()->Log(Event("of the monitor", 0));
    Logger::LoggerManager::GetInstance()->Log(Event("of the service", 0xFFFFFFFFu));
  });
  // The GUI thread is blocked here, so logging must not wait for it or the test would hang. The
  // rows appear once Until lets the events through.
  worker.join();
  ASSERT_TRUE(Until([&] { return list.Model()->rowCount() == 3; }));
  EXPECT_EQ(list.Model()->Item(0).Message(), "of www");
  for (int command :
       {monitor::kLogCmdCopyAll, monitor::kLogCmdClear, monitor::kLogCmdSelectAll, monitor::kLogCmdFind}) {
    EXPECT_TRUE(log.Action(command)->isEnabled()) << command;
  }

  // Rows 1 and 2 belong to the application and the service. A double-click on them must send
  // nothing, even though it does not go through the disabled action.
  for (int row : {1, 2}) {
    list.setCurrentIndex(list.model()->index(row, 0));
    EXPECT_FALSE(log.Action(monitor::kLogCmdLocateCheck)->isEnabled()) << row;
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 1)).center());
  }
  EXPECT_TRUE(frame.Of(kv::kMsgLocateCheck).empty());
  const QPoint first = list.visualRect(list.model()->index(0, 1)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, first);
  EXPECT_TRUE(log.Action(monitor::kLogCmdLocateCheck)->isEnabled());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, first);
  // Exactly one message is expected, with the check's id in wParam; the single click before it
  // only enables the command.
  EXPECT_EQ(frame.Of(kv::kMsgLocateCheck), (std::vector<Message>{{kv::kMsgLocateCheck, www, 0}}));

  log.RunCommand(monitor::kLogCmdClear);
  EXPECT_EQ(list.Model()->rowCount(), 0);
  EXPECT_FALSE(log.Action(monitor::kLogCmdClear)->isEnabled());
}

TEST_F(InfoViewTest, LogPaneDepthFollowsTheSettings) {
  auto view = MakeView();
  cfg::Configurator& settings = cfg::GetCfgr("Application");
  // The list takes its depth from the settings when the view is made, before any update is
  // announced.
  EXPECT_EQ(view->LogView()->List().Model()->MaxDepth(), settings.GetLogHistoryDepth());
  settings.SetLogHistoryDepth(2);
  // This call announces the change to listeners. The new depth is read right after it, without a
  // turn of the event loop.
  settings.Fire_OnUpdateConfiguration();
  EXPECT_EQ(view->LogView()->List().Model()->MaxDepth(), 2);
  // Gone, the view no longer listens: firing again must not reach it.
  view.reset();
  // Nothing is compared here: a listener left registered would be called on a destroyed view,
  // which can crash the run.
  settings.Fire_OnUpdateConfiguration();
}

// A check's statistics made by the check's own counters: started at 1000,
// failures fails, the last of them span seconds after the start.
class StatisticsTest : public InfoViewTest {
 protected:
  // Spreads the failures evenly over the span. Fail(id, 3, 30) puts them at 1010, 1020 and 1030.
  // Multiplying before dividing makes the last one land exactly on 1000 + span, even when the
  // division has a remainder. With no failures the loop, and so the division, is skipped.
  void Fail(std::uint32_t id, int failures, std::int64_t span) {
    IProtoItem& check = Proto(id);
    std::int64_t now = 1000;
    check.SetClock([&now] { return static_cast<time_t>(now); });
    check.statStart();
    for (int i = 0; i < failures; ++i) {
      now = 1000 + span * (i + 1) / failures;
      check.statOnFailure();
    }
    // The first clock refers to the local now and must be replaced before this function returns.
    // The new one stands still at 5000, which is the start time a later reset records.
    check.SetClock([] { return static_cast<time_t>(5000); });
  }
  static std::vector<std::string> Column(const CInfoView& view, int column) {
    std::vector<std::string> out;
    const StatListModel& model = view.StatView()->Model();
    for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.Text(row, column).toStdString());
    return out;
  }
};

TEST_F(StatisticsTest, RowsSortOnValuesNotOnTheirTexts) {
  Fail(www, 10, 90061);  // 1 d. 1:1 1
  Fail(db, 9, 86399);    // 23:59:59
  auto view = MakeView();
  kv::Send(view.get(), kv::kMsgGroupSelected, 0, web);
  ASSERT_EQ(StatRows(*view), (std::vector<std::uint32_t>{www, db, shop}));
  // A check that never failed: no fail time, no spans.
  const int never = view->StatView()->Model().RowOf(shop);
  for (int column : {monitor::kStatLastFailAt, monitor::kStatMaxFailTime, monitor::kStatMinFailTime}) {
    EXPECT_EQ(view->StatView()->Model().Text(never, column), "") << column;
  }
  EXPECT_EQ(view->StatView()->Model().Text(never, monitor::kStatFailCount), "0");
  // The empty host of shop is displayed as localhost and is also sorted under that text, between
  // the other two.
  EXPECT_EQ(view->StatView()->Model().Text(never, monitor::kStatHost), "localhost");

  kv::CKvListCtrl& list = view->StatView()->List();
  struct Case {
    int column;
    bool ascending;
    std::vector<std::string> texts;
  };
  // Compared as texts, "10" would come before "9" and "1 d. 1:1 1" before "23:59:59". By value
  // 90061 seconds follow 86399, and a check without failures comes first.
  const Case cases[] = {
      {monitor::kStatFailCount, true, {"0", "9", "10"}},
      {monitor::kStatFailCount, false, {"10", "9", "0"}},
      {monitor::kStatMaxFailTime, true, {"", "23:59:59", "1 d. 1:1 1"}},
      {monitor::kStatHost, true, {"DB.example.org", "localhost", "www.example.org"}},
  };
  for (const Case& c : cases) {
    list.SortByColumn(c.column, c.ascending);
    EXPECT_EQ(Column(*view, c.column), c.texts) << c.column;
  }
  // A click on the header sorts; new statistics keep the order by value.
  Q_EMIT list.horizontalHeader()->sectionClicked(monitor::kStatFailCount);
  // The last case left the list sorted by host, so a click on a different header must start that
  // column in ascending order.
  ASSERT_EQ(list.GetSortedColumn(), monitor::kStatFailCount);
  ASSERT_TRUE(list.IsSortAscending());
  // Eleven failures take shop from the first row to the last. As texts the order would be 10, 11,
  // 9, so a sort on texts would not leave shop at the end.
  Fail(shop, 11, 60);
  view->StatView()->UpdateStatistics(shop);
  ASSERT_TRUE(Until([&] { return StatRows(*view).back() == shop; }));
  EXPECT_EQ(Column(*view, monitor::kStatFailCount), (std::vector<std::string>{"9", "10", "11"}));
}

TEST_F(StatisticsTest, RowsFollowTheGroupItsNewChecksAndItsFilter) {
  auto view = MakeView();
  kv::Send(view.get(), kv::kMsgGroupSelected, 0, web);
  // A new check of another group stays out.
  const std::uint32_t other = Check(mail, otPing, "other.example.org");
  // The message carries 0 rather than a group, so the view has to find out from the check itself
  // whether it belongs to the group on show.
  kv::Send(view.get(), kv::kMsgNewItem, other, 0);
  const std::uint32_t added = Check(web, otPing, "added.example.org");
  kv::Send(view.get(), kv::kMsgNewItem, added, 0);
  EXPECT_EQ(StatRows(*view), (std::vector<std::uint32_t>{www, db, shop, added}));
  // Here db still exists in the manager; the message alone must remove its row.
  kv::Send(view.get(), kv::kMsgDeletedItem, db, web);
  EXPECT_EQ(StatRows(*view), (std::vector<std::uint32_t>{www, shop, added}));
  // Filter messages count only for the group the frame says is selected.
  frame.answer = web;
  // Filter messages carry the group first and the check second, the reverse of kMsgDeletedItem.
  // These two name mail while the frame answers web, so no row may change.
  kv::Send(view.get(), kv::kMsgCheckEnteredFilter, mail, mx);
  kv::Send(view.get(), kv::kMsgCheckLeftFilter, mail, www);
  EXPECT_EQ(StatRows(*view), (std::vector<std::uint32_t>{www, shop, added}));
  // A filter can bring in a check from elsewhere: mx lives in mail, yet it gets a row in web,
  // after the existing ones.
  kv::Send(view.get(), kv::kMsgCheckEnteredFilter, web, mx);
  kv::Send(view.get(), kv::kMsgCheckLeftFilter, web, www);
  EXPECT_EQ(StatRows(*view), (std::vector<std::uint32_t>{shop, added, mx}));
}

TEST_F(StatisticsTest, ResetAndCopyWorkOnTheSelectedRows) {
  Fail(www, 3, 30);
  Fail(db, 2, 20);
  auto view = MakeView();
  monitor::CStatView& stat = *view->StatView();
  kv::Send(view.get(), kv::kMsgGroupSelected, 0, web);
  EXPECT_FALSE(stat.Action(monitor::kStatCmdReset)->isEnabled());
  // The row is found by id, as the position of a check depends on the sorting.
  stat.List().selectionModel()->select(stat.Model().index(stat.Model().RowOf(www), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_TRUE(stat.Action(monitor::kStatCmdReset)->isEnabled());

  stat.RunCommand(monitor::kStatCmdCopy);
  const QStringList lines = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 3);  // header, one row, the empty rest
  EXPECT_EQ(lines[0],
            "\tHost\tDescription\tStarted At\tLast Fail At\tLast Backup At\tMax. Fail Time\tMin. Fail Time"
            "\tFail Count\tBackup Count\tTotal Fail Time\tTotal Backup Time");
  EXPECT_TRUE(lines[1].startsWith("\twww.example.org\tabout www.example.org\t"));
  // Each copied line starts with a tab, so field 0 is empty and column n is found in field n + 1.
  EXPECT_EQ(lines[1].split('\t').at(1 + monitor::kStatFailCount), "3");
  EXPECT_EQ(lines[2], "");

  stat.RunCommand(monitor::kStatCmdReset);
  EXPECT_EQ(Proto(www).get_statFailCount4327(), 0);
  // Only the selected row may be reset; the two failures of db must survive.
  EXPECT_EQ(Proto(db).get_statFailCount4327(), 2);
  EXPECT_EQ(stat.Model().Text(stat.Model().RowOf(www), monitor::kStatFailCount), "0");
  // A reset starts the statistics afresh at the check's current clock, which Fail left at 5000.
  EXPECT_EQ(stat.Model().Text(stat.Model().RowOf(www), monitor::kStatStartedAt), monitor::FormatStatTime(5000));
}

// A window of a check that answers "I show it" (2035, 2) is not opened again.
class InfoWindowDouble : public QObject, public kv::MessageTarget {
 public:
  // Registers the object so that messages sent to it arrive in OnMessage.
  explicit InfoWindowDouble(std::uint32_t check) : check_(check) { kv::DeliverMessages(this); }
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    if (msg != kv::kMsgInfoWindowControl) return 0;
    // Questions are recorded too, not just orders, which is why the test looks at the last entry
    // rather than at the whole list.
    heard.push_back({msg, wParam, lParam});
    return wParam == 2 && static_cast<std::uint32_t>(lParam) == check_ ? 1 : 0;
  }
  std::vector<Message> heard;

 private:
  std::uint32_t check_;
};

TEST_F(StatisticsTest, DoubleClickOpensOneInfoWindowPerCheck) {
  auto view = MakeView();
  monitor::CStatView& stat = *view->StatView();
  // Owned by the test, since the view is given only their addresses. They have to outlive
  // view.reset() so that the message it sends them can still be read.
  std::vector<std::unique_ptr<InfoWindowDouble>> windows;
  std::vector<std::uint32_t> opened;
  stat.SetInfoWindowOpener([&](std::uint32_t check, QObject* owner) {
    opened.push_back(check);
    windows.push_back(std::make_unique<InfoWindowDouble>(check));
    // The view learns of a new window only through this message, with the check in wParam and the
    // window's address in lParam. Without it a second double-click would open another window.
    kv::Send(owner, kv::kMsgInfoWindowOpened, check, reinterpret_cast<std::int64_t>(windows.back().get()));
  });
  kv::Send(view.get(), kv::kMsgGroupSelected, 0, web);
  view->SelectTab(monitor::kInfoTabStatistics);
  // The rows must be laid out before their rectangles can be used as targets for clicks.
  view->show();
  auto doubleClick = [&](std::uint32_t id) {
    const QRect rect = stat.List().visualRect(stat.Model().index(stat.Model().RowOf(id), 0));
    QTest::mouseClick(stat.List().viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(stat.List().viewport(), Qt::LeftButton, {}, rect.center());
  };
  doubleClick(www);
  doubleClick(www);
  doubleClick(db);
  // At the second double-click on www its window answers 1 and nothing opens. For db the same
  // window answers 0, so a second one is opened.
  ASSERT_EQ(opened, (std::vector<std::uint32_t>{www, db}));
  EXPECT_EQ(stat.InfoWindowCount(), 2u);
  // The main window hidden: every window hears it; a closed one no more.
  kv::Send(&stat, kv::kMsgInfoWindowEnded, db, 0);
  kv::Send(&stat, kv::kMsgInfoWindowControl, 1, 0);
  ASSERT_TRUE(Until([&] { return !windows[0]->heard.empty() && windows[0]->heard.back().wParam == 1; }));
  // The window of db was never asked anything: it was the last one opened, and it was reported as
  // ended before the message to all windows went out.
  EXPECT_TRUE(windows[1]->heard.empty());
  // The view's end closes the windows it knows.
  view.reset();
  // The message arrives through the event loop after the view is gone, so its delivery must not
  // depend on the view.
  ASSERT_TRUE(Until([&] { return windows[0]->heard.back() == Message{kv::kMsgInfoWindowControl, 0, 0}; }));
}

}  // namespace info_view_test
