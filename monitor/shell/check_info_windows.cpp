#include "monitor/shell/check_info_windows.h"

#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/corvane_doc.h"

namespace monitor {

bool OpenCheckInfo(QObject* mainFrame, std::uint32_t id, int tab) {
  return kv::Send(mainFrame, kMsgOpenCheckInfo, id, tab) != 0;
}

CCheckInfoWindows::CCheckInfoWindows(GlobalManager& manager, QObject* mainWindow, QObject* parent)
    : QObject(parent), manager_(manager), mainWindow_(mainWindow) {
  setObjectName("checkInfoWindows");
  kv::DeliverMessages(this);
}

CCheckInfoWindows::~CCheckInfoWindows() {
  // The windows' last notices would reach nobody.
  for (CCheckInfoDialog* window : Windows()) window->SetOwner(nullptr);
  for (CCheckInfoDialog* window : Windows()) delete window;
}

CCheckInfoDialog* CCheckInfoWindows::Open(std::uint32_t id, int tab) {
  for (CCheckInfoDialog* window : Windows()) {
    if (kv::Send(window, kv::kMsgInfoWindowControl, kInfoShowsCheck, id) != 0) {
      if (tab >= 0) window->SetActiveTab(tab);
      return window;
    }
  }
  CCheckInfoDialog* window =
      CCheckInfoDialog::Open(manager_, id, this, mainWindow_, tab < 0 ? static_cast<int>(kTabStatistic) : tab);
  // Opened while the main window is away (from the popup): the user asked to
  // see it, so it stays; it goes with the main window the next time that
  // hides.
  if (window != nullptr && !mainShown_) window->KnowMainHidden();
  return window;
}

CCheckInfoDialog* CCheckInfoWindows::Find(std::uint32_t id) const {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.data();
}

std::vector<CCheckInfoDialog*> CCheckInfoWindows::Windows() const {
  std::vector<CCheckInfoDialog*> out;
  for (const auto& [id, window] : windows_) {
    if (window) out.push_back(window);
  }
  return out;
}

void CCheckInfoWindows::MainWindowShown(bool shown) {
  mainShown_ = shown;
  for (CCheckInfoDialog* window : Windows()) kv::Send(window, kv::kMsgInfoWindowControl, kInfoMainShown, shown);
}

void CCheckInfoWindows::CloseAll() {
  for (CCheckInfoDialog* window : Windows()) kv::Send(window, kv::kMsgInfoWindowControl, kInfoClose, 0);
}

std::int64_t CCheckInfoWindows::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  const auto id = static_cast<std::uint32_t>(wParam);
  switch (msg) {
    case kv::kMsgInfoWindowOpened:
      windows_[id] = reinterpret_cast<CCheckInfoDialog*>(lParam);
      return 1;
    case kv::kMsgInfoWindowEnded:
      // Only a window that is gone: a new one for the check may be open.
      if (const auto found = windows_.find(id); found != windows_.end() && !found->second) windows_.erase(found);
      return 1;
    case kv::kMsgStatusChanged:
    case kv::kMsgStateChanged:
      if (CCheckInfoDialog* window = Find(id)) window->ScheduleRefresh();
      return 0;
    case kMsgContentsChanged:
      // Their checks went with the document (a merge leaves them be).
      if (wParam != CCorvaneDoc::ContentsChange::kAdded) CloseAll();
      return 0;
    default:
      return 0;
  }
}

}  // namespace monitor
