#include "core/dialogs/check_pages/common/check_host.h"

#include <QComboBox>
#include <QLineEdit>

#include "core/dialogs/pages/dialog_array.h"

namespace tesselui {

QWidget* GeneralHostField(const ExDialog& page) {
  DialogArray* array = page.Array();
  if (array == nullptr || array->GetSize() == 0) return nullptr;
  const DialogArray::Page general = array->Get(0);
  if (!general || general.get() == &page) return nullptr;
  return general->Control(kHostControlId);
}

QString CheckHost(const ExDialog& page) {
  if (QWidget* field = GeneralHostField(page)) {
    if (auto* combo = qobject_cast<QComboBox*>(field)) return combo->currentText().trimmed();
    if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text().trimmed();
  }
  const _data::BaseData* stored = page.Target() != nullptr ? page.Target() : &page.Bag();
  if (stored->TypeOf(kHostControlId) & 2) return QString::fromStdString(stored->GetString(kHostControlId)).trimmed();
  return {};
}

bool FocusGeneralHost(const ExDialog& page) {
  QWidget* field = GeneralHostField(page);
  if (field == nullptr) return false;
  page.Array()->Select(0);
  field->setFocus(Qt::OtherFocusReason);
  if (auto* combo = qobject_cast<QComboBox*>(field)) {
    if (combo->lineEdit() != nullptr) combo->lineEdit()->selectAll();
  } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    edit->selectAll();
  }
  return true;
}

}  // namespace tesselui
