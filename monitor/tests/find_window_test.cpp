// Find Checks: the search over a real manager, the window that streams its
// hits, opens a hit's Check Info window and keeps a search as a filter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/model/configurator.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/find/find_conditions_panel.h"
#include "monitor/dialogs/find/find_item_dialog.h"
#include "monitor/dialogs/find/find_result_model.h"
#include "monitor/dialogs/find/find_search.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/kv_window_placement.h"
#include "platform/ui/message_box.h"
#include "ui_find_item_dialog.h"

namespace find_window_test {

using monitor::CFindItemDialog;
using monitor::FindSearch;
using monitor_test::Until;

// Builds a condition in one expression for the tables below. With positive false the test is
// negated. The link joins a condition to the one after it: in the OR case only the first condition
// carries fiOr, while the second keeps the default fiAnd.
IFilterCondition Condition(const char* name, int type, const char* value, bool positive = true, int link = fiAnd) {
  IFilterCondition c;
  c.put_Name4503(name);
  c.put_Type4501(type);
  c.put_Value4505(value);
  c.put_PositiveIDP_FILTERCOND_POSITIVE(positive);
  c.put_Interrelation4500(link);
  return c;
}

// Head office: www (HTTP, 60 s), mail (port, 300 s); its subgroup Lab: test
// (ping, 30 s). Branches (beside it): branch (ping, 600 s).
class Find : public monitor_test::MonitorTest {
 protected:
  // The last argument of Check is the interval in seconds, which the "Interval" conditions compare
  // against. The ids are kept as members because the manager hands them out; the one of Branches
  // stays local, as no test searches that group by itself.
  Find() {
    office_ = Group(kRootGroupId, "Head office");
    lab_ = Group(office_, "Lab");
    const std::uint32_t branches = Group(kRootGroupId, "Branches");
    www_ = Check(office_, otHttp, "www.example.org", 60);
    mail_ = Check(office_, otPort, "mail.example.org", 300);
    test_ = Check(lab_, otPing, "test.lab.example.org", 30);
    branch_ = Check(branches, otPing, "branch.example.net", 600);
  }
  // Walks on the calling thread and joins the batches handed to the callback into one list. The
  // stop flag is required by Walk but stays false here, so each search runs to its end. The list
  // is read as soon as Walk returns, which relies on no batch coming later.
  std::vector<std::uint32_t> Run(std::uint32_t group, bool recursive, const FilterConditions& conditions) {
    std::vector<std::uint32_t> hits;
    std::atomic<bool> stop{false};
    FindSearch::Walk(manager, group, recursive, conditions, stop,
                     [&](std::vector<std::uint32_t>&& ids) { hits.insert(hits.end(), ids.begin(), ids.end()); });
    std::sort(hits.begin(), hits.end());
    return hits;
  }
  // Expected hits are written in a readable order that need not be the order of the ids, so both
  // sides are sorted before they are compared.
  std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::uint32_t office_ = 0, lab_ = 0, www_ = 0, mail_ = 0, test_ = 0, branch_ = 0;
};

TEST_F(Find, ConditionsOverARealManager) {
  // The table sits inside the test because its rows use ids that exist only once the fixture is
  // built. "Greater than 100" tells numbers from text: the intervals 60, 300, 30 and 600 leave
  // mail and branch, while a text comparison would also let "60" and "30" through. In the AND row
  // three addresses contain "example.org", and the interval of 300 drops mail.
  const struct {
    const char* name;
    std::uint32_t group;
    bool recursive;
    FilterConditions conditions;
    std::vector<std::uint32_t> hits;
  } cases[] = {
      {"no condition: every check below", kRootGroupId, true, {}, {www_, mail_, test_, branch_}},
      {"the group's own checks only", office_, false, {}, {www_, mail_}},
      {"subgroups included", office_, true, {}, {www_, mail_, test_}},
      {"contains", kRootGroupId, true, {Condition("Address", fcContains, "example.org")}, {www_, mail_, test_}},
      {"NOT contains", kRootGroupId, true, {Condition("Address", fcContains, "example.org", false)}, {branch_}},
      {"equal text", kRootGroupId, true, {Condition("Address", fcEqual, "mail.example.org")}, {mail_}},
      {"numbers compare as numbers", kRootGroupId, true, {Condition("Interval", fcGreater, "100")}, {mail_, branch_}},
      {"less or equal", kRootGroupId, true, {Condition("Interval", fcLessOrEqual, "60")}, {www_, test_}},
      {"AND",
       kRootGroupId,
       true,
       {Condition("Address", fcContains, "example.org", true, fiAnd), Condition("Interval", fcLess, "100")},
       {www_, test_}},
      {"OR",
       kRootGroupId,
       true,
       {Condition("Address", fcEqual, "www.example.org", true, fiOr), Condition("Interval", fcEqual, "600")},
       {www_, branch_}},
      {"an unknown property matches nothing", kRootGroupId, true, {Condition("No Such Property", fcEqual, "x")}, {}},
      {"a filter is no group to look in", kRootFilterId, true, {}, {}},
      {"a missing group", 0xABCDEF, true, {}, {}},
  };
  // A missing group and a filter id both have to end in an empty list, the same result as a search
  // that finds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.group, c.recursive, c.conditions), Sorted(c.hits));
  }
}

// The window: hits stream in, the search can be restarted while it runs,
// and without a main window "Save Filter" makes nothing.
TEST_F(Find, TheWindowListsTheHitsAndSavesNoFilterItCannotShow) {
  // Made before the dialog, so it is in place for a message box at any point. No answer is queued,
  // and the end of the test checks that none was asked for.
  kv::MessageBoxScript boxes;
  CFindItemDialog dialog(manager, nullptr);
  dialog.SetGroup(kRootGroupId);
  dialog.Panel().SetConditions({Condition("Address", fcContains, "example.org")});
  dialog.show();
  QTest::mouseClick(dialog.Form().searchButton, Qt::LeftButton);
  // The list is read only after the search has ended, since until then it may hold just part of
  // the hits.
  ASSERT_TRUE(Until([&] { return !dialog.IsSearching(); }));
  EXPECT_EQ(Sorted(dialog.Results().Ids()), Sorted({www_, mail_, test_}));
  EXPECT_EQ(dialog.Form().statusLabel->text(), "3 checks found");
  // Reads the hosts through the model the view shows, not through Results(), to check what the
  // user sees. The order of the rows is not fixed, so the test only looks for one host among them.
  QAbstractItemModel* model = dialog.Form().resultView->model();
  QStringList hosts;
  for (int row = 0; row < model->rowCount(); ++row) hosts << model->index(row, 0).data().toString();
  EXPECT_TRUE(hosts.contains("test.lab.example.org"));

  // No main window to show it in: nothing is made.
  const unsigned count = manager.GetCount();
  // Calls SaveFilter directly, past the disabled button, so the function itself has to refuse; 0
  // means that no filter was made.
  EXPECT_EQ(dialog.SaveFilter(), 0u);
  EXPECT_EQ(manager.GetCount(), count) << "no filter is left behind";
  EXPECT_FALSE(dialog.Form().saveFilterButton->isEnabled());

  // A new group: the old hits go.
  dialog.SetGroup(lab_);
  EXPECT_EQ(dialog.Results().rowCount(), 0);
  QTest::mouseClick(dialog.Form().searchButton, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !dialog.IsSearching(); }));
  // Lab holds only the ping check, whose address "test.lab.example.org" also contains the text of
  // the condition set at the start.
  EXPECT_EQ(dialog.Results().Ids(), std::vector<std::uint32_t>{test_});
  EXPECT_TRUE(boxes.Shown().empty());
}

class FindFromTheMainWindow : public monitor_test::AppTest {};

TEST_F(FindFromTheMainWindow, OpensOnTheSelectedGroupOpensCheckInfoAndSavesAFilter) {
  kv::MessageBoxScript boxes;
  // A copy: a changed named document is saved again.
  const std::string data = hives_.Dir() + "/example.kvd";
  std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", data);
  auto app = Start({data});
  monitor::CMainFrame* frame = app->MainFrame();
  GlobalManager& manager = app->Manager();
  ASSERT_TRUE(frame->IsCommandEnabled(monitor::kCmdFind));
  frame->Action(monitor::kCmdFind)->trigger();
  CFindItemDialog* dialog = frame->FindDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->Panel().GetGroup(), kRootGroupId);
  QTest::mouseClick(dialog->Form().searchButton, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !dialog->IsSearching(); }));
  int checks = 0;
  // Counts the checks in the manager instead of naming a number, so the example file can change
  // without breaking the test.
  for (std::uint32_t id : manager.GetIds()) checks += manager.GetItem(id)->is_proto() ? 1 : 0;
  // Without this an example file with no checks would pass, as 0 rows would equal 0 checks.
  ASSERT_GT(checks, 0);
  EXPECT_EQ(dialog->Results().rowCount(), checks) << "no condition: every check";

  // A double click opens the hit's Check Info window.
  QTreeView* view = dialog->Form().resultView;
  const QModelIndex first = view->model()->index(0, 0);
  // The id is taken before the clicks, so the test knows which check's window to wait for.
  const std::uint32_t id = dialog->Results().ItemId(first);
  // The row's rectangle is only of use once the window is on screen and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  const QRect rect = view->visualRect(first);
  // A double click: a press and release, then the second press.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_TRUE(Until([&] { return frame->CheckInfo().Find(id) != nullptr; }));

  // Find again on another group: the same window, moved there, emptied.
  const std::uint32_t group = manager.NewItem(kRootGroupId, otGroup);
  manager.GetGroup(group)->put_name("Lab");
  manager.Move(group, id);
  monitor::CGroupView& groups = *frame->Container()->GroupView();
  // The group was made in the manager and not through the view, so the selection is tried again
  // until the tree has a node for it.
  ASSERT_TRUE(Until([&] {
    groups.Select(group);
    return groups.SelectedId() == group;
  }));
  frame->Action(monitor::kCmdFind)->trigger();
  // Triggering the command again has to reuse the open window; a second one would have another
  // address.
  EXPECT_EQ(frame->FindDialog(), dialog);
  EXPECT_EQ(dialog->Panel().GetGroup(), group);
  EXPECT_EQ(dialog->Results().rowCount(), 0);
  // Before a search of that group there is nothing to keep.
  EXPECT_FALSE(dialog->Form().saveFilterButton->isEnabled());
  // The count is taken just before the direct call, so that a filter made and then not reported
  // would show.
  const unsigned before = manager.GetCount();
  EXPECT_EQ(dialog->SaveFilter(), 0u);
  EXPECT_EQ(manager.GetCount(), before);

  // Save Filter: a permanent filter on that group, in the groups tree.
  QTest::mouseClick(dialog->Form().searchButton, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !dialog->IsSearching(); }));
  ASSERT_TRUE(dialog->Form().saveFilterButton->isEnabled());
  QTest::mouseClick(dialog->Form().saveFilterButton, Qt::LeftButton);
  // The click returns no id, so the new filter is looked up by its default name. 0 stands for not
  // found, and with several of that name the last one listed would be taken.
  std::uint32_t saved = 0;
  for (std::uint32_t item : manager.GetIds()) {
    const ItemPtr found = manager.GetItem(item);
    if (found->is_filter() && found->name() == "New Filter") saved = item;
  }
  ASSERT_NE(saved, 0u);
  IFilterItem* filter = manager.GetItem(saved)->as_filter();
  EXPECT_EQ(static_cast<std::uint32_t>(filter->get_GroupID4511()), group);
  EXPECT_TRUE(filter->get_PermanentIDP_FILTER_PERMANENT());
  EXPECT_EQ(frame->Container()->GroupView()->SelectedId(), saved);
  EXPECT_TRUE(frame->Doc().IsModified());
  // The document is modified by now, so No is queued for a question about saving. It has to be
  // queued before ExitInstance, because the answer is taken while that call runs.
  boxes.Answer(kv::kIdNo);
  app->ExitInstance();
}

// The window comes back where it was closed, the size it had; a place kept
// from a screen that is gone brings it back onto the screen there is.
TEST_F(FindFromTheMainWindow, TheWindowKeepsItsPlaceAndSize) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  monitor::CMainFrame* frame = app->MainFrame();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  frame->Action(monitor::kCmdFind)->trigger();
  // A QPointer turns null when its object is deleted, so the test can wait for the closed window
  // to go without holding a dangling pointer.
  QPointer<CFindItemDialog> dialog = frame->FindDialog();
  ASSERT_TRUE(dialog);
  // Offsets from the available area keep the window on the screen, whatever its origin or the
  // space taken by panels.
  const QRect placed(area.left() + 30, area.top() + 20, 520, 470);
  dialog->setGeometry(placed);
  // Lets the new geometry reach the window before closing stores it.
  QApplication::processEvents();
  QTest::mouseClick(dialog->Form().closeButton, Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog.isNull(); }));
  unsigned char* data = nullptr;
  unsigned bytes = 0;
  // ReadBin hands over a buffer that the caller frees with delete[]. Only the length matters here,
  // and it starts at 0, so a record that was not written fails the comparison.
  cfg::GetCfgr("Application").ReadBin(monitor::kFindItemSection, monitor::kFindWindowPosValue, &data, &bytes);
  delete[] data;
  EXPECT_EQ(bytes, static_cast<unsigned>(kv::CKvWindowPlacement::kRecordSize));

  frame->Action(monitor::kCmdFind)->trigger();
  dialog = frame->FindDialog();
  ASSERT_TRUE(dialog);
  // This is a new dialog object, the first having been deleted, so its geometry can only come from
  // the stored record.
  EXPECT_EQ(dialog->geometry(), placed);

  // Moved far off the screen and closed: it opens on the screen again.
  dialog->setGeometry(QRect(area.right() + 6000, area.bottom() + 4000, 500, 450));
  QApplication::processEvents();
  dialog->close();
  ASSERT_TRUE(Until([&] { return dialog.isNull(); }));
  frame->Action(monitor::kCmdFind)->trigger();
  dialog = frame->FindDialog();
  ASSERT_TRUE(dialog);
  // The exact place is left open: the window has to overlap the available area and keep its 500 by
  // 450 size.
  EXPECT_TRUE(area.intersects(dialog->geometry()));
  EXPECT_EQ(dialog->size(), QSize(500, 450));
  boxes.Answer(kv::kIdNo);
  app->ExitInstance();
}

}  // namespace find_window_test
