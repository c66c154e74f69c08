// The data file dialogs: the open dialog with its preview, and the backup
// offered for recovery in "File Preview".
#include <QFileInfo>
#include <memory>
#include <string>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/dialogs/open/data_file_dialog.h"
#include "monitor/dialogs/preview/file_preview_dialog.h"
#include "monitor/dialogs/preview/preview_loader.h"
#include "monitor/dialogs/preview/preview_pane.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// A folder of the pictures' own with a sample data file and a neighbour.
const support_test::TemporaryHives& Folder() {
  // Made on the first call and kept until the program ends, so the files saved in the folder are
  // there for both shots.
  static support_test::TemporaryHives hives;
  return hives;
}

// Writes the files on the first call and afterwards only returns the path; a path that is not
// empty marks the work as done. Either shot may therefore run first.
std::string SampleFile() {
  static std::string path;
  if (path.empty()) {
    // Comes before the first manager is made, so that the configurator already has its root by
    // then.
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    // A local manager is enough, since the dialogs get the path of the saved file and not the
    // model.
    GlobalManager manager;
    manager.SetPassiveMode(true);
    const uint32_t office = shots::AddGroup(manager, kRootGroupId, "Head office");
    const uint32_t web = shots::AddGroup(manager, office, "Web servers");
    shots::AddCheck(manager, web, otHttp, "www.example.org", "public web site");
    shots::AddCheck(manager, web, otPort, "www.example.org", "HTTPS port");
    shots::AddCheck(manager, office, otPing, "gw.office.example.org", "office gateway");
    const uint32_t branches = shots::AddGroup(manager, kRootGroupId, "Branches");
    shots::AddCheck(manager, branches, otPing, "branch1.example.org", "branch link");
    path = Folder().Dir() + "/office.kvd";
    manager.SaveDataFile(path, "Checks of the head office and its branches.\nWeb servers: ask the web team first.");
    // A manager with nothing added gives the neighbour file. It lives only until the end of this
    // statement.
    GlobalManager().SaveDataFile(Folder().Dir() + "/empty.kvd");
  }
  return path;
}

}  // namespace

CORVANE_SHOT(open_data_file) {
  const QString path = QString::fromStdString(SampleFile());
  auto dialog = std::make_unique<monitor::CDataFileDialog>();
  dialog->setDirectory(QFileInfo(path).absolutePath());
  dialog->selectFile(path);
  // Read() hands its result straight to the pane, so the preview is filled before the dialog is
  // returned.
  dialog->Preview().ShowResult(monitor::PreviewLoader::Read(path));
  return dialog;
}

CORVANE_SHOT(file_preview) {
  const QString path = QString::fromStdString(SampleFile());
  auto dialog = std::make_unique<monitor::CFilePreviewDialog>();
  dialog->setWindowTitle("Unsaved Document Recovery");
  // The path in this note is only text for the picture. The file previewed is the sample in the
  // temporary folder, set below.
  dialog->SetNote(
      "The program found backup data of unsaved document file /srv/corvane/office.kvd.\r\n"
      "Would you like to restore data ?");
  dialog->SetFilePath(path);
  // The same sample as in the open dialog, so both pictures preview the same groups and checks.
  dialog->Preview().ShowResult(monitor::PreviewLoader::Read(path));
  return dialog;
}
