// The monitor's open Check Info windows, one per check at most. Every window
// that offers to open one (the statistics pane, the notification popup, the
// find dialog) goes through OpenCheckInfo, which opens the check's window or
// brings the open one to the front. The windows follow the main window when
// it hides to the tray or comes back (unless held), and close with it.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/ui/window_message.h"

class GlobalManager;

namespace monitor {

class CCheckInfoDialog;

// The main frame's own message: open or raise the Check Info window of a
// check (check id, tab; -1 keeps the raised window's tab). Answers 1 when a
// window shows the check, 0 when there is no such check.
inline constexpr int kMsgOpenCheckInfo = kv::kWmUser + 201;

// The entry point: asks the main frame (anything that takes
// kMsgOpenCheckInfo) to show check id's window on tab. True when one shows it.
bool OpenCheckInfo(QObject* mainFrame, std::uint32_t id, int tab = 0);

class CCheckInfoWindows : public QObject, public kv::MessageTarget {
  Q_OBJECT
 public:
  // mainWindow gets the windows' "locate" requests (2036).
  CCheckInfoWindows(GlobalManager& manager, QObject* mainWindow, QObject* parent = nullptr);
  // Closes every window.
  ~CCheckInfoWindows() override;

  // Asks each open window whether it shows check id (2035, 2); the one that
  // does comes to the front (on tab, unless -1). Else a new window opens on
  // tab (-1: the first). Null when there is no such check (the failure
  // message was shown).
  CCheckInfoDialog* Open(std::uint32_t id, int tab = 0);
  CCheckInfoDialog* Find(std::uint32_t id) const;
  std::vector<CCheckInfoDialog*> Windows() const;

  // The main window was shown or hidden: every window hears it (2035, 1).
  void MainWindowShown(bool shown);
  // Closes every window now (2035, 0).
  void CloseAll();

  // 2033 and 2034 from the windows; as a view of the document, status and
  // state changes (2028, 2029) refresh the window of that check.
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 private:
  GlobalManager& manager_;
  QPointer<QObject> mainWindow_;
  std::map<std::uint32_t, QPointer<CCheckInfoDialog>> windows_;
  bool mainShown_ = true;
};

}  // namespace monitor
