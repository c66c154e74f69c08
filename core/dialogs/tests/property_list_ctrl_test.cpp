#include "core/dialogs/property_list/property_list_ctrl.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <map>
#include <string>

#include "core/model/check_data.h"
#include "tests/support/fifo_tripwire.h"
#include "tests/support/tooltip_probe.h"

namespace property_list_ctrl_test {

std::map<std::string, std::string> Rows(const tesselui::PropertyListModel& model) {
  std::map<std::string, std::string> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    const std::string name = model.index(row, 0).data().toString().toStdString();
    EXPECT_EQ(0u, rows.count(name)) << name << " listed twice";
    rows[name] = model.index(row, 1).data().toString().toStdString();
  }
  return rows;
}

// A port check's settings as the check keeps them.
struct PortCheck : _data::PortCheckData {
  std::string EngineName() const override { return "Port"; }
  char SourceType() const override { return 'C'; }
};

class PropertyListTest : public ::testing::Test {
 protected:
  CPropertyListCtrl list_;
  QAbstractItemModelTester tester_{&list_.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(PropertyListTest, AChecksSettingsAreListedByNameWithoutWhatTheSchemaHides) {
  PortCheck check;
  check.SetString(4120, "mail.example.org");
  check.SetString(_data::IDP_LAST_ERROR, "refused");
  list_.SetProperties(check);
  const auto rows = Rows(list_.Model());

  // A property is hidden by its first flag, which the schema never sets; its
  // second mark (status, state, last error, type) hides nothing: those are
  // what a user most wants to see.
  for (const auto& [id, property] : check.GetNumberProps()) {
    EXPECT_EQ(!property.flag1 && !check.GetPropertyName(id).empty() ? 1u : 0u, rows.count(check.GetPropertyName(id)))
        << check.GetPropertyName(id);
  }
  for (const char* shown : {"Status", "State", "Persistent Status", "Type Name"}) {
    EXPECT_EQ(1u, rows.count(shown)) << shown;
  }
  EXPECT_EQ("refused", rows.at("Last Error"));
  EXPECT_EQ("mail.example.org", rows.at("Address"));

  // The port and its service name share one id and one row.
  EXPECT_EQ("80", rows.at("Port Name"));
  EXPECT_EQ(0u, rows.count("Port"));
  check.put_PortName4141("smtp");
  list_.Refresh(check);
  EXPECT_EQ("smtp", Rows(list_.Model()).at("Port Name"));

  // Rows in ascending name order, letters compared without case, each with
  // its property id.
  for (int row = 1; row < list_.Model().rowCount(); ++row) {
    EXPECT_LE(list_.Model()
                  .index(row - 1, 0)
                  .data()
                  .toString()
                  .compare(list_.Model().index(row, 0).data().toString(), Qt::CaseInsensitive),
              0);
  }
  for (int row = 0; row < list_.Model().rowCount(); ++row) {
    const uint32_t id = list_.Model().index(row, 1).data(tesselui::PropertyListModel::kIdRole).toUInt();
    EXPECT_EQ(check.GetPropertyName(id), list_.Model().index(row, 0).data().toString().toStdString());
  }
  EXPECT_EQ("Name", list_.Model().headerData(0, Qt::Horizontal).toString());
  EXPECT_EQ("Value", list_.Model().headerData(1, Qt::Horizontal).toString());
}

TEST_F(PropertyListTest, RefreshUpdatesListedRowsOnlyAndRelistingShowsEachOnce) {
  _data::BaseData bag;
  bag.RegisterNumber("retries", 1, _data::ptLong, false);
  bag.SetLong(1, 3);
  bag.RegisterString("Host", 2, false, -1, false);
  bag.SetString(2, "db1");
  bag.RegisterString("", 3, false, -1, false);
  bag.SetString(3, "nameless");
  bag.RegisterString("Password", 4, false, -1, true);
  bag.SetString(4, "secret");
  list_.SetProperties(bag);
  list_.SetProperties(bag);
  EXPECT_EQ((std::map<std::string, std::string>{{"Host", "db1"}, {"Password", "********"}, {"retries", "3"}}),
            Rows(list_.Model()));

  _data::BaseData later;
  later.RegisterNumber("retries", 1, _data::ptLong, false);
  later.SetLong(1, 5);
  later.RegisterString("Extra", 9, false, -1, false);
  list_.Refresh(later);
  EXPECT_EQ((std::map<std::string, std::string>{{"Host", "db1"}, {"Password", "********"}, {"retries", "5"}}),
            Rows(list_.Model()));

  list_.Clear();
  EXPECT_EQ(0, list_.Model().rowCount());
}

// A value (here a description) is shown as it stands in its tooltip: no
// markup rendered, no image it names opened.
TEST_F(PropertyListTest, AValueTooltipShowsTheValueAsItStands) {
  support_test::FifoTripwire fifo;
  const std::string description = "<b>bold</b> " + fifo.Markup();
  PortCheck check;
  check.SetString(4121, description);
  list_.SetProperties(check);
  list_.resize(600, 400);
  list_.show();
  int row = 0;
  while (row < list_.Model().rowCount() && list_.Model().index(row, 0).data() != "Description") ++row;
  ASSERT_LT(row, list_.Model().rowCount());
  const QString tip = support_test::HoverToolTip(&list_, list_.Model().index(row, 1));
  EXPECT_EQ(0, fifo.Opened()) << "an image named by the value was loaded";
  EXPECT_EQ(QString::fromStdString(description), support_test::AsRead(tip));
}

}  // namespace property_list_ctrl_test
