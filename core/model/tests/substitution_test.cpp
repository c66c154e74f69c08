// Named-item substitution: "%Name%" of an item's properties and values.
#include <gtest/gtest.h>

#include "core/model/global_manager.h"
#include "core/model/named_items.h"
#include "core/model/proto_item.h"

namespace {

// An item with a few properties that adds values of its own.
class Sample : public INamedItemProcessor {
 public:
  Sample() {
    RegisterString("Address", 4120, "host1", -1, false);
    RegisterString("Secret", 4135, "hunter2", -1, true);
    RegisterNumber("Interval", 4122, _data::ptLong, false).value.Set<int32_t>(60);
    RegisterString("Note", 4200, "says %Interval%", -1, false);
  }
  void OnBeforeProcessing(INamedItemCollector& collector) const override {
    collector.add("Address", std::string("shadowed"));
    collector.add("Computed", std::string("c%Address%"));
    collector.add("Count", int64_t{3});
  }
};

TEST(Substitution, PropertiesAndAddedValuesByName) {
  const Sample item;
  const std::pair<const char*, const char*> cases[] = {
      {"ping %Address% now", "ping host1 now"},
      {"%address% stays", "%address% stays"},  // names are case-sensitive
      {"%Unknown% and %Address%", "%Unknown% and host1"},
      {"%Interval%s, %Count% tries", "60s, 3 tries"},
      {"%Secret%", "********"},      // passwords stay hidden
      {"%Computed%", "c%Address%"},  // inserted text is not scanned again
      {"%Note%", "says %Interval%"},
      {"100%% %Address%", "100%% host1"},
      {"%Address%%Address%", "host1host1"},
      {"%", "%"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ProcessItemNamedItems(item, text), expected) << text;
}

TEST(Substitution, AChecksComputedValues) {
  GlobalManager manager;
  manager.SetPassiveMode(true);
  IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
  check->SetStatus(osError);
  check->Hold(true);
  EXPECT_EQ(ProcessItemNamedItems(*check, "%State% / %Retry Count%"), "Hold / 1");
  // The property "Status" (its meta text) wins over the added value.
  EXPECT_EQ(ProcessItemNamedItems(*check, "%Status%"), "Error");
  check->put_State4541(stScheduled);
  EXPECT_EQ(ProcessItemNamedItems(*check, "%State%"), "Scheduled");
  EXPECT_NE(ProcessItemNamedItems(*check, "%LastCheckTime%"), "%LastCheckTime%");
}

}  // namespace
