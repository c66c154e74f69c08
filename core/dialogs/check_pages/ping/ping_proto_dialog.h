// The Settings page of a ping check: the kind of echo it sends, IP or IPX.
// Where this computer cannot open an IPX socket, IPX is offered disabled,
// and a check stored with IPX (from a machine that had it) shows, and is
// saved with, IP: the only ping that can succeed here.
#pragma once

#include <memory>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class PingProtoDialog;
}

class CPingProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 1137;

  explicit CPingProtoDialog(const tesselui::SettingsPageContext& context);
  ~CPingProtoDialog() override;

  bool Create(QWidget* parent) override;
  // Whether the page offers IPX: the probe's answer when it was made.
  bool IpxAvailable() const { return ipx_; }
  // Whether the page set a stored IPX to IP.
  bool ChangedToIp() const { return changedToIp_; }

  // The probe the page asks (IsIpxAvailable unless replaced); null puts
  // the real one back. For tests of a machine with IPX.
  using IpxProbe = bool (*)();
  static void SetIpxProbe(IpxProbe probe);

  Ui::PingProtoDialog& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::PingProtoDialog> ui_;
  bool ipx_ = false;
  bool changedToIp_ = false;
};
