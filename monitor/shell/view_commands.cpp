#include "monitor/shell/view_commands.h"

#include <QWidget>

namespace monitor {

QAction* AddViewCommand(QWidget* owner, QWidget* list, std::map<int, QAction*>& actions, int command,
                        const QString& text, const QKeySequence& key, std::function<void(int)> run) {
  auto* action = new QAction(text, owner);
  action->setData(command);
  if (!key.isEmpty()) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    list->addAction(action);
  }
  QObject::connect(action, &QAction::triggered, owner, [run = std::move(run), command] { run(command); });
  actions[command] = action;
  return action;
}

}  // namespace monitor
