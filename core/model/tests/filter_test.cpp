// Filters: how conditions are tested and combined, which checks a filter
// shows, how a top filter follows changes, and sub-filters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "core/model/archive.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "tests/support/wait_for.h"

using item_test::DispatchAll;
using item_test::RecordingListener;
using item_test::Without;

namespace {

// Builds one condition in a single expression, so a test can list its conditions inline. The link
// ties a condition to the one after it, not to the one before: in the cases below, "A OR B" puts
// fiOr on A.
IFilterCondition Condition(const std::string& name, int32_t type, const std::string& value, bool positive = true,
                           int32_t link = fiAnd) {
  IFilterCondition condition;
  condition.put_Name4503(name);
  condition.put_Type4501(type);
  condition.put_Value4505(value);
  condition.put_PositiveIDP_FILTERCOND_POSITIVE(positive);
  condition.put_Interrelation4500(link);
  return condition;
}

// A bag with three texts A, B, C, each "yes" or "no".
class Truths : public _data::BaseData {
 public:
  // Texts stand in for truth values, so the one condition form "equals yes" can ask for any of the
  // three. The case tables can then be read as plain logic.
  Truths(bool a, bool b, bool c) {
    RegisterString("A", 9001, false, -1, false).value = a ? "yes" : "no";
    RegisterString("B", 9002, false, -1, false).value = b ? "yes" : "no";
    RegisterString("C", 9003, false, -1, false).value = c ? "yes" : "no";
  }
};

// A AND B OR C is read as A AND (B OR C), against the usual precedence. With A false and B and C
// true, (A AND B) OR C would give true, but the expected result is false. A missing property fails
// its condition even when the condition is negated, so NOT does not turn "absent" into a match.
TEST(FilterConditions, OrBindsTighterThanAndAndMissingPropertiesNeverMatch) {
  auto is = [](const char* name, int32_t link = fiAnd) { return Condition(name, fcEqual, "yes", true, link); };
  struct Case {
    const char* what;
    FilterConditions conditions;
    bool a, b, c;
    bool expected;
  };
  // The two cases "A OR B AND C" also tell the groupings apart. With only A true, A OR (B AND C)
  // would be true, while (A OR B) AND C is false as expected. The empty list accepts every check.
  const Case cases[] = {
      {"no conditions", {}, false, false, false, true},
      {"A AND B OR C, A false", {is("A"), is("B", fiOr), is("C")}, false, true, true, false},
      {"A AND B OR C, B false, C true", {is("A"), is("B", fiOr), is("C")}, true, false, true, true},
      {"A AND B OR C, B and C false", {is("A"), is("B", fiOr), is("C")}, true, false, false, false},
      {"A OR B AND C, A true, C false", {is("A", fiOr), is("B"), is("C")}, true, false, false, false},
      {"A OR B AND C, B true, C true", {is("A", fiOr), is("B"), is("C")}, false, true, true, true},
      {"the last link is ignored", {is("A"), is("B", fiOr)}, true, false, true, false},
      {"NOT A", {Condition("A", fcEqual, "yes", false)}, false, false, false, true},
      {"a property the check lacks", {is("Z")}, true, true, true, false},
      {"NOT a property the check lacks", {Condition("Z", fcEqual, "yes", false)}, true, true, true, false},
      {"names ignore case", {is("a")}, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FilterItem::TestProto(Truths(c.a, c.b, c.c), c.conditions), c.expected);
  }
}

// The comparison reads from the text's side: fcGreater with value "alpha" and text "Beta" asks
// whether Beta > alpha, and fcContains asks whether the text contains the value. A type that is
// none of the known comparisons, here 6, gives false even for equal texts.
TEST(FilterConditions, TextsCompareWithoutCase) {
  struct Case {
    const char* value;
    const char* text;
    int32_t type;
    bool expected;
  };
  const Case cases[] = {
      {"WEB", "web", fcEqual, true},
      {"alpha", "Beta", fcGreater, true},
      {"beta", "Beta", fcGreaterOrEqual, true},
      {"beta", "Alpha", fcLess, true},
      {"alpha", "ALPHA", fcLessOrEqual, true},
      {"beta", "Alpha", fcGreater, false},
      {"web", "WWW.WEB.ORG", fcContains, true},
      {"mail", "www.web.org", fcContains, false},
      {"web", "web", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.text);
    // The condition's value goes first and the check's text second. Swapping them would turn every
    // greater and less case around.
    EXPECT_EQ(FilterItem::TestStringValues(c.value, c.text, c.type), c.expected);
  }
}

// The values of every kind a check may hold.
class Kinds : public _data::BaseData {
 public:
  // Each number kind gets one property, so the table below can reach each way of comparing. 1.5
  // and 2.25 are exact in binary, so the equality and limit cases do not hang on rounding.
  Kinds() {
    RegisterNumber("Byte", 9101, _data::ptByte, false).value.Set<uint8_t>(44);
    RegisterNumber("Short", 9102, _data::ptShort, false).value.Set<int16_t>(-5);
    RegisterNumber("Long", 9103, _data::ptLong, false).value.Set<int32_t>(100000);
    RegisterNumber("Float", 9104, _data::ptFloat, false).value.Set<float>(1.5f);
    RegisterNumber("Double", 9105, _data::ptDouble, false).value.Set<double>(2.25);
    // Noon lies well inside its day, so conditions that give only a date have a clear answer:
    // 12:00 on 15 June is before 16 June but not before 15 June.
    RegisterNumber("When", 9106, _data::ptTime, false).value.Set<int32_t>(Noon(2020, 6, 15));
    RegisterBool("Flag", 9107).value.Set<int32_t>(1);
    // A number and a text under one id: the name is the text's.
    RegisterNumber("Port", 9110, _data::ptLong, false).value.Set<int32_t>(80);
    RegisterString("Port Name", 9110, false, -1, false).value = "http";
    // An enumerated property of the schema: compared by its value's name.
    RegisterNumber("Status", _data::IDP_STATUS, _data::ptLong, false).value.Set<int32_t>(osError);
  }
  // Works in local time. The tm fields count years from 1900 and months from 0, so 2020, 6, 15
  // becomes 120, 5, 15. With tm_isdst at -1, mktime finds out itself whether daylight saving
  // applies; a fixed 0 could shift the result by an hour in summer.
  static int32_t Noon(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&fields));
  }
};

// Here the check's property is on the left and the condition's value on the right: Byte 44 < 45
// holds. The value's text is read in the property's own kind, so " -4 apples" counts as -4 for the
// short, and -5 < -4 is true. A value too large for the kind, or a time that cannot be read, must
// not produce a match.
TEST(FilterConditions, NumbersCompareByTheirKind) {
  // Registers the status names.
  GlobalManager manager;
  // Must come before the cases run: the Status conditions are compared with names such as "Error",
  // not with the stored number.
  manager.NewItem(kRootGroupId, otPing);

  struct Case {
    const char* name;
    int32_t type;
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {"Byte", fcEqual, "300", true},  // taken as an unsigned byte: 300 is 44
      {"Byte", fcLess, "45", true},
      {"Short", fcLess, " -4 apples", true},
      {"Long", fcGreaterOrEqual, "100000", true},
      {"Long", fcGreater, "99999999999", false},
      {"Float", fcEqual, "1.5", true},
      {"Double", fcLessOrEqual, "2.25", true},
      {"Double", fcGreater, "2.5", false},
      {"When", fcLess, "2020-06-16", true},
      {"When", fcLess, "2020-06-15", false},
      {"When", fcGreater, "15 Jun 2020, 11:59:59", true},
      {"When", fcEqual, "2020-06-15 12:00:00", true},
      {"When", fcLess, "some day", false},
      {"Flag", fcEqual, "1", true},
      {"Flag", fcEqual, "0", false},
      {"Flag", fcGreater, "0", false},  // only equality is asked of a bool
      {"Status", fcEqual, "Error", true},
      {"Status", fcEqual, "error", true},
      {"Status", fcEqual, "OK", false},
      {"Status", fcContains, "rr", true},
      {"Long", 9, "100000", false},
      {"Port Name", fcEqual, "HTTP", true},
  };
  const Kinds check;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.type) + " " + c.value);
    EXPECT_EQ(FilterItem::TestCondition(check, Condition(c.name, c.type, c.value)), c.expected);
  }
}

// Sends one condition through the copy constructor, assignment and an archive, then checks all
// three results in the same loop, so a field forgotten on one of these ways shows up with its own
// value missing.
TEST(FilterConditions, ConditionsCopyAndKeepTheirRecord) {
  IFilterCondition condition = Condition("Address", fcContains, "web", false, fiOr);
  condition.put_PropID4502(4120);
  IFilterCondition copy(condition);
  IFilterCondition assigned;
  assigned = condition;
  _data::Archive out;
  condition.Save(out);
  _data::Archive in(out.Bytes());
  IFilterCondition loaded;
  // Set to the opposite of what was saved, so the check for false below passes only if Load really
  // writes the flag.
  loaded.put_PositiveIDP_FILTERCOND_POSITIVE(true);
  loaded.Load(in);
  for (const IFilterCondition* c : {&copy, &assigned, &loaded}) {
    EXPECT_EQ(c->get_Name4503(), "Address");
    EXPECT_EQ(c->get_Value4505(), "web");
    EXPECT_EQ(c->get_Type4501(), fcContains);
    EXPECT_EQ(c->get_Interrelation4500(), fiOr);
    EXPECT_EQ(c->get_PropID4502(), 4120);
    EXPECT_FALSE(c->get_PositiveIDP_FILTERCOND_POSITIVE());
  }
  // A new condition is positive by default, so code that never sets the flag asks the plain
  // question and not its negation.
  EXPECT_TRUE(IFilterCondition().get_PositiveIDP_FILTERCOND_POSITIVE());
}

// A model: groups Web (checks w1, w2) with sub-group Inner (check i1), Mail
// (check m1); a filter under the filter root.
class Filters : public ::testing::Test {
 protected:
  // The listener is set before the first item is made. Parents are created before their children
  // because each item needs its parent's id. Passive mode is on for the whole model; the test that
  // starts a check switches it off first.
  Filters() {
    manager.listener = &listener;
    manager.SetPassiveMode(true);
    web = Group(kRootGroupId, "Web");
    inner = Group(web, "Inner");
    mail = Group(kRootGroupId, "Mail");
    w1 = Check(web, "w1.example.org");
    w2 = Check(web, "w2.example.org");
    i1 = Check(inner, "i1.example.org");
    m1 = Check(mail, "m1.example.org");
  }

  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  uint32_t Check(uint32_t parent, const std::string& address) {
    const uint32_t id = manager.NewItem(parent, otPing);
    manager.GetProto(id)->put_Address4120(address);
    return id;
  }
  // The filter belongs to the manager, and the pointer returned is good only until the filter is
  // deleted, be it by id or together with its parent filter. All filters made here are marked
  // permanent, so a refresh of a parent filter keeps them.
  FilterItem* NewFilter(uint32_t group, bool top, bool recursive, const FilterConditions& conditions = {},
                        uint32_t parent = kRootFilterId) {
    const uint32_t id = manager.NewItem(parent, otFilter);
    auto* filter = dynamic_cast<FilterItem*>(manager.GetItem(id).get());
    // The group id is passed as a signed number: 0xFFFFFFFF, used below for "no source group",
    // goes in as -1.
    filter->put_GroupID4511(static_cast<int32_t>(group));
    filter->put_TopFilterIDP_FILTER_TOP(top);
    filter->put_RecursiveIDP_FILTER_RECURSIVE(recursive);
    filter->put_PermanentIDP_FILTER_PERMANENT(true);
    filter->SetConditions(conditions);
    return filter;
  }
  // Reading the children is a look at the filter: conditions set since the last one take effect
  // here, so a call to this can change what the filter holds.
  static std::vector<uint32_t> Members(const IFilterItem& filter) { return filter.get_childs().ids(); }
  // Runs the queued changes on the calling thread, then returns what the listener recorded,
  // without the "command" entries. Calls that drop the result are there for the dispatch, and to
  // keep earlier events out of the next check.
  std::vector<std::string> Heard() {
    DispatchAll(manager);
    return Without(listener.Take(), "command");
  }

  // Declared before the manager, which holds a pointer to it. Members are destroyed in reverse
  // order, so the listener is still alive while the manager goes down.
  RecordingListener listener;
  GlobalManager manager;
  uint32_t web, inner, mail, w1, w2, i1, m1;
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST_F(Filters, OnlyARecursiveTopFilterLooksIntoSubGroups) {
  EXPECT_THAT(Members(*NewFilter(web, false, false)), ElementsAre(w1, w2));
  // The recursive flag alone adds nothing: without the top flag i1 stays out, just as it does for
  // a top filter that is not recursive.
  EXPECT_THAT(Members(*NewFilter(web, false, true)), ElementsAre(w1, w2));
  EXPECT_THAT(Members(*NewFilter(web, true, false)), ElementsAre(w1, w2));
  EXPECT_THAT(Members(*NewFilter(web, true, true)), UnorderedElementsAre(w1, w2, i1));
  // The root group holds no checks of its own, so w2 is found only by going down through Web. "W2"
  // matches "w2.example.org" because texts compare without case.
  EXPECT_THAT(Members(*NewFilter(kRootGroupId, true, true, {Condition("Address", fcContains, "W2")})), ElementsAre(w2));
  // No source group, or one that is not a group: nothing.
  EXPECT_THAT(Members(*NewFilter(0xFFFFFFFF, true, true)), IsEmpty());
  // The id exists but belongs to a check, so there is no group to search. The result is an empty
  // list, not the check itself.
  EXPECT_THAT(Members(*NewFilter(m1, true, true)), IsEmpty());
}

TEST_F(Filters, ATopFilterFollowsChangesOfChecksInItsReachOnTheHostThread) {
  // i1 lies in Inner, below Web, so the filter needs both flags to follow it. No check has the
  // Error status yet, so it starts out empty.
  FilterItem* failing = NewFilter(web, true, true, {Condition("Status", fcEqual, "Error")});
  EXPECT_THAT(Members(*failing), IsEmpty());
  const uint32_t f = failing->id();
  Heard();

  // Setting a status only queues the change. The filter's list and the listener both wait for the
  // dispatch in Heard.
  manager.GetProto(i1)->SetStatus(osError);
  manager.GetProto(m1)->SetStatus(osError);  // outside the filter's group
  // Nothing changes until the host dispatches.
  EXPECT_THAT(failing->get_childs().ids(), IsEmpty());
  EXPECT_THAT(Heard(), testing::Contains(bastrel::Format("appeared %u in %u", i1, f)));
  EXPECT_THAT(Members(*failing), ElementsAre(i1));

  manager.GetProto(i1)->SetStatus(osOk);
  EXPECT_THAT(Heard(), testing::Contains(bastrel::Format("gone %u from %u", i1, f)));
  EXPECT_THAT(Members(*failing), IsEmpty());

  // A member moved out of the filter's reach leaves at its next change.
  manager.GetProto(w1)->SetStatus(osError);
  Heard();
  ASSERT_THAT(Members(*failing), ElementsAre(w1));
  manager.Move(mail, w1);
  // w1 already has this status; setting it again is the change that makes the filter look at it
  // once more. It still meets the condition, but it now lies under Mail, so it has to leave.
  manager.GetProto(w1)->SetStatus(osError);
  Heard();
  EXPECT_THAT(Members(*failing), IsEmpty());

  // A filter that is not on top is computed on refresh only.
  FilterItem* plain = NewFilter(web, false, false, {Condition("Status", fcEqual, "Error")});
  // This look fixes the empty list before w2 fails. Without it, the first look would come after
  // the change and could find w2 without any refresh.
  EXPECT_THAT(Members(*plain), IsEmpty());
  manager.GetProto(w2)->SetStatus(osError);
  Heard();
  EXPECT_THAT(Members(*plain), IsEmpty());
  plain->refresh();
  EXPECT_THAT(Members(*plain), ElementsAre(w2));
}

TEST_F(Filters, NewConditionsTakeEffectAtTheNextLook) {
  FilterItem* filter = NewFilter(web, true, false);
  EXPECT_THAT(Members(*filter), ElementsAre(w1, w2));
  filter->SetConditions({Condition("Address", fcEqual, "W1.EXAMPLE.ORG")});
  // Asked before the next look, since it is that look which brings the list up to date.
  EXPECT_TRUE(filter->IsDirty());
  EXPECT_THAT(Members(*filter), ElementsAre(w1));
  EXPECT_EQ(filter->GetConditions().size(), 1u);
}

TEST_F(Filters, DeletingAMemberOrAFilterLeavesTheOtherTreeAlone) {
  manager.SetPassiveMode(false);
  // Local to the test body, so it is destroyed before the fixture's manager. That is why w1 is
  // stopped by hand at the end, while the engine still exists.
  item_test::FakeEngine engine;
  manager.GetProto(w1)->Start();
  // Start does not promise a running check on return, so the state is polled. The later claim that
  // w1 keeps running needs it to be running first.
  ASSERT_TRUE(support_test::WaitFor([&] { return manager.GetState(w1) == stStarted; }));

  FilterItem* all = NewFilter(web, true, false);
  const uint32_t f = all->id();
  ASSERT_THAT(Members(*all), ElementsAre(w1, w2));
  const uint32_t sub = NewFilter(mail, false, false, {}, f)->id();
  Heard();

  // The check is deleted from the group tree, and the filter that showed it must drop it and
  // report so. The sub-filter stays, as a filter's children hold its sub-filters next to the
  // checks it shows.
  ASSERT_TRUE(manager.DeleteItem(w2));
  EXPECT_THAT(Heard(), testing::Contains(bastrel::Format("gone %u from %u", w2, f)));
  EXPECT_THAT(Members(*all), ElementsAre(w1, sub));

  // The filter goes with its sub-filter; the check it showed keeps running.
  ASSERT_TRUE(manager.DeleteItem(f));
  EXPECT_FALSE(manager.GetItem(sub));
  EXPECT_EQ(manager.GetState(w1), stStarted);
  EXPECT_TRUE(manager.GetItem(w1));
  manager.GetProto(w1)->Stop();
}

TEST_F(Filters, RefreshDropsMadeSubFiltersAndKeepsPermanentAndTopOnes) {
  FilterItem* filter = NewFilter(kRootGroupId, false, true, {Condition("Address", fcContains, "example")});
  const uint32_t f = filter->id();
  EXPECT_THAT(Members(*filter), IsEmpty());  // the root group holds groups only

  // Makes a sub-filter for a group and names it after that group. The recursive flag is set on it,
  // yet i1 in Inner does not appear, because recursion counts only for a top filter.
  const uint32_t made = filter->AddFilter(web);
  ASSERT_NE(made, kNoParent);
  auto* sub = manager.GetItem(made)->as_filter();
  EXPECT_EQ(manager.GetItem(made)->parent_id(), f);
  EXPECT_EQ(sub->get_name(), "Web");
  EXPECT_TRUE(sub->get_ReadOnlyIDP_FILTER_READONLY());
  EXPECT_FALSE(sub->get_PermanentIDP_FILTER_PERMANENT());
  EXPECT_TRUE(sub->get_RecursiveIDP_FILTER_RECURSIVE());
  EXPECT_THAT(Members(*sub), ElementsAre(w1, w2));
  // A group without matching checks gets no sub-filter.
  const unsigned count = manager.GetCount();
  EXPECT_EQ(filter->AddFilter(Group(kRootGroupId, "Empty")), kNoParent);
  // The argument of the call above creates the group "Empty" itself. That accounts for the one new
  // item, so no sub-filter was left behind.
  EXPECT_EQ(manager.GetCount(), count + 1);

  const uint32_t kept = NewFilter(mail, false, false, {}, f)->id();
  const uint32_t top = NewFilter(mail, true, false, {}, f)->id();
  uint32_t holder = 0;
  // Searches down from the filter root and hands back through holder the filter that directly
  // contains the made one.
  EXPECT_TRUE(filter->DoFindParentFilter(kRootFilterId, made, holder));
  EXPECT_EQ(holder, f);
  std::set<uint32_t> permanent;
  // The starting filter is permanent too but is not in the set: only the filters below it are
  // collected. The made one is missing because it is not permanent.
  filter->DoGetPermanentItems(f, permanent);
  EXPECT_THAT(permanent, UnorderedElementsAre(kept, top));

  // Removes the made sub-filter from the manager as well, not just from the list, so the pointer
  // sub must not be used after this.
  filter->refresh();
  EXPECT_THAT(Members(*filter), UnorderedElementsAre(kept, top));
  EXPECT_FALSE(manager.GetItem(made));
}

TEST_F(Filters, MembersComeOutRightWhileWorkersChangeStatusesAndOthersRead) {
  FilterItem* failing = NewFilter(web, true, true, {Condition("Status", fcEqual, "Error")});
  std::vector<uint32_t> checks;
  // Even indexes go to Inner and odd ones to Web. The checks that end in Error are the even ones,
  // so the filter must find them all through its recursion.
  for (int i = 0; i < 8; ++i) checks.push_back(Check(i % 2 ? web : inner, "c" + std::to_string(i)));
  Members(*failing);

  std::atomic<int> running{4};
  std::vector<std::thread> workers;
  // Worker w owns the checks w and w + 4. No two workers write the same check, so its last status
  // is certain however the threads interleave.
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 200; ++round) {
        for (size_t i = static_cast<size_t>(w); i < checks.size(); i += 4) {
          manager.GetProto(checks[i])->SetStatus(round % 2 ? osOk : osError);
        }
      }
      // Each check ends in Error when its index is even.
      for (size_t i = static_cast<size_t>(w); i < checks.size(); i += 4) {
        manager.GetProto(checks[i])->SetStatus(i % 2 ? osOk : osError);
      }
      // Counted down only after the worker's last status is set, so at zero no further changes can
      // be queued.
      running.fetch_sub(1);
    });
  }
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading.load()) (void)failing->get_childs();
  });
  // The host's loop.
  while (running.load() > 0) {
    // The wait has a limit, so the loop gets back to the counter even when no event arrives.
    if (manager.WaitForEvents(10)) DispatchAll(manager);
  }
  for (std::thread& worker : workers) worker.join();
  // Changes queued after the loop's last dispatch are still waiting here. Without this call the
  // final list could lag behind the final statuses. The reader runs on until afterwards, so it
  // also overlaps this dispatch.
  DispatchAll(manager);
  reading.store(false);
  reader.join();

  std::vector<uint32_t> expected;
  for (size_t i = 0; i < checks.size(); i += 2) expected.push_back(checks[i]);
  EXPECT_THAT(Members(*failing), UnorderedElementsAre(expected[0], expected[1], expected[2], expected[3]));
}

}  // namespace
