// The notification popup with failures and a restoration, and the tray
// notification window with a few log lines.
#include <QPushButton>
#include <memory>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/popup_dialog.h"
#include "monitor/shell/tray_tooltip.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Fills the notification popup and the tray window by calling their event entry points directly,
// with ready-made statuses and log lines. Both rest on one set of temporary settings and one
// manager, made on first use and kept to the end of the program. The checks one popup picture adds
// are therefore still in the manager when the next is drawn.
struct Sample {
  ObjectType type;
  const char* address;
  const char* description;
  ObjectStatus status;
};

GlobalManager& Manager() {
  static support_test::TemporaryHives hives;
  // The hives are made above, before the root and the values are set here. The manager is never
  // deleted, so it outlasts the popups built over it.
  static GlobalManager* manager = [] {
    cfg::Configurator& config = cfg::GetCfgr("Application");
    config.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    config.SetShowNotifyDialog(cfg::EVENT_BOTH);
    auto* made = new GlobalManager();
    made->SetPassiveMode(true);
    return made;
  }();
  return *manager;
}

std::unique_ptr<QWidget> Popup(const std::vector<Sample>& samples) {
  GlobalManager& manager = Manager();
  auto popup = std::make_unique<monitor::CCheckNotifyDialog>(manager, nullptr);
  for (const Sample& s : samples) {
    // A new check is made for each sample, even for a repeated address: popup_restored reports
    // osError for one id and osOk for another.
    const std::uint32_t id = manager.NewItem(kRootGroupId, s.type);
    IProtoItem* check = manager.GetProto(id);
    check->put_Address4120(s.address);
    check->put_Description4121(s.description);
    popup->OnEvent(id, s.status);
  }
  popup->resize(860, 240);
  return popup;
}

}  // namespace

CORVANE_SHOT(popup_failure) {
  return Popup({{otHttp, "www.example.org", "Public web site", osError},
                {otPing, "gw.example.org", "Gateway", osError},
                {otPort, "db.example.org", "Database port 5432", osError}});
}

CORVANE_SHOT(popup_restored) {
  auto popup = Popup({{otHttp, "shop.example.org", "Shop front page", osError},
                      {otHttp, "shop.example.org", "Shop front page", osOk}});
  // Popup returns a plain QWidget pointer, but the object it makes is a CCheckNotifyDialog, so the
  // cast holds.
  static_cast<monitor::CCheckNotifyDialog*>(popup.get())->SelectRow(0);
  return popup;
}

CORVANE_SHOT(tray_window) {
  // Called only for its setup: with --only tray_window, nothing before this has made the hives or
  // set the root for the write below.
  Manager();
  cfg::GetCfgr("Application").WriteInt("Program", "Tooltip Show Timestamp", 0);
  auto window = std::make_unique<monitor::CTrayTooltipCtrl>(nullptr);
  const struct {
    int severity;
    const char* category;
    const char* message;
  } lines[] = {
      {2, "FILE", "Loaded /srv/corvane/headoffice.kvd (24 checks)"},
      {4, "CHECK", "www.example.org: HTTP status 503 Service Unavailable"},
      {3, "EXPORT", "Export to /var/www/status took 12 s"},
      {1, "CHECK", "shop.example.org is back: HTTP status 200"},
  };
  for (const auto& line : lines)
    window->HandleItem(Logger::LogItem('G', line.category, static_cast<std_error::ERRORSEVERITY>(line.severity), 0,
                                       line.message, 0, 0));
  window->SetPinned(true);
  return window;
}
