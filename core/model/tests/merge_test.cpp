// Merging another container's group tree into this one.
#include <gtest/gtest.h>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

namespace {

// Both containers are passive, so the states these tests set are plain stored values and no check
// engine is needed.
class Merge : public ::testing::Test {
 protected:
  Merge() {
    source.SetPassiveMode(true);
    target.SetPassiveMode(true);
  }

  // Hands back the id, not the item, because NewItem takes its parent as an id; groups nest by
  // passing one result on as the next parent.
  static uint32_t Group(GlobalManager& m, uint32_t parent, const std::string& name) {
    const uint32_t id = m.NewItem(parent, otGroup);
    m.GetGroup(id)->put_name(name);
    return id;
  }
  static IProtoItem* Check(GlobalManager& m, uint32_t parent, const std::string& address, ObjectType type = otPing) {
    IProtoItem* check = m.GetProto(m.NewItem(parent, type));
    check->put_Address4120(address);
    return check;
  }
  // The id of the item at path in target, or 0.
  uint32_t Find(const std::string& path) {
    // Paths are compared whole, from the root's name down, as in "Groups\A\x". When several items
    // share a path, the first in GetIds order is returned.
    for (uint32_t id : target.GetIds()) {
      if (target.GetItemPath(id) == path) return id;
    }
    return 0;
  }

  GlobalManager source;
  GlobalManager target;
};

TEST_F(Merge, GroupsOfOneNameAreJoinedAndChecksGetFreshIds) {
  const uint32_t a = Group(source, kRootGroupId, "A");
  Check(source, a, "x")->put_Interval4122(42);
  Group(source, a, "Sub");
  const uint32_t existing = Group(target, kRootGroupId, "A");
  Check(target, existing, "old");
  // Second child of target's root beside the existing A. The joined result therefore has 2
  // children; a group A added a second time would make 3.
  Check(target, kRootGroupId, "filler");

  target.Merge(source);
  EXPECT_EQ(target.GetGroup(kRootGroupId)->get_childs().size(), 2);
  const uint32_t x = Find("Groups\\A\\x");
  ASSERT_NE(x, 0u);
  // The parent must be the id target's A had before the merge: the existing group stays and takes
  // in the source's contents.
  EXPECT_EQ(target.GetItem(x)->parent_id(), existing);
  EXPECT_EQ(target.GetProto(x)->get_Interval4122(), 42);
  EXPECT_NE(Find("Groups\\A\\Sub"), 0u);
  EXPECT_NE(Find("Groups\\A\\old"), 0u);
}

TEST_F(Merge, DependenciesFollowTheirChecksWhereverTheyLie) {
  const uint32_t first = Group(source, kRootGroupId, "First");
  const uint32_t later = Group(source, kRootGroupId, "Later");
  // x refers forward to y, which lies in a group made later, so y may be needed for x's
  // dependencies before the walk gets to y's own place.
  IProtoItem* x = Check(source, first, "x");
  IProtoItem* y = Check(source, later, "y", otPort);
  IProtoItem* z = Check(source, kRootGroupId, "z");
  id_collection ok;
  ok.Insert(y->id());
  ok.Insert(777);  // names nothing: dropped
  x->SetDepsOk(ok);
  id_collection fail;
  fail.Insert(y->id());
  z->SetDepsFail(fail);
  x->GetAlerts().Add(atSendMail);

  target.Merge(source);
  const uint32_t newX = Find("Groups\\First\\x");
  const uint32_t newY = Find("Groups\\Later\\y");
  ASSERT_NE(newX, 0u);
  ASSERT_NE(newY, 0u);
  EXPECT_EQ(target.GetTypeCount(otPort), 1u);  // y was made once, then moved into place
  EXPECT_EQ(target.GetItem(newY)->type_id(), otPort);
  // Two ids were set and 777 had no item, so one is left. It has to be y's id in target, since the
  // source's numbers mean nothing there.
  const id_collection deps = target.GetProto(newX)->GetDepsOk();
  EXPECT_EQ(deps.size(), 1);
  EXPECT_TRUE(deps.Contains(newY));
  EXPECT_TRUE(target.GetProto(Find("Groups\\z"))->GetDepsFail().Contains(newY));
  EXPECT_EQ(target.GetProto(newX)->GetAlerts().GetCount(), 1);
  // Pointers are compared to show that the alert was copied and is not shared by the two
  // containers.
  EXPECT_NE(target.GetProto(newX)->GetAlerts()[0].get(), x->GetAlerts()[0].get());
}

TEST_F(Merge, ADependencyOutsideTheTreeStaysAnEmptyCheckUnderTheRoot) {
  // A check the tree walk never reaches (its group lost its listing).
  const uint32_t hidden = Group(source, kRootGroupId, "Hidden");
  IProtoItem* y = Check(source, hidden, "y", otDiskSpace);
  // Only the root's child list is told. The container still holds both items, so y can be looked
  // up by its id although no child list leads to it.
  source.GetItem(kRootGroupId)->OnDeleteItem(hidden);
  IProtoItem* x = Check(source, kRootGroupId, "x");
  id_collection ok;
  ok.Insert(y->id());
  x->SetDepsOk(ok);

  target.Merge(source);
  EXPECT_EQ(target.GetTypeCount(otDiskSpace), 1u);
  const uint32_t newX = Find("Groups\\x");
  const uint32_t dependency = target.GetProto(newX)->GetDepsOk().begin()->first;
  EXPECT_EQ(target.GetItem(dependency)->parent_id(), kRootGroupId);
  // The address equals that of a newly created item, not "y": the dependency arrives with its type
  // but without its settings.
  EXPECT_EQ(target.GetProto(dependency)->get_Address4120(),
            target.CreateItem(otDiskSpace)->as_proto()->get_Address4120());
}

TEST_F(Merge, RunningChecksRunAgainAfterTheMergeOthersDoNot) {
  const ObjectState states[] = {stStopped, stStarted, stScheduled, stHold};
  for (ObjectState state : states) {
    // The names s0 to s3 are built from the numeric values of the states, so the lookups below
    // depend on the numbering of ObjectState.
    IProtoItem* check = Check(source, kRootGroupId, "s" + std::to_string(state));
    check->put_State4541(state);
  }
  target.Merge(source);
  EXPECT_EQ(target.GetState(Find("Groups\\s0")), stStopped);
  EXPECT_EQ(target.GetState(Find("Groups\\s1")), stStarted);
  // A scheduled check counts as running and comes out started. A held one is not running, and its
  // hold is not carried over either.
  EXPECT_EQ(target.GetState(Find("Groups\\s2")), stStarted);
  EXPECT_EQ(target.GetState(Find("Groups\\s3")), stStopped);
}

TEST_F(Merge, FiltersAreNotMergedAndALoopingSourceEnds) {
  source.NewItem(kRootFilterId, otFilter);
  const uint32_t a = Group(source, kRootGroupId, "A");
  const uint32_t b = Group(source, a, "B");
  Check(source, b, "x");
  // Only B's child list changes; A's parent is still the root. A walk that did not remember
  // visited groups would go A, B, A, B without end.
  source.GetGroup(b)->OnNewChild(a);  // a damaged source: A inside B inside A

  target.Merge(source);
  // No filter is added to target here, so the one counted is its own; a merged one would make 2.
  EXPECT_EQ(target.GetTypeCount(otFilter), 1u);
  EXPECT_NE(Find("Groups\\A\\B\\x"), 0u);
  EXPECT_EQ(target.GetTypeCount(otPing), 1u);
}

}  // namespace
