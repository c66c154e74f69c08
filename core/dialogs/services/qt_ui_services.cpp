/*
 * Answers the model's requests for user interaction with modal Qt dialogs, and shows error reports
 * as message boxes. Install hands the services object to the model and sets the report handler,
 * and Uninstall clears both. Requests arrive with an opaque parent handle, which ParentOf turns
 * back into a widget. Output arguments are written only after the user accepts, so a cancelled
 * dialog leaves the caller's values alone.
 */
#include "core/dialogs/services/qt_ui_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>

#include "core/dialogs/alert_repository/edit_alert_repository.h"
#include "core/dialogs/alert_repository/select_alerts_dialog.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "platform/ui/file_filter.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace tesselui {

// The qualification is needed: inside the class the plain name finds the member function of the
// same name.
QtUiServices::QtUiServices() : editor_(&tesselui::EditCheckProperties) {}

CheckPropertiesResult QtUiServices::EditCheckProperties(const CheckPropertiesRequest& request) {
  return editor_ != nullptr ? editor_(request) : CheckPropertiesResult{};
}

int QtUiServices::MessageBox(void* parent, const std::string& text, const std::string& caption, unsigned type) {
  return kv::MessageBox(ParentOf(parent), QString::fromStdString(text), QString::fromStdString(caption), type);
}

// On entry path is the name to preselect, on success the file chosen.
bool QtUiServices::QueryFileName(void* parent, bool open, const std::string& filter,
                                 const std::string& defaultExtension, std::string& path) {
  QFileDialog dialog(ParentOf(parent));
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilters(kv::QtFilters(QString::fromStdString(filter)));
  std::string extension = defaultExtension;
  // The suffix is kept without its dot: ".js" becomes "js", and "." alone becomes empty, so no
  // suffix is set.
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  if (!extension.empty()) dialog.setDefaultSuffix(QString::fromStdString(extension));
  if (!path.empty()) dialog.selectFile(QString::fromStdString(path));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().front().toStdString();
  return true;
}

bool QtUiServices::EditAlertRepository(void* parent, AlertManager& repository) {
  CEditAlertRepository editor(repository,
                              ParentOf(parent) != nullptr ? ParentOf(parent) : QApplication::activeWindow());
  return editor.exec() == QDialog::Accepted;
}

bool QtUiServices::SelectAlerts(void* parent, const AlertManager& repository,
                                std::vector<stdl::aptr<IAlertItem>>& selected) {
  CSelectAlertsDialog dialog(repository, ParentOf(parent) != nullptr ? ParentOf(parent) : QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetSelectedAlerts(selected);
  return true;
}

// The depth counts only the cursors set here. After on, on, off, off it is back at 0, and one more
// off does nothing instead of removing an override cursor that other code set.
void QtUiServices::SetWaitCursor(bool on) {
  // Nested wait cursors end in the order they began.
  if (on) {
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth_ > 0) {
    --waitDepth_;
    QApplication::restoreOverrideCursor();
  }
}

// Only the address of services is passed on, so the object must live until Uninstall.
void Install(QtUiServices& services) {
  SetUiServices(&services);
  std_error::SetReportHandler([](const std::string& text, unsigned type, unsigned /*helpId*/) {
    // A report names no buttons: the classic default is an OK box with the
    // exclamation mark.
    if ((type & 0xF0) == 0) type |= kv::kMbIconExclamation;
    const QString box = QString::fromStdString(text);
    auto show = [box, type] { kv::MessageBox(QApplication::activeWindow(), box, QString(), type); };
    // Widgets live on the GUI thread; a report from a worker waits there
    // until the user has closed the box, as a report on the GUI thread does.
    if (QThread::currentThread() == qApp->thread()) {
      show();
    } else {
      // A blocking queued call to the caller's own thread would deadlock, hence the thread test
      // above. The GUI thread must also be processing events, so it must not be waiting for the
      // reporting worker.
      QMetaObject::invokeMethod(qApp, show, Qt::BlockingQueuedConnection);
    }
  });
}

void Uninstall() {
  SetUiServices(nullptr);
  std_error::SetReportHandler(nullptr);
}

}  // namespace tesselui
