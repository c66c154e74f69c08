// New Filter and a filter's Properties from the groups tree of the real main
// window: OK keeps the filter and shows it, Cancel on a new one leaves no
// trace of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/filter/filter_dialog.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "ui_filter_dialog.h"

namespace filter_commands_test {

using monitor::CFilterDialog;
using monitor_test::WithModalDialog;

class FilterCommands : public monitor_test::AppTest {
 protected:
  static std::vector<std::uint32_t> Filters(GlobalManager& manager) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id : manager.GetIds()) {
      if (id != kRootFilterId && manager.GetItem(id)->is_filter()) ids.push_back(id);
    }
    return ids;
  }
  // The texts of the groups tree, depth first.
  static QStringList TreeTexts(monitor::CGroupView& view) {
    QAbstractItemModel* model = view.Tree()->model();
    QStringList texts;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        texts << index.data().toString();
        walk(index);
      }
    };
    walk({});
    return texts;
  }
  // The caption over the list of checks, as the user reads it.
  static std::string ListCaption(monitor::CMainFrame& frame) {
    QApplication::processEvents();
    auto* list = qobject_cast<monitor::CHostView*>(frame.Container()->HostView());
    return list != nullptr ? list->CaptionText().toStdString() : "(no list)";
  }
};

TEST_F(FilterCommands, NewFilterIsKeptOnOkAndLeavesNoTraceOnCancel) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  monitor::CMainFrame* frame = app->MainFrame();
  GlobalManager& manager = app->Manager();
  monitor::CGroupView& groups = *frame->Container()->GroupView();
  ASSERT_TRUE(frame->IsCommandEnabled(monitor::kCmdNewFilter));
  const unsigned count = manager.GetCount();

  // Cancel: neither the filter nor its node stays, the document unchanged.
  ASSERT_TRUE(WithModalDialog([&] { frame->OnCommand(monitor::kCmdNewFilter); },
                              [&](QDialog* dialog) {
                                auto* edit = qobject_cast<CFilterDialog*>(dialog);
                                ASSERT_NE(edit, nullptr);
                                EXPECT_EQ(edit->Form().nameEdit->text(), "New Filter");
                                edit->Form().cancelButton->click();
                              }));
  EXPECT_EQ(manager.GetCount(), count);
  EXPECT_TRUE(Filters(manager).empty());
  EXPECT_FALSE(TreeTexts(groups).join('|').contains("New Filter"));
  EXPECT_FALSE(frame->Doc().IsModified());

  // OK: a permanent top filter on the top group, shown and selected.
  ASSERT_TRUE(WithModalDialog([&] { frame->OnCommand(monitor::kCmdNewFilter); },
                              [&](QDialog* dialog) {
                                auto* edit = qobject_cast<CFilterDialog*>(dialog);
                                ASSERT_NE(edit, nullptr);
                                edit->Form().nameEdit->setText("Down hosts");
                                edit->Form().okButton->click();
                              }));
  ASSERT_EQ(Filters(manager).size(), 1u);
  const std::uint32_t id = Filters(manager)[0];
  IFilterItem* filter = manager.GetItem(id)->as_filter();
  EXPECT_EQ(filter->get_name(), "Down hosts");
  EXPECT_TRUE(filter->get_TopFilterIDP_FILTER_TOP());
  EXPECT_TRUE(filter->get_PermanentIDP_FILTER_PERMANENT());
  EXPECT_EQ(static_cast<std::uint32_t>(filter->get_GroupID4511()), kRootGroupId);
  EXPECT_TRUE(TreeTexts(groups).join('|').contains("Down hosts"));
  EXPECT_EQ(groups.SelectedId(), id);
  EXPECT_EQ(ListCaption(*frame), "Filter \"Down hosts\"") << "the name given, not the one the dialog opened with";
  EXPECT_TRUE(frame->Doc().IsModified());
  EXPECT_TRUE(boxes.Shown().empty());

  // Properties: the new name shows in the tree.
  ASSERT_TRUE(frame->IsCommandEnabled(monitor::kCmdFilterProperties) ||
              groups.IsCommandEnabled(monitor::kCmdFilterProperties));
  ASSERT_TRUE(WithModalDialog([&] { groups.OnCommand(monitor::kCmdFilterProperties); },
                              [&](QDialog* dialog) {
                                auto* edit = qobject_cast<CFilterDialog*>(dialog);
                                ASSERT_NE(edit, nullptr);
                                EXPECT_EQ(edit->Form().nameEdit->text(), "Down hosts");
                                edit->Form().nameEdit->setText("Hosts down");
                                edit->Form().okButton->click();
                              }));
  EXPECT_EQ(filter->get_name(), "Hosts down");
  EXPECT_TRUE(TreeTexts(groups).join('|').contains("Hosts down"));
  EXPECT_FALSE(TreeTexts(groups).join('|').contains("Down hosts"));
  EXPECT_EQ(ListCaption(*frame), "Filter \"Hosts down\"");
  boxes.Answer(kv::kIdNo);
  app->ExitInstance();
}

// A name typed over a group's or a filter's node in the tree shows over the
// list at once, with the word for what it names.
TEST_F(FilterCommands, ANameGivenInTheTreeShowsOverTheList) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  monitor::CMainFrame* frame = app->MainFrame();
  monitor::CGroupView& groups = *frame->Container()->GroupView();
  ASSERT_TRUE(
      WithModalDialog([&] { frame->OnCommand(monitor::kCmdNewFilter); },
                      [&](QDialog* dialog) { qobject_cast<CFilterDialog*>(dialog)->Form().okButton->click(); }));
  ASSERT_EQ(Filters(app->Manager()).size(), 1u);
  const std::uint32_t filter = Filters(app->Manager())[0];
  groups.Select(kRootGroupId);
  frame->OnCommand(monitor::kCmdNewGroup);
  const std::uint32_t group = groups.SelectedId();
  ASSERT_NE(group, kRootGroupId);
  QApplication::processEvents();
  ASSERT_EQ(ListCaption(*frame), "Group \"New group\"");

  const struct {
    std::uint32_t id;
    const char* typed;
    const char* caption;
  } renames[] = {{group, "Routers", "Group \"Routers\""}, {filter, "Failing", "Filter \"Failing\""}};
  for (const auto& rename : renames) {
    SCOPED_TRACE(rename.typed);
    groups.Select(rename.id);
    QApplication::processEvents();
    QTreeView* tree = groups.Tree();
    // The open label editor (a closed one lingers until deleted).
    const auto openEditor = [&]() -> QLineEdit* {
      for (auto* editor : tree->findChildren<QLineEdit*>()) {
        if (editor->isVisible()) return editor;
      }
      return nullptr;
    };
    // The new group's name may still be open for editing.
    if (QLineEdit* open = openEditor()) QTest::keyClick(open, Qt::Key_Escape);
    tree->edit(tree->currentIndex());
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, rename.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the typed name is taken on the next turn
    EXPECT_EQ(app->Manager().GetItem(rename.id)->name(), rename.typed);
    EXPECT_EQ(ListCaption(*frame), rename.caption);
  }
  boxes.Answer(kv::kIdNo);
  app->ExitInstance();
}

// Properties are for a permanent top filter only: never the filters' top
// item, never a group.
TEST_F(FilterCommands, PropertiesOnlyForAPermanentTopFilter) {
  auto app = Start({});
  monitor::CGroupView& groups = *app->MainFrame()->Container()->GroupView();
  groups.Select(kRootFilterId);
  EXPECT_FALSE(groups.IsCommandEnabled(monitor::kCmdFilterProperties));
  EXPECT_TRUE(groups.IsCommandEnabled(monitor::kCmdNewFilter));
  groups.Select(kRootGroupId);
  EXPECT_FALSE(groups.IsCommandEnabled(monitor::kCmdFilterProperties));
  app->ExitInstance();
}

// A group's popup offers "&New" with the kinds of check; choosing one opens
// the new check's property sheet for that group.
TEST_F(FilterCommands, AGroupsNewMenuOffersEveryKindOfCheck) {
  auto app = Start({});
  monitor::CGroupView& groups = *app->MainFrame()->Container()->GroupView();
  groups.Select(kRootGroupId);
  QStringList kinds;
  QStringList opened;
  // One poll chooses in the popup; the other closes the sheet that opens
  // meanwhile (a timer is not run again while its own slot runs).
  QTimer menuPoll;
  QObject::connect(&menuPoll, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup == nullptr) return;
    menuPoll.stop();
    QMenu* news = popup->findChild<QMenu*>("groupNewMenu");
    QAction* ping = nullptr;
    for (QAction* action : news != nullptr ? news->actions() : QList<QAction*>()) {
      kinds << action->text();
      if (action->data().toInt() == monitor::kHostCmdNewPing) ping = action;
    }
    if (ping != nullptr) ping->trigger();
    popup->close();
  });
  QTimer modalPoll;
  QObject::connect(&modalPoll, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened << QString::fromLatin1(modal->metaObject()->className());
      modal->close();
    }
  });
  menuPoll.start(5);
  modalPoll.start(5);
  const QRect node = groups.Tree()->visualRect(groups.Tree()->currentIndex());
  QContextMenuEvent event(QContextMenuEvent::Mouse, node.center(),
                          groups.Tree()->viewport()->mapToGlobal(node.center()));
  QApplication::sendEvent(&groups, &event);
  ASSERT_TRUE(monitor_test::Until([&] { return !opened.isEmpty(); }));
  modalPoll.stop();
  EXPECT_TRUE(kinds.contains("Ping...")) << kinds.join(", ").toStdString();
  EXPECT_TRUE(kinds.contains("HTTP Link ...")) << kinds.join(", ").toStdString();
  EXPECT_TRUE(opened.first().contains("CheckOptions") || opened.first().contains("Sheet"))
      << opened.first().toStdString();
  app->ExitInstance();
}

}  // namespace filter_commands_test
