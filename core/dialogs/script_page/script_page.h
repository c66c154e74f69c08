// The script pages: the settings page of the Run Script alert and the
// Settings page of the script check. One design: a colouring editor with a
// small toolbar (open, save, cut, copy, paste, undo, redo, find, font,
// syntax check), the language list of the engines this computer has, and
// the function list of the script as it stands.
//
// A syntax check only compiles the script, on this thread. Listing the
// functions runs the script's top level (which defines them), so it runs on
// a worker behind the wait window, which can stop it. A script of a
// language that has no engine here (VBScript, in files from elsewhere)
// opens as it is stored and says so; choosing another language checks and
// runs it again.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogs/pages/ex_dialog.h"

class QsciScintilla;

namespace Ui {
class ScriptPage;
class ScriptFindDialog;
}  // namespace Ui

// The find-only window of the script pages (modeless, owned by its page).
class CScriptFindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CScriptFindDialog(const QString& text, QWidget* parent = nullptr);
  ~CScriptFindDialog() override;

  QString FindText() const;
  Ui::ScriptFindDialog& Form() { return *ui_; }

 signals:
  void findNext(const QString& text, bool down, bool wholeWord, bool matchCase);
  void closing(const QString& text);

 protected:
  void done(int result) override;

 private:
  std::unique_ptr<Ui::ScriptFindDialog> ui_;
};

class CScriptPage : public ExDialog {
  Q_OBJECT

 public:
  // The settings of the editor's font ("Application", this section).
  static constexpr const char* kFontSection = "Check";

  // A listing of the script's functions (see ListFunctions).
  enum class Listing { kListed, kSyntaxError, kFailed, kCancelled };

  ~CScriptPage() override;

  bool Create(QWidget* parent) override;
  // Validates the fields, lists the script's functions (a script that does
  // not parse is refused, its error shown and marked) and asks whether to go
  // on when the run function is not among them.
  void OnOk() override;

  Ui::ScriptPage& Form() { return *ui_; }
  QsciScintilla* Editor() const { return editor_; }
  CScriptFindDialog* FindDialog() const { return findDialog_; }
  // The file the editor last opened or saved (empty: none).
  QString FileName() const { return fileName_; }

  // Compiles the script as it stands (never runs it). With messages, a
  // syntax error is told and its first character selected. True when the
  // script parses.
  bool CheckSyntax(bool showMessages);
  // Runs the script's top level on a worker behind the wait window and fills
  // the function list with what it defines (names). A syntax error is told
  // (with messages) and marked as by CheckSyntax.
  Listing ListFunctions(bool showMessages, std::vector<std::string>* names = nullptr);

  // The toolbar.
  void OnCheckSyntax();
  void OnOpen();
  void OnSave();
  void OnFind();
  void OnFont();
  // The find window's request: from the caret down (or up) to the end.
  bool FindNext(const QString& text, bool down, bool wholeWord, bool matchCase);

  // Loads a script file into the editor (the language follows a ".js",
  // ".lua" or ".vbs" name); false, with the file's error told, when it
  // cannot be read.
  bool LoadFile(const QString& path);
  bool SaveFile(const QString& path);

  // The default extension and folder of the script files of a language.
  static QString ExtensionOf(const QString& language);
  static QString ScriptFolderOf(const QString& language);
  // The language a file name's extension stands for; empty: keep the one
  // chosen.
  static QString LanguageOfFile(const QString& path);

 protected:
  CScriptPage(int templateId, bool checkPage, _data::BaseData* target, QWidget* parent);
  bool ExchangeData(bool save) override;

 private:
  void ApplyColouring();
  void UpdateButtons();
  void UpdateEngineNotice();
  void MarkError(int line, int column);
  void ShowSyntaxError(const std::string& text, int line, int column);
  void FillFunctions(const std::vector<std::string>& names);
  // The three script properties as the controls hold them.
  void TakeControls(_data::BaseData& into) const;

  std::unique_ptr<Ui::ScriptPage> ui_;
  QsciScintilla* editor_ = nullptr;
  bool checkPage_;
  QString lastFind_;
  QPointer<CScriptFindDialog> findDialog_;
  QString fileName_;
  bool listing_ = false;
};

// The Run Script alert's page.
class CRunScriptAlertDialog : public CScriptPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 142;
  explicit CRunScriptAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
};

// The script check's Settings page: its save button is enabled only while
// the editor holds unsaved changes.
class CScriptProtoDialog : public CScriptPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 143;
  explicit CScriptProtoDialog(_data::BaseData* target, QWidget* parent = nullptr);
};
