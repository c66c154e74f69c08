// PagedDialog: the frame of every dialog that shows its pages one at a time
// beside a list of them, pages on the left, one page on the right: the
// check dialog, the alert list and the repository editor, the options
// dialog (its list a tree) and the wizard sheet. A dialog built on it has
// a form with the list (any PageList) and an empty frame widget, hands both
// to SetPageHost once after setupUi and adds its pages to Pages(). The
// frame does the rest, the same way for all of them:
//
// - Init makes every page in the frame, sizes the frame to the largest one
//   and shows the first, with the focus in its first field; exec runs Init
//   first. Tab goes through the page shown, in its own order, between the
//   list and the dialog's buttons (DialogArray puts each page there).
// - The list's choice (ChoosePage) and Ctrl+PageUp / Ctrl+PageDown, from
//   wherever the focus is in the dialog, show a page; the keys stop at both
//   ends and give the page shown the focus.
// - OK (accept) validates every page in order; the first that refuses is
//   shown and the dialog stays open; nothing is written. The caller writes
//   the pages back (Pages().WriteBack()) once the dialog ended with OK.
// - Escape closes the dialog, except inside a multi-line field (the page
//   base swallows it there). Enter with no control focused presses nothing.
// - Help (the Help button, F1) opens the shown page's help: its own context,
//   else 0x20000 + its form number, else the dialog's.
#pragma once

#include <QDialog>
#include <QRect>
#include <QUrl>
#include <functional>
#include <initializer_list>

#include "core/dialogs/pages/dialog_array.h"
#include "core/dialogs/pages/page_list.h"

class PagedDialog : public QDialog {
  Q_OBJECT

 public:
  ~PagedDialog() override;

  DialogArray& Pages() { return pages_; }

  // Makes the pages and shows the first; false (the dialog is of no use)
  // when a page cannot be made. exec runs it first.
  bool Init();
  int exec() override;

  // The help context of page: its own, else 0x20000 + its form number, else
  // dialogContext (also for no page).
  static int HelpContextOf(const ExDialog* page, int dialogContext);
  // That of the page shown.
  int HelpContext() const;
  // Opens the page's help file in the browser (help/<context>.html in the
  // program's data folder), else the dialog's; false, after saying so, when
  // neither opens.
  bool OpenHelp();
  // Opens the help file of the first of contexts that has one; false, after
  // saying so over parent, when none opens. Dialogs of other kinds open
  // their help with it too.
  static bool OpenHelpFile(QWidget* parent, std::initializer_list<int> contexts);
  // How a help file is opened (the desktop's browser unless set).
  using HelpOpener = std::function<bool(const QUrl&)>;
  static void SetHelpOpener(HelpOpener opener);

 public slots:
  void accept() override;
  // The user chose row of the list: its page is shown.
  void ChoosePage(int row);

 protected:
  // helpContext: the dialog's own (0x20000 + its form number).
  explicit PagedDialog(int helpContext, QWidget* parent = nullptr);

  // The list that names the pages and the widget they are shown in, both of
  // the dialog's form; once, after setupUi.
  void SetPageHost(PageList* list, QWidget* frame);
  // Shows page index; with focus, gives its first control the focus.
  void ShowPage(int index, bool focus);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect PageRect() const;
  void FocusFirstField(int index);

  int helpContext_;
  PageList* list_ = nullptr;
  QWidget* frame_ = nullptr;
  bool initialised_ = false;
  // Goes before the form's widgets, which the pages sit in.
  DialogArray pages_;
};
