// The data file: its top level and each item record kind byte for byte,
// round trips of a whole model, and the files a loader must refuse or mend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/model/alert_manager.h"
#include "core/model/archive.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/xml_saver.h"
#include "system/system_error.h"
#include "tests/support/error_text.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a file by hand, field by field.
class Fixture {
 public:
  // The appenders return the fixture itself, so a record can be written as one chain in the order
  // of its fields.
  Fixture& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Fixture& u32(uint32_t v) {
    // Puts the low byte first, whatever the byte order of the machine: 0x01020304 becomes 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A text is its length followed by its characters with no ending zero, so "Web" takes four
  // bytes: 3, 'W', 'e', 'b'.
  Fixture& str(const std::string& text) {
    // The length must stay below 255. A first byte of 0xFF introduces a longer length, as the
    // oversized text further down uses it, and the cast would silently wrap from 256 on.
    u8(static_cast<uint8_t>(text.size()));  // short texts only
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // Appends bytes that already have the file's layout. Unlike str() it writes no length, so
  // records and bags can be nested in a larger fixture.
  Fixture& raw(const Bytes& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  // A number property record: the id and the 8 bytes of its value.
  Fixture& num(uint32_t id, uint32_t low, uint32_t high = 0) { return u32(id).u32(low).u32(high); }
  // A text property record.
  Fixture& text(uint32_t id, const std::string& value) { return u32(id).str(value); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

using support_test::ErrorText;

// Gives the record alone. The type code that stands before each record in a whole file is not part
// of it, so callers that build a file write that code first.
template <class T>
Bytes Saved(const T& object) {
  _data::Archive archive;
  object.Save(archive);
  return archive.Bytes();
}

// Gives only the bag, for expectations where a check or an alert has more properties than are
// worth listing by hand.
Bytes SavedBag(const _data::PersistentData& bag) {
  _data::Archive archive;
  bag.SaveProperties(archive);
  return archive.Bytes();
}

// The bag of the root group, as a fresh container has it.
Fixture& RootGroupBag(Fixture& f) {
  // A bag is a count of number properties, then that many records of 12 bytes (id and 64-bit
  // value), then a count of text properties and their records. The counts 4 and 1 must be changed
  // together with the lines below them, or the rest of the file is read out of step.
  return f.u32(4)
      .num(4190, 0)
      .num(4191, 0)
      .num(4194, 1)  // Expanded
      .num(4318, 0)  // Type ID
      .u32(1)
      .text(4317, "Group");
}

// The bag of a filter: Type ID 13, "Filter GroupID" -1, the rest clear.
Fixture& FilterBag(Fixture& f, int32_t group = -1, bool top = false, bool permanent = false) {
  // The group is cast to unsigned and its high word left at 0, so -1 stands in the file as FF FF
  // FF FF 00 00 00 00 and not as a 64-bit -1.
  return f.u32(10)
      .num(4190, 0)
      .num(4191, 0)
      .num(4194, 1)
      .num(4318, 13)
      .num(4511, static_cast<uint32_t>(group))
      .num(4512, 0)
      .num(4513, 0)
      .num(4514, 0)
      .num(4515, permanent ? 1 : 0)
      .num(4516, top ? 1 : 0)
      .u32(1)
      .text(4317, "");
}

class DataFile : public ::testing::Test {
 protected:
  // Passive mode keeps loaded checks from starting workers, so what is saved depends only on what
  // the test set. Tests that need running checks lift it or use a manager of their own.
  DataFile() { manager.SetPassiveMode(true); }

  // Returns the id and not a pointer, because ids are what parents, child lists and the expected
  // bytes are written in.
  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  // The pointer returned is not owned by the caller: the manager holds the item, so it may be used
  // only while the item is in the model. The address also serves as the check's name in item
  // paths.
  IProtoItem* Check(uint32_t parent, ObjectType type, const std::string& address) {
    IProtoItem* check = manager.GetProto(manager.NewItem(parent, type));
    check->put_Address4120(address);
    return check;
  }
  // The model without the host's comment, which SaveDataFile puts in front. Comparing two of these
  // results is how the tests tell that a model did not change.
  static Bytes SaveAll(const GlobalManager& m) {
    _data::Archive archive;
    m.Save(archive);
    return archive.Bytes();
  }
  // Errors of the loader pass through to the caller, so a test that expects a refusal wraps this
  // call in ErrorText.
  static void LoadAll(GlobalManager& m, const Bytes& bytes) {
    _data::Archive archive(bytes);
    m.Load(archive);
  }

  // Declared before the manager, so the temporary folder is made first and removed last.
  support_test::TemporaryHives hives;
  GlobalManager manager;
};

// ---- byte for byte ------------------------------------------------------------------------------

TEST_F(DataFile, AFreshModelIsTheRootGroupAndTheFilterRoot) {
  Fixture expected;
  expected.u32(0);                              // version
  expected.u32(1).num(4101, 1).u32(0);          // the manager's bag: "Log Enabled"
  expected.u32(2);                              // two items
  // The type code comes first, then the record itself, which starts with the item's own id and its
  // parent's. 0xFFFFFFFF as the parent marks a root.
  expected.u32(0).u32(1).u32(0xFFFFFFFF);       // the root group: type, id, parent
  RootGroupBag(expected).str("Groups").u32(0);  // name, no children
  // The filter root has type 13 and the id 0xFFFFFFFE, next to the value for "no parent", so it
  // stays clear of the low ids that ordinary items get.
  expected.u32(13).u32(0xFFFFFFFE).u32(0xFFFFFFFF);
  FilterBag(expected).str("Filters");
  FilterBag(expected).u32(0).u32(0);  // the bag again, no conditions, no sub-filters
  EXPECT_EQ(SaveAll(manager), expected.bytes());

  // A filter that is not permanent is left out, and not counted.
  manager.NewItem(kRootFilterId, otFilter);
  // Comparing with the same bytes covers the item count too: it must still be 2, although the
  // manager now holds three items.
  EXPECT_EQ(SaveAll(manager), expected.bytes());

  // The whole file starts with the host's comment.
  const std::string path = hives.Dir() + "/fresh.kvd";
  manager.SaveDataFile(path, "my checks");
  std::ifstream in(path, std::ios::binary);
  // Reads the raw bytes through stream buffer iterators, which skip no white space, so each byte
  // of the file takes part in the comparison.
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Fixture whole;
  whole.str("my checks").raw(expected.bytes());
  EXPECT_EQ(file, whole.bytes());
}

TEST_F(DataFile, AGroupRecordIsItsIdsItsBagItsNameAndItsChildrenInOrder) {
  const uint32_t web = Group(kRootGroupId, "Web");
  Check(web, otPing, "b");
  Group(web, "Inner");
  // Set after the children were added, so one property differs from its default and the expected
  // bag shows 4190 as 1.
  manager.GetGroup(web)->put_RecursiveStart4190(true);
  Fixture expected;
  expected.u32(web).u32(kRootGroupId);
  expected.u32(4).num(4190, 1).num(4191, 0).num(4194, 1).num(4318, 0).u32(1).text(4317, "Group");
  // The children are stored as plain ids, in the order they were added and whatever their kind.
  // This relies on NewItem handing out consecutive ids: Web, then the check as web + 1, then Inner
  // as web + 2.
  expected.str("Web").u32(2).u32(web + 1).u32(web + 2);
  EXPECT_EQ(Saved(*manager.GetItem(web)), expected.bytes());

  // Read back from the same bytes, with the children in their order.
  GroupItem loaded(manager);
  _data::Archive in(expected.bytes());
  loaded.Load(in);
  EXPECT_EQ(loaded.id(), web);
  EXPECT_EQ(loaded.get_name(), "Web");
  EXPECT_TRUE(loaded.get_RecursiveStart4190());
  EXPECT_EQ(loaded.get_childs().ids(), (std::vector<uint32_t>{web + 1, web + 2}));
}

TEST_F(DataFile, ACheckRecordReadFromAHandMadeFixtureAndWrittenBack) {
  Fixture record;
  record.u32(7).u32(1);                                                        // id, parent
  // The bag lists three properties where a written check has many more. A loader has to take a bag
  // by its counts and ids, not by a fixed set of fields.
  record.u32(2).num(4122, 30).num(4401, 1).u32(1).text(4120, "host.example");  // a small bag
  record.u32(1);                                                               // State: started
  record.u32(2).u32(3).u32(4);                                                 // if OK: 3, 4
  record.u32(0);                                                               // if Error: none
  record.u32(1).u32(atSendMail).u32(0).u32(1).text(4319, "page me");           // one alert
  record.u32(2).u32(1000).u32(osOk).u32(2000).u32(osError);                    // two statistics events

  // CreateItem makes an item outside the model, and the shared pointer must stay alive as long as
  // the raw check pointer is used.
  ItemPtr item = manager.CreateItem(otPing);
  IProtoItem* check = item->as_proto();
  _data::Archive in(record.bytes());
  check->Load(in);
  // Nothing left over shows that the loader took exactly one record. In a whole file, one byte too
  // many or too few would shift the records after it.
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(check->id(), 7u);
  EXPECT_EQ(check->parent_id(), 1u);
  EXPECT_EQ(check->get_Address4120(), "host.example");
  EXPECT_EQ(check->get_Interval4122(), 30);
  EXPECT_EQ(check->state(), stStarted);
  EXPECT_TRUE(check->GetDepsOk().Contains(3) && check->GetDepsOk().Contains(4));
  EXPECT_EQ(check->GetDepsFail().size(), 0);
  ASSERT_EQ(check->GetAlerts().GetCount(), 1);
  EXPECT_EQ(check->GetAlerts()[0]->type_id(), atSendMail);
  EXPECT_EQ(check->GetAlerts()[0]->GetString(4319), "page me");
  const std::vector<StatisticEvent> events = check->GetEvents();
  // Two events were in the record and a third is added on loading. The error at 2000 is closed one
  // interval later: 2000 + 30 = 2030, with the status "not checked".
  ASSERT_EQ(events.size(), 3u);  // the run in Error ended when the program did
  EXPECT_EQ(events[2].status, osNotChecked);
  EXPECT_EQ(events[2].time, 2030);

  // A history that ends in a running status at the last second there is
  // still gets its closing event, at that second.
  Fixture late;
  // After the ids come a bag of one number and no texts, then four zeros: state stopped, no
  // dependencies of either kind and no alerts.
  late.u32(8).u32(1).u32(1).num(4401, 1).u32(0).u32(0).u32(0).u32(0).u32(0);
  // 0x7FFFFFF0 is 15 seconds below the largest signed 32-bit time, so adding an interval longer
  // than that would wrap to a time before the event.
  late.u32(1).u32(0x7FFFFFF0).u32(osOk);
  ItemPtr lateItem = manager.CreateItem(otPing);
  _data::Archive lateIn(late.bytes());
  lateItem->as_proto()->Load(lateIn);
  const std::vector<StatisticEvent> lateEvents = lateItem->as_proto()->GetEvents();
  ASSERT_EQ(lateEvents.size(), 2u);
  EXPECT_EQ(lateEvents[1].status, osNotChecked);
  // The exact second is left open. The rule is that a history never runs backwards.
  EXPECT_GE(lateEvents[1].time, lateEvents[0].time);

  // A history loaded from a file reports without overflowing, however far
  // apart its times lie.
  Fixture wide;
  wide.u32(9).u32(1).u32(1).num(4401, 1).u32(0).u32(0).u32(0).u32(0).u32(0);
  // Read as a signed number the first time is -2147483648. The second lies 4147483648 seconds
  // later, about twice what a signed 32-bit difference can hold.
  wide.u32(2).u32(0x80000000).u32(osOk).u32(2000000000).u32(osNotChecked);
  ItemPtr wideItem = manager.CreateItem(otPing);
  _data::Archive wideIn(wide.bytes());
  wideItem->as_proto()->Load(wideIn);
  _data::XmlSaver report("Report");
  wideItem->as_proto()->SaveSummaryXml(nullptr, nullptr, report);
  // Reaching a text with "days:" is enough here: the duration was computed and formatted. Its
  // value is not checked.
  EXPECT_THAT(report.AsText(), ::testing::HasSubstr("days:"));

  // Written back: the same layout around the check's whole bag.
  check->SetClock([] { return static_cast<time_t>(3000); });
  Fixture expected;
  // The bag is now the full one, since properties missing from the small bag have their defaults
  // and are written like the others.
  expected.u32(7).u32(1).raw(SavedBag(*check)).u32(1).u32(2).u32(3).u32(4).u32(0);
  expected.u32(1).u32(atSendMail).raw(SavedBag(*check->GetAlerts()[0]));
  // The closing event made on loading has become part of the history, so the next load finds a
  // closed history and has nothing to add.
  expected.u32(3).u32(1000).u32(osOk).u32(2000).u32(osError).u32(2030).u32(osNotChecked);
  EXPECT_EQ(Saved(*item), expected.bytes());
  EXPECT_TRUE(check->get_StatisticsSaved4401());
}

TEST_F(DataFile, AFilterRecordListsOnlyItsPermanentSubFilters) {
  const uint32_t web = Group(kRootGroupId, "Web");
  const uint32_t member = Check(web, otPing, "www")->id();
  const uint32_t f = manager.NewItem(kRootFilterId, otFilter);
  // Works on the concrete class. The manager still owns the filter, so the raw pointer is good
  // only while the item exists.
  auto* filter = dynamic_cast<FilterItem*>(manager.GetItem(f).get());
  filter->put_name("Failing");
  filter->put_GroupID4511(static_cast<int32_t>(web));
  filter->put_TopFilterIDP_FILTER_TOP(true);
  filter->put_PermanentIDP_FILTER_PERMANENT(true);
  IFilterCondition condition;
  condition.put_Name4503("Address");
  condition.put_Type4501(fcContains);
  condition.put_Value4505("w");
  filter->SetConditions({condition});
  const uint32_t sub = manager.NewItem(f, otFilter);
  manager.GetItem(sub)->as_filter()->put_PermanentIDP_FILTER_PERMANENT(true);
  manager.NewItem(f, otFilter);  // not permanent
  // Makes sure the filter really has a matching check as a child before saving. Otherwise its
  // absence from the record below would prove nothing.
  ASSERT_TRUE(filter->get_childs().Contains(member));

  Fixture conditionBag;
  conditionBag.u32(4).num(4500, 0).num(4501, fcContains).num(4502, 0).num(4504, 1);
  conditionBag.u32(2).text(4503, "Address").text(4505, "w");
  Fixture expected;
  expected.u32(f).u32(kRootFilterId);
  // The same bag is written before the name and again after it, first as the group part of a
  // filter and then as the filter part. Both copies must agree.
  FilterBag(expected, static_cast<int32_t>(web), true, true).str("Failing");
  FilterBag(expected, static_cast<int32_t>(web), true, true).u32(1).raw(conditionBag.bytes());
  // One child is listed although the filter has three: the matching check and the sub-filter that
  // is not permanent are left out.
  expected.u32(1).u32(sub);
  EXPECT_EQ(Saved(*manager.GetItem(f)), expected.bytes());

  // A hand-made record with small bags loads as a permanent filter whose
  // first children are the listed sub-filters.
  Fixture record;
  // The two bags of this record differ on purpose. The first sets only the group and the second
  // only the top flag, and both values must hold afterwards, so reading a bag may change only the
  // properties it lists.
  record.u32(40).u32(kRootFilterId).u32(1).num(4511, web).u32(0).str("Mine");
  record.u32(1).num(4516, 1).u32(0);
  record.u32(1).u32(1).num(4501, fcEqual).u32(2).text(4503, "Status").text(4505, "Error");
  record.u32(1).u32(41);
  FilterItem loaded(manager);
  _data::Archive in(record.bytes());
  loaded.Load(in);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(loaded.id(), 40u);
  EXPECT_EQ(loaded.get_name(), "Mine");
  EXPECT_EQ(loaded.get_GroupID4511(), static_cast<int32_t>(web));
  EXPECT_TRUE(loaded.get_TopFilterIDP_FILTER_TOP());
  // Neither bag names property 4515, so the flag comes from loading itself: only permanent filters
  // are written, and one that is read counts as permanent.
  EXPECT_TRUE(loaded.get_PermanentIDP_FILTER_PERMANENT());
  ASSERT_EQ(loaded.GetConditions().size(), 1u);
  EXPECT_EQ(loaded.GetConditions()[0].get_Value4505(), "Error");
  // The record gives the condition only a type, a name and a value, so the positive flag shows its
  // default.
  EXPECT_TRUE(loaded.GetConditions()[0].get_PositiveIDP_FILTERCOND_POSITIVE());
  // The matching checks are not in the record, so a filter just loaded has to be marked for
  // working out its members again.
  EXPECT_TRUE(loaded.IsDirty());
}

// ---- round trips --------------------------------------------------------------------------------

// A file read and written again stays as it was written: the example that
// ships (alerts, dependencies, history) and a large file of many checks.
TEST_F(DataFile, ReadAndWrittenAgainAFileKeepsItsBytes) {
  // A new manager for each pass makes sure nothing but the bytes carries over from one to the
  // next.
  auto roundTrip = [](const Bytes& bytes) {
    GlobalManager loaded;
    loaded.SetPassiveMode(true);
    LoadAll(loaded, bytes);
    // More than the two roots must have been read, or two empty models would compare as equal.
    EXPECT_GT(loaded.GetCount(), 2u);
    return SaveAll(loaded);
  };
  GlobalManager example;
  example.SetPassiveMode(true);
  example.LoadDataFile(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd");
  // Both files are read and written once before they are compared. The first writing may add
  // defaults or close a history; from then on the bytes must stay the same.
  const Bytes written[] = {SaveAll(example), roundTrip(support_test::MakeLargeDataFile(4, 25))};
  for (const Bytes& bytes : written) EXPECT_EQ(roundTrip(bytes), bytes);
}

TEST_F(DataFile, AWholeModelComesBackAsItWasSaved) {
  const time_t base = time(nullptr) - 1000;
  const uint32_t web = Group(kRootGroupId, "Web");
  const uint32_t inner = Group(web, "Inner");
  manager.GetGroup(inner)->put_RecursiveStop4191(true);
  std::vector<IProtoItem*> checks;
  // Makes one check of each type, which relies on the type codes running without a gap from otPing
  // to otNtService. Odd codes go to Web and even ones to Inner.
  for (int type = otPing; type <= otNtService; ++type) {
    checks.push_back(Check(type % 2 ? web : inner, static_cast<ObjectType>(type), "host" + std::to_string(type)));
  }
  IProtoItem* first = checks[0];
  IProtoItem* second = checks[1];
  first->put_Interval4122(17);
  first->put_Description4121("two\nlines");
  first->SetState(stStarted);
  first->SetStatus(osError);
  first->GetAlerts().Add(atSendMail)->SetString(_data::IDP_ALERT_DESCRIPTION, "page me");
  first->GetAlerts().Add(atPlaySound);
  id_collection deps;
  deps.Insert(second->id());
  first->SetDepsOk(deps);
  // The same set is used for both checks, so the second depends on itself. The file must bring
  // that back unchanged.
  second->SetDepsFail(deps);
  // The counter is shared because the clock may be copied: with a plain captured number each copy
  // would count for itself.
  auto tick = std::make_shared<int>(0);
  // Each call moves 100 seconds on: base, base + 100, base + 200. With base 1000 seconds in the
  // past, the first ten calls stay before the present.
  second->SetClock([base, tick] { return base + 100 * (*tick)++; });
  second->statStart();
  second->statOnFailure();
  second->statOnRestore();
  second->statStop();
  manager.GetRepository().Add(atSyslog);  // the repository is not part of the file

  const uint32_t f = manager.NewItem(kRootFilterId, otFilter);
  auto* filter = manager.GetItem(f)->as_filter();
  filter->put_name("Errors");
  filter->put_GroupID4511(static_cast<int32_t>(web));
  filter->put_TopFilterIDP_FILTER_TOP(true);
  filter->put_PermanentIDP_FILTER_PERMANENT(true);
  IFilterCondition condition;
  condition.put_Name4503("Status");
  condition.put_Value4505("Error");
  filter->SetConditions({condition});
  const uint32_t sub = manager.NewItem(f, otFilter);
  manager.GetItem(sub)->as_filter()->put_PermanentIDP_FILTER_PERMANENT(true);
  // Not permanent, so it is missing from the file and is taken out of the expected ids before they
  // are compared.
  const uint32_t passing = manager.NewItem(kRootFilterId, otFilter);
  // Every filter read from a file is permanent, the root included.
  manager.TopFilterItem()->as_filter()->put_PermanentIDP_FILTER_PERMANENT(true);

  const std::string path = hives.Dir() + "/model.kvd";
  manager.SaveDataFile(path, "comment");
  const Bytes saved = SaveAll(manager);

  GlobalManager loaded;
  loaded.SetPassiveMode(true);
  EXPECT_EQ(loaded.LoadDataFile(path), "comment");
  // Equal bytes alone would not notice something both saves leave out, so the items are also
  // compared one by one below.
  EXPECT_EQ(SaveAll(loaded), saved);

  std::vector<uint32_t> ids = manager.GetIds();
  ids.erase(std::find(ids.begin(), ids.end(), passing));
  EXPECT_EQ(loaded.GetIds(), ids);
  _data::Collection<uint32_t> none;
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    ItemPtr a = manager.GetItem(id);
    ItemPtr b = loaded.GetItem(id);
    EXPECT_EQ(a->type_id(), b->type_id());
    EXPECT_EQ(a->parent_id(), b->parent_id());
    EXPECT_EQ(a->name(), b->name());
    // Asked in both directions, so a difference that only one side looks for is found too.
    EXPECT_TRUE(a->IsEqual(*b, none) && b->IsEqual(*a, none));
    // The children of filters are left out because they include computed matches, whose order is
    // not part of the file.
    if (a->is_group() && !a->is_filter()) {
      EXPECT_EQ(a->as_group()->get_childs().ids(), b->as_group()->get_childs().ids());
    }
  }
  IProtoItem* again = loaded.GetProto(first->id());
  EXPECT_EQ(again->get_Description4121(), "two\nlines");
  EXPECT_EQ(again->state(), stStarted);
  EXPECT_EQ(again->persistent_status(), osError);
  EXPECT_TRUE(again->GetDepsOk().Contains(second->id()));
  EXPECT_TRUE(loaded.GetProto(second->id())->GetDepsFail().Contains(second->id()));
  ASSERT_EQ(again->GetAlerts().GetCount(), 2);
  EXPECT_EQ(again->GetAlerts()[0]->type_id(), atSendMail);
  EXPECT_EQ(again->GetAlerts()[0]->GetString(_data::IDP_ALERT_DESCRIPTION), "page me");
  EXPECT_EQ(again->GetAlerts()[1]->type_id(), atPlaySound);
  const auto before = second->GetEvents();
  const auto after = loaded.GetProto(second->id())->GetEvents();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].time, after[i].time);
    EXPECT_EQ(before[i].status, after[i].status);
  }
  // The second check went through one failure and one recovery. The count is not compared with a
  // stored number but must follow from the loaded history.
  EXPECT_EQ(loaded.GetProto(second->id())->get_statFailCount4327(), 1);
  EXPECT_EQ(loaded.GetRepository().GetCount(), 0);

  IFilterItem* filterAgain = loaded.GetItem(f)->as_filter();
  EXPECT_EQ(filterAgain->get_name(), "Errors");
  EXPECT_EQ(filterAgain->GetConditions().size(), 1u);
  // The children are the listed permanent sub-filter and the one check in error, found again by
  // applying the condition to the loaded items.
  EXPECT_THAT(filterAgain->get_childs().ids(), ::testing::UnorderedElementsAre(sub, first->id()));
}

// ---- what a loader refuses or mends -----------------------------------------------------------

// A file of groups only: each {id, parent, name, children}.
struct GroupRecord {
  uint32_t id;
  uint32_t parent;
  std::string name;
  std::vector<uint32_t> children;
};

// Writes one group with its type code in front. The two zeros after the ids are an empty bag: no
// numbers and no texts.
Fixture& Append(Fixture& f, const GroupRecord& g) {
  f.u32(otGroup).u32(g.id).u32(g.parent).u32(0).u32(0).str(g.name).u32(static_cast<uint32_t>(g.children.size()));
  for (uint32_t child : g.children) f.u32(child);
  return f;
}

// The head is 16 bytes: the version, an empty bag of the manager (two counts) and the number of
// records. Byte positions used by the tests below depend on this.
Bytes GroupFile(const std::vector<GroupRecord>& groups, uint32_t version = 0) {
  Fixture f;
  f.u32(version).u32(0).u32(0).u32(static_cast<uint32_t>(groups.size()));
  for (const GroupRecord& g : groups) Append(f, g);
  return f.bytes();
}

TEST_F(DataFile, RefusedFilesLeaveTheOpenModelAsItWas) {
  // Gives the open model something to lose, so that a failed load which clears or half replaces it
  // is noticed.
  Check(Group(kRootGroupId, "Web"), otPing, "kept");

  const Bytes good = GroupFile({{1, kNoParent, "Groups", {}}});
  Fixture unknownType;
  // Three records are promised. The second has the unknown type 99, so the error has to come
  // before the third is added.
  unknownType.u32(0).u32(0).u32(0).u32(3);
  Append(unknownType, {1, kNoParent, "Groups", {2}}).u32(99).u32(2).u32(1);
  Append(unknownType, {3, 1, "never read", {}});
  GlobalManager scratch;
  Fixture rootIsACheck;
  // A second manager makes the check, so the model under test gets neither a new item nor a
  // used-up id.
  rootIsACheck.u32(0).u32(0).u32(0).u32(1).u32(otPing).raw(Saved(*scratch.GetItem(scratch.NewItem(1, otPing))));
  // The check's id (the first field of its record) made the root's.
  Bytes root = rootIsACheck.bytes();
  // The record's id starts at byte 20: 16 bytes of head and 4 of type code. Low byte first, 1 is
  // written as 1, 0, 0, 0.
  root[20] = 1, root[21] = root[22] = root[23] = 0;
  Bytes truncated = good;
  // Takes one byte from the last field, the group's child count, so the file ends in the middle of
  // a number.
  truncated.pop_back();
  Fixture hugeCount;
  // More than a billion records are promised and the file ends right there. A loader must not set
  // aside memory on the word of this count.
  hugeCount.u32(0).u32(0).u32(0).u32(0x40000000);
  Fixture hugeText;
  // Where the name should be, three 0xFF bytes lead up to a 32-bit length of 0x7FFFFFFF, with no
  // character behind it.
  hugeText.u32(0).u32(0).u32(0).u32(1).u32(otGroup).u32(2).u32(1).u32(0).u32(0).u8(0xFF).u8(0xFF).u8(0xFF).u32(
      0x7FFFFFFF);
  Fixture zeroId;
  zeroId.u32(0).u32(0).u32(0).u32(1);
  Append(zeroId, {0, 1, "zero", {}});
  Fixture selfListed;
  selfListed.u32(0).u32(0).u32(0).u32(1);
  Append(selfListed, {4, 1, "me", {4}});

  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  };
  const Case cases[] = {
      {"version 1", GroupFile({{1, kNoParent, "Groups", {}}}, 1), "Invalid file version."},
      {"an unknown type code", unknownType.bytes(), "Invalid item type."},
      {"a root group that is a check", root, "Invalid item type."},
      {"a record cut short", truncated, "Unexpected end of file."},
      {"more records than bytes", hugeCount.bytes(), nullptr},
      {"a text longer than the file", hugeText.bytes(), nullptr},
      {"an item without an id", zeroId.bytes(), "Invalid item id."},
      {"a group that holds itself", selfListed.bytes(), "A group of the file holds itself."},
  };
  const Bytes model = SaveAll(manager);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = ErrorText([&] { LoadAll(manager, c.file); });
    // A null error means that some error must come but its words are free. ErrorText gives "no
    // error" when nothing was thrown.
    if (c.error != nullptr) {
      EXPECT_EQ(text, c.error);
    } else {
      EXPECT_NE(text, "no error");
    }
    // Checked after each case, so a change shows up under the file that caused it and not under a
    // later one.
    EXPECT_EQ(SaveAll(manager), model);
  }
  // Merging a refused file merges nothing.
  _data::Archive bad(GroupFile({}, 1));
  EXPECT_EQ(ErrorText([&] { manager.Merge(bad); }), "Invalid file version.");
  EXPECT_EQ(SaveAll(manager), model);
}

TEST_F(DataFile, ASecondRecordWithOneIdIsDroppedWithALogLine) {
  item_test::LogCollector log;
  LoadAll(manager, GroupFile({{1, kNoParent, "Groups", {7}}, {7, 1, "first", {}}, {7, 1, "second", {}}}));
  EXPECT_EQ(manager.GetGroup(7)->get_name(), "first");
  EXPECT_TRUE(log.Contains("Duplicate item id. Item ignored."));
  // The three are the root group, the one group kept and the filter root, which the file lacks and
  // the loader makes.
  EXPECT_EQ(manager.GetCount(), 3u);
}

TEST_F(DataFile, MissingRootsAreMadeAndStrayItemsFindAPlace) {
  // No filter root, no root group; group 5 hangs under a group that is not
  // there, group 6 under 5 (which does not list it), groups 8 and 9 hold
  // each other.
  LoadAll(manager, GroupFile({{5, 99, "orphan", {}}, {6, 5, "child", {}}, {8, 9, "a", {9}}, {9, 8, "b", {8}}}));
  ItemPtr filters = manager.TopFilterItem();
  ASSERT_TRUE(filters);
  EXPECT_EQ(filters->id(), kRootFilterId);
  EXPECT_EQ(filters->name(), "Filters");
  ItemPtr groups = manager.TopItem();
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->id(), kRootGroupId);
  EXPECT_EQ(groups->name(), "Groups");
  // A parent that does not list its child does not get it back.
  EXPECT_EQ(manager.GetItemPath(5), "Groups\\orphan");
  // Group 5 exists, yet 6 goes to the root: the child lists decide the place, not the parent field
  // alone.
  EXPECT_EQ(manager.GetItemPath(6), "Groups\\child");
  // The ring of 8 and 9 is cut at one point: 8 moves under the root and keeps 9, while 9 loses 8
  // from its children.
  EXPECT_EQ(manager.GetItemPath(9), "Groups\\a\\b");
  EXPECT_THAT(manager.GetGroup(9)->get_childs().ids(), ::testing::IsEmpty());
  // The four groups of the file and the two roots that were made. None is lost and none is added
  // twice.
  EXPECT_EQ(manager.GetCount(), 6u);
  // The repaired model saves to a file that reads back to the same file
  // (the made filter root is permanent, as one read from a file is).
  const Bytes saved = SaveAll(manager);
  GlobalManager again;
  LoadAll(again, saved);
  EXPECT_EQ(SaveAll(again), saved);
  for (uint32_t id : again.GetIds()) EXPECT_EQ(again.GetItemPath(id), manager.GetItemPath(id));
}

TEST_F(DataFile, PassiveLoadingRunsNothingAndActiveLoadingStartsStartedChecks) {
  // Created before the passive and active managers, so it is still there when both are destroyed.
  item_test::FakeEngine engine;
  IProtoItem* started = Check(kRootGroupId, otPing, "started");
  started->SetState(stStarted);
  IProtoItem* scheduled = Check(kRootGroupId, otPort, "scheduled");
  scheduled->SetState(stScheduled);
  IProtoItem* held = Check(kRootGroupId, otPing, "held");
  held->SetState(stHold);
  Check(kRootGroupId, otPing, "stopped");
  const Bytes saved = SaveAll(manager);

  GlobalManager passive;
  passive.SetPassiveMode(true);
  LoadAll(passive, saved);
  for (uint32_t id : passive.GetIds()) {
    // Groups and filters give null here, so only checks are looked at.
    IProtoItem* check = passive.GetItem(id)->as_proto();
    if (check != nullptr) {
      EXPECT_FALSE(engine.ThreadOf(*check)) << check->name();
    }
  }
  EXPECT_EQ(passive.GetState(started->id()), stStarted);
  EXPECT_EQ(passive.GetState(held->id()), stHold);

  GlobalManager active;
  LoadAll(active, saved);
  std::map<std::string, bool> running;
  for (uint32_t id : active.GetIds()) {
    IProtoItem* check = active.GetItem(id)->as_proto();
    if (check == nullptr) continue;
    auto thread = engine.ThreadOf(*check);
    // A worker may need a moment to get going, hence the wait. A check without a thread gives
    // false at once.
    running[check->name()] = thread && support_test::WaitFor([&] { return thread->IsRunning(); });
  }
  EXPECT_EQ(running,
            (std::map<std::string, bool>{{"held", false}, {"scheduled", true}, {"started", true}, {"stopped", false}}));
  EXPECT_EQ(active.GetState(held->id()), stHold);
  // Stops the workers while the fake engine they run on still exists.
  active.Terminate();
}

// A check just started has a worker that may not yet have said so; a save
// in that moment still keeps it started.
TEST_F(DataFile, ACheckWhoseWorkerHasNotYetBegunIsSavedStarted) {
  item_test::FakeEngine engine;
  // Workers are created but held before they report, which keeps the short moment after Start open
  // for as long as the test needs.
  engine.HoldStarts(true);
  manager.SetPassiveMode(false);
  IProtoItem* check = Check(kRootGroupId, otPort, "starting");
  check->Start();
  std::shared_ptr<item_test::FakeThread> thread = engine.ThreadOf(*check);
  ASSERT_TRUE(thread);
  // The state alone still says stopped, so a save that wrote only this value would lose the start.
  ASSERT_EQ(check->state(), stStopped);
  const Bytes saved = SaveAll(manager);
  // Lets the worker go on and waits for it, so the manager is not ended in the middle of a start.
  thread->HoldStarts(false);
  ASSERT_TRUE(support_test::WaitFor([&] { return check->state() == stStarted; }));

  GlobalManager loaded;
  loaded.SetPassiveMode(true);
  LoadAll(loaded, saved);
  EXPECT_EQ(loaded.GetState(check->id()), stStarted);
  manager.Terminate();
}

TEST_F(DataFile, ALargeFileReadsTheSameAsASmallOne) {
  // Large enough that items are built ahead, and records written, on helper
  // threads; the records are made with their ids (NewItem would be slow).
  constexpr uint32_t kGroups = 41;
  // With 41 groups of 100 checks, each group takes 101 ids in a row. Group g has the id 2 + 101g,
  // so the first is 2 with checks 3 to 102, and the second is 103. Both roots bring the file to
  // 4143 records.
  constexpr uint32_t kChecks = 100;
  const ObjectType types[] = {otPing, otHttp, otPort, otScript};
  Fixture file;
  file.u32(0).u32(1).num(4101, 1).u32(0).u32(kGroups * (kChecks + 1) + 2);
  ItemPtr root = manager.TopItem();
  // Only the ids are entered and no such items exist yet. The root is borrowed to produce its
  // record and is replaced when the file is loaded.
  for (uint32_t g = 0; g < kGroups; ++g) root->as_group()->OnNewChild(2 + g * (kChecks + 1));
  file.u32(otGroup).raw(Saved(*root));
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint32_t id = 2 + g * (kChecks + 1);
    // An item from CreateItem has no id, parent or type name, so these are set by hand to match
    // what a normally made item would save.
    ItemPtr group = manager.CreateItem(otGroup);
    group->put_TypeName4317("Group");
    group->set_id(id);
    group->set_parent_id(kRootGroupId);
    group->as_group()->put_name("G" + std::to_string(g));
    for (uint32_t c = 0; c < kChecks; ++c) group->as_group()->OnNewChild(id + 1 + c);
    file.u32(otGroup).raw(Saved(*group));
    for (uint32_t c = 0; c < kChecks; ++c) {
      // The four types take turns, so each group has 25 of each. That makes 41 * 100 / 4 = 1025
      // checks of type otHttp.
      ItemPtr check = manager.CreateItem(types[c % 4]);
      check->put_TypeID4318(static_cast<uint8_t>(types[c % 4]));
      check->put_TypeName4317(ObjectTypeName(types[c % 4]));
      check->set_id(id + 1 + c);
      check->set_parent_id(id);
      check->as_proto()->put_Address4120("h" + std::to_string(c));
      file.u32(types[c % 4]).raw(Saved(*check));
    }
  }
  // As it will be once read from a file.
  manager.TopFilterItem()->as_filter()->put_PermanentIDP_FILTER_PERMANENT(true);
  // The filter root comes last, after the groups and their checks. The comparison at the end needs
  // the records in the very order in which a save writes them.
  file.u32(otFilter).raw(Saved(*manager.TopFilterItem()));

  LoadAll(manager, file.bytes());
  EXPECT_EQ(manager.GetCount(), kGroups * (kChecks + 1) + 2);
  EXPECT_EQ(manager.GetTypeCount(otHttp), kGroups * kChecks / 4);
  // Group 7 has the id 2 + 7 * 101 = 709. Its checks start at 710, so 712 is the third of them,
  // "h2".
  EXPECT_EQ(manager.GetItemPath(2 + 7 * (kChecks + 1) + 3), "Groups\\G7\\h2");
  // Written again (in runs on helper threads), the file is the same.
  EXPECT_EQ(SaveAll(manager), file.bytes());
}

TEST_F(DataFile, AStateChangeWhileFiresAreLockedLeavesAutosaveArmed) {
  item_test::RecordingListener listener;
  manager.listener = &listener;
  IProtoItem* check = Check(kRootGroupId, otPing, "h");
  // Delivers what making the check has queued, and Take then empties the listener, so only later
  // events are judged.
  item_test::DispatchAll(manager);
  listener.Take();
  {
    // As an export holds them: the request is dropped with the event ...
    CIncrementer locked = manager.LockFires();
    check->SetState(stStarted, true);
  }
  item_test::DispatchAll(manager);
  EXPECT_THAT(listener.Take(), ::testing::IsEmpty());
  // ... and does not hold back the next one.
  check->SetState(stStopped, true);
  item_test::DispatchAll(manager);
  EXPECT_THAT(listener.Take(), ::testing::Contains("command 1 0"));
  // The listener is local and the manager outlives it, so the pointer has to be cleared before the
  // test returns.
  manager.listener = nullptr;
}

TEST_F(DataFile, MergingAFileJoinsItsGroupTreeWithFreshIds) {
  GlobalManager other;
  other.SetPassiveMode(true);
  const uint32_t web = other.NewItem(kRootGroupId, otGroup);
  other.GetGroup(web)->put_name("Web");
  other.GetProto(other.NewItem(web, otHttp))->put_Address4120("www");
  // Not permanent, so it never reaches the file and the merge cannot bring it in.
  other.NewItem(kRootFilterId, otFilter);
  const std::string path = hives.Dir() + "/other.kvd";
  other.SaveDataFile(path);

  // The same name under the same parent as in the file: the merge has to use this group and not
  // make a second one.
  Group(kRootGroupId, "Web");
  Check(kRootGroupId, otPing, "a");
  Check(kRootGroupId, otPing, "b");
  manager.MergeDataFile(path);
  uint32_t found = 0;
  for (uint32_t id : manager.GetIds()) {
    // The merged check gets an id the test cannot know, so it is looked up by its path.
    if (manager.GetItemPath(id) == "Groups\\Web\\www") found = id;
  }
  EXPECT_NE(found, 0u);
  // The root and one Web. A third would mean that groups were added without being matched by name.
  EXPECT_EQ(manager.GetTypeCount(otGroup), 2u);
  EXPECT_EQ(manager.GetTypeCount(otFilter), 1u);
}

TEST_F(DataFile, FilesThatCannotBeReadOrAreDamagedAreRefusedNamingThePath) {
  Check(kRootGroupId, otPing, "kept");
  const Bytes model = SaveAll(manager);
  const std::string dir = hives.Dir();
  GlobalManager source;
  source.SaveDataFile(dir + "/good.kvd", "comment");
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before its path is returned.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  std::ifstream in(dir + "/good.kvd", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string fifo = dir + "/fifo.kvd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer that stays: a reader that waits for the end would never see it.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  enum Kind { kSystem, kArchive };
  struct Case {
    const char* what;
    std::string path;
    Kind kind;
    uint32_t code;
    const char* text;
  };
  // The zeros need a test of their own, since they begin like a valid file: an empty comment,
  // version 0, an empty bag and no items. The tail and short cases change a good file by a single
  // byte.
  const Case cases[] = {
      {"missing", dir + "/missing.kvd", kSystem, 2, "The system cannot find the file specified."},
      {"a folder", dir, kSystem, 267, "is a folder"},
      {"a FIFO", fifo, kSystem, 50, "is a FIFO"},
      {"a device", "/dev/zero", kSystem, 50, "is a character device"},
      {"all zeros", write("zeros.kvd", std::string(4096, '\0')), kArchive, 1, "nothing but zero bytes"},
      {"bytes after the last record", write("tail.kvd", good + "x"), kArchive, 1, "bytes follow its last record"},
      {"cut short", write("short.kvd", good.substr(0, good.size() - 1)), kArchive, 3, "Unexpected end of file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading and merging must refuse the same files with the same words, so each case runs
    // through both.
    for (bool merge : {false, true}) {
      std::string message;
      bool archive = false;
      uint32_t code = 0;
      // If nothing is thrown the code stays 0 and the message empty, and the expectations below
      // fail.
      try {
        if (merge) {
          manager.MergeDataFile(c.path);
        } else {
          manager.LoadDataFile(c.path);
        }
      } catch (const _data::ArchiveException& error) {
        archive = true, code = error.Code(), message = error.Message();
      } catch (const bastrel::SystemError& error) {
        code = error.Code(), message = error.Message();
      }
      EXPECT_EQ(archive, c.kind == kArchive) << message;
      EXPECT_EQ(code, c.code) << message;
      EXPECT_THAT(message, ::testing::HasSubstr("\"" + c.path + "\""));
      EXPECT_THAT(message, ::testing::HasSubstr(c.text));
      EXPECT_EQ(SaveAll(manager), model);
    }
  }
  ::close(writer);
  // The whole file still loads.
  EXPECT_EQ(manager.LoadDataFile(dir + "/good.kvd"), "comment");
}

// A save error names the file, as a load error does; the file stays as it was.
TEST_F(DataFile, SaveErrorsNameTheFile) {
  const std::string dir = hives.Dir();
  const std::string folder = dir + "/taken.kvd";
  // A folder takes the place of the target, so the path is valid but cannot be replaced by a file.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::pair<std::string, const char*> cases[] = {
      {dir + "/none/x.kvd", "The system cannot find the file specified."},
      {folder, "The directory name is invalid."},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    try {
      manager.SaveDataFile(path);
      ADD_FAILURE() << "saved";
    } catch (const bastrel::SystemError& error) {
      EXPECT_THAT(error.Message(), ::testing::HasSubstr("The data file \"" + path + "\" cannot be saved."));
      EXPECT_THAT(error.Message(), ::testing::HasSubstr(text));
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(DataFile, ANewFileIsItsOwnersAloneAndAnOldOneKeepsItsMode) {
  // Under this mask a file created in the ordinary way would get 0644. Finding 0600 therefore
  // shows that the save limits access by itself.
  const mode_t mask = ::umask(022);
  const std::string path = hives.Dir() + "/private.kvd";
  manager.SaveDataFile(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masks out the file type, leaving the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A mode other than the one for new files, so the second save shows whether it keeps the mode it
  // finds or sets 0600 again.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  manager.SaveDataFile(path);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ::umask(mask);
}

}  // namespace
