/*
 * Exercises CHistoryComboBox against configuration kept in temporary hives. A history is one
 * string under "History" whose entries are separated by line feeds: SetHistoryPath loads it into
 * the list, and SaveHistory writes the current text followed by the listed entries. The last test
 * puts the combo on a DialogData page to show that the list never alters the value moved by
 * UpdateData.
 */
#include "core/dialogs/history/history_combo_box.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <string>

#include "core/dialogs/exchange/dialog_data.h"
#include "core/model/configurator.h"
#include "tests/support/temporary_hives.h"

namespace history_combo_box_test {

class HistoryComboBoxTest : public ::testing::Test {
 protected:
  // hives_ is a member and so is constructed before this body runs; the root is set with the
  // temporary hives already in place.
  HistoryComboBoxTest() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  }
  static void Store(const char* name, const std::string& value) {
    cfg::GetCfgr("Application").WriteStr("History", name, value.c_str());
  }
  static std::string Stored(const char* name) {
    std::string value;
    cfg::GetCfgr("Application").ReadStr("History", name, "<none>", value);
    return value;
  }
  static QStringList Entries(const QComboBox& combo) {
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i) entries << combo.itemText(i);
    return entries;
  }

  support_test::TemporaryHives hives_;
};

TEST_F(HistoryComboBoxTest, LoadingSkipsEmptyPiecesAndPiecesThatAnEntryBegins) {
  // "BACKUP.SH" is dropped because the first entry begins with it when case is ignored; the
  // repeated last piece goes for the same reason, and the blank line is skipped. Two of five
  // pieces remain.
  Store("Cmd Alert Command", "backup.sh --full\nBACKUP.SH\n\nrestore.sh\nbackup.sh --full");
  CHistoryComboBox combo;
  combo.SetHistoryPath("Cmd Alert Command", 260);
  EXPECT_EQ(QStringList({"backup.sh --full", "restore.sh"}), Entries(combo));
  EXPECT_EQ("", combo.currentText());

  CHistoryComboBox fresh;
  // A name with nothing stored gives one empty entry, unlike a null or empty name, which loads
  // nothing and later saves nothing.
  fresh.SetHistoryPath("NTService Check Name");
  EXPECT_EQ(QStringList({""}), Entries(fresh));

  CHistoryComboBox unnamed;
  unnamed.SetHistoryPath(nullptr);
  unnamed.SetHistoryPath("");
  EXPECT_EQ(0, unnamed.count());
  unnamed.setEditText("anything");
  unnamed.SaveHistory();
  EXPECT_EQ("<none>", Stored(""));
}

TEST_F(HistoryComboBoxTest, SavingPutsTheTextFirstAndKeepsDepthEntries) {
  std::string stored;
  // Builds host101 to host125, five more than the default depth of 20. Loading does not cut the
  // list; saving does: "web01" and the first 19 hosts are written, so host119 is last.
  for (int i = 1; i <= 25; ++i) stored += (i > 1 ? "\n" : "") + std::string("host") + std::to_string(100 + i);
  Store("Export HTML Directory", stored);
  CHistoryComboBox combo;
  combo.SetHistoryPath("Export HTML Directory");
  ASSERT_EQ(25, combo.count());
  combo.setEditText("web01");
  combo.SaveHistory();
  const QStringList written = QString::fromStdString(Stored("Export HTML Directory")).split('\n');
  ASSERT_EQ(20, written.size());
  EXPECT_EQ("web01", written.front());
  EXPECT_EQ("host119", written.back());
  EXPECT_EQ(25, combo.count());  // the list shown is not changed

  // "web01" is missing from the next result because saving takes the entries from the list shown,
  // which the first save left alone, and not from the stored string.
  combo.SetHistoryDepth(3);
  combo.setEditText("web02");
  combo.SaveHistory();
  EXPECT_EQ("web02\nhost101\nhost102", Stored("Export HTML Directory"));
}

TEST_F(HistoryComboBoxTest, TextThatAnEntryBeginsIsNotRecorded) {
  Store("Alert Repository", "Alerts.rpa");
  CHistoryComboBox combo;
  combo.SetHistoryPath("Alert Repository");
  // The start of the entry in another case, the whole entry in capitals, and the empty text, with
  // which any entry begins.
  for (const char* text : {"alerts", "ALERTS.RPA", ""}) {
    combo.setEditText(text);
    combo.SaveHistory();
    EXPECT_EQ("Alerts.rpa", Stored("Alert Repository")) << text;
  }
}

// The field's value is what the page stored or what the user typed, never an
// entry picked for it because it begins with that text.
TEST_F(HistoryComboBoxTest, AHistoryNeverChangesTheFieldsValue) {
  Store("DiskSpace Proto Path", "srv2\ngateway");
  struct Page : _data::DialogData {
    Page() : combo(new CHistoryComboBox(this)) {
      // Ties the combo to the value registered below; the number must be the same in both places
      // and in SetString.
      combo->setProperty("ctrlId", 4164);
      RegisterString("Path", 4164, true, -1, false);
      SetString(4164, "srv");
    }
    CHistoryComboBox* combo;
  };
  // Filling the list and loading the value may come in either order on a page, and neither may
  // turn "srv" into "srv2".
  for (const bool historyFirst : {true, false}) {
    SCOPED_TRACE(historyFirst ? "history, then value" : "value, then history");
    Page page;
    if (historyFirst) page.combo->SetHistoryPath("DiskSpace Proto Path");
    ASSERT_TRUE(page.UpdateData(false));
    if (!historyFirst) page.combo->SetHistoryPath("DiskSpace Proto Path");
    EXPECT_EQ("srv", page.combo->currentText());
    ASSERT_TRUE(page.UpdateData(true));
    EXPECT_EQ("srv", page.GetString(4164));
  }

  // Typing the start of an entry and leaving the field keeps what was typed.
  Page page;
  page.combo->SetHistoryPath("DiskSpace Proto Path");
  page.combo->setEditText(QString());
  // Capitals tell the typed text from both the stored "srv" and the entry "srv2".
  QTest::keyClicks(page.combo->lineEdit(), "SRV");
  // Sent by hand because the page is never shown, so the field has no focus to lose.
  Q_EMIT page.combo->lineEdit()->editingFinished();
  ASSERT_TRUE(page.UpdateData(true));
  EXPECT_EQ("SRV", page.GetString(4164));
}

}  // namespace history_combo_box_test
