// A history combo box with its list of earlier entries open. The open list
// is a window of its own, which a widget grab does not include, so the
// picture draws the same list right under the field.
#include <QFormLayout>
#include <QFrame>
#include <QListView>
#include <QVBoxLayout>

#include "core/dialogs/history/history_combo_box.h"
#include "tools/screenshots/shots.h"

CORVANE_SHOT(history_combo_open) {
  auto widget = std::make_unique<QWidget>();
  widget->setWindowTitle("External program");
  auto* form = new QFormLayout;
  auto* combo = new CHistoryComboBox(widget.get());
  combo->setObjectName("commandCombo");
  combo->addItems({"/usr/local/bin/backup --full", "/usr/local/bin/backup --incremental", "systemctl restart nginx",
                   "/opt/tools/rotate-logs.sh"});
  combo->setEditText("/usr/local/bin/backup --full");
  combo->setMinimumWidth(320);
  form->addRow("&Command:", combo);
  auto* list = new QListView(widget.get());
  list->setModel(combo->model());
  list->setFrameShape(QFrame::Box);
  list->setCurrentIndex(combo->model()->index(1, 0));
  list->setFixedHeight(list->sizeHintForRow(0) * combo->count() + 2 * list->frameWidth());
  form->addRow(QString(), list);
  form->setVerticalSpacing(0);
  auto* layout = new QVBoxLayout(widget.get());
  layout->addLayout(form);
  layout->addStretch();
  widget->resize(440, 130);
  return widget;
}
