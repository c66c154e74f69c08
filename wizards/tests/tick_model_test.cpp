// Ticks on the item tree: how they spread and which items they choose.
#include "wizards/tick_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "core/dialogs/hierarchy/hierarchy_model.h"
#include "core/model/alert_manager.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "tests/support/temporary_hives.h"
#include "wizards/property_change.h"

namespace tick_model_test {

using fennick::SelectionKey;
using tesselui::HierarchyModel;

// Builds a root with three groups: "web" with the checks w1 and w2, "empty" with nothing, and
// "mail" with the check m1, which has two alerts.
class TickModel : public ::testing::Test {
 protected:
  TickModel() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager_.SetPassiveMode(true);
    web_ = Group("web");
    w1_ = Check(web_, "w1");
    w2_ = Check(web_, "w2");
    // A leaf of the tree that is neither check nor alert, to show that ticking it adds no key.
    Group("empty");
    mail_ = Group("mail");
    m1_ = Check(mail_, "m1");
    manager_.GetProto(m1_)->GetAlerts().Add(atExecuteCommand);
    manager_.GetProto(m1_)->GetAlerts().Add(atExecuteCommand);
  }
  uint32_t Group(const char* name) {
    const uint32_t id = manager_.NewItem(kRootGroupId, otGroup);
    manager_.GetGroup(id)->put_name(name);
    return id;
  }
  uint32_t Check(uint32_t group, const char* address) {
    const uint32_t id = manager_.NewItem(group, otPing);
    manager_.GetProto(id)->put_Address4120(address);
    return id;
  }
  // The tree in the model, alerts shown or not.
  void Attach(bool alerts) {
    CAttachData data;
    // Returning 1 lets each alert into the tree. Without the callback m1 has no children and is
    // itself a leaf.
    if (alerts) data.attachAlertProc = [](ItemPtr&, IAlertItem*) { return 1; };
    ItemPtr top = manager_.TopItem();
    tree_.AttachTo({}, top, &data);
    ticks_.setSourceModel(&tree_);
  }
  // The tree finds its own index; the tests work with the tick model's, so it is mapped first.
  QModelIndex Node(uint32_t id) { return ticks_.mapFromSource(tree_.FindItem(id)); }
  bool Ticked(const QModelIndex& index) { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
  void Tick(const QModelIndex& index, bool on) {
    ticks_.setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  }

  support_test::TemporaryHives hives_;
  GlobalManager manager_;
  // The order of these members matters: each one uses the one before it, and they are destroyed in
  // reverse.
  HierarchyModel tree_{&manager_};
  fennick::TickModel ticks_;
  // Watches the model's signals during all tests and reports when the model breaks the rules of
  // Qt's item models.
  QAbstractItemModelTester tester_{&ticks_};
  uint32_t web_ = 0, w1_ = 0, w2_ = 0, mail_ = 0, m1_ = 0;
};

TEST_F(TickModel, ATickGoesUpAndDownAnUntickOnlyDown) {
  Attach(false);
  const QModelIndex root = ticks_.index(0, 0);
  Tick(Node(w1_), true);
  EXPECT_TRUE(Ticked(Node(web_)));
  EXPECT_TRUE(Ticked(root));
  EXPECT_FALSE(Ticked(Node(w2_)));
  // Group and root are ticked as well, but only the leaf w1 gives a key.
  EXPECT_EQ(ticks_.Selection(), std::vector<uint64_t>{SelectionKey(web_, w1_)});

  Tick(Node(web_), false);
  EXPECT_FALSE(Ticked(Node(w1_)));
  EXPECT_TRUE(Ticked(root)) << "an untick does not go up";
  EXPECT_FALSE(ticks_.AnyLeafTicked()) << "the ticked root is no leaf";

  Tick(root, true);
  // The groups come in the order of the tree, "mail" before "web", although "web" was made first.
  const std::vector<uint64_t> all = {SelectionKey(mail_, m1_), SelectionKey(web_, w1_), SelectionKey(web_, w2_)};
  EXPECT_EQ(ticks_.Selection(), all) << "in tree order; the empty group names nothing";
  // All nodes were ticked, so turning each one leaves none.
  ticks_.Invert();
  EXPECT_FALSE(ticks_.AnyLeafTicked());
  ticks_.TickAll(true);
  EXPECT_EQ(ticks_.Selection(), all);
}

TEST_F(TickModel, InAlertModeAnAlertIsChosenByItsCheckAndPlace) {
  Attach(true);
  const QModelIndex check = Node(m1_);
  ASSERT_EQ(ticks_.rowCount(check), 2);
  // Row 1 is the second alert, so the key holds the check's id and place 1. The first alert stays
  // out although the check above both is now ticked.
  Tick(ticks_.index(1, 0, check), true);
  EXPECT_TRUE(Ticked(check));
  EXPECT_EQ(ticks_.Selection(), std::vector<uint64_t>{SelectionKey(m1_, 1)});
}

}  // namespace tick_model_test
