#include "core/dialogs/pages/paged_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>

#include "core/model/xml_saver.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace {

// The frame's margin around the page.
constexpr int kPageMargin = 5;

PagedDialog::HelpOpener& Opener() {
  static PagedDialog::HelpOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

QString HelpFile(int context) {
  return QString::fromStdString(_data::ProgramDataFolder()) + QStringLiteral("/help/%1.html").arg(context);
}

}  // namespace

PagedDialog::PagedDialog(int helpContext, QWidget* parent) : QDialog(parent), helpContext_(helpContext) {
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, &PagedDialog::OpenHelp);
  // The page switch must reach the dialog before a focused control (a spin
  // box, a text field) takes the keys for itself.
  qApp->installEventFilter(this);
}

PagedDialog::~PagedDialog() {
  qApp->removeEventFilter(this);
  // The pages go before the widgets they sit in. The list may be gone
  // already (a member of the dialog built on the frame).
  pages_.Detach();
  pages_.RemoveAll();
}

void PagedDialog::SetPageHost(PageList* list, QWidget* frame) {
  list_ = list;
  frame_ = frame;
  frame_->installEventFilter(this);
}

bool PagedDialog::Init() {
  if (initialised_) return true;
  if (!pages_.Create(frame_)) return false;
  // The frame holds the largest page.
  QSize largest;
  for (int i = 0; i < pages_.GetSize(); ++i) largest = largest.expandedTo(pages_[i]->sizeHint());
  frame_->setMinimumSize(largest + QSize(2 * kPageMargin, 2 * kPageMargin));
  adjustSize();
  pages_.Attach(list_, PageRect());
  initialised_ = true;
  // The dialog opens with the focus in the first field of its first page,
  // so that what the user types at once goes there.
  FocusFirstField(pages_.GetSelected());
  return true;
}

int PagedDialog::exec() {
  if (!Init()) return Rejected;
  return QDialog::exec();
}

QRect PagedDialog::PageRect() const {
  return frame_->rect().adjusted(kPageMargin, kPageMargin, -kPageMargin, -kPageMargin);
}

void PagedDialog::ChoosePage(int row) { ShowPage(row, false); }

void PagedDialog::ShowPage(int index, bool focus) {
  pages_.Select(index);
  if (focus) FocusFirstField(index);
}

void PagedDialog::FocusFirstField(int index) {
  DialogArray::Page page = pages_.Get(index);
  if (!page) return;
  // The first control of the page that Tab stops at (also before the
  // dialog is shown); a page without one leaves the keys to the list.
  for (QWidget* w = page->nextInFocusChain(); w != nullptr && w != page.get(); w = w->nextInFocusChain()) {
    if (page->isAncestorOf(w) && w->isVisibleTo(page.get()) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  if (auto* list = dynamic_cast<QWidget*>(list_)) list->setFocus(Qt::TabFocusReason);
}

void PagedDialog::keyPressEvent(QKeyEvent* event) {
  // Enter reaches the dialog itself when no control has the focus: it
  // presses nothing then (OK would make what nobody typed).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (focusWidget() == nullptr || focusWidget() == this)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool PagedDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frame_ && event->type() == QEvent::Resize) {
    for (int i = 0; i < pages_.GetSize(); ++i) pages_[i]->setGeometry(PageRect());
  } else if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (widget != nullptr && (widget == this || isAncestorOf(widget)) &&
        (key->modifiers() & Qt::ControlModifier) != 0) {
      const int selected = pages_.GetSelected();
      if (key->key() == Qt::Key_PageUp && selected > 0) {
        ShowPage(selected - 1, true);
        key->accept();
        return true;
      }
      if (key->key() == Qt::Key_PageDown && selected != -1 && selected < pages_.GetSize() - 1) {
        ShowPage(selected + 1, true);
        key->accept();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PagedDialog::accept() {
  // Each page validates; the first that refuses is shown and the dialog
  // stays open. A page that fails in any other way is treated alike, after
  // its error has been shown: nothing is written either way.
  try {
    pages_.Validate();
  } catch (const std_error::InternalError&) {
    return;
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
    return;
  } catch (const std::exception& error) {
    kv::MessageBox(this, QString::fromUtf8(error.what()), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  QDialog::accept();
}

int PagedDialog::HelpContextOf(const ExDialog* page, int dialogContext) {
  if (page == nullptr) return dialogContext;
  if (page->HelpContextId() != -1) return page->HelpContextId();
  if (page->TemplateId() > 0) return 0x20000 + page->TemplateId();
  return dialogContext;
}

int PagedDialog::HelpContext() const { return HelpContextOf(pages_.Get(pages_.GetSelected()).get(), helpContext_); }

bool PagedDialog::OpenHelp() { return OpenHelpFile(this, {HelpContext(), helpContext_}); }

bool PagedDialog::OpenHelpFile(QWidget* parent, std::initializer_list<int> contexts) {
  for (int context : contexts) {
    const QString file = HelpFile(context);
    if (QFileInfo::exists(file) && Opener()(QUrl::fromLocalFile(file))) return true;
  }
  kv::MessageBox(parent, QStringLiteral("Failed to launch help."), kv::kMbOk | kv::kMbIconExclamation);
  return false;
}

void PagedDialog::SetHelpOpener(HelpOpener opener) {
  Opener() = opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}
