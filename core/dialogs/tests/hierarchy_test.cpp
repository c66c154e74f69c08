/*
 * Builds a small set of groups and checks in a GlobalManager, feeds it to HierarchyModel through
 * AttachTo, and compares the resulting rows as indented text. The callbacks and flags of
 * CAttachData decide which items and alerts become nodes, so the tests vary those and look at what
 * is left. Selection is tested through CHierarchyTreeCtrl, which has to tell item nodes from alert
 * nodes. The picker tests drive a modal dialog from a timer and need g_manager to point at the
 * fixture's manager. A last test runs a large model under Qt's model tester.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <set>

#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tests/support/large_model.h"

namespace hierarchy_test {

using tesselui::HierarchyModel;
using tesselui::kNoItem;

// Root
//   "web"   : checks "www.b.org" (ping, 2 alerts), "Alpha.org" (port, none)
//   "Mail"  : empty
//   "zeta"  : check "mx.c.org" (ping, 1 alert)
// Groups are made in an order that differs from the sorted one.
class Hierarchy : public ::testing::Test {
 protected:
  // AlertNodesAreNeverTakenForItems needs zeta's id to be below 5, so take care when creating
  // further items ahead of that group.
  void SetUp() override {
    manager.SetPassiveMode(true);
    web = Group(kRootGroupId, "web");
    mail = Group(kRootGroupId, "Mail");
    zeta = Group(kRootGroupId, "zeta");
    www = Check(web, otPing, "www.b.org", 2);
    alpha = Check(web, otPort, "Alpha.org", 0);
    mx = Check(zeta, otPing, "mx.c.org", 1);
  }

  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  uint32_t Check(uint32_t parent, ObjectType type, const std::string& address, int alerts) {
    const uint32_t id = manager.NewItem(parent, type);
    IProtoItem* check = manager.GetProto(id);
    check->put_Address4120(address);
    check->put_Description4121("about " + address);
    // The first alert plays a sound and later ones execute a command: a count of 2 gives "Play
    // Sound", then "Execute", the order the expected trees rely on.
    for (int i = 0; i < alerts; ++i) check->GetAlerts().Add(i == 0 ? atPlaySound : atExecuteCommand);
    return id;
  }

  // The texts of the tree, depth first, one level of indent per depth.
  static std::vector<std::string> Texts(const QAbstractItemModel& model, const QModelIndex& parent = {},
                                        const std::string& indent = "") {
    // The default parent is the invalid index, so the walk starts at the top level. Each recursion
    // adds two blanks: the root has none, groups two, checks four and alerts six. Comparing the
    // texts therefore checks depth as well as order.
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const QModelIndex index = model.index(row, 0, parent);
      out.push_back(indent + index.data().toString().toStdString());
      for (const std::string& below : Texts(model, index, indent + "  ")) out.push_back(below);
    }
    return out;
  }
  // Puts the expected text of a check node together from the item's own getters, so the tests need
  // not spell out the type's display string.
  std::string Shown(uint32_t id) {
    IProtoItem* check = manager.GetProto(id);
    return check->name() + " (" + check->GetCheckTypeString() + ") " + check->get_Description4121();
  }

  GlobalManager manager;
  uint32_t web = 0, mail = 0, zeta = 0, www = 0, alpha = 0, mx = 0;
};

TEST_F(Hierarchy, WithoutDataEverythingButAlertsIsShownSortedByText) {
  CHierarchyTreeCtrl tree(&manager);
  // Attached before the model is filled, so that it also sees the signals AttachTo sends; Fatal
  // ends the run at the first inconsistency.
  QAbstractItemModelTester tester(&tree.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(kNoItem, tree.GetSelectedID()) << "empty tree";
  ItemPtr top = manager.TopItem();
  const QModelIndex root = tree.AttachTo({}, top, nullptr);
  ASSERT_TRUE(root.isValid());
  const std::string rootName = manager.TopItem()->name();
  EXPECT_EQ((std::vector<std::string>{rootName, "  Mail", "  web", "    " + Shown(alpha), "    " + Shown(www), "  zeta",
                                      "    " + Shown(mx)}),
            Texts(tree.Model()));
  EXPECT_EQ(kRootGroupId, tree.Model().ItemId(root));
  const QModelIndex webNode = tree.Model().index(1, 0, root);
  EXPECT_EQ(web, webNode.data(HierarchyModel::ItemIdRole).toUInt());
  EXPECT_EQ(alpha, tree.Model().index(0, 0, webNode).data(HierarchyModel::ItemIdRole).toUInt());
  EXPECT_EQ(static_cast<int>(HierarchyModel::NodeKind::Check),
            tree.Model().index(0, 0, webNode).data(HierarchyModel::NodeKindRole).toInt());
}

TEST_F(Hierarchy, FlagsRemoveEmptyGroupsAndChecksWithoutAlerts) {
  // One run of AttachTo. A null items function leaves attachProc unset, which lets the items
  // through; topShown tells whether AttachTo returns a valid index. The strings in tree are only
  // the beginnings of the expected texts.
  struct Case {
    const char* what;
    uint32_t keepEmptyGroups, keepChecks;
    bool alerts;
    std::function<int(ItemPtr&)> items;
    bool topShown;
    std::vector<std::string> tree;
  };
  // The filter answers 1 to let an item in and 0 to refuse it.
  const auto noChecks = [](ItemPtr& item) { return item->is_group() ? 1 : 0; };
  const auto none = [](ItemPtr&) { return 0; };
  // Dropping works from the bottom up. In the second case the checks are refused, which leaves
  // "web", "Mail" and "zeta" empty; once they are gone the root is empty too, so nothing is
  // attached and the index is invalid. In the fourth case "Alpha.org" goes for want of alerts and
  // "Mail" for want of checks.
  const std::vector<Case> cases = {
      {"groups without checks kept", 1, 1, false, noChecks, true, {"R", "  Mail", "  web", "  zeta"}},
      {"groups without checks dropped", 0, 1, false, noChecks, false, {}},
      {"nothing let through, top kept", 1, 1, false, none, true, {"R"}},
      {"checks without alerts dropped",
       0,
       0,
       true,
       nullptr,
       true,
       {"R", "  web", "    www", "      Play Sound", "      Execute", "  zeta", "    mx", "      Play Sound"}},
      {"checks without alerts kept",
       0,
       1,
       true,
       nullptr,
       true,
       {"R", "  web", "    Alpha", "    www", "      Play Sound", "      Execute", "  zeta", "    mx",
        "      Play Sound"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HierarchyModel model(&manager);
    CAttachData data;
    data.attachProc = c.items;
    if (c.alerts) data.attachAlertProc = [](ItemPtr&, IAlertItem*) { return 1; };
    data.keepEmptyGroups = c.keepEmptyGroups;
    data.keepChecksWithoutAlerts = c.keepChecks;
    ItemPtr top = manager.TopItem();
    EXPECT_EQ(c.topShown, model.AttachTo({}, top, &data).isValid());
    // Compare the start of each text: the check and alert texts are long.
    std::vector<std::string> texts = Texts(model);
    // Has to be an ASSERT: the loop below indexes c.tree by the positions of texts.
    ASSERT_EQ(c.tree.size(), texts.size());
    for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(0u, texts[i].find(c.tree[i])) << texts[i];
  }
}

TEST_F(Hierarchy, TheItemFilterSkipsRefusedSubtreesButNeverTheTopItem) {
  std::set<uint32_t> asked;
  CAttachData data;
  // Records the id before answering, so asked holds refused items as well as accepted ones.
  data.attachProc = [&](ItemPtr& item) {
    asked.insert(item->id());
    return item->id() == web ? 0 : 1;
  };
  HierarchyModel model(&manager);
  ItemPtr group = manager.GetItem(web);
  ASSERT_TRUE(model.AttachTo({}, group, &data).isValid()) << "the top item itself is not filtered";
  // Both checks of "web" are there although the filter answers 0 for "web" itself.
  EXPECT_EQ(2, model.rowCount(model.index(0, 0)));
  // The first AttachTo started at "web" and asked about its checks; without this, www would still
  // be in the set below.
  asked.clear();
  ItemPtr top = manager.TopItem();
  model.AttachTo({}, top, &data);
  EXPECT_EQ(0u, asked.count(www)) << "a refused group's children are not visited";
  // Shows that the walk went on past the refused "web" into "zeta".
  EXPECT_EQ(1u, asked.count(mx));
}

// An alert node's number is its index in the check's list; it must never be
// taken for an item id.
TEST_F(Hierarchy, AlertNodesAreNeverTakenForItems) {
  // "www" gets alerts 0 to 4; in the tree they come before group "zeta",
  // whose id is one of those numbers.
  for (int i = 0; i < 3; ++i) manager.GetProto(www)->GetAlerts().Add(atExecuteCommand);
  // With two alerts from SetUp and three more, "www" has the indexes 0 to 4. A larger id for
  // "zeta" could not collide with one of them, and the test would prove nothing.
  ASSERT_LT(zeta, 5u);
  CHierarchyTreeCtrl tree(&manager);
  CAttachData data;
  data.attachAlertProc = [](ItemPtr&, IAlertItem*) { return 1; };
  ItemPtr top = manager.TopItem();
  tree.AttachTo({}, top, &data);
  const QModelIndex found = tree.SetItemSelected(zeta);
  ASSERT_TRUE(found.isValid());
  EXPECT_EQ(zeta, tree.GetSelectedID());
  EXPECT_EQ("zeta", found.data().toString().toStdString()) << "not the alert whose index equals the id";

  const QModelIndex alert = tree.Model().FindAlert(www, 1);
  ASSERT_TRUE(alert.isValid());
  EXPECT_EQ(1, alert.data(HierarchyModel::AlertIndexRole).toInt());
  EXPECT_FALSE(alert.data(HierarchyModel::ItemIdRole).isValid());
  // Selecting an alert node gives no item id; its check and index come from GetSelectedAlert
  // instead.
  tree.selectionModel()->setCurrentIndex(alert, QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(kNoItem, tree.GetSelectedID());
  uint32_t check = 0;
  // Starts at a value no alert has, so an output that is never written fails the comparison below.
  int index = -1;
  ASSERT_TRUE(tree.GetSelectedAlert(&check, &index));
  EXPECT_EQ(www, check);
  EXPECT_EQ(1, index);
}

// Runs the picker; step acts on the open dialog and closes it.
int RunPicker(const char* title, unsigned long* id, const std::function<void(CHierarchyDialog&)>& step) {
  // ShowHierarchyDialog blocks until the dialog closes, so the step is queued first and runs
  // inside the dialog's own event loop. Capturing by reference works because the call returns only
  // after that. A step that leaves the dialog open would hang the test.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CHierarchyDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, dialog);
    step(*dialog);
  });
  return ShowHierarchyDialog(title, id);
}

// The box is looked up by object name, so it has to stay "buttonBox" in the form.
QPushButton* OkButton(CHierarchyDialog& dialog) {
  return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

TEST_F(Hierarchy, PickerChoosesAPlainGroup) {
  // ShowHierarchyDialog takes only a title and an id, so the manager reaches it through this
  // global. It is reset at the end because the fixture's manager dies with the test.
  g_manager = &manager;
  const uint32_t filter = manager.NewItem(kRootFilterId, otFilter);
  // A check, a filter and an id that no item has: none of them is a group in the tree, so nothing
  // is preselected and OK stays disabled.
  for (unsigned long shownNot : {static_cast<unsigned long>(www), static_cast<unsigned long>(filter), 4242ul}) {
    SCOPED_TRACE(shownNot);
    unsigned long id = shownNot;
    // Starts as the wrong answer, so a step that never ran fails the test.
    bool okEnabled = true;
    EXPECT_EQ(0, RunPicker("Select Group", &id, [&](CHierarchyDialog& dialog) {
                okEnabled = OkButton(dialog)->isEnabled();
                EXPECT_EQ(kNoItem, dialog.Tree().GetSelectedID());
                dialog.reject();
              }));
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(shownNot, id) << "Cancel leaves the id alone";
  }

  // A group's id is preselected, so OK is enabled before the step selects anything. Accepting
  // returns 1 and replaces the id with that of the group selected last.
  unsigned long id = mail;
  std::string caption;
  std::vector<std::string> texts;
  EXPECT_EQ(1, RunPicker(nullptr, &id, [&](CHierarchyDialog& dialog) {
              caption = dialog.windowTitle().toStdString();
              texts = Texts(dialog.Tree().Model());
              EXPECT_TRUE(OkButton(dialog)->isEnabled());
              CHierarchyTreeCtrl& tree = dialog.Tree();
              const QModelIndex zetaNode = tree.Model().FindItem(zeta);
              tree.selectionModel()->setCurrentIndex(zetaNode, QItemSelectionModel::ClearAndSelect);
              OkButton(dialog)->click();
            }));
  EXPECT_EQ(zeta, id);
  EXPECT_EQ("", caption);
  EXPECT_EQ(4u, texts.size()) << "the root and three groups, no checks";
  g_manager = nullptr;
}

// A large installation: the model stays consistent under the tester.
TEST(HierarchyLarge, ModelOfManyChecksPassesTheTester) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kGroups = 100;  // 10,000 checks: the tester is slow under the sanitizers
#else
  constexpr int kGroups = 1000;
#endif
  GlobalManager manager;
  // 100 checks per group, so 1000 groups make 100,000 checks.
  support_test::LoadDataFile(manager, support_test::MakeLargeDataFile(kGroups, 100));
  CHierarchyTreeCtrl tree(&manager);
  QAbstractItemModelTester tester(&tree.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ItemPtr top = manager.TopItem();
  const QModelIndex root = tree.AttachTo({}, top, nullptr);
  ASSERT_EQ(kGroups, tree.Model().rowCount(root));
  EXPECT_EQ(100, tree.Model().rowCount(tree.Model().index(0, 0, root)));
  EXPECT_EQ("Group 0", tree.Model().index(0, 0, root).data().toString().toStdString());
  // Made and sorted order agree for these two; as text, "Group 10" would follow here, ahead of
  // "Group 2".
  EXPECT_EQ("Group 1", tree.Model().index(1, 0, root).data().toString().toStdString())
      << "sorted by text: \"Group 1\" before \"Group 10\"";
  tree.Model().Clear();
  EXPECT_EQ(0, tree.Model().rowCount());
}

}  // namespace hierarchy_test
