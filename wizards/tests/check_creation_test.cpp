// Creation of the checks on real managers: the scratch manager the wizard
// builds in and the document's manager they are merged into.
#include "wizards/check_creation.h"

#include <gtest/gtest.h>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "tests/support/temporary_hives.h"

namespace check_creation_test {

using fennick::MachineGroup;

// Runs fennick::CreateChecks on two passive managers and reads back what reached the document. A
// test puts a template check into scratch_ with NewTemplate, hands its id and a list of machine
// groups to CreateChecks, then compares the returned counts and the contents of document_. The
// call removes the template from scratch_, so each call needs a new one, while document_ keeps its
// items between the calls of one test, which is what a repeated run is measured against.
class CheckCreation : public ::testing::Test {
 protected:
  CheckCreation() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    scratch_.SetPassiveMode(true);
    document_.SetPassiveMode(true);
  }
  uint32_t NewTemplate(ObjectType type, int timeout) {
    const uint32_t id = scratch_.NewItem(scratch_.TopItem()->id(), type);
    scratch_.GetProto(id)->put_Timeout4123(timeout);
    return id;
  }
  // name: the checks' addresses, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> Tree(const GlobalManager& manager) {
    std::vector<std::pair<std::string, std::vector<std::string>>> tree;
    for (uint32_t id : manager.TopItem()->as_group()->get_childs()) {
      const ItemPtr group = manager.GetItem(id);
      if (!group->is_group()) continue;
      tree.push_back({group->as_group()->get_name(), {}});
      // The children are read as checks without asking their kind, so this suits only groups that
      // hold checks directly.
      for (uint32_t child : group->as_group()->get_childs()) {
        tree.back().second.push_back(manager.GetProto(child)->get_Address4120());
      }
    }
    return tree;
  }

  // Declared before the managers, so it is constructed before them and destroyed after them.
  support_test::TemporaryHives hives_;
  GlobalManager scratch_;
  GlobalManager document_;
};

// 2 + 0 + 5 machines make the 7 that the tests expect as created or skipped; the second entry
// covers a source without machines.
const std::vector<MachineGroup> kGroups = {
    {"web", {{"w1", "first"}, {"w2", ""}}},
    {"none", {}},
    {"db", {{"d1", ""}, {"d2", ""}, {"d3", ""}, {"d4", ""}, {"d5", "last"}}},
};

TEST_F(CheckCreation, OneGroupPerSourceAndOneCopyOfTheTemplatePerMachineInOrder) {
  const uint32_t templ = NewTemplate(otPing, 1234);
  const auto result = fennick::CreateChecks(scratch_, document_, templ, kGroups);
  EXPECT_EQ(result.created, 7);
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(result.errors.empty());
  using Tree = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // The local alias Tree hides the method of the same name, so the call has to go through this.
  EXPECT_EQ(this->Tree(document_), (Tree{{"web", {"w1", "w2"}}, {"none", {}}, {"db", {"d1", "d2", "d3", "d4", "d5"}}}));
  const IGroupItem* web = document_.GetGroup(document_.TopItem()->as_group()->get_childs().ids()[0]);
  const IProtoItem* first = document_.GetProto(web->get_childs().ids()[0]);
  EXPECT_EQ(first->type_id(), otPing);
  EXPECT_EQ(first->get_Timeout4123(), 1234) << "the template's settings";
  EXPECT_EQ(first->get_Description4121(), "first");
  EXPECT_EQ(scratch_.GetCount(), 2u) << "only the two roots stay in scratch: template and checks are gone";
}

TEST_F(CheckCreation, ASecondRunOverTheSameMachinesAddsNothingButOtherSettingsAreNewChecks) {
  fennick::CreateChecks(scratch_, document_, NewTemplate(otPing, 1234), kGroups);
  const unsigned before = document_.GetCount();

  // The first template is gone, so this one is another item with equal settings: the match rests
  // on the settings, not on the template's id.
  const auto again = fennick::CreateChecks(scratch_, document_, NewTemplate(otPing, 1234), kGroups);
  EXPECT_EQ(again.created, 0);
  EXPECT_EQ(again.skipped, 7);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(document_.GetCount(), before);

  // A check whose status moved on is still the same check.
  const IGroupItem* db = document_.GetGroup(document_.TopItem()->as_group()->get_childs().ids()[2]);
  document_.GetProto(db->get_childs().ids()[0])->put_LastError4125("timed out");
  const auto other = fennick::CreateChecks(scratch_, document_, NewTemplate(otPing, 99), {kGroups[2]});
  EXPECT_EQ(other.created, 5) << "another timeout is another check";
  const auto port = fennick::CreateChecks(scratch_, document_, NewTemplate(otPort, 1234), {kGroups[2]});
  EXPECT_EQ(port.created, 5);
  // d1 carries an error text by now and must still count as present, otherwise created would be 1.
  const auto same = fennick::CreateChecks(scratch_, document_, NewTemplate(otPing, 1234), {kGroups[2]});
  EXPECT_EQ(same.created, 0);
  // A source without machines still brings its group, once.
  EXPECT_TRUE(fennick::CreateChecks(scratch_, document_, NewTemplate(otPing, 1), {{"empty", {}}}).changed);
  EXPECT_FALSE(fennick::CreateChecks(scratch_, document_, NewTemplate(otPing, 1), {{"empty", {}}}).changed);
}

}  // namespace check_creation_test
