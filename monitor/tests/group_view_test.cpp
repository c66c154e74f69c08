/*
 * Runs the tree of groups and filters, its model and its commands against a real manager and
 * document, while a second view records what is broadcast. The fixture makes the items straight in
 * the manager, and Fill then builds the nodes; later changes reach the tree through its commands,
 * messages or another Fill. Answers to message boxes are queued before the command that asks. The
 * selection is announced from the event loop, so events are processed before the recorded messages
 * are read. The last test does the same with 100,000 nested groups.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <string>
#include <vector>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/common_item.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "platform/ui/icons.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "tests/support/temporary_hives.h"

namespace group_view_test {

using monitor::CCorvaneDoc;
using monitor::CGroupView;
using monitor::CommonItem;
using monitor::CommonItemKind;
using monitor::GroupTreeModel;

// Hears what the view tells the other views.
class OtherView : public QObject, public kv::MessageTarget {
 public:
  // Keeps the messages in the order they came, so that tests can check their number and sequence
  // as well as their content.
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    got.push_back({msg, wParam, lParam});
    return 0;
  }
  struct Got {
    int msg;
    std::uint64_t wParam;
    std::int64_t lParam;
  };
  std::vector<Got> got;
};

// Groups (top)
//   Web: checks ok (started, OK), bad (started, error), idle (stopped, error),
//        fresh (started, not checked); sub-group Sub
//   Mail: sub-group Inner only
// Filters (top)
class GroupView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members, the view included, are already built when SetUp runs; the root is set before
    // the items are made and the tree is filled.
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager.SetPassiveMode(true);
    web = Group(kRootGroupId, "Web");
    sub = Group(web, "Sub");
    mail = Group(kRootGroupId, "Mail");
    inner = Group(mail, "Inner");
    // These four give Web its counts, total-4 ok-1 fail-1: the first is ok, the second failed, and
    // the stopped one and the unchecked one add to the total only.
    Check(web, stStarted, osOk);
    Check(web, stStarted, osError);
    Check(web, stStopped, osError);
    Check(web, stStarted, osNotChecked);
    doc.AddView(&other);
    view.resize(300, 400);
    view.show();
    // The items were made in the manager without a message to the view, so the nodes are built
    // here, after the last of them.
    view.Fill();
    QApplication::processEvents();
  }

  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  // Sets the state and status by hand, so the counts can be tested without a check ever running.
  uint32_t Check(uint32_t parent, ObjectState state, ObjectStatus persistent) {
    const uint32_t id = manager.NewItem(parent, otPing);
    IProtoItem* check = manager.GetProto(id);
    check->put_State4541(state);
    check->put_PersistentStatus4542(persistent);
    return id;
  }
  // The display text carries the counts, as in "Web (total-4 ok-1 fail-1)". Below reads the edit
  // role instead, which is the bare name.
  std::string Text(uint32_t id) { return view.Model().IndexOf(id).data().toString().toStdString(); }
  // The names below a node, in tree order.
  std::vector<std::string> Below(uint32_t id) {
    std::vector<std::string> names;
    const QModelIndex parent = view.Model().IndexOf(id);
    for (int row = 0; row < view.Model().rowCount(parent); ++row) {
      names.push_back(view.Model().index(row, 0, parent).data(Qt::EditRole).toString().toStdString());
    }
    return names;
  }

  // The order of these members matters: the document refers to the manager and the view to the
  // document, so each is built after what it uses and destroyed before it.
  support_test::TemporaryHives hives;
  kv::MessageBoxScript boxes;
  GlobalManager manager;
  CCorvaneDoc doc{manager};
  OtherView other;
  CGroupView view{doc};
  uint32_t web = 0, sub = 0, mail = 0, inner = 0;
};

TEST_F(GroupView, NodesShowGroupsOnlyWithTheirDirectCounts) {
  // Aborts the test as soon as the model breaks a rule of Qt's item models, such as an index whose
  // parent does not match.
  QAbstractItemModelTester tester(&view.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  GroupTreeModel& model = view.Model();
  ASSERT_EQ(2, model.rowCount());
  EXPECT_EQ(kRootGroupId, model.ItemId(model.index(0, 0)));
  EXPECT_EQ(kRootFilterId, model.ItemId(model.index(1, 0))) << "the filters come last";
  EXPECT_EQ((std::vector<std::string>{"Mail", "Web"}), Below(kRootGroupId)) << "sorted, checks never shown";
  // A stopped check in error is not failed; a group of sub-groups counts 0.
  EXPECT_EQ("Web (total-4 ok-1 fail-1)", Text(web));
  EXPECT_EQ("Mail (total-0 ok-0 fail-0)", Text(mail));
  // One failed check is enough to change the picture of its group, while Mail, with no checks of
  // its own, keeps the plain one.
  EXPECT_EQ(GroupTreeModel::kImageFailed, model.IndexOf(web).data(GroupTreeModel::ImageRole).toInt());
  EXPECT_EQ(GroupTreeModel::kImageGroup, model.IndexOf(mail).data(GroupTreeModel::ImageRole).toInt());
  EXPECT_EQ(GroupTreeModel::kImageFilter, model.IndexOf(kRootFilterId).data(GroupTreeModel::ImageRole).toInt());
}

// A group is drawn as a folder and a filter as a filter, never as the
// picture of an add-in check (the file, the modem, the printer).
TEST_F(GroupView, PicturesAreFoldersAndFilters) {
  // Icons are compared by theme name, since QIcon has no equality operator.
  const QString group = GroupTreeModel::ImageIcon(GroupTreeModel::kImageGroup).name();
  EXPECT_EQ(group, "folder");
  EXPECT_EQ(GroupTreeModel::ImageIcon(GroupTreeModel::kImageFilter).name(), "view-filter");
  EXPECT_FALSE(GroupTreeModel::ImageIcon(GroupTreeModel::kImageFailed).isNull());
  for (int addin : {345, 346, 347}) EXPECT_NE(group, kv::Icon(addin).name()) << addin;
}

TEST_F(GroupView, TheTopItemsCannotBeRenamedDeletedOrCut) {
  for (uint32_t top : {kRootGroupId, kRootFilterId}) {
    SCOPED_TRACE(top);
    view.Select(top);
    EXPECT_FALSE(view.Model().flags(view.Model().IndexOf(top)) & Qt::ItemIsEditable);
    for (int command : {monitor::kCmdCut, monitor::kCmdCopy, monitor::kCmdDelete, monitor::kCmdDeleteGroup}) {
      EXPECT_FALSE(view.IsCommandEnabled(command)) << command;
    }
    // Sent although the command is disabled, so the handler itself has to refuse. It must do so
    // without asking, as no message box may have been shown by the end.
    view.OnCommand(monitor::kCmdDelete);
    EXPECT_TRUE(manager.GetItem(top));
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(GroupView, RenameTellsTheViewsAndMarksTheDocumentModified) {
  view.Select(web);
  // Opens the real label editor, to see that it limits a name to 30 characters.
  view.Tree()->edit(view.Model().IndexOf(web));
  auto* editor = view.Tree()->findChild<QLineEdit*>();
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(30, editor->maxLength());
  // Cleared so that only messages caused by the renaming are counted.
  other.got.clear();
  // setData is what the label editor calls when it closes. A refused name returns false, sends
  // nothing and leaves the group as it was.
  EXPECT_FALSE(view.Model().setData(view.Model().IndexOf(web), QString()));
  EXPECT_FALSE(view.Model().setData(view.Model().IndexOf(web), QStringLiteral("Web")));
  EXPECT_TRUE(other.got.empty()) << "empty or unchanged names change nothing";
  EXPECT_TRUE(view.Model().setData(view.Model().IndexOf(web), QStringLiteral("Sites")));
  EXPECT_EQ("Sites", manager.GetGroup(web)->get_name());
  EXPECT_EQ("Sites (total-4 ok-1 fail-1)", Text(web));
  // Exactly one message, carrying the id of the group, although setData was called three times.
  ASSERT_EQ(1u, other.got.size());
  EXPECT_EQ(kv::kMsgGroupRenamed, other.got[0].msg);
  EXPECT_EQ(web, other.got[0].wParam);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(GroupView, NewGroupAndDeleteAskFirst) {
  // The new group goes below the selected one and takes over the selection, so Mail has to be
  // selected first.
  view.Select(mail);
  other.got.clear();
  ASSERT_TRUE(view.OnCommand(monitor::kCmdNewGroup));
  const uint32_t made = view.SelectedId();
  ASSERT_NE(mail, made);
  EXPECT_EQ(mail, manager.GetItem(made)->parent_id());
  EXPECT_EQ("New group (total-0 ok-0 fail-0)", Text(made));
  EXPECT_TRUE(view.Tree()->IsEditing()) << "the label editor is open";
  // Closes the editor without a new name, so the group is still called "New group" when the
  // question below quotes it.
  view.Tree()->closePersistentEditor(view.Tree()->currentIndex());
  QApplication::processEvents();  // the selection is announced from the loop
  ASSERT_FALSE(other.got.empty());
  EXPECT_EQ(kv::kMsgGroupSelected, other.got.back().msg);
  EXPECT_EQ(made, static_cast<uint32_t>(other.got.back().lParam));

  // The same command is given twice: No keeps the group, Yes removes it and its node, and both
  // times the question is asked.
  boxes.Answer(kv::kIdNo);
  view.OnCommand(monitor::kCmdDelete);
  EXPECT_TRUE(manager.GetItem(made));
  boxes.Answer(kv::kIdYes);
  view.OnCommand(monitor::kCmdDelete);
  ASSERT_EQ(2u, boxes.Shown().size());
  EXPECT_EQ("Do you really want to remove group - 'New group'?", boxes.Shown()[1].text.toStdString());
  EXPECT_FALSE(manager.GetItem(made));
  EXPECT_FALSE(view.Model().IndexOf(made).isValid());
  EXPECT_EQ((std::vector<std::string>{"Inner"}), Below(mail));
}

TEST_F(GroupView, CopyCutAndPasteThroughTheClipboard) {
  QClipboard* clipboard = QApplication::clipboard();
  view.Select(sub);
  view.OnCommand(monitor::kCmdCopy);
  // The false in the first field marks a copy; the ids that follow are looked up again when
  // pasting.
  EXPECT_EQ(monitor::EncodeCommonItem({false, CommonItemKind::Group, {sub}}),
            clipboard->mimeData()->data(monitor::kCommonItemMime));
  view.Select(mail);
  ASSERT_TRUE(view.IsCommandEnabled(monitor::kCmdPaste));
  view.OnCommand(monitor::kCmdPaste);
  EXPECT_EQ((std::vector<std::string>{"Inner", "Sub"}), Below(mail)) << "copied with its branch";
  EXPECT_EQ((std::vector<std::string>{"Sub"}), Below(web)) << "the source stays";
  EXPECT_TRUE(doc.IsModified());

  // A cut group greys and cannot go into its own sub-group.
  view.Select(mail);
  view.OnCommand(monitor::kCmdCut);
  // The text colour role holds a value only while the item is cut, which is what greys it.
  EXPECT_TRUE(view.Model().IndexOf(mail).data(Qt::ForegroundRole).isValid());
  view.Select(inner);
  // Queued for the refusal that follows: Inner lies inside Mail, so the cut group would end up
  // below itself.
  boxes.Answer(kv::kIdOk);
  view.OnCommand(monitor::kCmdPaste);
  ASSERT_EQ(1u, boxes.Shown().size());
  EXPECT_EQ("Can't move the item. A group cannot be moved into one of its subgroups.",
            boxes.Shown()[0].text.toStdString());
  EXPECT_EQ(kRootGroupId, manager.GetItem(mail)->parent_id());

  // The refused paste left the cut on the clipboard, so it can be pasted again in a place that is
  // allowed.
  view.Select(web);
  view.OnCommand(monitor::kCmdPaste);
  EXPECT_EQ(web, manager.GetItem(mail)->parent_id()) << "moved";
  EXPECT_EQ((std::vector<std::string>{"Mail", "Sub"}), Below(web));

  // Ids that name nothing here (another process, an earlier file) are skipped.
  clipboard->setMimeData(monitor::MakeCommonItemMimeData({true, CommonItemKind::Group, {4000, 4001}}));
  const unsigned count = manager.GetCount();
  // Calls Transfer directly with ids this manager never gave out. It reports that nothing was
  // done, and neither the item count nor the number of message boxes changes.
  EXPECT_FALSE(view.Transfer({true, CommonItemKind::Group, {4000, 4001}}, inner, true));
  EXPECT_EQ(count, manager.GetCount());
  EXPECT_EQ(1u, boxes.Shown().size());

  // A new file forgets what the clipboard held.
  view.Fill();
  // Group ids have no meaning in another file, so filling the tree also has to drop the item data
  // from the clipboard.
  EXPECT_FALSE(monitor::CommonItemOf(clipboard->mimeData()));
}

TEST_F(GroupView, DroppingMovesOrWithControlCopies) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    bool moved;
  };
  // The copy comes first because it leaves Sub in Web for the second case. After it Web still has
  // one sub-group, and after the move it has none.
  for (const Case& c : {Case{Qt::ControlModifier, false}, Case{Qt::NoModifier, true}}) {
    SCOPED_TRACE(c.moved);
    view.Fill();
    view.Tree()->expandAll();
    QApplication::processEvents();  // lay the tree out
    // The drop goes to whatever node lies under the point, so the tree has to be laid out first;
    // the lines below confirm that the point hits Mail.
    const QRect target = view.Tree()->visualRect(view.Model().IndexOf(mail));
    ASSERT_TRUE(target.isValid());
    ASSERT_EQ(mail, view.Model().ItemId(view.Tree()->indexAt(target.center())));
    // Owned here, because a drop event only borrows its data.
    std::unique_ptr<QMimeData> data(monitor::MakeCommonItemMimeData({false, CommonItemKind::Group, {sub}}));
    // Both actions are offered and the data is the same in both cases, so only the Control key
    // decides between copying and moving.
    QDropEvent drop(QPointF(target.center()), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, c.modifiers);
    view.Tree()->dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(c.moved ? mail : web, manager.GetItem(sub)->parent_id());
    EXPECT_EQ(c.moved ? 0 : 1, static_cast<int>(Below(web).size()));
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(GroupView, StatusMessagesRefreshOnlyTheCountsTheyConcern) {
  const uint32_t check = manager.NewItem(mail, otPing);
  // The manager does not tell the tree about the new check; this message does, with the id of the
  // check.
  view.OnMessage(kv::kMsgNewItem, check, 0);
  EXPECT_EQ("Mail (total-1 ok-0 fail-0)", Text(mail));
  IProtoItem* proto = manager.GetProto(check);
  proto->put_State4541(stStarted);
  proto->put_PersistentStatus4542(osError);
  struct Case {
    std::int64_t packed;  // bits 0-7 the previous persistent status, 16-31 the new status
    bool refreshed;
  };
  // Going from OK to checking, or from error to error, does not change the counts, so Mail's text
  // may stay as it is. Going from OK to error moves the check from one count to another and has to
  // refresh it.
  for (const Case& c : {Case{(osChecking << 16) | osOk, false}, Case{(osError << 16) | osError, false},
                        Case{(osError << 16) | osOk, true}}) {
    view.Model().RefreshItem(mail);  // read, then let the tree go stale
    // The status is flipped without telling the tree, so its text is now out of date and changes
    // only if the message makes the tree read the counts again.
    proto->put_PersistentStatus4542(proto->persistent_status() == osError ? osOk : osError);
    const std::string before = Text(mail);
    view.OnMessage(kv::kMsgStatusChangedPacked, check, c.packed);
    EXPECT_EQ(c.refreshed, before != Text(mail)) << c.packed;
  }
  manager.DeleteItem(inner);
  // The item is already gone from the manager, so the message names its parent as well.
  view.OnMessage(kv::kMsgDeletedItem, inner, mail);
  EXPECT_TRUE(Below(mail).empty());
}

TEST_F(GroupView, TheExpandedStateLivesInTheGroup) {
  view.Tree()->collapseAll();
  // Opening or closing a node writes the flag into its group at once, which is where the checks
  // below read it.
  view.Tree()->expand(view.Model().IndexOf(kRootGroupId));
  view.Tree()->expand(view.Model().IndexOf(mail));
  EXPECT_TRUE(manager.GetGroup(mail)->get_Expanded4194());
  view.Tree()->collapse(view.Model().IndexOf(mail));
  EXPECT_FALSE(manager.GetGroup(mail)->get_Expanded4194());
  view.Tree()->expand(view.Model().IndexOf(web));
  // Fill builds the nodes anew, so what is open afterwards comes from the groups: Web open, Mail
  // closed.
  view.Fill();
  EXPECT_TRUE(view.Tree()->isExpanded(view.Model().IndexOf(web)));
  EXPECT_FALSE(view.Tree()->isExpanded(view.Model().IndexOf(mail)));
}

// Over groups without checks: nothing is really started.
TEST_F(GroupView, StartingAGroupWithSubGroupsAsksHowFar) {
  view.Select(mail);
  // Cancel lets the first command show its question, whose whole text is checked, without starting
  // anything.
  boxes.Answer(kv::kIdCancel);
  view.OnCommand(monitor::kCmdStartGroup);
  ASSERT_EQ(1u, boxes.Shown().size());
  EXPECT_EQ("Group '" + manager.GetItemPath(mail) +
                "'  has sub-groups.\nStart all sub-groups recursively?\n  \"Yes\" to start this group and all "
                "sub-groups.\n  \"No\" to start only selected group.\n",
            boxes.Shown()[0].text.toStdString());
  boxes.Answer(kv::kIdYes);
  view.OnCommand(monitor::kCmdStartGroup);
  EXPECT_TRUE(manager.GetGroup(mail)->get_RecursiveStart4190());
  // Stopping has a flag of its own, separate from the one for starting, and No leaves it off.
  boxes.Answer(kv::kIdNo);
  view.OnCommand(monitor::kCmdStopGroup);
  EXPECT_FALSE(manager.GetGroup(mail)->get_RecursiveStop4191());
  view.Select(inner);
  // Inner has no sub-groups, so the number of questions stays at three: one cancelled, one
  // answered Yes and one No.
  view.OnCommand(monitor::kCmdStopGroup);
  EXPECT_EQ(3u, boxes.Shown().size()) << "no question without sub-groups";
}

// The document refuses a broadcast inside another; the node of a group
// deleted elsewhere goes while 2032 is broadcast, and the new selection must
// still reach the other views.
TEST_F(GroupView, TheNewSelectionIsAnnouncedWhenTheSelectedGroupIsDeletedElsewhere) {
  view.Select(sub);
  // Lets the announcement of this selection go out before the list is cleared, so it is not
  // mistaken for the one under test.
  QApplication::processEvents();
  other.got.clear();
  ASSERT_TRUE(manager.DeleteItem(sub));
  // The node goes during this broadcast and the selection moves to another group. Its announcement
  // waits for the event loop below, so the other view hears of the deletion first and the
  // selection second.
  doc.SendToViews(kv::kMsgDeletedItem, sub, web);
  QApplication::processEvents();
  ASSERT_EQ(2u, other.got.size());
  EXPECT_EQ(kv::kMsgDeletedItem, other.got[0].msg);
  EXPECT_EQ(kv::kMsgGroupSelected, other.got[1].msg);
  EXPECT_EQ(view.SelectedId(), static_cast<uint32_t>(other.got[1].lParam));
  EXPECT_NE(sub, view.SelectedId());
}

// A numbered message posted to the view reaches it as a sent one does.
TEST_F(GroupView, PostedMessagesAreDelivered) {
  // Nothing happens until events are processed, and then in the order posted: Inner is selected
  // for renaming first, and after that the node of Mail, its parent, is taken away. The view has
  // to cope with losing the node it was asked to edit.
  ASSERT_TRUE(kv::Post(&view, kv::kMsgGroupNameOrFilter, inner, 0));
  ASSERT_TRUE(kv::Post(&view, kv::kMsgFilterGone, mail, 0));
  QApplication::processEvents();
  EXPECT_FALSE(view.Model().IndexOf(mail).isValid()) << "2043 took the node away";
  // Sub lies below Web, so its node survived the removal of Mail.
  ASSERT_TRUE(kv::Post(&view, kv::kMsgGroupNameOrFilter, sub, 0));
  QApplication::processEvents();
  EXPECT_EQ(sub, view.SelectedId()) << "2040 selected the group";
  EXPECT_TRUE(view.Tree()->IsEditing()) << "and opened its label editor";
}

}  // namespace group_view_test

namespace group_view_depth_test {

using monitor::CCorvaneDoc;
using monitor::CGroupView;
using monitor::GroupTreeModel;

// A data file of 100,000 nested groups (the depth the service opens) opens
// in the groups view: the tree is built, refreshed and pruned without
// recursion.
TEST(GroupViewDepth, AHundredThousandNestedGroupsOpen) {
  constexpr int kLevels = 100000;
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  const std::string file = hives.Dir() + "/deep.kvd";
  {
    // The source manager lives only in this block, so its tree is freed before the file is opened
    // in the second one.
    GlobalManager source;
    source.SetPassiveMode(true);
    uint32_t parent = kRootGroupId;
    for (int level = 0; level < kLevels; ++level) {
      // Each new group becomes the parent of the next, so the result is a single chain and "level
      // 100000" is its deepest name.
      parent = source.NewItem(parent, otGroup);
      source.GetGroup(parent)->put_name("level " + std::to_string(level + 1));
      // Every level open, as groups are by default.
    }
    source.SaveDataFile(file, "");
  }
  GlobalManager manager;
  manager.SetPassiveMode(true);
  CCorvaneDoc doc{manager};
  ASSERT_TRUE(doc.OnOpenDocument(file));
  CGroupView view{doc};
  view.Fill();
  GroupTreeModel& model = view.Model();

  // Down the one chain of nodes to the deepest group.
  std::vector<uint32_t> chain;
  // Walks down in a loop, as a recursive walk would need one stack frame for each of the 100,000
  // levels.
  QModelIndex at = model.IndexOf(kRootGroupId);
  while (model.rowCount(at) > 0) {
    at = model.index(0, 0, at);
    chain.push_back(model.ItemId(at));
  }
  ASSERT_EQ(static_cast<size_t>(kLevels), chain.size());
  EXPECT_EQ("level 100000", at.data(Qt::EditRole).toString().toStdString());
  // The top group is level 1: kMaxOpenedLevels levels open by themselves.
  EXPECT_TRUE(view.Tree()->isExpanded(model.IndexOf(chain[monitor::kMaxOpenedLevels - 2])));
  // chain[i] lies on level i + 2, since the top group is level 1 and chain[0] is right below it.
  // So index kMaxOpenedLevels - 2 is the last level opened and the next one is the first left
  // closed.
  EXPECT_FALSE(view.Tree()->isExpanded(model.IndexOf(chain[monitor::kMaxOpenedLevels - 1])));

  // "*" (open all) on the top node and on a deep one opens as many levels
  // as the tree opens by itself, not the whole branch: laying that out
  // overflowed the stack.
  view.resize(300, 400);
  view.show();
  QTreeView* tree = view.Tree();
  tree->collapseAll();
  // The second node is the last one the first key press opened, so opening goes on from there.
  for (const uint32_t top : {kRootGroupId, chain[monitor::kMaxOpenedLevels - 2]}) {
    tree->setCurrentIndex(model.IndexOf(top));
    QTest::keyClick(tree, Qt::Key_Asterisk);
    QApplication::processEvents();
  }
  // The second key press opens kMaxOpenedLevels levels, counting its own node. Were the limit 10,
  // it would start at chain[8] and open up to chain[17], so second would be 18, the first one
  // still closed.
  const int second = 2 * monitor::kMaxOpenedLevels - 2;
  EXPECT_TRUE(tree->isExpanded(model.IndexOf(chain[second - 1])));
  EXPECT_FALSE(tree->isExpanded(model.IndexOf(chain[second])));
  tree->collapse(model.IndexOf(kRootGroupId));
  tree->expand(model.IndexOf(kRootGroupId));
  // Painting forces the layout of the open levels after the top node was closed and opened again.
  tree->grab();

  model.RefreshBranch(0xFFFFFFFFu);
  // Goes below the deepest group, so removing the first node of the chain has to drop this late
  // addition together with the 100,000 nodes above it.
  const uint32_t added = manager.NewItem(chain.back(), otGroup);
  EXPECT_TRUE(model.AddGroup(added).isValid());
  model.RemoveNode(chain.front());
  EXPECT_FALSE(model.IndexOf(added).isValid());
  EXPECT_FALSE(model.IndexOf(chain.back()).isValid());
  EXPECT_EQ(0, model.rowCount(model.IndexOf(kRootGroupId)));
}

}  // namespace group_view_depth_test
