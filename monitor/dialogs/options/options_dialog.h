// OptionsDialog: the options of the monitor (the "Application" set) or of
// the service (the service set), one page at a time beside a tree of them.
//
// The pages are made, each on the dialog's configurator, and loaded when
// the dialog is made. OK validates every page once, in tree order, sub-pages
// included, and shows the first that refuses; when all agree it saves every
// page and tells the listeners of the "Application" configuration once (the
// monitor then reapplies its logger, variables and alert repository).
//
// From a command handler:
//   OptionsDialog(&cfg::GetCfgr("Application"), OptionsDialog::kApplication, frame).exec();
// or, for the service of this computer, ShowServiceOptions(frame).
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/dialogs/pages/paged_dialog.h"
#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptionsDialog;
}
namespace cfg {
class Configurator;
}

class OptionsDialog : public PagedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 179;
  // The page sets; any other number gives no page.
  enum PageSet { kApplication = 0, kService = 1 };

  OptionsDialog(cfg::Configurator* configurator, int pageSet, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  void SetTitle(const QString& title) { setWindowTitle(title); }
  // The service set on a copy of another machine's settings: its General
  // page shows that machine. Before the pages are shown.
  void SetMachineName(const QString& machine);

  // The top-level pages, in the order they were made (the tree shows them
  // the other way round).
  const std::vector<COptBaseDialog::SubPage>& TopPages() const { return pages_; }
  // Every page in tree order, sub-pages after their page.
  std::vector<COptBaseDialog*> TreeOrder() const;

  // Reads every page (All) or the page shown (Current) again from its
  // configurator.
  void ReloadAll();
  void ReloadCurrent();

  Ui::OptionsDialog& Form() { return *ui_; }

 public slots:
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddPages(int pageSet, cfg::Configurator* configurator);
  void ShowDescription(int row);
  void FitDescriptions();

  std::unique_ptr<Ui::OptionsDialog> ui_;
  std::vector<COptBaseDialog::SubPage> pages_;
};

// "Service's Options": the service set on the service's key of this
// computer's machine hive (the "CorvaneSrvCfgr" configuration). The result
// of exec.
int ShowServiceOptions(QWidget* parent);
