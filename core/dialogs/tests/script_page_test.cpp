// The script pages: syntax errors told and marked per engine, the commit's
// checks, a script of a language this computer lacks, find, script files,
// and a Run Script alert tested from the Alerts page.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/script_page/script_file_dialog.h"
#include "core/dialogs/script_page/script_page.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/engine/engine.h"
#include "core/model/check_types.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/wait_for.h"
#include "ui_script_find_dialog.h"
#include "ui_script_page.h"
#include "ui_set_alert_dialog.h"

namespace script_page_test {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as two bytes for the byte-for-byte comparisons. A file that cannot be
// opened reads as an empty string, so a comparison with real text fails instead of throwing.
std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScriptPage : public alert_page_test::AlertPageTest {
 protected:
  // The strings are set before the page is made, because the page loads them from the target. The
  // tests read them back by number: 4313 is the language, 4314 the source and 4315 the function.
  CScriptPage& Open(_data::BaseData& target, const char* language, const std::string& source,
                    const char* function = "Run") {
    target.SetString(_data::IDP_SCRIPT_LANGUAGE, language);
    target.SetString(_data::IDP_SCRIPT_SOURCE_CODE, source);
    target.SetString(_data::IDP_SCRIPT_MAIN_FUNCTION, function);
    return MakeAlertPage<CRunScriptAlertDialog>(atRunScript, target);
  }
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The editor's selection: line, index, line, index.
  static std::array<int, 4> Selection(const QsciScintilla& editor) {
    // Lines and indexes count from 0, and the end index is one past the last selected character.
    // Without a selection QScintilla sets all four to -1.
    std::array<int, 4> at{};
    editor.getSelection(&at[0], &at[1], &at[2], &at[3]);
    return at;
  }
  // Only builds the path inside the test's own directory; whether the file exists is up to the
  // caller.
  fs::path In(const char* name) const { return fs::path(hives_.Dir()) / name; }

  std::unique_ptr<IAlertItem> alert_ = NewAlert(atRunScript);
};

// Each engine's error text and line; the wrong character is selected where
// the engine tells its column (JScript's syntax errors), else the line's
// first, and nothing of the script runs.
TEST_F(ScriptPage, CheckSyntaxTellsTheEnginesErrorAndSelectsItsLine) {
  struct Case {
    const char* language;
    std::string source;
    // Compared as a prefix, so the engine's own wording after it may vary.
    const char* told;  // after "Syntax is incorrect.\r\n"
    int line;
    int column;
    bool marked = true;  // false: the line is empty, the caret stands on it
  };
  // The Lua scripts that use this path would create the file on their first line if they were run,
  // so its absence shows that they were only compiled.
  const std::string touch = In("ran").string();
  // In "function Run( {" the brace is the 15th character, hence column 14. Lua's error in "c = =
  // 3" is at the second "=", yet column 0 is expected, as only the line is known. The last case
  // uses "lua" in small letters, and its error falls on the empty line after the final newline,
  // where there is no character to select.
  const Case cases[] = {
      {"JScript", "var a = 1;\nvar b = 2;\nvar c = ;\nfunction Run() { return true; }",
       "Source: JScript compilation error line:3 position:9.  Description:SyntaxError", 2, 8},
      {"JScript", "// one\r\n\r\nfunction Run( {\r\n}\r\n", "Source: JScript compilation error line:3 position:15.", 2,
       14},
      {"Lua", "io.open('" + touch + "', 'w'):close()\nlocal b = 2\nc = = 3\nfunction Run() return true end",
       "Source: Lua compilation error line:3 position:1.  Description:", 2, 0},
      {"lua", "function Run()\n  return true\n", "Source: Lua compilation error line:3", 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CScriptPage& page = Open(*alert_, c.language, c.source);
    const size_t before = boxes_.Shown().size();
    Click(page.Form().checkSyntaxButton);
    ASSERT_EQ(before + 1, boxes_.Shown().size());
    const QString told = boxes_.Shown().back().text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("Syntax is incorrect.\r\n") + QString::fromLatin1(c.told)))
        << told.toStdString();
    const std::array<int, 4> one{c.line, c.column, c.line, c.column + 1};  // one character
    const std::array<int, 4> none{-1, -1, -1, -1};
    EXPECT_EQ(c.marked ? one : none, Selection(*page.Editor()));
    int line = -1;
    int index = -1;
    page.Editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(c.line, line);
    // The caret stands at the end of the one-character selection, so one past the wrong column; on
    // an empty line it stays at 0.
    EXPECT_EQ(c.marked ? c.column + 1 : 0, index);
    EXPECT_EQ(page.Editor(), page.window()->focusWidget());
    // The value is a bit mask with one bit for each marker type, not a count: 1 means that marker
    // 0 alone is set.
    EXPECT_EQ(1u, page.Editor()->markersAtLine(c.line)) << "the line is marked";
    QTest::keyClicks(page.Editor(), " ");
    EXPECT_EQ(0u, page.Editor()->markersAtLine(c.line)) << "an edit takes the mark away";
  }
  EXPECT_FALSE(fs::exists(touch)) << "a syntax check only compiles";

  // A script that parses: said so, and still not run.
  CScriptPage& page = Open(*alert_, "Lua", "io.open('" + touch + "', 'w'):close()\nfunction Run() return 1 end");
  const size_t before = boxes_.Shown().size();
  Click(page.Form().checkSyntaxButton);
  ASSERT_EQ(before + 1, boxes_.Shown().size());
  EXPECT_EQ("Syntax is correct", boxes_.Shown().back().text.toStdString());
  EXPECT_FALSE(fs::exists(touch));
}

TEST_F(ScriptPage, OkRefusesAScriptThatDoesNotParseAndAsksForAMissingFunction) {
  CScriptPage& page = Open(*alert_, "JScript", "function Run() {\n  return true;\n}\nfunction Other() {}");
  // The text is changed in the editor only, so the alert still holds the valid script and the
  // check for "nothing written" can tell the two apart.
  page.Editor()->setText(QStringLiteral("function Run() {\n  return (;\n}"));
  // Ok yields the text of the box that was shown, or an empty string if the page was committed
  // without one.
  EXPECT_TRUE(QString::fromStdString(Ok(page)).startsWith("Syntax is incorrect.\r\n"));
  EXPECT_EQ(1, Selection(*page.Editor())[0]);
  EXPECT_EQ("function Run() {\n  return true;\n}\nfunction Other() {}", alert_->GetString(4314)) << "nothing written";

  page.Editor()->setText(QStringLiteral("function Run() { return true; }\nfunction Other() {}"));
  // Differs from the defined "Run" in case alone, and so counts as missing.
  page.Form().functionCombo->setEditText(QStringLiteral("run"));
  boxes_.Answer(kv::kIdNo);
  EXPECT_EQ("Can't find function 'run' in script\r\nContinue anyway ?", Ok(page)) << "names keep their case";
  EXPECT_EQ("Warning", boxes_.Shown().back().caption.toStdString());
  // Looking for the function has also refilled the combo box, which must not replace the name the
  // user typed.
  QStringList listed;
  for (int i = 0; i < page.Form().functionCombo->count(); ++i) listed << page.Form().functionCombo->itemText(i);
  EXPECT_EQ(QStringList({"Run", "Other"}), listed) << "the function list holds what the script defines";
  EXPECT_EQ("run", page.Form().functionCombo->currentText().toStdString()) << "the typed name stays";

  boxes_.Answer(kv::kIdYes);
  EXPECT_EQ("", Ok());
  // After Yes the unknown name is stored as typed; it is not corrected to "Run".
  EXPECT_EQ("run", alert_->GetString(4315));
  EXPECT_EQ("function Run() { return true; }\nfunction Other() {}", alert_->GetString(4314));

  // A listed function goes through without a question.
  page.Form().functionCombo->setEditText(QStringLiteral("Other"));
  // Counted before OK, because an empty result alone does not show that no box came up.
  const size_t shown = boxes_.Shown().size();
  EXPECT_EQ("", Ok());
  EXPECT_EQ(shown, boxes_.Shown().size());
  EXPECT_EQ("Other", alert_->GetString(4315));
}

// The top level runs when the functions are listed, on a worker: the window
// keeps going meanwhile, and the wait window's Cancel stops a top level that
// never ends.
TEST_F(ScriptPage, ListingRunsTheTopLevelOnAWorkerThatCanBeStopped) {
  const std::string flag = In("flag").string();
  // The script loops until the flag file exists or about 20 seconds pass, and defines Seen only if
  // it found the file. The timer that writes the file fires on the window thread. If listing
  // blocked that thread, the file would never appear in time and Seen would be missing.
  CScriptPage& page = Open(*alert_, "Lua",
                           "local t = os.time()\n"
                           "while not io.open('" +
                               flag +
                               "') and os.time() - t < 20 do end\n"
                               "if io.open('" +
                               flag +
                               "') then function Seen() end end\n"
                               "function Run() return true end");
  // Only a window thread that keeps running makes the flag.
  QTimer::singleShot(50, [&flag] { std::ofstream(flag) << "x"; });
  std::vector<std::string> names;
  EXPECT_EQ(CScriptPage::Listing::kListed, page.ListFunctions(true, &names));
  // Seen comes first because names are listed in the order of the script.
  EXPECT_EQ((std::vector<std::string>{"Seen", "Run"}), names);

  page.Editor()->setText(QStringLiteral("while true do end\nfunction Run() return true end"));
  // Set up before Ok is called, since Ok does not return until the listing has ended, and this
  // loop ends only through Cancel.
  check_page_test::WhenShown<tesselui::CWaitWnd>([](tesselui::CWaitWnd& wait) {
    auto* cancel = wait.findChild<QPushButton*>();
    ASSERT_NE(nullptr, cancel);
    cancel->click();
  });
  boxes_.Answer(kv::kIdNo);
  // Run is plainly in the text, but its definition comes after the endless loop and was never
  // reached, so the name counts as missing.
  EXPECT_EQ("Can't find function 'Run' in script\r\nContinue anyway ?", Ok(page))
      << "a stopped listing knows no functions: the user decides";
}

// A VBScript item from another computer opens as stored, says why it can
// be neither checked nor run, and is changed to a language of this one.
TEST_F(ScriptPage, AVBScriptItemOpensSaysSoAndIsChangedToAnotherLanguage) {
  const std::string vb = "Function Run\r\n  Run = True\r\nEnd Function\r\n";
  // The stored language and source must show unchanged even though no engine here can handle them;
  // otherwise opening the item would lose the script.
  CScriptPage& page = Open(*alert_, "VBScript", vb);
  EXPECT_EQ("VBScript", page.Form().languageCombo->currentText().toStdString());
  EXPECT_EQ(vb, page.Editor()->text().toStdString());
  EXPECT_TRUE(page.Form().engineNotice->isVisible());
  EXPECT_TRUE(page.Form().engineNotice->text().contains("\"VBScript\" is not installed here"));

  // A missing engine is a plain refusal, with no offer to continue as there is for a missing
  // function.
  const std::string refused = Ok(page);
  EXPECT_EQ("Check syntax failed\nThe script engine \"VBScript\" is not installed.", refused);
  // The mask keeps the icon bits of the style, so the buttons do not matter to the comparison.
  EXPECT_EQ(kv::kMbIconStop, boxes_.Shown().back().style & 0xF0);

  page.Form().languageCombo->setCurrentText(QStringLiteral("JScript"));
  EXPECT_FALSE(page.Form().engineNotice->isVisible());
  // Changing the language hides the notice but does not translate the text, so the source is
  // replaced with one that JScript can parse before OK.
  page.Editor()->setText(QStringLiteral("function Run() { return true; }"));
  EXPECT_EQ("", Ok());
  EXPECT_EQ("JScript", alert_->GetString(4313));
  EXPECT_EQ("function Run() { return true; }", alert_->GetString(4314));
}

TEST_F(ScriptPage, TheCheckPageSavesOnlyUnsavedChangesAndTheAlertPageAlways) {
  auto& check = NewCheck<ScriptProto>(otScript);
  auto& checkPage = Make<CScriptProtoDialog>(otScript, check);
  EXPECT_EQ("Function:", checkPage.Form().functionLabel->text().toStdString());
  EXPECT_FALSE(checkPage.Form().saveButton->isEnabled());
  EXPECT_FALSE(checkPage.Form().undoButton->isEnabled()) << "opening is no edit";
  // The keys go to the editor as a user's would, so the change lands in its undo history and the
  // buttons react.
  checkPage.Editor()->setFocus();
  QTest::keyClicks(checkPage.Editor(), "x");
  EXPECT_TRUE(checkPage.Form().saveButton->isEnabled());
  EXPECT_TRUE(checkPage.Form().undoButton->isEnabled());
  // Undo returns to the unchanged text, so there is nothing left to save, while the undone letter
  // can be redone.
  Click(checkPage.Form().undoButton);
  EXPECT_FALSE(checkPage.Form().saveButton->isEnabled());
  EXPECT_TRUE(checkPage.Form().redoButton->isEnabled());

  CScriptPage& alertPage = Open(*alert_, "JScript", "function Run() { return true; }");
  EXPECT_EQ("Run function:", alertPage.Form().functionLabel->text().toStdString());
  // Nothing has been edited here, yet Save is enabled: on an alert page it does not depend on
  // changes. Copy and Cut follow the selection instead.
  EXPECT_TRUE(alertPage.Form().saveButton->isEnabled());
  EXPECT_FALSE(alertPage.Form().copyButton->isEnabled());
  alertPage.Editor()->selectAll();
  EXPECT_TRUE(alertPage.Form().copyButton->isEnabled());
  EXPECT_TRUE(alertPage.Form().cutButton->isEnabled());
}

TEST_F(ScriptPage, FindSelectsMatchesAndSaysWhenThereAreNoMore) {
  CScriptPage& page = Open(*alert_, "JScript", "var run = 1;\nfunction Run() { return run; }");
  Click(page.Form().findButton);
  CScriptFindDialog* find = page.FindDialog();
  ASSERT_NE(nullptr, find);
  EXPECT_TRUE(find->Form().downRadio->isChecked());
  QTest::keyClicks(find->Form().findEdit, "run");

  // Up from the start of the text.
  find->Form().upRadio->setChecked(true);
  // The caret is at the start, so nothing lies above it. The message shows that the search does
  // not wrap round to the end.
  Click(find->Form().findNextButton);
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ("Finished searching the text", boxes_.Shown().back().text.toStdString());

  find->Form().downRadio->setChecked(true);
  find->Form().matchCaseCheck->setChecked(true);
  find->Form().wholeWordCheck->setChecked(true);
  // With case matched, the search passes over "Run" and goes from the first "run" straight to the
  // last.
  for (const std::array<int, 4>& expected : {std::array<int, 4>{0, 4, 0, 7}, std::array<int, 4>{1, 24, 1, 27}}) {
    Click(find->Form().findNextButton);
    EXPECT_EQ(expected, Selection(*page.Editor()));
  }
  Click(find->Form().findNextButton);
  EXPECT_EQ(2u, boxes_.Shown().size()) << "the end reached";
  find->Form().matchCaseCheck->setChecked(false);
  find->Form().upRadio->setChecked(true);
  // Upwards from the last match and without case, the nearest hit is now the "Run" that was passed
  // over before.
  Click(find->Form().findNextButton);
  EXPECT_EQ((std::array<int, 4>{1, 9, 1, 12}), Selection(*page.Editor())) << "\"Run\" matches without case";

  // Closed and opened again: the last text is offered.
  find->close();
  // Lets the events left by closing run before the dialog is asked for again. The old pointer is
  // not used after this.
  QApplication::processEvents();
  Click(page.Form().findButton);
  ASSERT_NE(nullptr, page.FindDialog());
  EXPECT_EQ("run", page.FindDialog()->FindText().toStdString());
}

TEST_F(ScriptPage, ScriptFilesOpenWithTheirLanguageAndTheirErrorsLeaveTheEditor) {
  CScriptPage& page = Open(*alert_, "Lua", "function Run() return true end");
  struct Case {
    const char* name;
    const char* language;  // after opening
  };
  // The order matters: "b.txt" has an extension that names no language and keeps the JScript set
  // by the case before it. "A.JS" shows that the case of the extension is ignored, and "d.vbs"
  // selects VBScript although its engine is not installed.
  const Case cases[] = {{"A.JS", "JScript"}, {"b.txt", "JScript"}, {"c.lua", "Lua"}, {"d.vbs", "VBScript"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(In(c.name), std::ios::binary) << "// " << c.name << "\r\n";
    // The handler is set up before the click, because the click opens the dialog and returns once
    // it has been dealt with.
    check_page_test::WhenShown<CScriptFileDialog>([this, &c](CScriptFileDialog& dialog) {
      EXPECT_EQ(QFileDialog::AcceptOpen, dialog.acceptMode());
      dialog.selectFile(QString::fromStdString(In(c.name).string()));
      // QFileDialog makes accept() protected, while it is public in QDialog, so the call goes
      // through the base class and still reaches the override.
      static_cast<QDialog&>(dialog).accept();
    });
    Click(page.Form().openButton);
    EXPECT_EQ(std::string("// ") + c.name + "\r\n", page.Editor()->text().toStdString());
    EXPECT_EQ(c.language, page.Form().languageCombo->currentText().toStdString());
  }

  // A file that cannot be read: told, the editor as it was.
  EXPECT_FALSE(page.LoadFile(QString::fromStdString(In("missing.js").string())));
  EXPECT_TRUE(boxes_.Shown().back().text.endsWith("missing.js': The system cannot find the file specified."))
      << boxes_.Shown().back().text.toStdString();
  EXPECT_FALSE(page.LoadFile(QString::fromStdString(hives_.Dir())));
  // Neither the missing file nor the directory has touched the text, which is still that of the
  // last file opened.
  EXPECT_EQ("// d.vbs\r\n", page.Editor()->text().toStdString());

  // Saved where the user says, byte for byte.
  page.Editor()->setText(QStringLiteral("function Run()\r\n  return \"na\u00efve\"\r\nend\r\n"));
  check_page_test::WhenShown<CScriptFileDialog>([this](CScriptFileDialog& dialog) {
    EXPECT_EQ(QFileDialog::AcceptSave, dialog.acceptMode());
    dialog.selectFile(QString::fromStdString(In("saved.lua").string()));
    static_cast<QDialog&>(dialog).accept();
  });
  Click(page.Form().saveButton);
  EXPECT_EQ("function Run()\r\n  return \"na\xc3\xafve\"\r\nend\r\n", FileText(In("saved.lua")));
  EXPECT_FALSE(page.SaveFile(QString::fromStdString((In("no-such-dir") / "x.lua").string())));
}

// Save replaces the file whole: a disk that fills up keeps the script that
// was there and says why, and a link at the path is replaced, not written
// through.
TEST_F(ScriptPage, SavingReplacesTheFileWholeAndNeverThroughALink) {
  CScriptPage& page = Open(*alert_, "Lua", "function Run() return true end");
  const std::string previous = "function Run() return false end\n";
  std::ofstream(In("kept.lua"), std::ios::binary) << previous;
  // 4096 characters against a limit of 1024 bytes, so the write fails after it has begun, not when
  // the file is opened.
  page.Editor()->setText(QString(4096, QLatin1Char('-')));
  {
    // Kept in its own block so that the limit covers this save alone and not the files written
    // later in the test.
    support_test::FileSizeLimit full(1024);
    EXPECT_FALSE(page.SaveFile(QString::fromStdString(In("kept.lua").string())));
  }
  EXPECT_EQ(previous, FileText(In("kept.lua")));
  ASSERT_FALSE(boxes_.Shown().empty());
  EXPECT_TRUE(boxes_.Shown().back().text.startsWith(QString::fromStdString("'" + In("kept.lua").string() + "': ")))
      << boxes_.Shown().back().text.toStdString();
  // A failed save must also clear away any partial file named after the target. The final dot in
  // the search keeps "kept.lua" itself from matching.
  for (const auto& entry : fs::directory_iterator(hives_.Dir())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("kept.lua.")) << "left behind: " << entry.path();
  }

  std::ofstream(In("elsewhere.lua"), std::ios::binary) << previous;
  fs::create_symlink(In("elsewhere.lua"), In("link.lua"));
  page.Editor()->setText(QStringLiteral("-- new\n"));
  EXPECT_TRUE(page.SaveFile(QString::fromStdString(In("link.lua").string())));
  // The file the link pointed to keeps its old text, and the link's own name now belongs to an
  // ordinary file with the new text.
  EXPECT_EQ(previous, FileText(In("elsewhere.lua")));
  EXPECT_FALSE(fs::is_symlink(In("link.lua")));
  EXPECT_EQ("-- new\n", FileText(In("link.lua")));
}

TEST_F(ScriptPage, TheFileDialogPreviewsTheSelectedScriptAndKeepsItsPreviewFlag) {
  std::ofstream(In("p.js"), std::ios::binary) << "var previewed = 1;\n";
  CScriptFileDialog dialog(true, "js", QString(), "JScript Script File (*.js)|*.js||");
  dialog.LoadState("Program");
  EXPECT_TRUE(dialog.PreviewOn()) << "on by default";
  EXPECT_EQ("Preview <<", dialog.PreviewButton()->text().toStdString());
  // Called directly with a path, so the preview is tested without selecting a file in the dialog.
  dialog.ShowPreview(QString::fromStdString(In("p.js").string()));
  EXPECT_EQ("var previewed = 1;\n", dialog.Preview()->text().toStdString());
  EXPECT_TRUE(dialog.Preview()->isReadOnly());
  dialog.ShowPreview(QString::fromStdString(hives_.Dir()));
  EXPECT_EQ("", dialog.Preview()->text().toStdString()) << "a folder previews nothing";

  dialog.PreviewButton()->click();
  EXPECT_EQ("Preview >>", dialog.PreviewButton()->text().toStdString());
  // The same readable file now previews as empty, because the preview is switched off.
  dialog.ShowPreview(QString::fromStdString(In("p.js").string()));
  EXPECT_EQ("", dialog.Preview()->text().toStdString());
  CScriptFileDialog again(true, "js", QString(), "All Files (*.*)|*.*||");
  // The second dialog loads its state under the same name while the first is still alive, so the
  // flag must have been stored before the first one goes away.
  again.LoadState("Program");
  EXPECT_FALSE(again.PreviewOn()) << "the flag is kept";
}

// A Run Script alert added on the Alerts page is tested as edited, on a
// worker: the window keeps going while the script waits for it.
TEST_F(ScriptPage, TheAlertsPageTestsARunScriptAlertOnAWorker) {
  InitEngine();
  const std::string flag = In("flag").string();
  const std::string out = In("out").string();
  AlertManager list;
  CSetAlertDialog alerts(list, nullptr);
  ASSERT_TRUE(alerts.Create(&window_));
  window_.resize(900, 560);
  alerts.resize(900, 560);
  window_.show();
  alerts.show();
  alerts.AddAlert(atRunScript);
  // Adding the alert has made its page as well. The cast confirms that it is the Run Script page
  // and gives access to its form and editor.
  auto* page = dynamic_cast<CRunScriptAlertDialog*>(alerts.AlertPages()[0].get());
  ASSERT_NE(nullptr, page);
  EXPECT_TRUE(page->isVisible());
  page->Form().languageCombo->setCurrentText(QStringLiteral("Lua"));
  page->Form().functionCombo->setEditText(QStringLiteral("Notify"));
  // The script waits up to about 20 seconds for the flag and then writes what it saw to a second
  // file. "saw the flag" is possible only if the window thread kept running its timer during the
  // test.
  page->Editor()->setText(
      QString::fromStdString("function Notify()\n"
                             "  local t = os.time()\n"
                             "  while not io.open('" +
                             flag +
                             "') and os.time() - t < 20 do end\n"
                             "  local f = io.open('" +
                             out +
                             "', 'w')\n"
                             "  f:write(io.open('" +
                             flag +
                             "') and 'saw the flag' or 'timed out')\n"
                             "  f:close()\n"
                             "  return true\n"
                             "end\n"));
  QTimer::singleShot(50, [&flag] { std::ofstream(flag) << "x"; });
  // Queued before the click, since the box with the result comes up when the worker has finished.
  boxes_.Answer(kv::kIdOk);
  Click(alerts.Form().testButton);
  // The script runs on a worker, so its output file and the result box are checked only after the
  // count of running tests is back to 0.
  EXPECT_TRUE(support_test::WaitFor([] { return CSetAlertDialog::RunningTests() == 0; }));
  EXPECT_EQ("saw the flag", FileText(out));
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ(CSetAlertDialog::kTestSucceeded, boxes_.Shown()[0].text.toStdString());
  // The alert lives in the dialog until it is committed, so the test ran on the edited values
  // while the list given to the dialog stayed empty.
  EXPECT_EQ(0, list.GetCount()) << "a test changes no list";
}

}  // namespace script_page_test
