#include "core/dialogs/pages/dialog_array.h"

#include "system/error.h"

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
