/*
 * Makes an action through MakeAction and files it in the caller's map, where a repeated command
 * number replaces the earlier entry.
 */
#include "monitor/shell/view_commands.h"

#include <QWidget>

#include "monitor/shell/command_table.h"

namespace monitor {

QAction* AddViewCommand(QWidget* owner, QWidget* list, std::map<int, QAction*>& actions, int command,
                        const QString& text, const QKeySequence& key, std::function<void(int)> run) {
  QAction* action = MakeAction(command, text, owner, std::move(run), key, list);
  actions[command] = action;
  return action;
}

}  // namespace monitor
