// The text import of the Add New Checks wizard: how a file's lines become
// rows and the chosen lines machines.
#include "wizards/import_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace import_table_test {

using fennick::ImportTable;
using fennick::ParseImport;

std::vector<std::string> Fields(const QString& line, QChar separator) {
  std::vector<std::string> out;
  for (const QString& field : fennick::SplitImportLine(line, separator)) out.push_back(field.toStdString());
  return out;
}

TEST(ImportTable, LinesSplitIntoFieldsWithQuotesAndBlanksAsAUserWritesThem) {
  const struct {
    const char* line;
    char separator;
    std::vector<std::string> fields;
  } cases[] = {
      {"web1, 10.0.0.1 ,Front", ',', {"web1", "10.0.0.1", "Front"}},
      {"\"db, main\",\"Says \"\"hi\"\"\"", ',', {"db, main", "Says \"hi\""}},
      {"'web2';\"x\"", ';', {"web2", "x"}},
      {"a\t\tc", '\t', {"a", "", "c"}},
      {"  \"spaced \" , b", ',', {"spaced", "b"}},
      {"\"unclosed, b", ',', {"unclosed, b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fields(QString::fromUtf8(c.line), QLatin1Char(c.separator)), c.fields) << c.line;
  }
}

TEST(ImportTable, BlankLinesKeepTheLineNumbersOfTheRowsAfterThem) {
  const auto parsed = ParseImport(QStringLiteral("a,1\r\n\r\n  \n,,\nb,2,x\n\"\",\n\nc\n"), QLatin1Char(','));
  std::vector<uint32_t> lines;
  for (const auto& row : parsed.rows) lines.push_back(row.line);
  EXPECT_EQ(lines, (std::vector<uint32_t>{0, 4, 7}));
  EXPECT_EQ(parsed.columnCount, 3);

  ImportTable table;
  table.descriptionColumn = 1;
  table.chosenLines = {7, 1, 0, 4};  // 1 is blank: no machine
  const auto machines = fennick::ChosenMachines(table, parsed);
  ASSERT_EQ(machines.size(), 3u);
  EXPECT_EQ(machines[0].address, "c");
  EXPECT_EQ(machines[0].description, "");
  EXPECT_EQ(machines[1].address, "a");
  EXPECT_EQ(machines[1].description, "1");
  EXPECT_EQ(machines[2].address, "b");
}

TEST(ImportTable, TheSeparatorChoiceAndTheColumnsStayInsideWhatTheFileHas) {
  EXPECT_EQ(fennick::SeparatorOf("<TAB>", QLatin1Char(',')), QLatin1Char('\t'));
  EXPECT_EQ(fennick::SeparatorOf(";", QLatin1Char(',')), QLatin1Char(';'));
  EXPECT_EQ(fennick::SeparatorOf("", QLatin1Char(';')), QLatin1Char(','));
  EXPECT_EQ(fennick::SeparatorOf("ab", QLatin1Char(';')), QLatin1Char(';'));

  ImportTable table;
  table.addressColumn = 3;
  table.descriptionColumn = 2;
  fennick::FitColumns(table, ParseImport(QStringLiteral("a\tb"), QLatin1Char('\t')));
  EXPECT_EQ(table.addressColumn, 0);
  EXPECT_EQ(table.descriptionColumn, -1);
}

TEST(ImportTable, NonAsciiTextSurvivesInUtf8AndLatin1Files) {
  const QString utf8 = fennick::DecodeImportText(QByteArray("\xEF\xBB\xBFm\xC3\xBCnchen,\xE6\x9D\xB1\xE4\xBA\xAC\n"));
  const auto parsed = ParseImport(utf8, QLatin1Char(','));
  ASSERT_EQ(parsed.rows.size(), 1u);
  EXPECT_EQ(parsed.rows[0].fields[0], QStringLiteral(u"m\u00fcnchen"));
  EXPECT_EQ(parsed.rows[0].fields[1], QStringLiteral(u"\u6771\u4eac"));
  EXPECT_EQ(fennick::DecodeImportText(QByteArray("k\xF6ln")), QStringLiteral(u"k\u00f6ln"));
}

TEST(ImportTable, SortingIgnoresCaseAndTheFirstSortDescends) {
  auto rows = ParseImport(QStringLiteral("beta\nAlpha\n\ngamma\n"), QLatin1Char(',')).rows;
  fennick::SortImportRows(rows, 0, 1);
  EXPECT_EQ(rows.front().fields[0], "gamma");
  EXPECT_EQ(rows.back().fields[0], "Alpha");
  fennick::SortImportRows(rows, 0, -1);
  EXPECT_EQ(rows.front().line, 1u);
  EXPECT_EQ(rows.back().line, 3u);
}

TEST(ImportTable, TenThousandLinesGiveTenThousandMachinesInFileOrder) {
  QString text;
  for (int i = 0; i < 10000; ++i) text += QStringLiteral("host%1;desc %1\n").arg(i);
  const auto parsed = ParseImport(text, QLatin1Char(';'));
  ASSERT_EQ(parsed.rows.size(), 10000u);
  ImportTable table;
  table.descriptionColumn = 1;
  for (const auto& row : parsed.rows) table.chosenLines.push_back(row.line);
  const auto machines = fennick::ChosenMachines(table, parsed);
  ASSERT_EQ(machines.size(), 10000u);
  EXPECT_EQ(machines[9999].address, "host9999");
  EXPECT_EQ(machines[9999].description, "desc 9999");
}

}  // namespace import_table_test
