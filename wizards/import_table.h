// A delimited text file (comma, semicolon or tab separated) as the Add New
// Checks wizard imports it: one machine per line, its address in one column
// and optionally its description in another.
//
// Lines are split at line feeds and keep their numbers in the file, blank
// ones included, so the lines a user chose still name the same lines after
// a parse with another separator. A field may stand in double quotes, which
// may hold the separator and doubled quotes; a line whose fields are all
// empty makes no row.
//
// The file comes from anywhere: only a regular file of a bounded size is
// read, and a parse keeps a bounded number of columns and rows, saying what
// it left out, so that no file can make the window wait or fill the memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "wizards/machine_groups.h"

namespace fennick {

// The most bytes a file to import may hold: some hundred thousand lines of
// machine names and descriptions.
inline constexpr qint64 kMaxImportBytes = 8 * 1024 * 1024;
// The most fields a line gives; the rest of the line is left out.
inline constexpr int kMaxImportColumns = 256;
// The most rows a parse makes; later lines are left out.
inline constexpr int kMaxImportRows = 100000;
// The most characters a cell of the grid shows of its field.
inline constexpr int kMaxCellText = 260;

struct ImportRow {
  uint32_t line = 0;  // 0-based, in the file
  QStringList fields;
};

struct ParsedImport {
  std::vector<ImportRow> rows;
  int columnCount = 0;  // the most fields of a row
  // Lines with fields beyond kMaxImportColumns, and the first of them.
  int cutLines = 0;
  uint32_t firstCutLine = 0;
  // Lines that would have made rows beyond kMaxImportRows.
  int rowsLeftOut = 0;
};

struct ImportTable {
  QString path;
  QString text;
  QChar separator = QLatin1Char(',');
  int addressColumn = 0;
  int descriptionColumn = -1;  // -1: none
  std::vector<uint32_t> chosenLines;
  int sortDirection = 1;
  // NUL characters the last read dropped from the text.
  int droppedNuls = 0;
};

// The file's bytes as text. A byte-order mark names the encoding (UTF-8,
// UTF-16 or UTF-32, either byte order) and is dropped; without one the
// bytes are UTF-8, else Latin-1 when they are no UTF-8. NUL characters,
// which no name holds (they are what a UTF-16 file read as bytes shows),
// are dropped and counted in droppedNuls.
QString DecodeImportText(const QByteArray& bytes, int* droppedNuls = nullptr);

// Reads table.path into table.text (DecodeImportText): only a regular file
// of at most kMaxImportBytes, opened without waiting on a FIFO. Throws
// std_error::Error with the text to show; the table is then unchanged.
void ReadImportFile(ImportTable& table);

// What a parse and the last read left out, for the user; empty when
// nothing was.
QString ImportNotes(const ImportTable& table, const ParsedImport& parsed);

// The separator a choice of the separator box stands for: one character as
// it is, "<tab>" in any case a tab, nothing a comma; any other text keeps
// current.
QChar SeparatorOf(const QString& choice, QChar current);

// The fields of one line, each trimmed of blanks (and of quotes around an
// unquoted field's ends), at most maxFields of them; cut, when given, tells
// whether a field that was left out held more than blanks and quotes.
QStringList SplitImportLine(QStringView line, QChar separator, qsizetype maxFields = kMaxImportColumns,
                            bool* cut = nullptr);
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
