/*
 * Hosts the alert list page in a dialog of its own and adds export to and import from a file. The
 * page holds the edits; OK checks them, writes them back to the caller's list and closes, while a
 * refusal or an error keeps the dialog open. Export first collects what the page shows and then
 * saves it. Import loads into a separate list and adds to the page only after the whole load has
 * succeeded.
 */
#include "core/dialogs/alert_repository/edit_alert_repository.h"

#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/user_interface.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_edit_alert_repository.h"

namespace {

constexpr const char* kFilter = "Varnock Alert Repository (*.rpa)|*.rpa||";
constexpr const char* kExtension = "rpa";

void ShowError(QWidget* parent, const char* leading, const std_error::Error& error) {
  // The leading texts are plain literals of this class, while an error's message is UTF-8 and may
  // hold other characters, hence the two conversions.
  kv::MessageBox(parent, QString::fromLatin1(leading) + QLatin1Char('\n') + QString::fromUtf8(error.Message()),
                 kv::kMbOk | kv::kMbIconStop);
}

}  // namespace

CEditAlertRepository::CEditAlertRepository(AlertManager& repository, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::EditAlertRepository>()) {
  ui_->setupUi(this);
  // Made without a parent; Create and the layout below place it in the form's frame.
  page_ = std::make_unique<CSetAlertDialog>(repository, nullptr);
  page_->SetShowRepositoryButton(false);
  page_->SetAllowDescription(true);
  page_->Create(ui_->pageFrame);
  auto* frameLayout = new QVBoxLayout(ui_->pageFrame);
  frameLayout->setContentsMargins(5, 5, 5, 5);
  // Adding the page to the layout makes it a child of pageFrame, so both Qt and page_ could delete
  // it. page_ has to do so first: a widget that is deleted leaves its parent, and the frame then
  // has nothing left to delete.
  frameLayout->addWidget(page_.get());
  page_->show();

  connect(ui_->exportButton, &QPushButton::clicked, this, &CEditAlertRepository::OnExport);
  connect(ui_->importButton, &QPushButton::clicked, this, &CEditAlertRepository::OnImport);
  auto openHelp = [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); };
  connect(ui_->buttonBox, &QDialogButtonBox::helpRequested, this, openHelp);
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, openHelp);
}

CEditAlertRepository::~CEditAlertRepository() {
  // The page goes before the form's frame it sits in.
  page_.reset();
}

void CEditAlertRepository::AddAlerts(const std::vector<stdl::aptr<IAlertItem>>& alerts) { page_->AddAlerts(alerts); }

void CEditAlertRepository::SelectLastAlert() { page_->SelectLastAlert(); }

// The order matters: OnOk may throw to refuse, and only when it returns does WriteBack change the
// caller's list. The InternalError handler stands first so that a refusal the page has already
// explained brings up no second message.
void CEditAlertRepository::accept() {
  try {
    page_->OnOk();
  } catch (const std_error::InternalError&) {
    return;  // the refusing page said why
  } catch (const std_error::Error& error) {
    ShowError(this, kOkFailed, error);
    return;
  }
  page_->WriteBack();
  QDialog::accept();
}

void CEditAlertRepository::OnExport() {
  // What the pages show is what is written (a refusing page says why).
  if (!page_->TakeEdits()) return;
  std::string path;
  if (!ui::QueryFileName(this, false, kFilter, kExtension, path)) return;
  try {
    page_->Alerts().Save(path.c_str());
  } catch (const std_error::Error& error) {
    ShowError(this, kExportFailed, error);
    return;
  }
  kv::MessageBox(this, QString::fromLatin1(kExported), QStringLiteral("Information"),
                 kv::kMbOk | kv::kMbIconInformation);
}

void CEditAlertRepository::OnImport() {
  std::string path;
  if (!ui::QueryFileName(this, true, kFilter, kExtension, path)) return;
  // The whole file, or nothing of it.
  AlertManager imported(nullptr);
  try {
    imported.Load(path.c_str());
  } catch (const std_error::Error& error) {
    ShowError(this, kImportFailed, error);
    return;
  }
  // imported is destroyed when this method returns; the page keeps copies, so nothing in it refers
  // to the temporary list.
  page_->AddAlerts(imported.items());
}
