#include "core/dialogs/history/history_combo_box.h"

#include <QCompleter>
#include <QStringList>
#include <algorithm>
#include <exception>

#include "core/model/configurator.h"
#include "platform/ui/completion_popup.h"

namespace {

constexpr const char* kSection = "History";

}  // namespace

CHistoryComboBox::CHistoryComboBox(QWidget* parent) : kv::CKvFlatComboBox(parent) {
  setEditable(true);
  // Entering a text never adds it to the list or swaps it for an entry:
  // the field holds exactly what was typed. Suggestions appear in a popup
  // instead of being written into the edit, and only an entry of the same
  // letter case counts as the typed text.
  setInsertPolicy(QComboBox::NoInsert);
  auto* completer = new QCompleter(model(), this);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setCaseSensitivity(Qt::CaseSensitive);
  kv::LetInputPassCompletion(completer);
  setCompleter(completer);
  // A remembered host or path is worth reading: a field has room for some
  // thirty letters even when it starts empty, so that a form laid out at
  // its size hint never squeezes it to its arrow, and it takes the room a
  // row has to spare before the buttons beside it do.
  setMinimumContentsLength(kMinimumLetters);
  setSizePolicy(QSizePolicy::Expanding, sizePolicy().verticalPolicy());
}

void CHistoryComboBox::SetHistoryPath(const char* name, int /*unused*/) {
  if (name == nullptr || *name == '\0') return;
  name_ = name;
  const QString text = currentText();
  try {
    std::string stored;
    cfg::GetCfgr("Application").ReadStr(kSection, name, "", stored);
    const QStringList pieces = QString::fromStdString(stored).split('\n');
    for (const QString& piece : pieces) {
      if (piece.isEmpty() || findText(piece, Qt::MatchStartsWith) != -1) continue;
      addItem(piece);
    }
  } catch (const std::exception&) {
    // A history that cannot be read leaves the list with what it got.
  } catch (...) {
  }
  if (count() == 0) addItem(QString());
  // Adding the first entry selected it and replaced the edit text.
  setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  setEditText(text);
}

void CHistoryComboBox::SaveHistory() {
  if (name_.empty()) return;
  const QString text = currentText();
  if (findText(text, Qt::MatchStartsWith) != -1) return;
  QString value = text;
  const int listed = std::min(depth_ - 1, count());
  for (int i = 0; i < listed; ++i) {
    const QString entry = itemText(i);
    if (!entry.isEmpty()) value += '\n' + entry;
  }
  cfg::GetCfgr("Application").WriteStr(kSection, name_.c_str(), value.toStdString().c_str());
}
