// COptSyslogDialog: the syslog server the status of the hosts goes to, and
// the facility and level of the "up" and "down" messages.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptSyslogDialog;
}

class COptSyslogDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 204;
  enum : uint32_t {
    kIdAddress = 7040,
    kIdPort = 7041,
    kIdUpFacility = 7042,
    kIdUpLevel = 7043,
    kIdDownFacility = 7044,
    kIdDownLevel = 7045,
  };
  // What the page starts with before the options are read.
  static constexpr int kDefaultFacility = 10;  // "Local0"
  static constexpr int kDefaultUpLevel = 6;    // "Info"
  static constexpr int kDefaultDownLevel = 3;  // "Error"

  explicit COptSyslogDialog(cfg::Configurator* configurator);
  ~COptSyslogDialog() override;
  Ui::OptSyslogDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;

 private:
  std::unique_ptr<Ui::OptSyslogDialog> ui_;
};
