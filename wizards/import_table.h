// A delimited text file (comma, semicolon or tab separated) as the Add New
// Checks wizard imports it: one machine per line, its address in one column
// and optionally its description in another.
//
// Lines are split at line feeds and keep their numbers in the file, blank
// ones included, so the lines a user chose still name the same lines after
// a parse with another separator. A field may stand in double quotes, which
// may hold the separator and doubled quotes; a line whose fields are all
// empty makes no row.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "wizards/machine_groups.h"

namespace fennick {

struct ImportRow {
  uint32_t line = 0;  // 0-based, in the file
  QStringList fields;
};

struct ParsedImport {
  std::vector<ImportRow> rows;
  int columnCount = 0;  // the most fields of a row
};

struct ImportTable {
  QString path;
  QString text;
  QChar separator = QLatin1Char(',');
  int addressColumn = 0;
  int descriptionColumn = -1;  // -1: none
  std::vector<uint32_t> chosenLines;
  int sortDirection = 1;
};

// The file's bytes as text: UTF-8 (a leading byte-order mark dropped), else
// Latin-1 when the bytes are no UTF-8.
QString DecodeImportText(const QByteArray& bytes);

// The separator a choice of the separator box stands for: one character as
// it is, "<tab>" in any case a tab, nothing a comma; any other text keeps
// current.
QChar SeparatorOf(const QString& choice, QChar current);

// The fields of one line, each trimmed of blanks (and of quotes around an
// unquoted field's ends).
QStringList SplitImportLine(const QString& line, QChar separator);
ParsedImport ParseImport(const QString& text, QChar separator);

// Keeps the table's columns inside the parse: an address column beyond the
// last becomes 0, a description column beyond it none.
void FitColumns(ImportTable& table, const ParsedImport& parsed);

// Sorts rows by column without regard to case: the second row's field
// against the first's, times direction (so +1 sorts descending).
void SortImportRows(std::vector<ImportRow>& rows, int column, int direction);

// The machines of the chosen lines, in the order they were chosen; a
// chosen line that made no row gives none.
std::vector<MachineEntry> ChosenMachines(const ImportTable& table, const ParsedImport& parsed);

}  // namespace fennick
