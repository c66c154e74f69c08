/*
 * Builds a set of options pages, lists them in a tree and moves their values from and to the
 * configurator. AddPages fills pages_ in the reverse of the order shown, and the constructor
 * flattens it into rows, with a level for each. From then on a row number is the key: the tree,
 * the page list and TreeOrder must all count the pages the same way. Loading happens once in the
 * constructor and again on request; saving happens only in done, when the dialog is accepted.
 */
#include "monitor/dialogs/options/options_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <algorithm>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_connections_dialog.h"
#include "monitor/dialogs/options/opt_environment_dialog.h"
#include "monitor/dialogs/options/opt_export_html_dialog.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/dialogs/options/opt_logging_dialog.h"
#include "monitor/dialogs/options/opt_notifications_dialog.h"
#include "monitor/dialogs/options/opt_service_general_dialog.h"
#include "monitor/dialogs/options/opt_syslog_dialog.h"
#include "monitor/dialogs/options/opt_trace_dialog.h"
#include "monitor/dialogs/options/opt_user_agent_dialog.h"
#include "service/service_paths.h"
#include "ui_options_dialog.h"

namespace {

// Makes a page and hands it to the shared handle at once, so the page is owned from the start.
template <class Page, class... Args>
COptBaseDialog::SubPage Make(Args&&... args) {
  return COptBaseDialog::SubPage(new Page(std::forward<Args>(args)...));
}

}  // namespace

OptionsDialog::OptionsDialog(cfg::Configurator* configurator, int pageSet, QWidget* parent)
    : PagedDialog(0x20000 + kTemplateId, parent), ui_(std::make_unique<Ui::OptionsDialog>()) {
  ui_->setupUi(this);
  for (QLabel* caption : {ui_->categoryLabel, ui_->settingsLabel}) {
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
  }
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
  connect(ui_->buttonBox, &QDialogButtonBox::helpRequested, this, &OptionsDialog::OpenHelp);

  auto* reload = new QMenu(this);
  reload->addAction(QStringLiteral("&All"), this, &OptionsDialog::ReloadAll);
  reload->addAction(QStringLiteral("&Current"), this, &OptionsDialog::ReloadCurrent);
  ui_->reloadButton->setMenu(reload);

  AddPages(pageSet, configurator);
  // Tree order: the pages made last stand on top, each followed by its
  // sub-pages, again the last made first.
  std::vector<int> levels;
  // This walk has to match TreeOrder step for step, as rows are later used as indexes into its
  // result. In the application set it gives General, its Environment and Notifications,
  // Connections, User Agent, Logging, Trace and Syslog, with levels 0, 1, 1, 0, 1, 0, 1, 0.
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    Pages().Add((*it)->Name(), *it, 0);
    levels.push_back(0);
    const auto& subPages = (*it)->SubPages();
    for (auto sub = subPages.rbegin(); sub != subPages.rend(); ++sub) {
      Pages().Add((*sub)->Name(), *sub, 0);
      levels.push_back(1);
    }
  }
  // The tree looks up a row's level while the row is inserted, so the levels must be there before
  // it becomes the page host.
  ui_->pageTree->SetLevels(std::move(levels));
  SetPageHost(ui_->pageTree, ui_->pageFrame);
  connect(ui_->pageTree, &COptTreeCtrl::RowChosen, this, [this](int row) {
    ChoosePage(row);
    ShowDescription(row);
  });
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) (*it)->LoadSettings();
  ui_->descriptionLabel->installEventFilter(this);
}

OptionsDialog::~OptionsDialog() = default;

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  // The height needed depends on the label's width, so it is worked out anew on each resize; the
  // event still goes on to the base class.
  if (watched == ui_->descriptionLabel && event->type() == QEvent::Resize) FitDescriptions();
  return PagedDialog::eventFilter(watched, event);
}

void OptionsDialog::FitDescriptions() {
  // Room for the longest description at the width the label has: the
  // dialog keeps its height, and its buttons their place, whatever page is
  // shown.
  QLabel* label = ui_->descriptionLabel;
  // Measuring on a separate label leaves the text on screen alone; it needs the same font and word
  // wrap to give the same height.
  QLabel probe;
  probe.setFont(label->font());
  probe.setWordWrap(true);
  int height = 0;
  for (const COptBaseDialog* page : TreeOrder()) {
    probe.setText(page->Description());
    height = std::max(height, probe.heightForWidth(label->width()));
  }
  // Setting the height can cause another resize and bring control back here; leaving an equal
  // height alone ends that round.
  if (height != label->minimumHeight()) label->setMinimumHeight(height);
}

// The last page pushed, and the last sub-page added to a page, comes out first in the tree.
void OptionsDialog::AddPages(int pageSet, cfg::Configurator* configurator) {
  if (pageSet == kApplication) {
    pages_.push_back(Make<COptSyslogDialog>(configurator));
    auto logging = Make<COptLoggingDialog>(configurator, true);
    logging->AddSubPage(Make<COptTraceDialog>(configurator));
    pages_.push_back(logging);
    auto connections = Make<COptConnectionsDialog>(configurator);
    connections->AddSubPage(Make<COptUserAgentDialog>(configurator));
    pages_.push_back(connections);
    auto general = Make<COptGeneralDialog>(configurator);
    general->AddSubPage(Make<COptNotificationsDialog>(configurator));
    general->AddSubPage(Make<COptEnvironmentDialog>(configurator));
    pages_.push_back(general);
  } else if (pageSet == kService) {
    pages_.push_back(Make<COptExportHtmlDialog>(configurator));
    auto logging = Make<COptLoggingDialog>(configurator, false);
    logging->AddSubPage(Make<COptTraceDialog>(configurator));
    pages_.push_back(logging);
    auto general = Make<COptServiceGeneralDialog>(configurator);
    general->AddSubPage(Make<COptEnvironmentDialog>(configurator));
    pages_.push_back(general);
  }
}

std::vector<COptBaseDialog*> OptionsDialog::TreeOrder() const {
  std::vector<COptBaseDialog*> order;
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    order.push_back(it->get());
    const auto& subPages = (*it)->SubPages();
    for (auto sub = subPages.rbegin(); sub != subPages.rend(); ++sub) order.push_back(sub->get());
  }
  return order;
}

void OptionsDialog::SetMachineName(const QString& machine) {
  // Only the service set has a page of this type, so for the application set the call changes
  // nothing.
  for (COptBaseDialog* page : TreeOrder())
    if (auto* general = dynamic_cast<COptServiceGeneralDialog*>(page)) general->SetMachineName(machine);
}

void OptionsDialog::ShowDescription(int row) {
  const auto order = TreeOrder();
  // A row outside the list, such as -1, clears the description.
  ui_->descriptionLabel->setText(
      row >= 0 && row < static_cast<int>(order.size()) ? order[static_cast<size_t>(row)]->Description() : QString());
}

void OptionsDialog::ReloadAll() {
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) (*it)->LoadSettings();
}

void OptionsDialog::ReloadCurrent() {
  const auto order = TreeOrder();
  const int shown = Pages().GetSelected();
  // With no page selected nothing is read.
  if (shown >= 0 && shown < static_cast<int>(order.size())) order[static_cast<size_t>(shown)]->LoadSettings();
}

void OptionsDialog::done(int result) {
  // accept() has had every page agree by now.
  if (result == Accepted) {
    // Every page is saved before the one notification, so listeners that read the options again
    // find all the new values. A cancelled dialog skips both and goes straight to closing.
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) (*it)->SaveSettings();
    cfg::GetCfgr("Application").Fire_OnUpdateConfiguration();
  }
  PagedDialog::done(result);
}

int ShowServiceOptions(QWidget* parent) {
  cfg::Configurator& config = cfg::GetCfgr("CorvaneSrvCfgr");
  // The root must be set before the dialog is made, because its constructor already loads the
  // pages from this configurator.
  config.SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
  OptionsDialog dialog(&config, OptionsDialog::kService, parent);
  dialog.SetTitle(QStringLiteral("Service's Options"));
  return dialog.exec();
}
