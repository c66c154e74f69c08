// The first step of the Add New Checks wizard and its import grid, driven
// as a user drives them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "core/dialogs/tests/check_page_test_support.h"
#include "ui_host_wiz_page1.h"
#include "ui_import_grid_dialog.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/import_grid_dialog.h"

namespace machine_sources_test {

class MachineSources : public check_page_test::PageTest {
 protected:
  static fennick::ImportTable Table(const char* text) {
    fennick::ImportTable table;
    table.path = "hosts.csv";
    table.text = QString::fromUtf8(text);
    return table;
  }
  static std::vector<std::string> Groups() {
    std::vector<std::string> out;
    for (const auto& group : fennick::Module::Get().machineGroups) {
      std::string line = group.name + ":";
      for (const auto& machine : group.machines) line += " " + machine.address;
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(MachineSources, TheGridPicksColumnsSeparatorAndLinesAndOnlyOkStoresThem) {
  const auto path = std::filesystem::temp_directory_path() / ("fennickgrid" + std::to_string(getpid()) + ".txt");
  std::ofstream(path) << "b-host;2.2.2.2\n\nA-host;1.1.1.1\nc-host;3.3.3.3\n";
  fennick::ImportTable table;
  table.path = QString::fromStdString(path.string());
  {
    CImportGridDialog grid(table);
    auto& ui = grid.Form();
    EXPECT_EQ(grid.Model().columnCount(), 1) << "read with the comma: one column";
    ui.separatorCombo->setCurrentText(";");
    QTest::mouseClick(ui.refreshButton, Qt::LeftButton);
    ASSERT_EQ(grid.Model().columnCount(), 2);
    ASSERT_EQ(grid.Model().rowCount(), 3);
    // A click on another header makes it the address column; on the address
    // column it sorts, descending first.
    emit ui.gridView->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(table.addressColumn, 1);
    emit ui.gridView->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(grid.Model().index(0, 1).data().toString(), "3.3.3.3");
    QTest::mouseClick(ui.sortButton, Qt::LeftButton);
    EXPECT_EQ(grid.Model().index(0, 1).data().toString(), "1.1.1.1");
    // Checking a selected row checks the other selected rows.
    ui.gridView->selectRow(0);
    ui.gridView->selectionModel()->select(grid.Model().index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.Model().setData(grid.Model().index(1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(grid.Model().CheckedCount(), 2);
    QTest::mouseClick(ui.selectAllButton, Qt::LeftButton);
    grid.Model().setData(grid.Model().index(2, 0), Qt::Unchecked, Qt::CheckStateRole);  // c-host
    QTest::mouseClick(ui.invertButton, Qt::LeftButton);
    QTest::mouseClick(ui.invertButton, Qt::LeftButton);
    EXPECT_EQ(ui.statusLabel->text(), "TOTAL [ columns:2 rows:3 ] \t\tSELECTED [ column ID:2 rows:2 ]");
    grid.reject();
  }
  EXPECT_TRUE(table.chosenLines.empty()) << "Cancel stores no choice";
  {
    CImportGridDialog grid(table);
    QTest::mouseClick(grid.Form().selectAllButton, Qt::LeftButton);
    grid.accept();
  }
  EXPECT_EQ(table.chosenLines.size(), 3u);
  EXPECT_EQ(table.separator, QLatin1Char(';'));
  std::filesystem::remove(path);
}

// A FIFO chosen as the file does not hang the window: it is refused by
// what it is, and the grid stays empty. A file read in full says what the
// grid left out of it, and a cell shows only the start of a huge field.
TEST_F(MachineSources, TheGridRefusesAFifoAndSaysWhatItLeftOut) {
  QTemporaryDir dir;
  const std::string fifo = dir.filePath("machines.csv").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fennick::ImportTable table;
  table.path = QString::fromStdString(fifo);
  {
    CImportGridDialog grid(table);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_TRUE(boxes_.Shown()[0].text.startsWith("\"" + table.path + "\" is a FIFO, not a file that can be read"))
        << boxes_.Shown()[0].text.toStdString();
    EXPECT_EQ(grid.Model().rowCount(), 0);
    EXPECT_FALSE(grid.Form().noteLabel->isVisibleTo(&grid));
  }

  const std::string path = dir.filePath("wide.csv").toStdString();
  const std::string longName(100000, 'n');
  std::ofstream(path) << "web1" << std::string(300, ',') << "tail\n" << longName << ",x\n";
  table = fennick::ImportTable();
  table.path = QString::fromStdString(path);
  CImportGridDialog grid(table);
  EXPECT_EQ(boxes_.Shown().size(), 1u) << "read without a word";
  ASSERT_EQ(grid.Model().rowCount(), 2);
  EXPECT_EQ(grid.Model().columnCount(), 2);
  EXPECT_TRUE(grid.Form().noteLabel->isVisibleTo(&grid));
  EXPECT_EQ(grid.Form().noteLabel->text(), "Line 1 held more than 256 fields; those after the 256th were left out.");
  EXPECT_EQ(grid.Form().noteLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(grid.Model().index(1, 0).data().toString().size(), fennick::kMaxCellText);
  QTest::mouseClick(grid.Form().selectAllButton, Qt::LeftButton);
  grid.accept();
  const auto machines = fennick::ChosenMachines(table, fennick::ParseImport(table.text, table.separator));
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[1].address, longName) << "the machine keeps its whole name";
}

TEST_F(MachineSources, RowStatesFollowTheChoiceAndNextMakesOneGroupPerCheckedRow) {
  CHostWizPage1 page;
  auto& list = *page.Form().sourcesList;
  EXPECT_FALSE(page.IsComplete());
  auto first = Table("a\n\nb\nc\n");
  first.chosenLines = {2};
  page.AddFile(first);
  auto second = Table("x,1\n\ny,2\n");
  page.AddFile(second);
  EXPECT_EQ(list.topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(page.IsComplete());
  EXPECT_TRUE(page.Form().selectAllButton->isEnabled());

  // Checking a row by hand chooses its lines with text, never the blank ones.
  list.topLevelItem(1)->setCheckState(0, Qt::Checked);
  list.topLevelItem(1)->setText(0, "Renamed");
  ASSERT_TRUE(page.OnWizardNext());
  EXPECT_EQ(Groups(), (std::vector<std::string>{"hosts.csv: b", "Renamed: x y"}));

  // An empty name is not taken.
  list.topLevelItem(1)->setText(0, " ");
  EXPECT_EQ(list.topLevelItem(1)->text(0), "hosts.csv");

  // Clear All empties every choice; the selected rows follow a checked one.
  QTest::mouseClick(page.Form().clearAllButton, Qt::LeftButton);
  EXPECT_FALSE(page.IsComplete());
  EXPECT_FALSE(page.Form().clearAllButton->isEnabled());
  list.selectAll();
  list.topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Checked);
  ASSERT_TRUE(page.OnWizardNext());
  EXPECT_EQ(Groups(), (std::vector<std::string>{"hosts.csv: a b c", "hosts.csv: x y"}));

  QTest::mouseClick(page.Form().removeButton, Qt::LeftButton);
  EXPECT_EQ(list.topLevelItemCount(), 0);
  EXPECT_FALSE(page.IsComplete());
}

}  // namespace machine_sources_test
