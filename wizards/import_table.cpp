/*
 * Turns the bytes of a delimited text file into rows of fields, and chosen rows into machine
 * entries. ReadImportFile decodes the file into the table's text, ParseImport splits that text
 * into numbered rows with SplitImportLine, and ChosenMachines later looks the chosen line numbers
 * up in such a parse. FitColumns belongs after each parse, since another separator can give fewer
 * columns. Whatever the limits leave out is counted along the way for ImportNotes.
 */
#include "wizards/import_table.h"

#include <QStringDecoder>
#include <algorithm>
#include <string>
#include <unordered_map>

#include "system/regular_file.h"

namespace fennick {

namespace {

// Both kinds of quote count as trimmable, so 'srv1' and "srv1" both end up as srv1; inside a
// field, as in it's, they stay.
bool IsTrimmed(QChar c) {
  return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char(' ') ||
         c == QLatin1Char('"') || c == QLatin1Char('\'');
}

QString TrimField(QStringView field) {
  qsizetype begin = 0;
  qsizetype end = field.size();
  while (begin < end && IsTrimmed(field[begin])) ++begin;
  while (end > begin && IsTrimmed(field[end - 1])) --end;
  return field.sliced(begin, end - begin).toString();
}

// Whether text holds a field that is more than blanks and quotes.
bool HasContent(QStringView text, QChar separator) {
  // Separators, blanks and quotes don't count: with a comma, the rest ,"", holds nothing, while ,x
  // does.
  return std::any_of(text.begin(), text.end(),
                     [separator](QChar c) { return c != separator && !IsTrimmed(c) && !c.isSpace(); });
}

// Rows differ in length, because empty fields at their end are removed, and -1 means no column.
// Both cases give an empty string here, so callers need no range check.
QString FieldAt(const ImportRow& row, int column) {
  return column >= 0 && column < row.fields.size() ? row.fields[column] : QString();
}

}  // namespace

QString DecodeImportText(const QByteArray& bytes, int* droppedNuls) {
  // The longer marks first: UTF-32LE's begins with UTF-16LE's.
  static const struct {
    const char* mark;
    // The length is stored because some marks contain zero bytes, where a plain C string would
    // end.
    qsizetype size;
    QStringConverter::Encoding encoding;
  } kMarks[] = {
      {"\xFF\xFE\x00\x00", 4, QStringConverter::Utf32LE}, {"\x00\x00\xFE\xFF", 4, QStringConverter::Utf32BE},
      {"\xEF\xBB\xBF", 3, QStringConverter::Utf8},        {"\xFF\xFE", 2, QStringConverter::Utf16LE},
      {"\xFE\xFF", 2, QStringConverter::Utf16BE},
  };
  QString text;
  bool marked = false;
  for (const auto& mark : kMarks) {
    if (!bytes.startsWith(QByteArrayView(mark.mark, mark.size))) continue;
    // Marked: read as marked, a damaged character as the replacement one.
    QStringDecoder decoder(mark.encoding, QStringDecoder::Flag::Stateless);
    text = decoder.decode(QByteArrayView(bytes).sliced(mark.size));
    marked = true;
    break;
  }
  if (!marked) {
    // Stateless makes an incomplete character at the very end count as an error too, instead of
    // being held back for a next block.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(bytes);
    // The conversion happens when the result is assigned to text, so hasError() has to be asked
    // after it. Latin-1 gives every byte a character and can't fail: a lone 0xE9 becomes é.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
  }
  // A mark left at the front would be an invisible part of the first field, as trimming doesn't
  // remove it.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  const qsizetype nuls = text.count(QChar(0));
  if (nuls != 0) text.remove(QChar(0));
  if (droppedNuls != nullptr) *droppedNuls = static_cast<int>(nuls);
  return text;
}

void ReadImportFile(ImportTable& table) {
  // The read comes first, so a throw leaves the old text and count in place.
  const std::string bytes = bastrel::ReadRegularFile(table.path.toStdString(), kMaxImportBytes);
  int nuls = 0;
  table.text = DecodeImportText(QByteArray::fromStdString(bytes), &nuls);
  table.droppedNuls = nuls;
}

QString ImportNotes(const ImportTable& table, const ParsedImport& parsed) {
  QStringList notes;
  if (parsed.cutLines > 0) {
    notes << QStringLiteral("Line %1%2 held more than %3 fields; those after the %3th were left out.")
                 .arg(parsed.firstCutLine + 1)
                 .arg(parsed.cutLines > 1 ? QStringLiteral(" and %1 more").arg(parsed.cutLines - 1) : QString())
                 .arg(kMaxImportColumns);
  }
  if (parsed.rowsLeftOut > 0) {
    notes << QStringLiteral("Only the first %1 rows were read; %2 more were left out.")
                 .arg(kMaxImportRows)
                 .arg(parsed.rowsLeftOut);
  }
  if (table.droppedNuls > 0) {
    notes << QStringLiteral("The file held %1 NUL character(s); they were dropped.").arg(table.droppedNuls);
  }
  return notes.join(QLatin1Char('\n'));
}

QChar SeparatorOf(const QString& choice, QChar current) {
  if (choice.isEmpty()) return QLatin1Char(',');
  if (choice.size() == 1) return choice[0];
  if (choice.compare(QLatin1String("<tab>"), Qt::CaseInsensitive) == 0) return QLatin1Char('\t');
  return current;
}

QStringList SplitImportLine(QStringView line, QChar separator, qsizetype maxFields, bool* cut) {
  QStringList fields;
  if (cut != nullptr) *cut = false;
  const qsizetype size = line.size();
  qsizetype i = 0;
  // Each pass yields one field and ends the loop when no separator follows it. So "a," gives two
  // fields, the second empty, and an empty line gives one empty field.
  while (true) {
    // Reached only when a separator followed the last field kept. With a limit of 2, "a,b,c" sets
    // cut, while "a,b,," doesn't.
    if (fields.size() == maxFields) {
      // A line of a million separators makes no million columns: the rest
      // is only looked at, for the note.
      if (cut != nullptr) *cut = HasContent(line.sliced(i), separator);
      break;
    }
    // Blanks before a field (the separator may itself be one).
    qsizetype start = i;
    while (start < size && line[start] != separator && line[start].isSpace()) ++start;
    // With a semicolon as separator, "a;b ""x""";c gives the fields a;b "x" and c. Without a
    // closing quote the field runs to the end of the line, separators included.
    if (start < size && line[start] == QLatin1Char('"')) {
      // A quoted field: up to the closing quote, "" standing for one.
      QString field;
      qsizetype j = start + 1;
      while (j < size) {
        if (line[j] == QLatin1Char('"')) {
          if (j + 1 < size && line[j + 1] == QLatin1Char('"')) {
            field += QLatin1Char('"');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        field += line[j++];
      }
      // Whatever follows the closing quote up to the separator belongs to it.
      const qsizetype next = line.indexOf(separator, j);
      field += line.mid(j, next < 0 ? -1 : next - j);
      // Only blanks are trimmed here, since quotes still in the field were meant as part of it.
      fields.push_back(field.trimmed());
      if (next < 0) break;
      i = next + 1;
    } else {
      // Searches from i, not start, as TrimField removes the blanks anyway. A quote in the middle
      // of a field protects nothing: a"b,c" splits into a"b and c.
      const qsizetype next = line.indexOf(separator, i);
      fields.push_back(TrimField(line.mid(i, next < 0 ? -1 : next - i)));
      if (next < 0) break;
      i = next + 1;
    }
  }
  return fields;
}

ParsedImport ParseImport(const QString& text, QChar separator) {
  ParsedImport parsed;
  // Line by line in place: a file of nothing but line feeds makes no list
  // of millions of empty lines.
  const QStringView all(text);
  uint32_t n = 0;
  for (qsizetype start = 0; start <= all.size(); ++n) {
    qsizetype end = all.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = all.size();
    // Trimming also takes the carriage return of a CRLF line end.
    const QStringView line = all.sliced(start, end - start).trimmed();
    start = end + 1;
    if (line.isEmpty()) continue;
    if (parsed.rows.size() >= static_cast<size_t>(kMaxImportRows)) {
      // Past the row limit lines are no longer split, only checked for content, so that blank
      // lines don't swell the count in the note.
      if (HasContent(line, separator)) ++parsed.rowsLeftOut;
      continue;
    }
    bool cut = false;
    QStringList fields = SplitImportLine(line, separator, kMaxImportColumns, &cut);
    // The counter rises only for a cut line, and the first one also records its number.
    if (cut && parsed.cutLines++ == 0) parsed.firstCutLine = n;
    if (std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.isEmpty(); })) continue;
    // Empty fields at the end add no column.
    while (!fields.isEmpty() && fields.back().isEmpty()) fields.removeLast();
    // The size has to be read before the fields are moved into the row below.
    parsed.columnCount = std::max(parsed.columnCount, static_cast<int>(fields.size()));
    parsed.rows.push_back({n, std::move(fields)});
  }
  return parsed;
}

void FitColumns(ImportTable& table, const ParsedImport& parsed) {
  if (table.addressColumn >= parsed.columnCount) table.addressColumn = 0;
  // Compared with the address column as just corrected: in a parse of 2 columns, address 3 becomes
  // 0, and a description at 0 then becomes none.
  if (table.descriptionColumn >= parsed.columnCount || table.descriptionColumn == table.addressColumn) {
    table.descriptionColumn = -1;
  }
}

void SortImportRows(std::vector<ImportRow>& rows, int column, int direction) {
  // Stable, so rows with equal fields keep their order in either direction. With direction 1, "b"
  // comes before "a" and empty fields come last.
  std::stable_sort(rows.begin(), rows.end(), [column, direction](const ImportRow& a, const ImportRow& b) {
    return FieldAt(b, column).compare(FieldAt(a, column), Qt::CaseInsensitive) * direction < 0;
  });
}

std::vector<MachineEntry> ChosenMachines(const ImportTable& table, const ParsedImport& parsed) {
  std::unordered_map<uint32_t, const ImportRow*> byLine;
  // The map points into parsed.rows, which must not change while it is used.
  for (const ImportRow& row : parsed.rows) byLine[row.line] = &row;
  std::vector<MachineEntry> machines;
  for (uint32_t line : table.chosenLines) {
    auto found = byLine.find(line);
    if (found == byLine.end()) continue;
    const QString address = FieldAt(*found->second, table.addressColumn);
    // A line can have a row and still no address, such as ",printer" with address column 0; it
    // gives no machine.
    if (address.isEmpty()) continue;
    machines.push_back({address.toStdString(), FieldAt(*found->second, table.descriptionColumn).toStdString()});
  }
  return machines;
}

}  // namespace fennick
