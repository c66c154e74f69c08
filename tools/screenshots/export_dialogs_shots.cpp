// The export settings dialogs with sample data.
#include <memory>

#include "core/model/configurator.h"
#include "core/model/xml_saver.h"
#include "monitor/dialogs/export/auto_export_dialog.h"
#include "monitor/dialogs/export/export_dialog.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Shows the export dialog and the automatic export dialog with sample settings. Settings() points
// the configurator at temporary hives before the second dialog is made, and its static object
// keeps them until the program ends.
void Settings() {
  static support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
}

}  // namespace

CORVANE_SHOT(export_settings) {
  // Static, so that the options are still there for the dialog after this function has returned.
  static _data::XmlSaverData options;
  options.put_SaveDependenciesPROP_XML_SAVE_DEPENDS(false);
  return std::make_unique<monitor::CExportDialog>(options);
}

CORVANE_SHOT(auto_export_settings) {
  Settings();
  monitor::AutoExportSettings settings;
  settings.enabled = true;
  settings.kind = 0;
  settings.xmlFile = "/srv/monitor/state.xml";
  settings.htmlFolder = "/var/www/html/status";
  settings.period = 15;
  settings.periodType = 0;
  settings.reload = 60;
  // These values go by position, so a change in the order of the fields must be repeated here and
  // in the line below.
  settings.pre = {true, "/usr/local/bin/status-lock --wait", "/var/www/html", 10, true};
  settings.post = {true, "rsync -a /var/www/html/status/ web2:/var/www/html/status/", "", 10, true};
  return std::make_unique<monitor::CAutoExportDialog>(settings);
}
