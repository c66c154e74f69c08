/*
 * Starts the whole application for each test and looks at the bar at the side of the main frame:
 * what its three folders hold, what a click on an item does, and how its state travels to and from
 * the configuration. Registry keys and stored values have to be written before the application
 * starts, because the tests look at what start-up made of them. New-check clicks open a modal
 * property sheet, so those tests set a polling timer beforehand that finds the sheet and cancels
 * it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/model/configurator.h"
#include "core/model/custom_modules_manager.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_bar.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/kv_out_bar.h"
#include "platform/ui/message_box.h"
#include "system/registry_key.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace corvane_bar_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;

class CorvaneBar : public monitor_test::AppTest {
 protected:
  // Hides the base class's Start and adds one round of event handling, so that events posted
  // during start-up are delivered before a test looks at the widgets.
  std::unique_ptr<CCorvaneApp> Start() {
    auto app = AppTest::Start();
    QApplication::processEvents();
    return app;
  }

  // Clicks with the mouse at the middle of the item's rectangle. The folder is opened and the item
  // scrolled into view first, because a rectangle outside the viewport would put the click where
  // no item is. The text must match exactly one item. A failed ASSERT leaves this helper alone,
  // and the calling test goes on.
  static void ClickItem(kv::CGfxOutBarCtrl& bar, int folder, const QString& text) {
    bar.SetSelFolder(folder);
    QListWidget* list = bar.FolderList(folder);
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->scrollToItem(found.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
  }
};

// A click on a kind of check with a filter selected: the group selected last
// gets the new check, and its property sheet opens.
TEST_F(CorvaneBar, NewCheckFromAFilterGoesToTheRememberedGroup) {
  kv::MessageBoxScript boxes;
  auto app = Start();
  CMainFrame* frame = app->MainFrame();
  GlobalManager& manager = app->Manager();
  const std::uint32_t group = manager.NewItem(kRootGroupId, otGroup);
  manager.GetGroup(group)->put_name("Web servers");
  monitor::CGroupView* groups = frame->Container()->GroupView();
  groups->Fill();
  // The order of the two selections matters: the group is selected first, so it is the remembered
  // one once the filter has taken its place.
  groups->Select(group);
  ASSERT_TRUE(manager.GetItem(kRootFilterId)->is_filter());
  groups->Select(kRootFilterId);
  ASSERT_EQ(groups->SelectedId(), kRootFilterId);

  bool sheetShown = false;
  std::uint32_t selectedWhenShown = 0;
  // Armed before the click, since a modal sheet can hold up the click's call until something
  // closes it, and only a timer running in the sheet's own loop can do that.
  auto* poll = new QTimer(frame);
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* sheet = qobject_cast<CCheckOptionsDialog*>(QApplication::activeModalWidget());
    if (sheet == nullptr) return;
    poll->stop();
    sheetShown = true;
    // Read while the sheet is still up, so it shows that the group was selected before the sheet
    // opened and not merely after it closed.
    selectedWhenShown = groups->SelectedId();
    sheet->reject();
  });
  poll->start(5);
  const unsigned before = manager.GetCount();
  ClickItem(*frame->Bar(), monitor::kBarChecks, "HTTP");
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return sheetShown;
  }));
  EXPECT_EQ(selectedWhenShown, group);
  // Cancelled: the check is not kept.
  QApplication::processEvents();
  // The count from before the click has to come back, which shows that a cancelled sheet leaves no
  // half-made check in the manager.
  EXPECT_EQ(manager.GetCount(), before);
  EXPECT_TRUE(boxes.Shown().empty());
  poll->stop();
  app->ExitInstance();
}

// The remembered group is gone: the top group takes its place. With nothing
// selected, a click does nothing.
TEST_F(CorvaneBar, RememberedGroupGoneFallsBackToTheTopGroup) {
  auto app = Start();
  CMainFrame* frame = app->MainFrame();
  GlobalManager& manager = app->Manager();
  const std::uint32_t group = manager.NewItem(kRootGroupId, otGroup);
  monitor::CGroupView* groups = frame->Container()->GroupView();
  groups->Fill();
  groups->Select(group);
  groups->Select(kRootFilterId);
  // Deleted after both selections, so the remembered id now names a group that the manager no
  // longer has.
  manager.DeleteItem(group);
  // The wizards folder runs no new-check path: only the group rule is looked at.
  kv::Send(frame, kv::kWmOutBarNotify, kv::kObNmItemClick, -1);
  EXPECT_EQ(groups->SelectedId(), kRootFilterId) << "no item under the click: nothing happens";
  frame->Bar()->SetSelFolder(monitor::kBarChecks);
  auto* poll = new QTimer(frame);
  bool shown = false;
  QObject::connect(poll, &QTimer::timeout, [&] {
    if (auto* sheet = qobject_cast<CCheckOptionsDialog*>(QApplication::activeModalWidget())) {
      shown = true;
      sheet->reject();
    }
  });
  poll->start(5);
  // Sent straight to the frame as a click on item 0 of the checks folder, without the mouse. The
  // timer is already running to cancel the sheet this opens.
  kv::Send(frame, kv::kWmOutBarNotify, kv::kObNmItemClick, 0);
  EXPECT_EQ(groups->SelectedId(), kRootGroupId);
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return shown;
  }));
  poll->stop();
  app->ExitInstance();
}

TEST_F(CorvaneBar, FoldersHoldTheChecksTheAddinsAndTheWizards) {
  auto app = Start();
  kv::CGfxOutBarCtrl* bar = app->MainFrame()->Bar();
  ASSERT_EQ(bar->GetFolderCount(), 3);
  // Indexes start at 0, so index 10 below is the last of these eleven items.
  EXPECT_EQ(bar->GetItemCount(monitor::kBarChecks), 11);
  EXPECT_EQ(bar->GetItemData(monitor::kBarChecks, 3), 32850u) << "HTTP";
  EXPECT_EQ(bar->GetItemData(monitor::kBarChecks, 10), 276u) << "Service";
  EXPECT_EQ(bar->GetItemCount(monitor::kBarAddinChecks), 0) << "no add-in registered";
  EXPECT_EQ(bar->GetItemCount(monitor::kBarWizards), 4);
  app->ExitInstance();
}

// The bar's state comes from "Corvane Bar" and goes back there at close.
TEST_F(CorvaneBar, StateIsRestoredAndStored) {
  struct Case {
    const char* name;
    int width, folder, small, show;  // -1: not stored
    int shownWidth, shownFolder;
    bool shownSmall, shown;
  };
  // Two rows hold values that cannot be used as stored: a width of 10 is raised to 50, and folder
  // 7 of a bar with three folders falls back to folder 0. The -1 row leaves the section empty and
  // so shows the defaults.
  const Case cases[] = {
      {"defaults", -1, -1, -1, -1, monitor::kBarDefaultWidth, 0, false, true},
      {"stored", 180, 2, 1, 1, 180, 2, true, true},
      {"narrow", 10, 1, 0, 1, 50, 1, false, true},
      {"hidden", 120, 0, 0, 0, 120, 0, false, false},
      {"no such folder", 90, 7, 0, 1, 90, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg::Configurator& config = cfg::GetCfgr("Application");
    // The round before wrote its own state here when its frame closed, so the section is emptied
    // and holds just this row's values.
    config.DeleteSection(monitor::kBarSection);
    if (c.width >= 0) config.WriteInt(monitor::kBarSection, "Width", c.width);
    if (c.folder >= 0) config.WriteInt(monitor::kBarSection, "Selected Folder", c.folder);
    if (c.small >= 0) config.WriteInt(monitor::kBarSection, "Small Icons", c.small);
    if (c.show >= 0) config.WriteInt(monitor::kBarSection, "Show", c.show);
    auto app = Start();
    CMainFrame* frame = app->MainFrame();
    kv::CGfxOutBarCtrl* bar = frame->Bar();
    EXPECT_EQ(bar->GetSelFolder(), c.shownFolder);
    EXPECT_EQ(bar->IsSmallIconView(), c.shownSmall);
    EXPECT_EQ(bar->isVisible(), c.shown);
    EXPECT_EQ(frame->Action(monitor::kCmdViewBar)->isChecked(), c.shown);
    // The width on screen is compared for a visible bar only; for the hidden one the stored width
    // is checked after the close.
    if (c.shown) {
      EXPECT_EQ(bar->width(), c.shownWidth);
    }

    // Changed and closed: the new state is written.
    bar->SetSelFolder(monitor::kBarWizards);
    bar->SetSmallIconView(!c.shownSmall);
    EXPECT_TRUE(frame->OnCommand(monitor::kCmdViewBar));
    QApplication::processEvents();
    EXPECT_EQ(bar->isVisible(), !c.shown);
    frame->close();
    EXPECT_EQ(config.ReadInt(monitor::kBarSection, "Selected Folder", -1), monitor::kBarWizards);
    EXPECT_EQ(config.ReadInt(monitor::kBarSection, "Small Icons", -1), c.shownSmall ? 0 : 1);
    EXPECT_EQ(config.ReadInt(monitor::kBarSection, "Show", -1), c.shown ? 0 : 1);
    // The width was not changed by the test, so the one in use is written: the "narrow" row stored
    // 10 and reads back 50.
    EXPECT_EQ(config.ReadInt(monitor::kBarSection, "Width", -1), c.shownWidth);
    app->ExitInstance();
  }
}

// Add-ins by their registered names: "..." appended once, a key without a
// name left out (the others keep their index).
TEST_F(CorvaneBar, AddinChecksInTheMenusAndTheBar) {
  bastrel::RegistryKey user(HKEY_CURRENT_USER);
  const auto reg = [&](const char* key, const char* name) {
    user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctCheckAddin, key).c_str(), "", name);
  };
  // Registered before Start so that start-up finds them. The three keys take indexes 0, 1 and 2,
  // and B uses up index 1 although it has no name to show.
  reg("A", "Mail Box");
  reg("B", "");
  reg("C", "Queue...");
  auto app = Start();
  CMainFrame* frame = app->MainFrame();
  struct Case {
    int command;
    const char* menu;
    const char* bar;
  };
  // Commands count from 30000 by key index, so A is 30000 and C is 30002. The menu text gains
  // "..." where it is missing, while the bar shows the name as registered.
  const Case cases[] = {{30000, "Mail Box...", "Mail Box"}, {30002, "Queue...", "Queue..."}};
  kv::CGfxOutBarCtrl* bar = frame->Bar();
  // The bar closes the gap that B leaves: its items sit at 0 and 1, and the command kept as item
  // data still tells them apart.
  ASSERT_EQ(bar->GetItemCount(monitor::kBarAddinChecks), 2);
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    ASSERT_NE(frame->Action(c.command), nullptr) << c.command;
    EXPECT_EQ(frame->Action(c.command)->text(), c.menu);
    EXPECT_EQ(bar->GetItemText(monitor::kBarAddinChecks, i), c.bar);
    EXPECT_EQ(bar->GetItemData(monitor::kBarAddinChecks, i), static_cast<std::uint32_t>(c.command));
  }
  EXPECT_EQ(frame->Action(30001), nullptr);
  // The checks list's "New" menu ends with them after a separator.
  auto* hosts = qobject_cast<monitor::CHostView*>(frame->Container()->HostView());
  std::unique_ptr<QMenu> popup(hosts->BuildContextMenu());
  const QList<QAction*> entries = popup->actions().front()->menu()->actions();
  // The last three entries are the separator and the two named add-ins, so the separator is at
  // size - 3.
  ASSERT_GE(entries.size(), 3);
  EXPECT_TRUE(entries[entries.size() - 3]->isSeparator());
  EXPECT_EQ(entries.back()->text(), "Queue...");
  app->ExitInstance();
}

}  // namespace corvane_bar_test
