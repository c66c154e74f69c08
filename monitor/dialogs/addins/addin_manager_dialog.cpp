/*
 * Lists the registered add-ins by making each module briefly to read its version and company, then
 * letting it go; About makes the selected module again. The tree's items and rows_ are filled in
 * step, and the position of the current item is the index into rows_. An item added, removed or
 * reordered in one must therefore be matched in the other.
 */
#include "monitor/dialogs/addins/addin_manager_dialog.h"

#include <QHeaderView>
#include <QShortcut>

#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/custom_modules_manager.h"
#include "monitor/shell/corvane_bar.h"
#include "platform/com/addin.h"
#include "platform/ui/icons.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_addin_manager_dialog.h"

namespace monitor {
namespace {

QString ErrorText(HRESULT hr) { return QString::fromStdString(FailureText(hr)); }

// The pointer is null when the module cannot be made; hr then holds the reason, which ShowAbout
// reports and Fill leaves unread.
ComPtr<IAddinComponentInfo> MakeModule(const std::string& classText, HRESULT& hr) {
  ComPtr<IAddinComponentInfo> info;
  hr = CoCreateInstanceByText(classText.c_str(), CLSCTX_ALL, IID_IAddinComponentInfo, info.PutVoid());
  return info;
}

}  // namespace

CAddinManagerDialog::CAddinManagerDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AddinManagerDialog>()) {
  ui_->setupUi(this);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });
  QHeaderView* header = ui_->addinList->header();
  // Starting widths, which remain only when the list is empty; with at least one row Fill fits the
  // columns to their contents.
  const int widths[] = {150, 50, 50, 100, 120};
  for (int i = 0; i < 5; ++i) header->resizeSection(i, widths[i]);
  Fill();
  connect(ui_->addinList, &QTreeWidget::itemSelectionChanged, this, &CAddinManagerDialog::UpdateButtons);
  connect(ui_->aboutButton, &QPushButton::clicked, this, &CAddinManagerDialog::ShowAbout);
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::accept);
  // Filling happened before the selection signal was connected, so the button's first state has to
  // be set by hand.
  UpdateButtons();
  resize(860, 300);
}

CAddinManagerDialog::~CAddinManagerDialog() = default;

void CAddinManagerDialog::Fill() {
  for (const tagComponentType type : {ctCheckAddin, ctAlertAddin}) {
    std::vector<std::string> names;
    try {
      CCustomModulesManager::GetAddinList(type, names);
    } catch (const std_error::Error&) {
      // A type whose list cannot be read is left out, and the other type is still listed.
      continue;
    }
    for (const std::string& name : names) {
      std::string display;
      try {
        display = CCustomModulesManager::GetAddinRegName(type, name.c_str());
      } catch (const std_error::Error&) {
      }
      // A name that is empty or could not be read gives neither an item nor a row, which keeps the
      // two in step.
      if (display.empty()) continue;
      Row row{name};
      QString version, company;
      HRESULT hr = S_OK;
      // A module that cannot be made is still listed, with version and company blank, so that
      // choosing About can tell the reason.
      if (ComPtr<IAddinComponentInfo> module = MakeModule(name, hr)) {
        BStr text;
        if (SUCCEEDED(module->GetVersionText(text.Put()))) version = QString::fromStdString(text.str());
        if (SUCCEEDED(module->GetCompanyText(text.Put()))) company = QString::fromStdString(text.str());
      }
      // Clears the thread's error object, so a description left by this module is not taken for
      // that of a later call.
      SetErrorInfo(0, nullptr);
      auto* item =
          new QTreeWidgetItem(ui_->addinList, {QString::fromStdString(display),
                                               type == ctCheckAddin ? QStringLiteral("Check") : QStringLiteral("Alert"),
                                               version, company, QString::fromStdString(name)});
      const std::uint32_t icon = CCustomModulesManager::GetAddinIcon(type, name.c_str());
      QIcon image = icon != 0 ? kv::Icon(static_cast<int>(icon)) : QIcon();
      // Both an icon number of 0 and a number that yields no image end at the standard check icon.
      item->setIcon(0, image.isNull() ? kv::Icon(kAddinCheckIcon) : image);
      rows_.push_back(row);
    }
  }
  if (!rows_.empty())
    for (int i = 0; i < 5; ++i) ui_->addinList->resizeColumnToContents(i);
}

void CAddinManagerDialog::UpdateButtons() {
  const QModelIndex current = ui_->addinList->currentIndex();
  // The current index can stay valid after the selection is cleared, so both are tested.
  const bool selected = !ui_->addinList->selectedItems().isEmpty() && current.isValid();
  ui_->aboutButton->setEnabled(selected);
}

void CAddinManagerDialog::ShowAbout() {
  const QModelIndex current = ui_->addinList->currentIndex();
  // This method is public and may be called while the button is disabled; the test also keeps the
  // index into rows_ valid.
  if (!current.isValid() || ui_->addinList->selectedItems().isEmpty()) return;
  const Row& row = rows_[static_cast<size_t>(current.row())];
  HRESULT hr = S_OK;
  ComPtr<IAddinComponentInfo> module = MakeModule(row.classText, hr);
  if (!module) {
    kv::MessageBox(this, ErrorText(hr), QStringLiteral("Error"), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  SetErrorInfo(0, nullptr);
  hr = module->ShowModuleDialog(this);
  // Only E_NOTIMPL goes on to the description below. With S_OK the module has shown its own dialog
  // and nothing follows; another failure, such as E_FAIL, is reported and ends here.
  if (hr != E_NOTIMPL) {
    if (FAILED(hr)) kv::MessageBox(this, ErrorText(hr), QStringLiteral("Error"), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  // No dialog of its own: what it reports of itself.
  SetErrorInfo(0, nullptr);
  QStringList lines;
  ComPtr<IAddinCheckInfo> info;
  BStr text;
  // A module without this interface just lacks the name and description lines.
  if (SUCCEEDED(module.As(IID_IAddinCheckInfo, info))) {
    if (SUCCEEDED(info->GetDisplayName(text.Put()))) lines << QString::fromStdString(text.str());
    if (SUCCEEDED(info->GetDescription(text.Put())) && !text.str().empty()) lines << QString::fromStdString(text.str());
  }
  if (SUCCEEDED(module->GetVersionText(text.Put())))
    lines << QStringLiteral("Version: %1").arg(QString::fromStdString(text.str()));
  if (SUCCEEDED(module->GetCompanyText(text.Put())) && !text.str().empty())
    lines << QStringLiteral("Company: %1").arg(QString::fromStdString(text.str()));
  // The class text is added whatever the calls above returned, so the box is never empty of lines.
  lines << QString::fromStdString(row.classText);
  kv::MessageBox(this, lines.join('\n'), ui_->addinList->currentItem()->text(0), kv::kMbOk | kv::kMbIconInformation);
}

}  // namespace monitor
