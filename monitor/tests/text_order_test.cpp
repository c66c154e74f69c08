// The monitor's lists and its groups tree put names in the one order of
// texts: the language's collation ("é" beside "e", not after "z"), without
// regard to case, digits as text.
#include <gtest/gtest.h>

#include <QStringList>

#include "core/model/global_manager.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/group_tree_model.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/tests/monitor_test_support.h"

namespace text_order_test {

class TextOrder : public monitor_test::MonitorTest {};

TEST_F(TextOrder, ListsAndTheTreeSortNamesAlike) {
  // Case is ignored, so "Host3" follows "host2" instead of leading the capitals. Digits compare as
  // characters: at the fifth place '1' sorts before '2', which puts "host10" ahead of "host2".
  const QStringList expected = {"Alpha", "beta", QString::fromUtf8("émile"), "host10", "host2", "Host3"};
  const std::uint32_t sites = Group(kRootGroupId, "sites");
  std::vector<std::uint32_t> checks;
  // The names are created out of order, so creation order alone cannot satisfy the expectations.
  // Each becomes both a check and a subgroup of the same parent, giving all three models the same
  // names.
  for (const char* name : {"host10", "Host3", "beta", "émile", "host2", "Alpha"}) {
    checks.push_back(Check(sites, otPing, name));
    Group(sites, name);
  }

  monitor::CheckListModel list(manager);
  list.SetChecks(checks);
  list.sort(monitor::kColHost);
  QStringList listed;
  for (int row = 0; row < list.rowCount(); ++row) listed << list.Text(list.IdAt(row), monitor::kColHost);
  EXPECT_EQ(listed, expected) << "checks list";

  monitor::StatListModel statistics(manager);
  statistics.SetChecks(checks);
  statistics.sort(monitor::kStatHost);
  QStringList counted;
  for (int row = 0; row < statistics.rowCount(); ++row) counted << statistics.Text(row, monitor::kStatHost);
  EXPECT_EQ(counted, expected) << "statistics";

  monitor::GroupTreeModel tree(manager);
  // Unlike the two lists, the tree gets no sort call: the order must already hold after Fill. The
  // checks in the same group must not turn up as rows either.
  tree.Fill();
  const QModelIndex parent = tree.IndexOf(sites);
  QStringList grouped;
  for (int row = 0; row < tree.rowCount(parent); ++row) {
    grouped << QString::fromStdString(manager.GetItem(tree.ItemId(tree.index(row, 0, parent)))->name());
  }
  EXPECT_EQ(grouped, expected) << "groups tree";
}

}  // namespace text_order_test
