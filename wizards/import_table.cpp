#include "wizards/import_table.h"

#include <QStringDecoder>
#include <algorithm>
#include <unordered_map>

namespace fennick {

namespace {

bool IsTrimmed(QChar c) {
  return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char(' ') ||
         c == QLatin1Char('"') || c == QLatin1Char('\'');
}

QString TrimField(const QString& field) {
  qsizetype begin = 0;
  qsizetype end = field.size();
  while (begin < end && IsTrimmed(field[begin])) ++begin;
  while (end > begin && IsTrimmed(field[end - 1])) --end;
  return field.mid(begin, end - begin);
}

QString FieldAt(const ImportRow& row, int column) {
  return column >= 0 && column < row.fields.size() ? row.fields[column] : QString();
}

}  // namespace

QString DecodeImportText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) return QString::fromLatin1(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

QChar SeparatorOf(const QString& choice, QChar current) {
  if (choice.isEmpty()) return QLatin1Char(',');
  if (choice.size() == 1) return choice[0];
  if (choice.compare(QLatin1String("<tab>"), Qt::CaseInsensitive) == 0) return QLatin1Char('\t');
  return current;
}

QStringList SplitImportLine(const QString& line, QChar separator) {
  QStringList fields;
  const qsizetype size = line.size();
  qsizetype i = 0;
  while (true) {
    // Blanks before a field (the separator may itself be one).
    qsizetype start = i;
    while (start < size && line[start] != separator && line[start].isSpace()) ++start;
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
      fields.push_back(field.trimmed());
      if (next < 0) break;
      i = next + 1;
    } else {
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
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString line = lines[n].trimmed();
    if (line.isEmpty()) continue;
    QStringList fields = SplitImportLine(line, separator);
    if (std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.isEmpty(); })) continue;
    // Empty fields at the end add no column.
    while (!fields.isEmpty() && fields.back().isEmpty()) fields.removeLast();
    parsed.columnCount = std::max(parsed.columnCount, static_cast<int>(fields.size()));
    parsed.rows.push_back({static_cast<uint32_t>(n), std::move(fields)});
  }
  return parsed;
}

void FitColumns(ImportTable& table, const ParsedImport& parsed) {
  if (table.addressColumn >= parsed.columnCount) table.addressColumn = 0;
  if (table.descriptionColumn >= parsed.columnCount || table.descriptionColumn == table.addressColumn) {
    table.descriptionColumn = -1;
  }
}

void SortImportRows(std::vector<ImportRow>& rows, int column, int direction) {
  std::stable_sort(rows.begin(), rows.end(), [column, direction](const ImportRow& a, const ImportRow& b) {
    return FieldAt(b, column).compare(FieldAt(a, column), Qt::CaseInsensitive) * direction < 0;
  });
}

std::vector<MachineEntry> ChosenMachines(const ImportTable& table, const ParsedImport& parsed) {
  std::unordered_map<uint32_t, const ImportRow*> byLine;
  for (const ImportRow& row : parsed.rows) byLine[row.line] = &row;
  std::vector<MachineEntry> machines;
  for (uint32_t line : table.chosenLines) {
    auto found = byLine.find(line);
    if (found == byLine.end()) continue;
    const QString address = FieldAt(*found->second, table.addressColumn);
    if (address.isEmpty()) continue;
    machines.push_back({address.toStdString(), FieldAt(*found->second, table.descriptionColumn).toStdString()});
  }
  return machines;
}

}  // namespace fennick
