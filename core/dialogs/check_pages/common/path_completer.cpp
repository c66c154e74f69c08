/*
 * Gives a combo box popup completion from the file system; the combo box owns the completer and
 * the completer owns the model, so they are destroyed together.
 */
#include "core/dialogs/check_pages/common/path_completer.h"

#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>

#include "platform/ui/completion_popup.h"

namespace tesselui {

void CompleteFileSystem(QComboBox* combo) {
  auto* completer = new QCompleter(combo);
  auto* model = new QFileSystemModel(completer);
  model->setRootPath(QString());
  completer->setModel(model);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  kv::LetInputPassCompletion(completer);
  combo->setCompleter(completer);
}

}  // namespace tesselui
