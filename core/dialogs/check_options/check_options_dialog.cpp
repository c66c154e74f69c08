#include "core/dialogs/check_options/check_options_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

#include "core/model/xml_saver.h"
#include "platform/ui/icons.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"
#include "system/error.h"
#include "ui_check_options_dialog.h"

namespace {

constexpr int kFirstPageIcon = 174;
constexpr int kPageIcons = 6;
// The frame's margin around the page.
constexpr int kPageMargin = 5;

CCheckOptionsDialog::HelpOpener& Opener() {
  static CCheckOptionsDialog::HelpOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

QString HelpFile(int context) {
  return QString::fromStdString(_data::ProgramDataFolder()) + QStringLiteral("/help/%1.html").arg(context);
}

}  // namespace

CCheckOptionsDialog::CCheckOptionsDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::CheckOptionsDialog) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("checkOptionsDialog"));
  std::vector<QIcon> icons;
  for (int i = 0; i < kPageIcons; ++i) icons.push_back(kv::Icon(kFirstPageIcon + i));
  ui_->pageList->SetImages(std::move(icons));
  connect(ui_->pageList, &CPageListCtrl::rowChosen, this, [this](int row) { pages_.Select(row); });
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &CCheckOptionsDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &CCheckOptionsDialog::reject);
  connect(ui_->buttonBox, &QDialogButtonBox::helpRequested, this, &CCheckOptionsDialog::OpenHelp);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, &CCheckOptionsDialog::OpenHelp);
  ui_->pageFrame->installEventFilter(this);
  // The page switch must reach the dialog before a focused control (a spin
  // box, a text field) takes the keys for itself.
  qApp->installEventFilter(this);
}

CCheckOptionsDialog::~CCheckOptionsDialog() {
  qApp->removeEventFilter(this);
  // The pages go before the widgets they sit in.
  pages_.RemoveAll();
  delete ui_;
}

CPageListCtrl* CCheckOptionsDialog::PageListCtrl() const { return ui_->pageList; }

QFrame* CCheckOptionsDialog::PageFrame() const { return ui_->pageFrame; }

void CCheckOptionsDialog::SetTitles(const QString& path, const QString& second) {
  path_ = path;
  second_ = second;
  const QByteArray a = path_.toUtf8();
  const QByteArray b = second_.toUtf8();
  setWindowTitle(
      QString::asprintf(kv::LoadString(kv::kIdsCheckOptionsTitle).toUtf8().constData(), a.constData(), b.constData()));
}

bool CCheckOptionsDialog::Init() {
  if (initialised_) return true;
  if (!pages_.Create(ui_->pageFrame)) return false;
  // The frame holds the largest page.
  QSize largest;
  for (int i = 0; i < pages_.GetSize(); ++i) largest = largest.expandedTo(pages_[i]->sizeHint());
  ui_->pageFrame->setMinimumSize(largest + QSize(2 * kPageMargin, 2 * kPageMargin));
  adjustSize();
  pages_.Attach(ui_->pageList, PageRect());
  initialised_ = true;
  return true;
}

int CCheckOptionsDialog::exec() {
  if (!Init()) return Rejected;
  return QDialog::exec();
}

QRect CCheckOptionsDialog::PageRect() const {
  return ui_->pageFrame->rect().adjusted(kPageMargin, kPageMargin, -kPageMargin, -kPageMargin);
}

void CCheckOptionsDialog::ShowPage(int index, bool focus) {
  pages_.Select(index);
  if (!focus) return;
  DialogArray::Page page = pages_.Get(index);
  if (!page) return;
  // The first control of the page that takes the focus by Tab.
  for (QWidget* w = page->nextInFocusChain(); w != nullptr && w != page.get(); w = w->nextInFocusChain()) {
    if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

bool CCheckOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->pageFrame && event->type() == QEvent::Resize) {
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

void CCheckOptionsDialog::accept() {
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

int CCheckOptionsDialog::HelpContextOf(const ExDialog* page) {
  if (page == nullptr) return kHelpContext;
  if (page->HelpContextId() != -1) return page->HelpContextId();
  if (page->TemplateId() > 0) return 0x20000 + page->TemplateId();
  return kHelpContext;
}

int CCheckOptionsDialog::HelpContext() const { return HelpContextOf(pages_.Get(pages_.GetSelected()).get()); }

bool CCheckOptionsDialog::OpenHelp() {
  for (int context : {HelpContext(), int(kHelpContext)}) {
    const QString file = HelpFile(context);
    if (QFileInfo::exists(file) && Opener()(QUrl::fromLocalFile(file))) return true;
  }
  kv::MessageBox(this, QStringLiteral("Failed to launch help."), kv::kMbOk | kv::kMbIconExclamation);
  return false;
}

void CCheckOptionsDialog::SetHelpOpener(HelpOpener opener) {
  Opener() = opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}
