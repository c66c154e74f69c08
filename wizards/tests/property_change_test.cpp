// Changing properties of many checks or alerts at once, on a real manager.
#include "wizards/property_change.h"

#include <gtest/gtest.h>

#include "core/model/alert_data.h"
#include "core/model/alert_manager.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tests/support/temporary_hives.h"

namespace property_change_test {

using fennick::ChangeMode;
using fennick::CommonProperties;
using fennick::SelectionKey;

// Ids of a number property and a string property that ping checks have; the tests read and change
// them through the common bag.
constexpr uint32_t kTimeout = 4123;
constexpr uint32_t kDescription = 4121;

// Works on a real manager whose configuration lies in temporary hives. Each check made by NewCheck
// adds its own key to keys_, so by default the selection is all checks of the test, in the order
// they were made.
class PropertyChange : public ::testing::Test {
 protected:
  PropertyChange() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager_.SetPassiveMode(true);
  }
  IProtoItem& NewCheck(ObjectType type, int timeout) {
    const uint32_t id = manager_.NewItem(kRootGroupId, type);
    IProtoItem& check = *manager_.GetProto(id);
    check.put_Timeout4123(timeout);
    keys_.push_back(SelectionKey(kRootGroupId, id));
    return check;
  }
  // Changes a copy of the bag's property, so everything but the value is kept and the bag itself
  // stays as it is until Change is called.
  static _data::NumberProperty Number(const _data::BaseData& bag, uint32_t id, int32_t value) {
    _data::NumberProperty property = bag.GetNumberProp(id);
    property.value.Set(value);
    return property;
  }

  // Declared before manager_, so it is built first and destroyed last, and the manager has the
  // temporary hives under it for its whole life.
  support_test::TemporaryHives hives_;
  GlobalManager manager_;
  std::vector<uint64_t> keys_;
};

TEST_F(PropertyChange, DifferingValuesShowAsNotTheSameAndAChangeIsWrittenToEveryItem) {
  IProtoItem& a = NewCheck(otPing, 100);
  IProtoItem& b = NewCheck(otPing, 200);
  a.put_Description4121("same");
  b.put_Description4121("same");
  // Were this key counted, Apply would report 3 items below and not 2.
  keys_.push_back(SelectionKey(0, kRootGroupId));  // a group: no check
  CommonProperties common;
  common.Build(manager_, ChangeMode::kChecks, keys_);
  // 100 against 200 is a difference, while both descriptions read "same". A difference found by
  // Build is not yet a change.
  EXPECT_FALSE(common.Same(kTimeout));
  EXPECT_TRUE(common.Same(kDescription));
  EXPECT_FALSE(common.AnyChanged());

  // Only recorded in the common properties at this point; the checks get the value when Apply
  // runs, and Apply returns how many items it wrote.
  common.Change(Number(common.Bag(), kTimeout, 5000));
  EXPECT_TRUE(common.Changed(kTimeout));
  EXPECT_EQ(common.Apply(manager_, ChangeMode::kChecks, keys_), 2);
  EXPECT_EQ(a.get_Timeout4123(), 5000);
  EXPECT_EQ(b.get_Timeout4123(), 5000);
  EXPECT_EQ(b.get_Description4121(), "same") << "what was not changed stays";
}

TEST_F(PropertyChange, OnlyPropertiesEveryItemHasAreOffered) {
  NewCheck(otPing, 1);
  IProtoItem& port = NewCheck(otPort, 1);
  CommonProperties common;
  common.Build(manager_, ChangeMode::kChecks, keys_);
  EXPECT_TRUE(common.Same(kTimeout));
  // TypeOf is read as bits: 1 marks a number property, 2 a string property, and 0 means that the
  // id is absent.
  for (const auto& entry : common.Bag().GetNumberProps()) {
    EXPECT_EQ(port.TypeOf(entry.first) & 1, 1) << entry.first;
  }
  const auto all = port.GetNumberProps();
  bool portOnly = false;
  // One number property of the port check that the common bag lacks is enough to show that the bag
  // is an intersection and not a union.
  for (const auto& entry : all) portOnly |= common.Bag().TypeOf(entry.first) == 0;
  EXPECT_TRUE(portOnly) << "the port's own settings are not common";
}

TEST_F(PropertyChange, UndoAfterTwoChangesGoesBackToTheUntouchedValueAndNothingIsWritten) {
  IProtoItem& a = NewCheck(otPing, 100);
  CommonProperties common;
  common.Build(manager_, ChangeMode::kChecks, keys_);
  // Two changes in a row, to 1 and then 2: Undo has to return to the 100 that Build found, not to
  // the 1 in between.
  common.Change(Number(common.Bag(), kTimeout, 1));
  common.Change(Number(common.Bag(), kTimeout, 2));
  _data::StringProperty text = common.Bag().GetStringProp(kDescription);
  text.value = "new";
  common.Change(kDescription, text);
  common.Undo(kTimeout);
  EXPECT_FALSE(common.Changed(kTimeout));
  EXPECT_EQ(common.Bag().GetLong(kTimeout), 100) << "what the list shows after Undo";
  // The description is the one change left, so Apply writes that and leaves the timeout alone.
  common.Apply(manager_, ChangeMode::kChecks, keys_);
  EXPECT_EQ(a.get_Timeout4123(), 100);
  EXPECT_EQ(a.get_Description4121(), "new");
}

TEST_F(PropertyChange, KeysHoldIdsAboveSixtyFiveThousandWithoutNamingAnotherItem) {
  // Groups fill the ids up to past 65536; the check at 65536 + n must not
  // be taken for the item at n.
  for (uint32_t id = manager_.GenNewId(); id < 0x10000 + 2; id = manager_.GenNewId()) {
    // Stops once the next id offered is 65538 or more, so the check made next has an id that
    // doesn't fit in 16 bits.
    manager_.NewItem(kRootGroupId, otGroup);
  }
  IProtoItem& high = NewCheck(otPing, 100);
  ASSERT_GT(high.id(), 0xFFFFu);
  // What a key cut to 16 bits would name: id 65538, for example, would become 2.
  const uint32_t lowId = high.id() & 0xFFFF;
  CommonProperties common;
  common.Build(manager_, ChangeMode::kChecks, keys_);
  common.Change(Number(common.Bag(), kTimeout, 7));
  EXPECT_EQ(common.Apply(manager_, ChangeMode::kChecks, keys_), 1);
  EXPECT_EQ(high.get_Timeout4123(), 7);
  EXPECT_EQ(manager_.GetProto(high.id())->get_Timeout4123(), 7);
  // The low id belongs to a group. A shortened key would therefore have found no check, and Apply
  // would have returned 0 instead of 1.
  EXPECT_FALSE(manager_.GetItem(lowId)->is_proto());
}

TEST_F(PropertyChange, InAlertModeTheKeyNamesTheCheckAndTheAlertsPlace) {
  IProtoItem& check = NewCheck(otPing, 1);
  check.GetAlerts().Add(atExecuteCommand);
  check.GetAlerts().Add(atExecuteCommand);
  // Two alerts take places 0 and 1, so place 1 is the second alert and place 5 is empty. The last
  // key names the root group, which has no alerts to change.
  const std::vector<uint64_t> keys = {SelectionKey(check.id(), 1), SelectionKey(check.id(), 5),
                                      SelectionKey(kRootGroupId, 0)};
  CommonProperties common;
  common.Build(manager_, ChangeMode::kAlerts, keys);
  ASSERT_EQ(common.Bag().TypeOf(_data::IDP_ALERT_DESCRIPTION) & 2, 2);
  _data::StringProperty text = common.Bag().GetStringProp(_data::IDP_ALERT_DESCRIPTION);
  text.value = "second";
  common.Change(_data::IDP_ALERT_DESCRIPTION, text);
  EXPECT_EQ(common.Apply(manager_, ChangeMode::kAlerts, keys), 1) << "no 6th alert, and a group is no check";
  // Comparing both places shows that the key chose one alert and not all alerts of the check.
  EXPECT_EQ(check.GetAlerts()[1]->GetString(_data::IDP_ALERT_DESCRIPTION), "second");
  EXPECT_NE(check.GetAlerts()[0]->GetString(_data::IDP_ALERT_DESCRIPTION), "second");
}

}  // namespace property_change_test
