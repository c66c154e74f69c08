// What the script pages' editors share: their set-up, their colouring by
// language, and the font the user chose for them.
#pragma once

#include <QFont>
#include <QString>

class QsciScintilla;

namespace tesselui {

// Line numbers, no other margins, tab width 4, UTF-8 text; Tab indents and
// Ctrl+Tab (Ctrl+Shift+Tab) goes on to the next (previous) control.
void SetUpScriptEditor(QsciScintilla* editor, const QFont& font);
// Colours the text for language ("JScript" or "JavaScript", "Lua", in any
// letter case); any other language is not coloured.
void ColourScript(QsciScintilla* editor, const QString& language, const QFont& font);
// The language a file's extension stands for (".js", ".lua", ".vbs" in any
// letter case); empty for any other.
QString LanguageOfExtension(const QString& path);

// The script editors' font: "Application", section "Check", "Script Editor
// Font" (default "Verdana") and "Script Editor Font Size" (default 10).
QFont ScriptEditorFont();
void SaveScriptEditorFont(const QFont& font);

}  // namespace tesselui
