// CCheckOptionsDialog: the one modal dialog in which a check is edited. The
// page captions with their icons run down the left; the chosen page shows
// in the frame on the right. The caller adds the pages to Pages(), sets the
// titles and runs the dialog; OK only validates every page (the first that
// refuses is shown and the dialog stays open), and the caller writes the
// pages back once the dialog has ended with OK. All but the titles, the
// icons and the form is the paged frame's (PagedDialog).
#pragma once

#include <QString>
#include <memory>

#include "core/dialogs/check_options/page_list_ctrl.h"
#include "core/dialogs/pages/paged_dialog.h"

class QFrame;
namespace Ui {
class CheckOptionsDialog;
}

class CCheckOptionsDialog : public PagedDialog {
  Q_OBJECT

 public:
  // The dialog's own help context (0x20000 + its form number).
  static constexpr int kHelpContext = 0x20000 + 1129;
  // The page icons' image indexes, in page order.
  enum PageImage : int {
    kImageGeneral,
    kImageSettings,
    kImageAlerts,
    kImageDependencies,
    kImageScheduler,
    kImageSecurity
  };

  explicit CCheckOptionsDialog(QWidget* parent = nullptr);
  ~CCheckOptionsDialog() override;

  // The check's item path and the text the check gives about itself.
  void SetTitles(const QString& path, const QString& second);

  // The help context of a page in this dialog (see PagedDialog).
  static int HelpContextOf(const ExDialog* page) { return PagedDialog::HelpContextOf(page, kHelpContext); }

  CPageListCtrl* PageListCtrl() const;
  QFrame* PageFrame() const;

 private:
  std::unique_ptr<Ui::CheckOptionsDialog> ui_;
  QString path_;
  QString second_;
};
