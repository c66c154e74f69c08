// The settings page of each alert type. Every type's page registers a
// factory here from its own source file; the alert list asks for the page
// of the alert it shows. A type without a registered page gets none.
#pragma once

#include <functional>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"
#include "core/model/alert_manager.h"
#include "platform/ui/window_message.h"

class IProtoItem;
class QComboBox;

namespace tesselui {

// What an alert page is made with: target is the alert's settings bag,
// which the page edits a copy of (see ExDialog).
struct AlertPageContext {
  _data::BaseData* target = nullptr;
};

using AlertPageFactory = std::function<std::unique_ptr<ExDialog>(const AlertPageContext&)>;

// Registers the page of one alert type; a later registration replaces an
// earlier one. Returns true, for a static initialiser (false for a type
// outside the table).
bool RegisterAlertPage(AlertType type, AlertPageFactory factory);
// The page of type, or null when the type has none.
std::unique_ptr<ExDialog> MakeAlertPage(AlertType type, const AlertPageContext& context);

// Sent (kv::Send) to the shown page before the alert list tests an alert,
// with lParam the check whose texts the alert expands (a const IProtoItem*,
// may be null). 0 lets the test run; a page that answers anything else has
// stopped it. Pages that ask nothing do not handle it and answer 0.
inline constexpr int kMsgConfirmAlertTest = kv::kWmUser + 133;

// The network browse of the alert pages: picks a machine from those this
// computer knows and puts its name into field; false when none was chosen.
bool BrowseMachine(QComboBox* field);

// The answer a page gives to kMsgConfirmAlertTest: 0 when the test may run.
std::int64_t ConfirmAlertTest(ExDialog& page, const IProtoItem* check);

}  // namespace tesselui
