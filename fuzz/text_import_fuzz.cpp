// A text file chosen for the Add New Checks wizard's import, as anybody may
// have written it: it is read and decoded without a NUL reaching a name,
// every separator's parse stays inside its bounds, and the chosen lines
// give machines that each have an address.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "require.h"
#include "system/error.h"
#include "wizards/import_table.h"

// Qt's decoders load their tables on first use, which takes longer than any
// input may: done once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const QByteArray& bytes :
       {QByteArray("\xEF\xBB\xBFx"), QByteArray("\xFF\xFEx\0", 4), QByteArray("\xFE\xFF\0x", 4),
        QByteArray("\xFF\xFE\0\0x\0\0\0", 8), QByteArray("k\xF6ln")}) {
    (void)fennick::DecodeImportText(bytes);
  }
  (void)fennick::ParseImport(QStringLiteral("a,b\nc;d"), QChar(u','));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  fennick::ImportTable table;
  table.path = QString::fromStdString(file.Path());
  try {
    fennick::ReadImportFile(table);
  } catch (const std_error::Error&) {
    FUZZ_REQUIRE(size > static_cast<size_t>(fennick::kMaxImportBytes));
    return 0;
  }
  FUZZ_REQUIRE(!table.text.contains(QChar(0)));
  for (const QChar separator : {QChar(u','), QChar(u';'), QChar(u'\t'), QChar(u' ')}) {
    fennick::ParsedImport parsed = fennick::ParseImport(table.text, separator);
    FUZZ_REQUIRE(parsed.columnCount <= fennick::kMaxImportColumns);
    FUZZ_REQUIRE(parsed.rows.size() <= static_cast<size_t>(fennick::kMaxImportRows));
    uint32_t previous = 0;
    for (size_t i = 0; i < parsed.rows.size(); ++i) {
      const fennick::ImportRow& row = parsed.rows[i];
      FUZZ_REQUIRE(i == 0 || row.line > previous);
      previous = row.line;
      FUZZ_REQUIRE(!row.fields.isEmpty() && row.fields.size() <= parsed.columnCount);
      FUZZ_REQUIRE(!row.fields.back().isEmpty());
    }
    (void)fennick::ImportNotes(table, parsed);

    // Every line chosen, with each column in turn as the address.
    table.chosenLines.clear();
    for (const fennick::ImportRow& row : parsed.rows) table.chosenLines.push_back(row.line);
    for (int column = 0; column < std::min(parsed.columnCount, 4); ++column) {
      table.addressColumn = column;
      table.descriptionColumn = column + 1;
      fennick::FitColumns(table, parsed);
      for (const fennick::MachineEntry& machine : fennick::ChosenMachines(table, parsed)) {
        FUZZ_REQUIRE(!machine.address.empty());
        FUZZ_REQUIRE(machine.address.find('\0') == std::string::npos);
        FUZZ_REQUIRE(machine.description.find('\0') == std::string::npos);
      }
    }
    fennick::SortImportRows(parsed.rows, 0, 1);
  }
  return 0;
}
