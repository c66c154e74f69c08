#include "core/dialogs/pages/dialog_array.h"

#include <vector>

#include "system/error.h"

namespace {

// A page made in its host after the window around it was built joins the
// window's Tab order at the end, after the dialog's buttons. Its widgets
// move, in the page's own order, to where the host stands: after the host
// and the pages made there before.
void PlaceInTabOrder(QWidget& page) {
  QWidget* host = page.parentWidget();
  QWidget* window = page.window();
  if (host == nullptr || window == &page) return;
  // A widget that hands its focus on (a viewport, a combo box's field) is
  // no stop of its own and stays out: its policy is its proxy's.
  std::vector<QWidget*> block;
  for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
    if ((w == &page || page.isAncestorOf(w)) && w->focusProxy() == nullptr) block.push_back(w);
  }
  QWidget* anchor = host;
  for (QWidget* w = host->nextInFocusChain();
       w != window && host->isAncestorOf(w) && w != &page && !page.isAncestorOf(w); w = w->nextInFocusChain()) {
    anchor = w;
  }
  // setTabOrder moves only widgets that take the focus; these all do while
  // they move, so that the frames and pages inside the page go along (a
  // page made in one of them later finds its place by them).
  std::vector<std::pair<QWidget*, Qt::FocusPolicy>> policies;
  block.push_back(anchor);
  for (QWidget* w : block) {
    policies.emplace_back(w, w->focusPolicy());
    if (w->focusPolicy() == Qt::NoFocus) w->setFocusPolicy(Qt::TabFocus);
  }
  block.pop_back();
  for (QWidget* w : block) {
    QWidget::setTabOrder(anchor, w);
    anchor = w;
  }
  for (auto it = policies.rbegin(); it != policies.rend(); ++it) it->first->setFocusPolicy(it->second);
}

}  // namespace

DialogArray::~DialogArray() {
  for (Entry& entry : entries_) Release(entry);
}

void DialogArray::Release(Entry& entry) {
  if (entry.page) {
    entry.page->array_ = nullptr;
    entry.page->hide();
    entry.page->setParent(nullptr);
  }
  entry.page = Page();
}

bool DialogArray::Add(const QString& caption, Page page, int image) {
  if (!page) return false;
  page->array_ = this;
  if (list_ != nullptr) {
    if (parent_ == nullptr || !page->Create(parent_)) return false;
    PlaceInTabOrder(*page);
    list_->InsertRow(list_->RowCount(), caption, image);
    page->setGeometry(rect_);
  }
  entries_.push_back({std::move(page), caption, image});
  if (list_ != nullptr && parent_ != nullptr) Select(GetSize() - 1);
  return true;
}

bool DialogArray::Create(QWidget* parent) {
  parent_ = parent;
  for (Entry& entry : entries_) {
    entry.page->array_ = this;
    if (!entry.page->Create(parent)) return false;
    PlaceInTabOrder(*entry.page);
  }
  return true;
}

void DialogArray::Attach(PageList* list, const QRect& rect) {
  rect_ = rect;
  list->DeleteAllRows();
  for (Entry& entry : entries_) {
    list->InsertRow(list->RowCount(), entry.caption, entry.image);
    entry.page->hide();
    entry.page->setGeometry(rect);
  }
  list_ = list;
  selected_ = -1;
  if (!entries_.empty()) Select(0);
}

void DialogArray::ReAttach() {
  if (list_ == nullptr) return;
  for (const Entry& entry : entries_) list_->InsertRow(list_->RowCount(), entry.caption, entry.image);
}

int DialogArray::Select(int index) {
  if (index == selected_) return index;
  if (index < -1 || index >= GetSize()) return selected_;
  if (selected_ >= 0 && selected_ < GetSize()) entries_[static_cast<size_t>(selected_)].page->hide();
  if (index != -1) {
    ExDialog& page = *entries_[static_cast<size_t>(index)].page;
    page.raise();
    page.show();
  }
  if (list_ == nullptr) return 0;
  if (index != list_->SelectedRow()) list_->SelectRow(index);
  selected_ = index;
  return index;
}

DialogArray::Page DialogArray::Get(int index) const {
  if (index < 0 || index >= GetSize()) return Page();
  return entries_[static_cast<size_t>(index)].page;
}

QString DialogArray::GetCaption(int index) const {
  return index >= 0 && index < GetSize() ? entries_[static_cast<size_t>(index)].caption : QString();
}

int DialogArray::GetImage(int index) const {
  return index >= 0 && index < GetSize() ? entries_[static_cast<size_t>(index)].image : -1;
}

bool DialogArray::Exchange(int a, int b) {
  if (a < 0 || b < 0 || a >= GetSize() || b >= GetSize()) return false;
  std::swap(entries_[static_cast<size_t>(a)], entries_[static_cast<size_t>(b)]);
  if (selected_ == a || selected_ == b) selected_ = selected_ == a ? b : a;
  if (list_ != nullptr) {
    list_->LockUpdates(true);
    for (int row : {a, b}) {
      if (row < list_->RowCount()) list_->SetRow(row, GetCaption(row), GetImage(row));
    }
    if (selected_ != -1 && list_->SelectedRow() != selected_) list_->SelectRow(selected_);
    list_->LockUpdates(false);
  }
  return true;
}

bool DialogArray::MoveUp(int index) {
  if (GetSize() < 1 || index < 1) return false;
  return Exchange(index, index - 1);
}

bool DialogArray::MoveDown(int index) {
  if (GetSize() < 1 || index < 0 || index >= GetSize() - 1) return false;
  return Exchange(index, index + 1);
}

void DialogArray::RemoveAll() {
  if (list_ != nullptr) list_->DeleteAllRows();
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) Release(*entry);
  entries_.clear();
  selected_ = -1;
}

void DialogArray::RemoveSelected() {
  if (selected_ < 0 || selected_ >= GetSize()) return;
  const int removed = selected_;
  Release(entries_[static_cast<size_t>(removed)]);
  entries_.erase(entries_.begin() + removed);
  selected_ = -1;
  if (list_ != nullptr && removed < list_->RowCount()) list_->DeleteRow(removed);
}

void DialogArray::OnOk() {
  Validate();
  WriteBack();
}

void DialogArray::Validate() {
  for (int i = 0; i < GetSize(); ++i) {
    try {
      entries_[static_cast<size_t>(i)].page->OnOk();
    } catch (...) {
      Select(i);
      throw;
    }
  }
}

void DialogArray::WriteBack() {
  for (Entry& entry : entries_) entry.page->WriteBack();
}
