/*
 * Fills the form once, in the constructor, from three sources: the machine description, the
 * version record of the module passed in, and the two link constants. The machine lines come first
 * because making the version record can throw; what was set before then stays on the form.
 */
#include "monitor/dialogs/about/about_dialog.h"

#include <QColor>
#include <string>

#include "platform/ui/icons.h"
#include "system/info.h"
#include "system/system_error.h"
#include "system/version_resource.h"
#include "ui_about_dialog.h"

namespace monitor {

namespace {

// The version and the build are each cut to this many bytes.
constexpr int kVersionTextSize = 50;

// Null gives an empty QString, so callers can pass a record's text on without testing it.
QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent, const void* module)
    : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
  ui_->setupUi(this);
  ui_->iconLabel->setPixmap(kv::Icon(128).pixmap(48, 48));

  const bastrel::Info info;
  ui_->computerLabel->setText(QStringLiteral("Computer: ") + QString::fromStdString(info.GetProcessorDescription()));
  ui_->systemLabel->setText(QStringLiteral("System: ") + QString::fromStdString(info.GetSystemDescription()));
  // The cast picks one overload of arg, whatever integer type the size is returned in.
  ui_->memoryLabel->setText(
      QStringLiteral("Physical memory: %1 KB RAM").arg(static_cast<qulonglong>(info.GetPhysicalMemoryAvailable())));

  // A program without a version record shows the lines above and nothing
  // of its own.
  try {
    const bastrel::VersionResource record(module);
    ui_->legalLabel->setText(FromUtf8(record.GetLegalCopyright(0)));
    ui_->productLabel->setText(FromUtf8(record.GetProductName(0)));
    // Each buffer has 51 bytes, 50 for text and one for the closing NUL, and the sizes passed
    // below count that byte.
    char version[kVersionTextSize + 1] = {};
    char build[kVersionTextSize + 1] = {};
    if (record.GetProductVersion(0, version, sizeof version, build, sizeof build)) {
      ui_->versionLabel->setText(QStringLiteral("Version: ") + QString::fromUtf8(version));
      ui_->buildLabel->setText(QStringLiteral("Build: ") + QString::fromUtf8(build));
    }
  } catch (const bastrel::SystemError&) {
  }

  // The hover colour stays the control's own.
  for (kv::CKvHyperLink* link : {ui_->webLink, ui_->mailLink})
    link->SetColours(QColor(50, 50, 250), QColor(255, 50, 50), link->palette().color(QPalette::Link));
  ui_->webLink->setText(QString::fromUtf8(kMakerWebSite));
  ui_->webLink->SetURL(QString::fromUtf8(kMakerWebSite));
  ui_->mailLink->setText(QString::fromUtf8(kSupportMail));
  // Only the target carries the mailto: scheme; the label shows the bare address.
  ui_->mailLink->SetURL(QStringLiteral("mailto:") + QString::fromUtf8(kSupportMail));
}

// Defined here because the header only declares Ui::AboutDialog, and unique_ptr needs the whole
// type to delete it.
CAboutDialog::~CAboutDialog() = default;

}  // namespace monitor
