/*
 * Checks the lookup of texts by number and their split at the '|' into a tooltip and a property
 * name. A number without a text yields empty strings, which the second test relies on to pass over
 * gaps.
 */
#include "platform/ui/string_table.h"

#include <gtest/gtest.h>

namespace string_table_test {

TEST(StringTable, PropertyTextsSplitIntoTooltipAndName) {
  const struct {
    int id;
    const char* tooltip;
    const char* name;
  } cases[] = {
      {4120, "Host name or address of the machine to check", "Address"},
      {4351, "Match success events", "Type Sucess"},  // the stored name, as spelt
      {kv::kIdsAddDependency, "Add new dependency", ""},
      {kv::kIdsDataFileFilter, "Corvane Data Files (*.kvd)", "*.kvd"},
      {4166, "", ""},  // a number the table lacks
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QString(c.tooltip), kv::TooltipText(c.id)) << c.id;
    EXPECT_EQ(QString(c.name), kv::PropertyName(c.id)) << c.id;
  }
  // LoadString hands over the text with its placeholders unfilled.
  EXPECT_EQ("Check options - [%s] \"%s\"", kv::LoadString(kv::kIdsCheckOptionsTitle));
}

TEST(StringTable, EveryPropertyTextHasADescriptionAndAName) {
  int seen = 0;
  for (int id = 4100; id <= 4351; ++id) {
    const QString text = kv::LoadString(id);
    if (text.isEmpty()) continue;
    ++seen;
    EXPECT_EQ(1, text.count('|')) << id;
    EXPECT_FALSE(kv::TooltipText(id).isEmpty()) << id;
    EXPECT_FALSE(kv::PropertyName(id).isEmpty()) << id;
  }
  // The loop skips missing numbers, so without this floor an empty table would pass.
  EXPECT_LT(100, seen);
}

}  // namespace string_table_test
