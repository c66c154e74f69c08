// The item container: roots, identifiers, the factory, look-ups, the tree
// operations and walks over damaged trees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/archive.h"
#include "core/model/check_types.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/xml_saver.h"
#include "tests/support/error_text.h"

using item_test::LogCollector;

namespace {

using support_test::ErrorText;

// A passive manager: checks change state without threads.
class Container : public ::testing::Test {
 protected:
  Container() { manager.SetPassiveMode(true); }

  // Returns the id the manager chose. The address also serves as the check's name, which is why
  // later tests find it in item paths and in name().
  uint32_t Check(uint32_t parent, const std::string& address, ObjectType type = otPing) {
    const uint32_t id = manager.NewItem(parent, type);
    manager.GetProto(id)->put_Address4120(address);
    return id;
  }
  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  // Gives the ids as a separate vector in stored order, so a caller can keep it and compare it
  // after the tree has changed.
  std::vector<uint32_t> Children(uint32_t id) { return manager.GetGroup(id)->get_childs().ids(); }
  ObjectState State(uint32_t id) { return manager.GetState(id); }

  GlobalManager manager;
};

TEST_F(Container, AFreshContainerHoldsTheTwoRoots) {
  EXPECT_EQ(manager.GetCount(), 2u);
  // The filter root sits near the top of the id range, yet the next id is 2: new ids come from the
  // lowest free number, not from the highest one in use.
  EXPECT_EQ(manager.GenNewId(), 2u);
  ItemPtr groups = manager.TopItem();
  ItemPtr filters = manager.TopFilterItem();
  ASSERT_TRUE(groups && filters);
  EXPECT_EQ(groups->id(), kRootGroupId);
  EXPECT_EQ(groups->parent_id(), kNoParent);
  EXPECT_EQ(groups->name(), "Groups");
  EXPECT_EQ(groups->type_id(), otGroup);
  EXPECT_EQ(filters->id(), 0xFFFFFFFEu);
  EXPECT_EQ(filters->parent_id(), kNoParent);
  EXPECT_EQ(filters->name(), "Filters");
  // The filter root answers yes to both is_filter and is_group, so a test for groups alone also
  // lets filters through.
  EXPECT_TRUE(filters->is_filter() && filters->is_group() && !filters->is_proto());
  EXPECT_EQ(manager.GetItem(0xFFFFFFFE).get(), filters.get());
}

TEST_F(Container, TheFactoryBuildsEveryTypeAndRefusesOthers) {
  // The names table below is indexed by type code and has fourteen entries, 0 to 13, so 14 is the
  // first value past the end.
  EXPECT_EQ(GlobalManager::Int2ObjectType(14), otInvalid);
  EXPECT_EQ(GlobalManager::Int2ObjectType(-3), otInvalid);
  EXPECT_EQ(ErrorText([&] { manager.CreateItem(otInvalid); }), "Invalid item type.");
  EXPECT_EQ(ErrorText([&] { manager.CreateItem(static_cast<ObjectType>(14)); }), "Invalid item type.");

  const char* names[] = {
      "Group",    "Ping",   "Port",      "Ftp",        "Http",        "Disk Space", "External Command",
      "Database", "Script", "CustomCOM", "NT Process", "NT EventLog", "NT Service", ""};
  for (int type = 0; type < kObjectTypeCount; ++type) {
    SCOPED_TRACE(type);
    // CreateItem only builds an object, which stays unattached. NewItem, further down, also gives
    // it an id and a parent and stores it in the container.
    ItemPtr made = manager.CreateItem(static_cast<ObjectType>(type));
    EXPECT_EQ(made->type_id(), type);
    EXPECT_EQ(made->is_proto(), IsCheckType(type));
    EXPECT_EQ(made->is_group(), type == otGroup || type == otFilter);
    EXPECT_EQ(made->is_filter(), type == otFilter);
    EXPECT_FALSE(made->IsAttached());
    // The loop stores its items under the group root, so filters leave it here and get their own
    // case afterwards.
    if (type == otFilter) continue;
    const uint32_t id = manager.NewItem(kRootGroupId, static_cast<ObjectType>(type));
    ItemPtr stored = manager.GetItem(id);
    EXPECT_EQ(stored->get_TypeID4318(), type);
    EXPECT_EQ(stored->get_TypeName4317(), names[type]);
    EXPECT_EQ(stored->parent_id(), kRootGroupId);
  }
  // A filter is made under the filter root.
  const uint32_t filter = manager.NewItem(kRootFilterId, otFilter);
  EXPECT_EQ(manager.GetItem(filter)->get_TypeName4317(), "");
  // The loop stored one ping and one group. The group root is the second group, and the loose
  // objects from CreateItem are not counted.
  EXPECT_EQ(manager.GetTypeCount(otPing), 1u);
  EXPECT_EQ(manager.GetTypeCount(otGroup), 2u);
}

TEST_F(Container, TypesAnswerTheirOwnNamesAndDefaults) {
  EXPECT_EQ(manager.GetProto(Check(kRootGroupId, "host1"))->GetCheckTypeString(), "IP ping");

  const uint32_t http = manager.NewItem(kRootGroupId, otHttp);
  // The type name depends on this property as well as on the type code: the object is still otHttp
  // but now calls itself HTTPS.
  manager.GetProto(http)->SetBool(_data::IDP_HTTP_IS_HTTPS, true);
  EXPECT_EQ(manager.GetProto(http)->GetTypeName(), "HTTPS");
  EXPECT_EQ(manager.GetProto(manager.NewItem(kRootGroupId, otScript))->get_Address4120(), "localhost");
}

TEST_F(Container, FreedIdsAreHandedOutAgain) {
  for (int i = 2; i <= 7; ++i) EXPECT_EQ(Check(kRootGroupId, "h"), static_cast<uint32_t>(i));
  EXPECT_TRUE(manager.DeleteItem(5));
  EXPECT_FALSE(manager.GetItem(5));
  // Ids 2 to 7 were handed out and 5 was freed, so 5 fills the gap and the next id is 8, past the
  // highest in use.
  EXPECT_EQ(manager.NewItem(kRootGroupId, otPing), 5u);
  EXPECT_EQ(manager.NewItem(kRootGroupId, otPing), 8u);

  // After a load or a reset the lowest free id is the loaded model's.
  GlobalManager small;
  small.SetPassiveMode(true);
  for (int i = 0; i < 3; ++i) small.NewItem(kRootGroupId, otPing);
  // Leaves the small model with checks 2 and 4, so a gap at 3 goes into the saved record.
  ASSERT_TRUE(small.DeleteItem(3));
  _data::Archive file;
  small.Save(file);
  _data::Archive in(file.Bytes());
  manager.Load(in);
  // This manager held 2 to 8 before the load. Getting 3 and then 5 shows that its own idea of the
  // next free id was replaced along with the items.
  EXPECT_EQ(manager.NewItem(kRootGroupId, otPing), 3u);
  EXPECT_EQ(manager.NewItem(kRootGroupId, otPing), 5u);
  manager.Reset();
  EXPECT_EQ(manager.GenNewId(), 2u);
}

TEST_F(Container, RootsAndAbsentIdsAreNotDeleted) {
  EXPECT_FALSE(manager.DeleteItem(kRootGroupId));
  EXPECT_FALSE(manager.DeleteItem(kRootFilterId));
  EXPECT_FALSE(manager.DeleteItem(42));
  EXPECT_EQ(manager.GetCount(), 2u);
}

TEST_F(Container, LookUpsOfTheWrongKindAnswerAsTheyShould) {
  const uint32_t check = Check(kRootGroupId, "h");
  using ::testing::EndsWith;
  // Only the end of the text is compared, so whatever the error puts before the function name is
  // left open.
  EXPECT_THAT(ErrorText([&] { manager.GetProto(99); }), EndsWith("GlobalManager::GetProto - item not found"));
  EXPECT_THAT(ErrorText([&] { manager.GetProto(kRootGroupId); }),
              EndsWith("GlobalManager::GetProto - item is not check"));
  EXPECT_THAT(ErrorText([&] { manager.GetGroup(99); }), EndsWith("GlobalManager::GetGroup - item not found"));
  EXPECT_THAT(ErrorText([&] { manager.GetGroup(check); }), EndsWith("GlobalManager::GetGroup - item is not group"));
  // From here on an absent id does not throw. GetItem gives an empty pointer and the others a
  // fixed answer, so a caller cannot tell a missing item from a stopped, unchecked one by state or
  // status.
  EXPECT_FALSE(manager.GetItem(99));
  EXPECT_EQ(manager.GetStatus(99, false), osNotChecked);
  EXPECT_EQ(manager.GetState(99), stStopped);
  EXPECT_TRUE(manager.GetEditMode(99));
  EXPECT_FALSE(manager.GetEditMode(kRootGroupId));
  EXPECT_EQ(manager.GetItemPath(99), "");
}

TEST_F(Container, ItemPathsNameEveryGroupFromTheRoot) {
  const uint32_t web = Group(kRootGroupId, "Web");
  const uint32_t check = Check(web, "www.example.org");
  const uint32_t unnamed = manager.NewItem(kRootGroupId, otPort);
  // An empty address leaves the check without a name of its own, and the path shows "NewItem" in
  // its place.
  manager.GetProto(unnamed)->put_Address4120("");
  EXPECT_EQ(manager.GetItemPath(check), "Groups\\Web\\www.example.org");
  EXPECT_EQ(manager.GetItemPath(unnamed), "Groups\\NewItem");
  EXPECT_EQ(manager.GetItemPath(kRootGroupId), "Groups");
}

TEST_F(Container, ChildrenKeepTheOrderTheyWereMadeIn) {
  const uint32_t g = Group(kRootGroupId, "G");
  std::vector<uint32_t> made;
  for (int i = 0; i < 5; ++i) made.push_back(Check(g, "h" + std::to_string(i)));
  // Free a low id so the next child gets a smaller number than its elders.
  const uint32_t low = Check(kRootGroupId, "low");
  ASSERT_TRUE(manager.DeleteItem(made[0]));
  made.erase(made.begin());
  ASSERT_TRUE(manager.DeleteItem(low));
  // The group is 2, its children were 3 to 7 and "low" was 8. With 3 and 8 free, the new child
  // gets 3 and the expected order is 4, 5, 6, 7, 3; a list sorted by id would put it first.
  made.push_back(Check(g, "last"));
  EXPECT_LT(made.back(), made.front());
  EXPECT_EQ(Children(g), made);

  _data::XmlSaver saver("Checks");
  manager.GetGroup(g)->SaveXML(saver);
  const std::string xml = saver.AsText();
  size_t at = 0;
  for (uint32_t id : made) {
    // Each search begins at the previous match, so it succeeds only if the ids appear in the XML
    // in list order. The quotes keep id 3 from matching inside a longer number.
    const size_t found = xml.find("id=\"" + std::to_string(id) + "\"", at);
    ASSERT_NE(found, std::string::npos) << id;
    at = found;
  }
}

TEST_F(Container, DeletingAGroupStopsAndDeletesItsWholeSubtree) {
  const uint32_t a = Group(kRootGroupId, "A");
  const uint32_t b = Group(a, "B");
  const uint32_t inA = Check(a, "x");
  const uint32_t inB = Check(b, "y");
  const uint32_t outside = Check(kRootGroupId, "z");
  // A check outside the group depends on one inside it, so the delete has to reach beyond the
  // subtree to clear this reference.
  manager.GetProto(outside)->SetDepsOk([&] {
    id_collection ids;
    ids.Insert(inB);
    return ids;
  }());
  manager.GetItem(inB)->Start();
  // This reference keeps the object alive after the container drops it, so its final state can
  // still be read below.
  ItemPtr keep = manager.GetItem(inB);

  EXPECT_TRUE(manager.DeleteItem(a));
  for (uint32_t id : {a, b, inA, inB}) EXPECT_FALSE(manager.GetItem(id)) << id;
  EXPECT_EQ(Children(kRootGroupId), std::vector<uint32_t>{outside});
  EXPECT_EQ(keep->as_proto()->state(), stStopped);
  EXPECT_FALSE(keep->IsAttached());
  EXPECT_FALSE(manager.GetProto(outside)->GetDepsOk().Contains(inB));
}

// A check that cannot let go of others (to show how a group's delete fails).
class StubbornCheck : public PortProto {
 public:
  explicit StubbornCheck(GlobalManager& manager) : PortProto(manager) {}
  void OnDeleteItem(uint32_t id) override {
    // Its own id is let through, so it fails only when it is told that another item is going.
    if (id != this->id()) throw std_error::Error("cannot let go", 0, std_error::SEVERITY_ERROR);
  }
};

ICommonItem* MakeStubborn(GlobalManager& manager) { return new StubbornCheck(manager); }

TEST_F(Container, DeletingALargeGroupLeavesNothingOfItBehind) {
  const uint32_t big = Group(kRootGroupId, "Big");
  const uint32_t sub = Group(big, "Sub");
  std::vector<uint32_t> inside;
  // Every third check goes into the subgroup: 1000 land in "Sub" and 2000 directly in "Big". The
  // delete therefore has to clear a large list at two levels.
  for (int i = 0; i < 3000; ++i) inside.push_back(Check(i % 3 == 0 ? sub : big, "h" + std::to_string(i)));
  const uint32_t outside = Check(kRootGroupId, "stays");
  const uint32_t neighbour = Group(kRootGroupId, "Neighbour");
  const uint32_t next = Check(neighbour, "next door");
  auto ids = [](std::initializer_list<uint32_t> list) {
    id_collection collection;
    for (uint32_t id : list) collection.Insert(id);
    return collection;
  };
  // Dependencies into the group from checks that stay, and out of it.
  manager.GetProto(outside)->SetDepsOk(ids({inside[7], next}));
  // The two checks that stay also depend on each other. Those links must survive, so clearing a
  // whole dependency set would fail the test as surely as leaving a stale id in it.
  manager.GetProto(next)->SetDepsFail(ids({inside[2999], outside}));
  // A check that is itself deleted depends on one that stays and on another that goes, so links
  // are cut while both of their ends may be disappearing.
  manager.GetProto(inside[0])->SetDepsOk(ids({outside, inside[1]}));

  ASSERT_TRUE(manager.DeleteItem(big));
  EXPECT_EQ(manager.GetCount(), 2u + 3u) << "the roots, the two checks that stay and their group";
  for (uint32_t id : {big, sub, inside.front(), inside[1500], inside.back()}) EXPECT_FALSE(manager.GetItem(id)) << id;
  EXPECT_EQ(Children(kRootGroupId), (std::vector<uint32_t>{outside, neighbour}));
  EXPECT_EQ(Children(neighbour), std::vector<uint32_t>{next});
  const id_collection okDeps = manager.GetProto(outside)->GetDepsOk();
  EXPECT_FALSE(okDeps.Contains(inside[7]));
  EXPECT_TRUE(okDeps.Contains(next));
  const id_collection failDeps = manager.GetProto(next)->GetDepsFail();
  EXPECT_FALSE(failDeps.Contains(inside[2999]));
  EXPECT_TRUE(failDeps.Contains(outside));
}

TEST_F(Container, AFailingGroupDeleteSaysSo) {
  // Must come before the port check is made, since the factory picks the class at creation. Only
  // otPort is replaced, so the group and the ping check stay ordinary; the previous class returns
  // when this object goes out of scope.
  item_test::ItemClassOverride stubborn(otPort, &MakeStubborn);
  const uint32_t g = Group(kRootGroupId, "G");
  const uint32_t x = Check(g, "x");
  // It is told because it depends on the check that goes.
  const uint32_t stays = manager.NewItem(kRootGroupId, otPort);
  id_collection deps;
  deps.Insert(x);
  manager.GetProto(stays)->SetDepsOk(deps);
  // Deleting x calls OnDeleteItem on the stubborn check, which throws. The group delete puts its
  // own text in front and keeps the cause at the end, so both parts are matched.
  EXPECT_THAT(ErrorText([&] { manager.DeleteItem(g); }),
              ::testing::AllOf(::testing::StartsWith("Failed to delete group."), ::testing::EndsWith("cannot let go")));
}

TEST_F(Container, RenumberedChildrenKeepTheirPlace) {
  const uint32_t g = Group(kRootGroupId, "G");
  const uint32_t a = Check(g, "a");
  const uint32_t b = Check(g, "b");
  const uint32_t c = Check(g, "c");
  // The call goes to the group alone, and no item numbered 40 exists. The group swaps the number
  // inside its list, so b's place in the middle is kept, not moved to the end.
  manager.GetItem(g)->OnIdChange(b, 40);
  EXPECT_EQ(Children(g), (std::vector<uint32_t>{a, 40, c}));
  // The same call on a check concerns its parent link: the old id equals its parent_id, so that
  // becomes 41.
  manager.GetItem(a)->OnIdChange(g, 41);
  EXPECT_EQ(manager.GetItem(a)->parent_id(), 41u);

  const uint32_t empty = Group(kRootGroupId, "Empty");
  _data::XmlSaver saver("Group");
  // With group properties switched off, the element, its name and its time stamp are still
  // written; only the Property entries are left out.
  saver.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  manager.GetGroup(empty)->SaveXML(saver);
  const std::string xml = saver.AsText();
  EXPECT_NE(xml.find("<Group name=\"Empty\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<TimeStamp>"), std::string::npos);
  EXPECT_EQ(xml.find("<Property"), std::string::npos);
}

TEST_F(Container, GroupStartFollowsRecursiveStartAndSkipsHeldChecks) {
  const uint32_t top = Group(kRootGroupId, "Top");
  const uint32_t sub = Group(top, "Sub");
  const uint32_t direct = Check(top, "a");
  const uint32_t held = Check(top, "b");
  const uint32_t deep = Check(sub, "c");
  manager.GetItem(held)->Hold(true);

  // Recursive start is off, so only direct children start. The held check is a direct child too,
  // but keeps its hold state.
  manager.GetItem(top)->Start();
  EXPECT_EQ(State(direct), stStarted);
  EXPECT_EQ(State(held), stHold);
  EXPECT_EQ(State(deep), stStopped);

  manager.GetGroup(top)->put_RecursiveStart4190(true);
  // The second start meets a check that is already running and one on hold; neither changes, and
  // only the check in the subgroup is newly started.
  manager.GetItem(top)->Start();
  EXPECT_EQ(State(deep), stStarted);
  EXPECT_EQ(State(held), stHold);

  // Stopping follows a flag of its own. Recursive start is still on, yet the deep check goes on
  // running until recursive stop is set as well.
  manager.GetItem(top)->Stop();
  EXPECT_EQ(State(direct), stStopped);
  EXPECT_EQ(State(deep), stStarted);
  manager.GetGroup(top)->put_RecursiveStop4191(true);
  manager.GetItem(top)->Stop();
  EXPECT_EQ(State(deep), stStopped);
  EXPECT_TRUE(manager.GetGroup(top)->HasSubGroups());
  EXPECT_FALSE(manager.GetGroup(sub)->HasSubGroups());
}

TEST_F(Container, CreateLikeCopiesSettingsAlertsAndDependencies) {
  const uint32_t dep = Check(kRootGroupId, "dep");
  const uint32_t source = Check(kRootGroupId, "source");
  IProtoItem* check = manager.GetProto(source);
  check->put_Interval4122(300);
  check->GetAlerts().Add(atSendMail)->put_Description4319("mail");
  id_collection deps;
  deps.Insert(dep);
  check->SetDepsFail(deps);
  check->Start();

  // The source is running at this moment. Its settings are copied but its state is not, so the
  // copy begins stopped.
  const uint32_t copy = manager.CreateLike(kRootGroupId, source);
  IProtoItem* made = manager.GetProto(copy);
  EXPECT_EQ(made->get_Address4120(), "source");
  EXPECT_EQ(made->get_Interval4122(), 300);
  EXPECT_EQ(made->state(), stStopped);
  ASSERT_EQ(made->GetAlerts().GetCount(), 1);
  EXPECT_EQ(made->GetAlerts()[0]->get_Description4319(), "mail");
  // The alert must be a separate object. If both checks shared one, an edit made through the copy
  // would also change the source.
  EXPECT_NE(made->GetAlerts()[0].get(), check->GetAlerts()[0].get());
  EXPECT_TRUE(made->GetDepsFail().Contains(dep));

  const uint32_t group = Group(kRootGroupId, "Named");
  Check(group, "child");
  const uint32_t groupCopy = manager.CreateLike(kRootGroupId, group);
  EXPECT_EQ(manager.GetGroup(groupCopy)->get_name(), "Named");
  // For a group, CreateLike copies the group alone; taking the children along is the work of Copy
  // with its last argument true.
  EXPECT_TRUE(Children(groupCopy).empty());
}

TEST_F(Container, CopyTakesTheSubtreeAsItWasEvenIntoItself) {
  const uint32_t a = Group(kRootGroupId, "A");
  const uint32_t b = Group(a, "B");
  Check(a, "x");
  Check(b, "y");
  // Counts the two roots, A, B, x and y, so it is 6 here.
  const unsigned before = manager.GetCount();

  const uint32_t flat = manager.Copy(kRootGroupId, a, false);
  EXPECT_TRUE(Children(flat).empty());

  // A into its own child B: A' under B, holding copies of B and x only.
  const uint32_t into = manager.Copy(b, a, true);
  EXPECT_EQ(manager.GetItemPath(into), "Groups\\A\\B\\A");
  const std::vector<uint32_t> children = Children(into);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(manager.GetItem(children[0])->name(), "B");
  EXPECT_EQ(manager.GetItem(children[1])->name(), "x");
  // The copy of B holds only y. The original B has by now gained the new A as a child, so a copy
  // that read the tree while adding to it would find its own output and keep growing.
  const std::vector<uint32_t> copyOfB = Children(children[0]);
  ASSERT_EQ(copyOfB.size(), 1u);
  EXPECT_EQ(manager.GetItem(copyOfB[0])->name(), "y");
  // The flat copy adds one item and the deep copy four (A, B, x and y), so 6 becomes 11.
  EXPECT_EQ(manager.GetCount(), before + 1 + 4);
}

TEST_F(Container, MoveCarriesTheSubtreeAndRefusesLoops) {
  const uint32_t a = Group(kRootGroupId, "A");
  const uint32_t b = Group(a, "B");
  const uint32_t c = Group(kRootGroupId, "C");
  const uint32_t x = Check(b, "x");

  // The target comes first and the item to move second: this puts B under C. The check x is not
  // named in the call but follows, as its path is built through its parents.
  manager.Move(c, b);
  EXPECT_EQ(manager.GetItemPath(x), "Groups\\C\\B\\x");
  EXPECT_TRUE(Children(a).empty());
  EXPECT_EQ(Children(c), std::vector<uint32_t>{b});

  // B now lies under C, so putting C into B would close a loop cut off from the root. The next
  // line is the shortest such loop, an item into itself.
  EXPECT_EQ(ErrorText([&] { manager.Move(b, c); }), "An item cannot be moved into itself.");
  EXPECT_EQ(ErrorText([&] { manager.Move(c, c); }), "An item cannot be moved into itself.");
  EXPECT_EQ(ErrorText([&] { manager.Move(a, kRootGroupId); }), "The root of a tree cannot be moved.");
  EXPECT_EQ(ErrorText([&] { manager.Move(x, a); }), "The target item is not a group.");
  // An absent id on either side is ignored without an error, unlike the refusals above, and the
  // tree stays as it was.
  manager.Move(99, a);
  manager.Move(a, 99);
  EXPECT_EQ(manager.GetItemPath(x), "Groups\\C\\B\\x");
}

TEST_F(Container, WalksOfADamagedTreeEndAndRepairMendsIt) {
  const uint32_t a = Group(kRootGroupId, "A");
  const uint32_t b = Group(a, "B");
  const uint32_t x = Check(b, "x");
  const uint32_t stray = Check(kRootGroupId, "stray");
  // What a damaged file could hold: A and B each other's child and parent,
  // and a check whose parent is gone.
  manager.GetGroup(b)->OnNewChild(a);
  manager.GetItem(a)->set_parent_id(b);
  // Called on the root directly, this only takes A out of the root's child list; A itself stays in
  // the container. A and B now form a ring that cannot be reached from the root.
  manager.GetItem(kRootGroupId)->OnDeleteItem(a);
  // Only the upward link is broken. The root still lists the check as its child, so the two
  // directions disagree.
  manager.GetItem(stray)->set_parent_id(777);
  manager.GetGroup(a)->put_RecursiveStart4190(true);

  // The walk goes from A to B, where it finds x and also A again. It has to notice the repeat, or
  // it would never return.
  manager.GetItem(a)->Start();
  EXPECT_EQ(State(x), stStarted);
  // Climbing from x passes B and A and then meets B once more, so the path ends there and lacks
  // the leading "Groups".
  EXPECT_EQ(manager.GetItemPath(x), "A\\B\\x");
  _data::XmlSaver saver("Checks");
  manager.GetGroup(a)->SaveXML(saver);
  EXPECT_NE(saver.AsText().find("\"x\""), std::string::npos);

  // Must exist before the repair, as it collects only what is logged during its lifetime.
  LogCollector log;
  // The two repairs are A and the stray check. Both end up under the group root, while B keeps its
  // place under A and loses A from its child list.
  EXPECT_EQ(manager.RepairTree(), 2);
  EXPECT_EQ(manager.GetItemPath(x), "Groups\\A\\B\\x");
  EXPECT_EQ(manager.GetItemPath(stray), "Groups\\stray");
  EXPECT_EQ(Children(b), std::vector<uint32_t>{x});
  EXPECT_TRUE(log.Contains("had no place in the tree"));
  // A second run finds nothing to do, which shows that the first left parents and child lists in
  // agreement.
  EXPECT_EQ(manager.RepairTree(), 0);
  EXPECT_TRUE(manager.DeleteItem(a));
  EXPECT_FALSE(manager.GetItem(x));
}

TEST_F(Container, ResetLeavesFreshRoots) {
  const uint32_t g = Group(kRootGroupId, "G");
  const uint32_t check = Check(g, "h");
  manager.GetItem(check)->Start();
  // Holds the running check across the reset, so that its stop and its detachment can be seen
  // after the container has let go of it.
  ItemPtr held = manager.GetItem(check);
  manager.GetRepository().Add(atPlaySound);

  manager.Reset();
  EXPECT_EQ(manager.IsTerminating(), 0);
  EXPECT_EQ(manager.GetCount(), 2u);
  EXPECT_EQ(manager.TopItem()->name(), "Groups");
  EXPECT_TRUE(manager.TopItem()->as_group()->get_childs().empty());
  EXPECT_EQ(manager.TopFilterItem()->name(), "Filters");
  EXPECT_EQ(held->as_proto()->state(), stStopped);
  EXPECT_FALSE(held->IsAttached());
  // The alert added to the repository survives: Reset empties the item tree but leaves the
  // repository as it is.
  EXPECT_EQ(manager.GetRepository().GetCount(), 1);
  EXPECT_EQ(manager.NewItem(kRootGroupId, otPing), 2u);
}

TEST_F(Container, GroupRecordsKeepNameSettingsAndChildOrder) {
  const uint32_t g = Group(kRootGroupId, "Servers");
  for (const char* name : {"c", "a", "b"}) Check(g, name);
  manager.GetGroup(g)->put_RecursiveStop4191(true);
  const std::vector<uint32_t> order = Children(g);

  _data::Archive out;
  manager.GetItem(g)->Save(out);
  // This group is built outside the container, so it can load a record with the id of a group that
  // is still stored there without the two clashing.
  GroupItem copy(manager);
  _data::Archive in(out.Bytes());
  copy.Load(in);
  // Nothing may be left unread: in a longer archive, leftover bytes would be taken for the start
  // of whatever follows.
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(copy.id(), g);
  EXPECT_EQ(copy.parent_id(), kRootGroupId);
  EXPECT_EQ(copy.get_name(), "Servers");
  EXPECT_TRUE(copy.get_RecursiveStop4191());
  EXPECT_EQ(copy.get_childs().ids(), order);

  // A repeated child id in a record is kept once.
  _data::Archive twice;
  // The leading 3 counts the ids as written, including the repeat, so all three must be read
  // although only two are kept.
  twice << 3u << 7u << 7u << 9u;
  ChildList list;
  _data::Archive read(twice.Bytes());
  list.Load(read);
  EXPECT_EQ(list.ids(), (std::vector<uint32_t>{7, 9}));
}

}  // namespace
