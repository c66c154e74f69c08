#include "core/dialogs/script_page/script_editor.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qsciscintilla.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <string>

#include "core/model/configurator.h"

namespace tesselui {
namespace {

constexpr const char* kSection = "Check";
constexpr const char* kFontName = "Script Editor Font";
constexpr const char* kFontSize = "Script Editor Font Size";
// Set on an editor once it lets Ctrl+Tab leave it.
constexpr const char* kCtrlTabLeaves = "ctrlTabLeaves";

// One lexer of each kind per editor, made when first needed.
template <class Lexer>
Lexer* LexerOf(QsciScintilla* editor) {
  auto* lexer = editor->findChild<Lexer*>(QString(), Qt::FindDirectChildrenOnly);
  return lexer != nullptr ? lexer : new Lexer(editor);
}

// Tab indents, as in any code editor; Ctrl+Tab and Ctrl+Shift+Tab leave the
// editor for the next or the previous control of its window, so that the
// keyboard is never caught in it.
class CtrlTabLeaves : public QObject {
 public:
  explicit CtrlTabLeaves(QWidget* editor) : QObject(editor), editor_(editor) {}

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & Qt::ControlModifier) == 0 || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)) {
      return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
      key->accept();  // the key comes here, not to a shortcut
      return true;
    }
    QWidget* around = editor_->parentWidget() != nullptr ? editor_->parentWidget() : editor_;
    // A plain Tab to the widget around the editor walks the window's Tab
    // order from the editor on.
    QKeyEvent tab(QEvent::KeyPress, key->key(), key->modifiers() & Qt::ShiftModifier);
    QCoreApplication::sendEvent(around, &tab);
    return true;
  }

 private:
  QWidget* editor_;
};

}  // namespace

void SetUpScriptEditor(QsciScintilla* editor, const QFont& font) {
  if (!editor->property(kCtrlTabLeaves).toBool()) {
    editor->setProperty(kCtrlTabLeaves, true);
    auto* leave = new CtrlTabLeaves(editor);
    editor->installEventFilter(leave);
    editor->viewport()->installEventFilter(leave);
  }
  editor->setUtf8(true);
  editor->setFont(font);
  editor->setMarginsFont(font);
  editor->setMarginLineNumbers(0, true);
  editor->setMarginWidth(0, QStringLiteral("00000"));
  editor->setMarginWidth(1, 0);
  editor->setMarginWidth(2, 0);
  editor->setTabWidth(4);
  // The horizontal scroll bar follows the longest line shown.
  editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
  editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
}

void ColourScript(QsciScintilla* editor, const QString& language, const QFont& font) {
  QsciLexer* lexer = nullptr;
  if (language.compare(QLatin1String("JScript"), Qt::CaseInsensitive) == 0 ||
      language.compare(QLatin1String("JavaScript"), Qt::CaseInsensitive) == 0) {
    lexer = LexerOf<QsciLexerJavaScript>(editor);
  } else if (language.compare(QLatin1String("Lua"), Qt::CaseInsensitive) == 0) {
    lexer = LexerOf<QsciLexerLua>(editor);
  }
  if (lexer != nullptr) {
    lexer->setDefaultFont(font);
    lexer->setFont(font);  // every style
  }
  editor->setLexer(lexer);
  if (lexer == nullptr) editor->setFont(font);
  editor->setMarginsFont(font);
}

QString LanguageOfExtension(const QString& path) {
  const QString extension = QFileInfo(path).suffix();
  if (extension.compare(QLatin1String("js"), Qt::CaseInsensitive) == 0) return QStringLiteral("JScript");
  if (extension.compare(QLatin1String("lua"), Qt::CaseInsensitive) == 0) return QStringLiteral("Lua");
  if (extension.compare(QLatin1String("vbs"), Qt::CaseInsensitive) == 0) return QStringLiteral("VBScript");
  return QString();
}

QFont ScriptEditorFont() {
  const cfg::Configurator& config = cfg::GetCfgr("Application");
  std::string name;
  config.ReadStr(kSection, kFontName, "Verdana", name);
  const int size = config.ReadInt(kSection, kFontSize, 10);
  return QFont(QString::fromStdString(name), size > 0 && size < 200 ? size : 10);
}

void SaveScriptEditorFont(const QFont& font) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.WriteStr(kSection, kFontName, font.family().toStdString().c_str());
  config.WriteInt(kSection, kFontSize, font.pointSize());
}

}  // namespace tesselui
