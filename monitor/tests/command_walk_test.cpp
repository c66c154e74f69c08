// Every command the monitor offers (main menu, tray menu, the panes' popups,
// the outlook bar), each invoked in a fresh main window over a changed copy
// of the example: an enabled command must do something a user sees (a window
// opens, a box asks, a pane, a list, the checks, the document, the clipboard
// or a file changes); a command whose window is not built must be disabled.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <memory>
#include <string>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/status_texts.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_bar.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/properties_view.h"
#include "monitor/shell/recent_files.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/shell/tray_icon.h"
#include "monitor/tests/desktop_stand_ins.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/com/com.h"
#include "platform/logger/file_logger.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/kv_out_bar.h"
#include "platform/ui/message_box.h"

namespace command_walk_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;
using monitor_test::Until;

// One offered command: where, which, and how to reach it in a fresh window.
struct Offered {
  std::string place;
  int id = 0;
  QString text;
  int index = 0;
};

// Where commands are offered, each a list of actions in a fresh window.
struct Place {
  const char* name;
  std::function<QList<QAction*>(CMainFrame&)> actions;
};

QList<QAction*> Flatten(const QList<QAction*>& actions) {
  QList<QAction*> out;
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    if (action->menu() != nullptr) {
      out += Flatten(action->menu()->actions());
    } else if (action->data().toInt() < monitor::kHostCmdPopupActionFirst ||
               action->data().toInt() >= monitor::kHostCmdPopupActionFirst + 1000) {
      // A check's own popup actions are the check's, not the monitor's.
      out.push_back(action);
    }
  }
  return out;
}

monitor::CHostView& Hosts(CMainFrame& frame) {
  return *qobject_cast<monitor::CHostView*>(frame.Container()->HostView());
}
monitor::CInfoView& Info(CMainFrame& frame) {
  return *qobject_cast<monitor::CInfoView*>(frame.Container()->InfoView());
}

// Menus made for the walk live as long as the window.
QList<QAction*> Popup(CMainFrame& frame, QMenu* menu) {
  menu->setParent(&frame, menu->windowFlags());
  return Flatten(menu->actions());
}

const Place kPlaces[] = {
    {"main menu", [](CMainFrame& frame) { return Flatten(frame.menuBar()->actions()); }},
    {"tray menu",
     [](CMainFrame& frame) {
       // As the menu opens.
       Q_EMIT frame.Tray()->Menu()->aboutToShow();
       return Flatten(frame.Tray()->Menu()->actions());
     }},
    {"groups popup",
     [](CMainFrame& frame) {
       QList<QAction*> out;
       for (QAction* action : frame.Container()->GroupView()->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
         if (action->data().toInt() != 0) out.push_back(action);
       }
       return out;
     }},
    {"checks popup", [](CMainFrame& frame) { return Popup(frame, Hosts(frame).BuildContextMenu()); }},
    {"checks header menu",
     [](CMainFrame& frame) { return Flatten(Hosts(frame).findChild<QMenu*>("headerMenu")->actions()); }},
    {"log popup", [](CMainFrame& frame) { return Popup(frame, Info(frame).LogView()->BuildContextMenu()); }},
    {"properties popup", [](CMainFrame& frame) { return Popup(frame, Info(frame).PropView()->BuildContextMenu()); }},
    {"statistics popup", [](CMainFrame& frame) { return Popup(frame, Info(frame).StatView()->BuildContextMenu()); }},
};

class CommandWalk : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // An add-in check, so that its entries are offered too.
    ASSERT_EQ(CallRegistrationEntry(CORVANE_MARLOCK, true), S_OK);
    data_ = hives_.Dir() + "/watched.kvd";
    other_ = hives_.Dir() + "/other.kvd";
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", data_);
    // Another file with a group of its own: merging it shows.
    GlobalManager other;
    other.SetPassiveMode(true);
    other.NewItem(kRootGroupId, otGroup);
    other.SaveDataFile(other_, "");
    // The browser and the mail program write down what they are asked.
    desktop_ = std::make_unique<monitor_test::Desktop>(hives_.Dir() + "/desktop.txt");
    setenv("CORVANE_DATA_DIR", CORVANE_SOURCE_DIR "/share", 1);
  }
  void TearDown() override {
    desktop_.reset();
    unsetenv("CORVANE_DATA_DIR");
    AppTest::TearDown();
  }

  // A window over the example, its checks held back by the countdown (so
  // that nothing changes but what the command does), the top group and its
  // first check selected, that check on the clipboard, the document changed.
  std::unique_ptr<CCorvaneApp> Scene() {
    cfg::Configurator& config = cfg::GetCfgr("Application");
    // Every window starts with the same recent files: the one it opens.
    config.DeleteSection(monitor::kRecentFileSection);
    config.SetProgLoadStartupFile(true);
    config.SetProgStartupFile(data_);
    config.WriteInt("Program", "Delay Checks Start", 100000);
    auto app = Start({});
    CMainFrame* frame = app->MainFrame();
    frame->SetFileChooser(
        [this](bool save) { return QString::fromStdString(save ? hives_.Dir() + "/saved-as.kvd" : other_); });
    frame->Container()->GroupView()->Select(kRootGroupId);
    QApplication::processEvents();
    monitor::CHostView& hosts = Hosts(*frame);
    std::uint32_t first = 0;
    for (std::uint32_t id : app->Manager().GetIds()) {
      if (first == 0 && app->Manager().GetItem(id)->is_proto()) first = id;
    }
    hosts.SelectCheck(first);
    hosts.RunCommand(monitor::kHostCmdCopy);
    frame->Doc().SetModifiedFlag(true);
    hosts.List().setFocus();
    QApplication::processEvents();
    frame->UpdateActions();
    return app;
  }

  // What a user can see, as text.
  QStringList Seen(CCorvaneApp& app) const {
    CMainFrame& frame = *app.MainFrame();
    QStringList seen;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) seen << "window " + window->objectName() + " " + window->windowTitle();
    }
    seen << QStringLiteral("frame %1 %2 %3").arg(frame.isVisible()).arg(frame.isMinimized()).arg(frame.windowTitle());
    seen << QStringLiteral("modified %1").arg(frame.isWindowModified());
    for (QWidget* part : {static_cast<QWidget*>(frame.findChild<QToolBar*>("toolBar")),
                          static_cast<QWidget*>(frame.statusBar()), static_cast<QWidget*>(frame.Bar()),
                          static_cast<QWidget*>(frame.Container()->GroupView()), frame.Container()->InfoView()}) {
      seen << part->objectName() + QStringLiteral(" shown %1").arg(part->isVisibleTo(&frame));
    }
    seen << "focus " + (frame.focusWidget() != nullptr ? frame.focusWidget()->objectName() : QString());
    for (QAbstractItemView* view : frame.findChildren<QAbstractItemView*>()) {
      if (view->model() == nullptr) continue;
      QString line = QStringLiteral("list %1 rows %2 selected %3 current %4 visible %5")
                         .arg(view->objectName())
                         .arg(view->model()->rowCount(view->rootIndex()))
                         .arg(view->selectionModel() != nullptr ? view->selectionModel()->selectedIndexes().size() : 0)
                         .arg(view->currentIndex().row())
                         .arg(view->isVisibleTo(&frame));
      if (auto* table = qobject_cast<QTableView*>(view)) {
        line += QStringLiteral(" grid %1").arg(table->showGrid());
        for (int c = 0; c < table->horizontalHeader()->count(); ++c) {
          line += table->horizontalHeader()->isSectionHidden(c) ? "-" : "+";
        }
      }
      seen << line;
    }
    GlobalManager& manager = app.Manager();
    seen << QStringLiteral("items %1 passive %2").arg(manager.GetCount()).arg(manager.GetPassiveMode());
    for (std::uint32_t id : manager.GetIds()) seen << QStringLiteral("state %1 %2").arg(id).arg(manager.GetState(id));
    seen << "document " + QString::fromStdString(frame.Doc().GetPathName());
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    for (const QString& format : clip != nullptr ? clip->formats() : QStringList()) {
      seen << "clipboard " + format + " " + QString::fromLatin1(clip->data(format).toHex());
    }
    Logger::FileLogger* logger = Logger::LoggerManager::GetLogger();
    seen << QStringLiteral("logging %1").arg(logger != nullptr && logger->IsStarted());
    seen << "files " + QDir(QString::fromStdString(hives_.Dir())).entryList(QDir::Files).join(' ');
    seen << "desktop " + QString::fromStdString(desktop_->Record());
    return seen;
  }

  // Every command offered in a fresh window, in order.
  std::vector<Offered> OfferedCommands() {
    std::vector<Offered> offered;
    kv::MessageBoxScript boxes;
    auto app = Scene();
    for (const Place& place : kPlaces) {
      const QList<QAction*> actions = place.actions(*app->MainFrame());
      for (int i = 0; i < actions.size(); ++i) {
        offered.push_back({place.name, actions[i]->data().toInt(), actions[i]->text(), i});
      }
    }
    kv::CGfxOutBarCtrl& bar = *app->MainFrame()->Bar();
    for (int folder = 0; folder < bar.GetFolderCount(); ++folder) {
      for (int row = 0; row < bar.GetItemCount(folder); ++row) {
        offered.push_back({"outlook bar " + std::to_string(folder), static_cast<int>(bar.GetItemData(folder, row)),
                           bar.GetItemText(folder, row), row});
      }
    }
    boxes.Answer(kv::kIdNo);
    app->MainFrame()->close();
    app->ExitInstance();
    return offered;
  }

  // Whether command is enabled in frame, and how to invoke it.
  struct Reached {
    bool enabled = false;
    std::function<void()> invoke;
  };
  static Reached Reach(CMainFrame& frame, const Offered& command) {
    Reached reached;
    if (command.place.rfind("outlook bar ", 0) == 0) {
      const int folder = std::stoi(command.place.substr(12));
      QListWidget* list = frame.Bar()->FolderList(folder);
      QListWidgetItem* item = list->item(command.index);
      reached.enabled = (item->flags() & Qt::ItemIsEnabled) != 0;
      reached.invoke = [&frame, folder, list, item] {
        frame.Bar()->SetSelFolder(folder);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
      };
      return reached;
    }
    const Place* place = nullptr;
    for (const Place& p : kPlaces) {
      if (command.place == p.name) place = &p;
    }
    const QList<QAction*> actions = place->actions(frame);
    if (command.index >= actions.size()) {
      ADD_FAILURE() << "no longer offered";
      return reached;
    }
    QAction* action = actions[command.index];
    EXPECT_EQ(action->data().toInt(), command.id);
    reached.enabled = action->isEnabled();
    reached.invoke = [action] { action->trigger(); };
    return reached;
  }

  std::string data_;
  std::string other_;
  std::unique_ptr<monitor_test::Desktop> desktop_;
};

// The walk below in parts, each in a window of its own per command: a part
// stays well inside the test's time on a busy machine.
constexpr int kParts = 24;

TEST_F(CommandWalk, MostOfferedCommandsAreEnabled) {
  const std::vector<Offered> offered = OfferedCommands();
  ASSERT_GT(offered.size(), 80u);
  kv::MessageBoxScript boxes;
  auto app = Scene();
  int enabled = 0;
  for (const Offered& command : offered) {
    SCOPED_TRACE(command.place + ": " + command.text.toStdString() + " (" + std::to_string(command.id) + ")");
    if (!monitor::IsLaterCommand(command.id) && Reach(*app->MainFrame(), command).enabled) ++enabled;
  }
  EXPECT_GT(enabled, 50);
  boxes.Answer(kv::kIdNo);
  app->MainFrame()->close();
  app->ExitInstance();
}

class CommandWalkPart : public CommandWalk, public ::testing::WithParamInterface<int> {};

TEST_P(CommandWalkPart, EveryEnabledCommandDoesSomethingAndTheLaterOnesAreDisabled) {
  const std::vector<Offered> offered = OfferedCommands();
  ASSERT_GT(offered.size(), 80u);
  for (std::size_t at = static_cast<std::size_t>(GetParam()); at < offered.size(); at += kParts) {
    const Offered& command = offered[at];
    SCOPED_TRACE(command.place + ": " + command.text.toStdString() + " (" + std::to_string(command.id) + ")");
    kv::MessageBoxScript boxes;
    for (int i = 0; i < 4; ++i) boxes.Answer(kv::kIdYes);
    auto app = Scene();
    CMainFrame& frame = *app->MainFrame();
    // A modal window that opens is seen and closed.
    QStringList opened;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        opened << QString::fromLatin1(modal->metaObject()->className());
        modal->close();
      }
    });
    poll.start(5);

    const Reached reached = Reach(frame, command);
    if (monitor::IsLaterCommand(command.id)) {
      EXPECT_FALSE(reached.enabled) << "its window is not built: offered, disabled";
    } else if (reached.enabled) {
      const QStringList before = Seen(*app);
      const std::size_t shown = boxes.Shown().size();
      reached.invoke();
      Until([&] { return Seen(*app) != before || !opened.isEmpty() || boxes.Shown().size() != shown; });
      const bool changed = Seen(*app) != before;
      EXPECT_TRUE(changed || !opened.isEmpty() || boxes.Shown().size() != shown) << "nothing a user sees happened";
    }
    poll.stop();
    if (app->MainFrame()->isVisible()) {
      boxes.Answer(kv::kIdNo);
      app->MainFrame()->close();
    }
    app->ExitInstance();
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, CommandWalkPart, ::testing::Range(0, kParts));

}  // namespace command_walk_test
