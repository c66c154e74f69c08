#include "core/dialogs/check_pages/ping/ping_proto_dialog.h"

#include <atomic>

#include "core/model/check_data.h"
#include "core/net/ipx_ping.h"
#include "ui_ping_proto_dialog.h"

namespace {

std::atomic<CPingProtoDialog::IpxProbe> g_probe{nullptr};

}  // namespace

void CPingProtoDialog::SetIpxProbe(IpxProbe probe) { g_probe = probe; }

CPingProtoDialog::CPingProtoDialog(const tesselui::SettingsPageContext& context)
    : ExDialog(context.target, true), ui_(std::make_unique<Ui::PingProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  const IpxProbe probe = g_probe.load();
  ipx_ = probe != nullptr ? probe() : IsIpxAvailable();
  // Any type but 0 is an IPX ping. Without IPX here, the page's copy holds
  // IP, so that OK gives the check a ping that can succeed.
  if (GetLong(_data::IDP_PING_TYPE) != 0) {
    changedToIp_ = !ipx_;
    SetLong(_data::IDP_PING_TYPE, ipx_ ? 1 : 0);
  }
}

CPingProtoDialog::~CPingProtoDialog() = default;

bool CPingProtoDialog::Create(QWidget* parent) {
  if (!ipx_) {
    // Set before the page's tooltips, which leave a control's own alone.
    ui_->ipxRadio->setToolTip(QStringLiteral("This computer cannot send IPX: it has no IPX sockets."));
  }
  if (!ExDialog::Create(parent)) return false;
  ui_->ipxRadio->setEnabled(ipx_);
  if (changedToIp_) {
    ui_->ipxNote->setText(
        QStringLiteral("This check was set to IPX, which this computer cannot send; OK saves it as an IP ping."));
    ui_->ipxNote->show();
  }
  return true;
}

namespace {
const bool registered = tesselui::RegisterSettingsPage(
    otPing, [](const tesselui::SettingsPageContext& context) { return std::make_unique<CPingProtoDialog>(context); });
}  // namespace
