// The context commands of the panes whose numbers mean something else in
// other panes (copy all, clear, hide): one action per command number, its
// shortcut live while the pane's list has the focus. Commands of the command
// table are made with MakeCommandAction (command_table.h).
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <functional>
#include <map>

namespace monitor {

// Makes owner's action for command (kept in actions under its number); a
// key, when given, works inside list. Triggering it calls run(command).
QAction* AddViewCommand(QWidget* owner, QWidget* list, std::map<int, QAction*>& actions, int command,
                        const QString& text, const QKeySequence& key, std::function<void(int)> run);

}  // namespace monitor
