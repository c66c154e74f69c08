// CCheckOptionsDialog: the one modal dialog in which a check is edited. The
// page captions with their icons run down the left; the chosen page shows
// in the frame on the right. The caller adds the pages to Pages(), sets the
// titles and runs the dialog; OK only validates every page (the first that
// refuses is shown and the dialog stays open), and the caller writes the
// pages back once the dialog has ended with OK.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

#include "core/dialogs/check_options/page_list_ctrl.h"
#include "core/dialogs/pages/dialog_array.h"

class QFrame;
namespace Ui {
class CheckOptionsDialog;
}

class CCheckOptionsDialog : public QDialog {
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

  DialogArray& Pages() { return pages_; }
  // The check's item path and the text the check gives about itself.
  void SetTitles(const QString& path, const QString& second);

  // Makes the pages and shows the first; false (the dialog is of no use)
  // when a page cannot be made. exec runs it first.
  bool Init();
  int exec() override;

  // The help context of the page shown: its own, else 0x20000 + its form
  // number, else the dialog's.
  static int HelpContextOf(const ExDialog* page);
  int HelpContext() const;
  // Opens the page's help file in the browser (help/<context>.html in the
  // program's data folder), else the dialog's; false, after saying so, when
  // neither opens.
  bool OpenHelp();
  // How a help file is opened (the desktop's browser unless set).
  using HelpOpener = std::function<bool(const QUrl&)>;
  static void SetHelpOpener(HelpOpener opener);

  CPageListCtrl* PageListCtrl() const;
  QFrame* PageFrame() const;

 public slots:
  void accept() override;

 protected:
  // Ctrl+PageUp and Ctrl+PageDown switch pages wherever the focus is in the
  // dialog; the frame's resizes move the pages along.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect PageRect() const;
  void ShowPage(int index, bool focus);

  Ui::CheckOptionsDialog* ui_;
  QString path_;
  QString second_;
  bool initialised_ = false;
  // Declared last, so destroyed first: the pages go before the widgets.
  DialogArray pages_;
};
