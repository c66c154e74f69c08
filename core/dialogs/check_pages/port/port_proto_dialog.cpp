/*
 * Edits a port check's single port through a combo that offers well-known ports and also takes
 * typed numbers. One table supplies the list entries, the port behind each entry and the stored
 * port name. Loading goes through ExchangeData, while saving happens in OnOk, which turns the text
 * into a port, checks its range and only then writes port and name to the bag.
 */
#include "core/dialogs/check_pages/port/port_proto_dialog.h"

#include <array>

#include "core/model/check_data.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"
#include "system/error.h"
#include "ui_port_proto_dialog.h"

namespace {

struct WellKnownPort {
  const char* text;
  int port;
};

constexpr std::array<WellKnownPort, 13> kWellKnownPorts = {{
    {"Echo (7)", 7},
    {"FTP (21)", 21},
    {"Telnet (23)", 23},
    {"SMTP (25)", 25},
    {"DNS-TCP (53)", 53},
    {"Gopher (70)", 70},
    {"HTTP (80)", 80},
    {"POP3 (110)", 110},
    {"NNTP (119)", 119},
    {"IMAP4 (143)", 143},
    {"LDAP (389)", 389},
    {"HTTPS (443)", 443},
    {"WINS (1512)", 1512},
}};

// Returns the table index for a port, or -1 when it is not listed: 80 gives 6, 8080 gives -1.
int EntryOf(int port) {
  for (size_t i = 0; i < kWellKnownPorts.size(); ++i) {
    if (kWellKnownPorts[i].port == port) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

CPortProtoDialog::CPortProtoDialog(const tesselui::SettingsPageContext& context)
    : ExDialog(context.target, true), ui_(std::make_unique<Ui::PortProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  // Added in table order, because combo indexes are used directly as table indexes.
  for (const WellKnownPort& entry : kWellKnownPorts) ui_->portCombo->addItem(entry.text);
}

CPortProtoDialog::~CPortProtoDialog() = default;

bool CPortProtoDialog::ExchangeData(bool save) {
  Bag().MarkUsed(_data::IDP_PORT);
  if (save) return true;  // OnOk reads the combo
  const int port = Bag().GetLong(_data::IDP_PORT);
  const int entry = EntryOf(port);
  if (entry >= 0) {
    ui_->portCombo->setCurrentIndex(entry);
  } else {
    // Clears the selection first, so that an unlisted port such as 8080 shows as plain text.
    ui_->portCombo->setCurrentIndex(-1);
    ui_->portCombo->setEditText(QString::number(port));
  }
  return true;
}

void CPortProtoDialog::OnOk() {
  // The text decides: an entry's text is its port, anything else is read as
  // a decimal number.
  const QString text = ui_->portCombo->currentText().trimmed();
  int port = 0;
  // MatchFixedString ignores case, so "http (80)" still finds its entry.
  const int entry = ui_->portCombo->findText(text, Qt::MatchFixedString);
  if (entry >= 0) {
    port = kWellKnownPorts[static_cast<size_t>(entry)].port;
  } else {
    bool number = false;
    port = text.toInt(&number, 10);
    // Text that is no number becomes 0, which the fallback range below refuses.
    if (!number) port = 0;
  }
  // Any non-zero number used to pass, negative ones and those above 65535
  // too; the port's own limits (those of every port field) decide here.
  const _data::NumberProperty limits = Bag().GetNumberProp(_data::IDP_PORT);
  const int low = limits.limited ? limits.minimum.AsLong() : 1;
  const int high = limits.limited ? limits.maximum.AsLong() : 65535;
  if (port < low || port > high) {
    kv::MessageBox(this, kv::LoadString(kv::kIdsInvalidPort), kv::kMbOk | kv::kMbIconExclamation);
    ui_->portCombo->setFocus(Qt::OtherFocusReason);
    throw std_error::InternalError("Failed");
  }
  Bag().SetLong(_data::IDP_PORT, port);
  const int known = EntryOf(port);
  // Named by port rather than by what was typed: "80" is stored as "HTTP (80)", while 8080 is
  // stored as "8080".
  Bag().SetString(_data::IDP_PORT_NAME,
                  known >= 0 ? kWellKnownPorts[static_cast<size_t>(known)].text : std::to_string(port));
}

namespace {
const bool registered = tesselui::RegisterSettingsPage(
    otPort, [](const tesselui::SettingsPageContext& context) { return std::make_unique<CPortProtoDialog>(context); });
}  // namespace
