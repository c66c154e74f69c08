// The text import of the Add New Checks wizard: how a file's lines become
// rows and the chosen lines machines.
#include "wizards/import_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/error.h"

namespace import_table_test {

using fennick::ImportTable;
using fennick::ParseImport;

// Turns each QString into std::string, so that the expected lists can be plain literals and a
// failed comparison prints readable text.
std::vector<std::string> Fields(const QString& line, QChar separator) {
  std::vector<std::string> out;
  for (const QString& field : fennick::SplitImportLine(line, separator)) out.push_back(field.toStdString());
  return out;
}

// Blanks around a field go, even those just inside its quotes: "spaced " gives spaced. A separator
// inside quotes belongs to the field, a doubled quote stands for one, and an unclosed quote runs
// to the end of the line, so "unclosed, b stays a single field. With a tab as the separator, two
// in a row keep the empty field between them.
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
  // Out of file order on purpose: the machines follow the order of this list, so c comes first,
  // then a and b.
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
  // The name <TAB> means a tab and a single character means itself. Empty text gives a comma
  // whatever the second argument is, while text that is too long, such as "ab", gives the second
  // argument back.
  EXPECT_EQ(fennick::SeparatorOf("<TAB>", QLatin1Char(',')), QLatin1Char('\t'));
  EXPECT_EQ(fennick::SeparatorOf(";", QLatin1Char(',')), QLatin1Char(';'));
  EXPECT_EQ(fennick::SeparatorOf("", QLatin1Char(';')), QLatin1Char(','));
  EXPECT_EQ(fennick::SeparatorOf("ab", QLatin1Char(';')), QLatin1Char(';'));

  ImportTable table;
  table.addressColumn = 3;
  table.descriptionColumn = 2;
  // The file has columns 0 and 1, so both choices lie outside it. The address falls back to column
  // 0, as a machine needs one; the description falls back to -1, which means none.
  fennick::FitColumns(table, ParseImport(QStringLiteral("a\tb"), QLatin1Char('\t')));
  EXPECT_EQ(table.addressColumn, 0);
  EXPECT_EQ(table.descriptionColumn, -1);
}

TEST(ImportTable, NonAsciiTextSurvivesInUtf8AndLatin1Files) {
  // The three leading bytes are the UTF-8 mark. They must not end up in the first field, or the
  // name would no longer compare equal.
  const QString utf8 = fennick::DecodeImportText(QByteArray("\xEF\xBB\xBFm\xC3\xBCnchen,\xE6\x9D\xB1\xE4\xBA\xAC\n"));
  const auto parsed = ParseImport(utf8, QLatin1Char(','));
  ASSERT_EQ(parsed.rows.size(), 1u);
  EXPECT_EQ(parsed.rows[0].fields[0], QStringLiteral(u"m\u00fcnchen"));
  EXPECT_EQ(parsed.rows[0].fields[1], QStringLiteral(u"\u6771\u4eac"));
  // The byte F6 followed by a plain l is not valid UTF-8, so the text is read as Latin-1, where F6
  // is ö.
  EXPECT_EQ(fennick::DecodeImportText(QByteArray("k\xF6ln")), QStringLiteral(u"k\u00f6ln"));
}

TEST(ImportTable, SortingIgnoresCaseAndTheFirstSortDescends) {
  auto rows = ParseImport(QStringLiteral("beta\nAlpha\n\ngamma\n"), QLatin1Char(',')).rows;
  // The last argument is the direction: 1 sorts descending, -1 ascending.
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
  // ASSERT ends the test on a wrong count, before the index 9999 below could read past the end.
  ASSERT_EQ(machines.size(), 10000u);
  EXPECT_EQ(machines[9999].address, "host9999");
  EXPECT_EQ(machines[9999].description, "desc 9999");
}

// What the import reads: a regular file of a stated size. A FIFO is refused
// without waiting for a writer, a folder or an oversized file by what it is.
TEST(ImportFile, OnlyARegularFileOfAtMostTheStatedSizeIsRead) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  // Sparse: it claims the size without holding the bytes.
  std::ofstream(folder / "huge").close();
  // One byte over the limit is the smallest size to be refused: 8388608 + 1 gives the 8388609 of
  // the expected message. resize_file needs an existing file, hence the empty one made first.
  std::filesystem::resize_file(folder / "huge", fennick::kMaxImportBytes + 1);
  std::ofstream(folder / "good") << "web1,Front\n";
  const struct {
    const char* file;
    const char* says;  // empty: read
  } cases[] = {
      {"fifo", "is a FIFO, not a file that can be read"},
      {"folder", "is a folder"},
      {"huge", "holds 8388609 bytes, more than the 8388608 that are read"},
      {"missing", "cannot be read"},
      {"good", ""},
  };
  for (const auto& c : cases) {
    ImportTable table;
    table.path = QString::fromStdString((folder / c.file).string());
    // A marker: a refused file must leave it as it is, a file that is read replaces it.
    table.text = "kept";
    std::string message;
    try {
      fennick::ReadImportFile(table);
    } catch (const std_error::Error& error) {
      message = error.Message();
    }
    // For the good file, message stays empty because nothing was thrown.
    if (*c.says == '\0') {
      EXPECT_EQ(message, "") << c.file;
      EXPECT_EQ(table.text, "web1,Front\n");
      continue;
    }
    EXPECT_NE(message.find(c.says), std::string::npos) << c.file << ": " << message;
    EXPECT_NE(message.find(table.path.toStdString()), std::string::npos) << "names the file: " << message;
    EXPECT_EQ(table.text, "kept") << c.file << ": a refused file changes nothing";
  }
}

// A byte-order mark names the encoding; without one, UTF-8 or else Latin-1.
// NULs never reach a name: a UTF-16 file without its mark reads right too.
TEST(ImportFile, ByteOrderMarksNameTheEncodingAndNulsNeverReachAName) {
  // Writes each 16-bit unit as two bytes by shifting, so the result does not depend on the byte
  // order of the machine running the test. The letter k, 0x006B, becomes 6B 00 in little-endian
  // order and 00 6B in big-endian.
  const auto utf16 = [](const char16_t* text, bool bigEndian, bool mark) {
    QByteArray bytes;
    if (mark) bytes += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const char16_t* c = text; *c != 0; ++c) {
      const char high = static_cast<char>(*c >> 8);
      const char low = static_cast<char>(*c & 0xFF);
      bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
  };
  const struct {
    const char* what;
    // Bytes holding NULs are given with their length, since QByteArray would otherwise stop at the
    // first one. The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE; taken for the
    // shorter one, the 8 bytes would yield two NULs around the h instead of none.
    QByteArray bytes;
    const char16_t* first;  // the first line's address
    // How many NULs the decoder dropped. Unmarked UTF-16 of "db-1,Orders\n" has 12 characters,
    // each with a zero high byte, hence 12.
    int nuls;
  } cases[] = {
      {"UTF-16LE", utf16(u"k\u00f6ln-01,Rack 1\r\nweb2,x\r\n", false, true), u"k\u00f6ln-01", 0},
      {"UTF-16BE", utf16(u"\u6771\u4eac,Tokyo\n", true, true), u"\u6771\u4eac", 0},
      {"UTF-16LE without a mark", utf16(u"db-1,Orders\n", false, false), u"db-1", 12},
      {"UTF-32LE", QByteArray("\xFF\xFE\0\0h\0\0\0", 8), u"h", 0},
      {"UTF-8", QByteArray("\xEF\xBB\xBFm\xC3\xBCnchen,x\n"), u"m\u00fcnchen", 0},
      {"Latin-1", QByteArray("k\xF6ln,x\n"), u"k\u00f6ln", 0},
      {"NUL inside a name", QByteArray("gate\0way,x\n", 11), u"gateway", 1},
  };
  for (const auto& c : cases) {
    // Starts at a value no count can have, so an expected 0 proves that the decoder wrote it.
    int nuls = -1;
    const QString text = fennick::DecodeImportText(c.bytes, &nuls);
    EXPECT_FALSE(text.contains(QChar(0))) << c.what;
    EXPECT_EQ(nuls, c.nuls) << c.what;
    const auto parsed = ParseImport(text, QLatin1Char(','));
    ASSERT_FALSE(parsed.rows.empty()) << c.what;
    EXPECT_EQ(parsed.rows[0].fields[0], QString::fromUtf16(c.first)) << c.what;
  }
}

// A line of millions of fields makes no million columns, a file of millions
// of lines no million rows; what was left out is said.
TEST(ImportTable, ColumnsAndRowsAreBoundedAndWhatWasCutIsSaid) {
  // Over two million separators put "last" far beyond the 256th field, where it is cut off. The
  // empty fields before it are then trimmed, so row 0 keeps just "first", and the two columns come
  // from web2,x.
  const QString separators(2 * 1024 * 1024, QLatin1Char(','));
  const QString text = "first" + separators + "last\n" + separators + "\nweb2,x\n";
  const auto parsed = ParseImport(text, QLatin1Char(','));
  ASSERT_EQ(parsed.rows.size(), 2u) << "a line of separators alone makes no row";
  EXPECT_EQ(parsed.columnCount, 2) << "the empty fields at the end of the cut line add no column";
  EXPECT_EQ(parsed.rows[0].fields.size(), 1);
  EXPECT_EQ(parsed.cutLines, 1) << "only the line that held more than empty fields";
  EXPECT_EQ(parsed.firstCutLine, 0u);
  // One a and 266 times b make 267 filled fields; with no empty ones to trim, exactly the limit of
  // 256 remains.
  const QString fields = "a" + QString(",b").repeated(fennick::kMaxImportColumns + 10);
  const auto wide = ParseImport(fields, QLatin1Char(','));
  ASSERT_EQ(wide.rows.size(), 1u);
  EXPECT_EQ(wide.columnCount, fennick::kMaxImportColumns);

  ImportTable table;
  table.droppedNuls = 3;
  EXPECT_EQ(fennick::ImportNotes(table, parsed).toStdString(),
            "Line 1 held more than 256 fields; those after the 256th were left out.\n"
            "The file held 3 NUL character(s); they were dropped.");

  // 100005 filled lines and two blank ones. Blank lines would never have been rows, so 5 are
  // reported as left out, not 7.
  const QString lines = QStringLiteral("h\n").repeated(fennick::kMaxImportRows + 5) + "\n\n";
  const auto many = ParseImport(lines, QLatin1Char(','));
  EXPECT_EQ(many.rows.size(), static_cast<size_t>(fennick::kMaxImportRows));
  EXPECT_EQ(many.rowsLeftOut, 5);
  EXPECT_EQ(fennick::ImportNotes(ImportTable(), many).toStdString(),
            "Only the first 100000 rows were read; 5 more were left out.");
}

}  // namespace import_table_test
