// The desktop side's answer to the model's user-interface seam: message
// boxes through the one facade, file dialogs through QFileDialog, the alert
// repository's editor and selection dialog, the wait cursor, and error reports shown as message boxes. The monitor
// installs one at start-up (Install) and removes it at shutdown.
#pragma once

#include <string>

#include "core/model/user_interface.h"

class QWidget;

namespace tesselui {

class QtUiServices : public IUiServices {
 public:
  QtUiServices();

  CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request) override;
  int MessageBox(void* parent, const std::string& text, const std::string& caption, unsigned type) override;
  bool QueryFileName(void* parent, bool open, const std::string& filter, const std::string& defaultExtension,
                     std::string& path) override;
  // The repository's editor (CEditAlertRepository) over repository.
  bool EditAlertRepository(void* parent, AlertManager& repository) override;
  // The selection dialog (CSelectAlertsDialog) over repository.
  bool SelectAlerts(void* parent, const AlertManager& repository,
                    std::vector<stdl::aptr<IAlertItem>>& selected) override;
  void SetWaitCursor(bool on) override;

  // The check's property sheet: the check-options dialog
  // (tesselui::EditCheckProperties) unless another editor is set; null
  // answers every sheet with "not OK".
  using PropertiesEditor = CheckPropertiesResult (*)(const CheckPropertiesRequest& request);
  void SetPropertiesEditor(PropertiesEditor editor) { editor_ = editor; }

 private:
  PropertiesEditor editor_;
  int waitDepth_ = 0;
};

// Installs services as the model's seam and routes std_error::Error::Report
// to a message box; Uninstall puts both back to their defaults.
void Install(QtUiServices& services);
void Uninstall();

// The parent widget of an opaque parent handle (the model passes QWidget*
// through as void*).
inline QWidget* ParentOf(void* parent) { return static_cast<QWidget*>(parent); }

}  // namespace tesselui
