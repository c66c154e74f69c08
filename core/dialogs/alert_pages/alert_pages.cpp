#include "core/dialogs/alert_pages/alert_pages.h"

#include <QComboBox>
#include <array>
#include <mutex>

#include "platform/ui/kv_shell.h"

namespace tesselui {
namespace {

// One slot per alert type. Registrations run from static initialisers of
// this library, before main; the mutex keeps a late one (a loaded module's)
// safe as well.
std::mutex g_lock;
std::array<AlertPageFactory, kAlertTypeCount>& Factories() {
  static std::array<AlertPageFactory, kAlertTypeCount> factories;
  return factories;
}

bool Known(AlertType type) { return type >= 0 && type < kAlertTypeCount; }

}  // namespace

bool RegisterAlertPage(AlertType type, AlertPageFactory factory) {
  if (!Known(type)) return false;
  std::lock_guard lock(g_lock);
  Factories()[static_cast<size_t>(type)] = std::move(factory);
  return true;
}

std::unique_ptr<ExDialog> MakeAlertPage(AlertType type, const AlertPageContext& context) {
  if (!Known(type)) return nullptr;
  AlertPageFactory factory;
  {
    std::lock_guard lock(g_lock);
    factory = Factories()[static_cast<size_t>(type)];
  }
  return factory ? factory(context) : nullptr;
}

bool BrowseMachine(QComboBox* field) {
  kv::CKvShell shell(QStringLiteral("Browse for network machine"));
  if (!shell.BrowseForComputer(field->window())) return false;
  field->setEditText(shell.GetComputer());
  return true;
}

std::int64_t ConfirmAlertTest(ExDialog& page, const IProtoItem* check) {
  return kv::Send(&page, kMsgConfirmAlertTest, 0, reinterpret_cast<std::int64_t>(check));
}

}  // namespace tesselui
