// DialogArray: the ordered pages of a property dialog, the alert pages and
// the wizards, kept in step with a list (one row per page) and shown one at
// a time in a rectangle of their parent window.
//
// The array owns its pages. It must go before their parent window does
// (hold it as a member of the dialog): it takes each page back from the
// parent before releasing it.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

#include "core/dialogs/pages/ex_dialog.h"
#include "core/dialogs/pages/page_list.h"
#include "system/aptr.h"

class DialogArray {
 public:
  using Page = stdl::aptr<ExDialog>;

  DialogArray() = default;
  ~DialogArray();
  DialogArray(const DialogArray&) = delete;
  DialogArray& operator=(const DialogArray&) = delete;

  // Appends a page. Once attached to a list the page is made at once in the
  // parent window (false without one, or when the page cannot be made), gets
  // its row and is selected.
  bool Add(const QString& caption, Page page, int image);
  // Makes every page in the parent window, in order; false at the first that
  // fails (the rest are not made).
  bool Create(QWidget* parent);
  // Fills list afresh with the pages' rows, puts every page, hidden, into
  // rect, and selects the first page.
  void Attach(PageList* list, const QRect& rect);
  // Appends the pages' rows to the list again.
  void ReAttach();
  // Forgets the list, leaving its rows as they are (for a list that goes
  // before the array does).
  void Detach() { list_ = nullptr; }

  // Shows page index (-1: none) and selects its row. Without a list the page
  // is shown but the selection is not kept (returns 0). An index outside the
  // array changes nothing.
  int Select(int index);
  int GetSelected() const { return selected_; }

  Page Get(int index) const;
  Page operator[](int index) const { return Get(index); }
  int GetSize() const { return static_cast<int>(entries_.size()); }
  QString GetCaption(int index) const;
  int GetImage(int index) const;

  // Swaps two pages and their rows; the selection follows its page. False,
  // changing nothing, unless both are in the array.
  bool Exchange(int a, int b);
  bool MoveUp(int index);
  bool MoveDown(int index);
  bool MoveUpSelected() { return MoveUp(selected_); }
  bool MoveDownSelected() { return MoveDown(selected_); }

  void RemoveAll();
  void RemoveSelected();

  // OK of the whole dialog: every page validates, in order; the first that
  // refuses is selected and its error (std_error::InternalError) goes on,
  // and no page has written anything. Only when all agree does each page
  // write back, in order.
  void OnOk();
  // The two halves of OnOk, for a caller that writes back later (under a
  // lock of its own, once the dialog has closed). A page that fails with
  // any other error is selected as well before the error goes on.
  void Validate();
  void WriteBack();

 private:
  struct Entry {
    Page page;
    QString caption;
    int image = 0;
  };

  // Hides the page, takes it from its parent window and drops the handle.
  static void Release(Entry& entry);

  std::vector<Entry> entries_;
  int selected_ = -1;
  PageList* list_ = nullptr;
  QRect rect_;
  QWidget* parent_ = nullptr;
};
