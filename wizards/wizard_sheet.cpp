/*
 * Leads the user through the pages of a wizard, one step at a time. Pages are added first; exec()
 * then runs Init, which fits the list of steps and activates page 0. Next and Finish let the page
 * validate itself in OnOk and then ask its own hook, and either can keep the sheet where it is;
 * Back asks only the hook. Activate does the move, and UpdateButtons then sets the buttons from
 * the page's position and IsComplete, as it does whenever a page emits completeChanged.
 */
#include "wizards/wizard_sheet.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QStyle>
#include <algorithm>

#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_wizard_sheet.h"
#include "wizards/wizard_page.h"

CWizardSheet::CWizardSheet(const QString& title, int helpContext, QWidget* parent)
    : PagedDialog(helpContext, parent), ui_(std::make_unique<Ui::WizardSheet>()) {
  ui_->setupUi(this);
  setWindowTitle(title);
  // The list shows the steps; the buttons walk them.
  ui_->stepList->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Each step's text wraps to the lines it needs (FitSteps).
  ui_->stepList->setUniformItemSizes(false);
  // Lets eventFilter see the list being resized, so the steps are fitted again.
  ui_->stepList->viewport()->installEventFilter(this);
  SetPageHost(ui_->stepList, ui_->pageFrame);
  connect(ui_->backButton, &QPushButton::clicked, this, &CWizardSheet::Back);
  connect(ui_->nextButton, &QPushButton::clicked, this, &CWizardSheet::Next);
  connect(ui_->finishButton, &QPushButton::clicked, this, &CWizardSheet::Finish);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CWizardSheet::reject);
  connect(ui_->helpButton, &QPushButton::clicked, this, &CWizardSheet::OpenHelp);
}

// Defined here, where Ui::WizardSheet is a complete type, as the unique_ptr needs to delete it.
CWizardSheet::~CWizardSheet() = default;

// The caption is read now, so the page has to know it by the time it is added.
void CWizardSheet::AddPage(CWizardPage* page) {
  connect(page, &CWizardPage::completeChanged, this, &CWizardSheet::UpdateButtons);
  Pages().Add(page->Caption(), DialogArray::Page(page), 0);
}

// The cast holds because AddPage accepts nothing but a CWizardPage.
CWizardPage* CWizardSheet::Page(int index) { return static_cast<CWizardPage*>(Pages().Get(index).get()); }

CWizardPage* CWizardSheet::CurrentPage() { return Page(CurrentIndex()); }

bool CWizardSheet::Init() {
  if (!PagedDialog::Init()) return false;
  FitSteps();
  Activate(0);
  return true;
}

// The list's own wrapping lays the rows out at one width and draws them at
// another once the sheet is resized, so a step's lines ran over the next
// one. Each row is given the height its text takes at the list's width.
void CWizardSheet::FitSteps() {
  QListWidget* steps = ui_->stepList;
  const int margin = steps->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, steps) + 1;
  const int width = steps->viewport()->width();
  for (int row = 0; row < steps->count(); ++row) {
    QListWidgetItem* step = steps->item(row);
    // The height of 1 << 20 leaves the wrapped text room to grow, and max keeps the width positive
    // while the list is still very narrow. A width of 120 with a margin of 3 leaves 114 for the
    // text.
    const QRect text = steps->fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - 2 * margin), 1 << 20),
                                                         Qt::TextWordWrap, step->text());
    const QSize size(width, std::max(text.height(), steps->iconSize().height()) + 2);
    // Set only when it differs, since a new size hint lays the list out again and may resize the
    // viewport, which leads back here.
    if (step->sizeHint() != size) step->setSizeHint(size);
  }
}

int CWizardSheet::exec() {
  if (!Init()) return Rejected;
  return QDialog::exec();
}

// The page hears OnSetActive before the buttons are updated, so whatever it fills in there already
// counts for IsComplete.
void CWizardSheet::Activate(int index) {
  ShowPage(index, true);
  if (CWizardPage* page = CurrentPage()) page->OnSetActive();
  UpdateButtons();
}

void CWizardSheet::UpdateButtons() {
  const int index = CurrentIndex();
  const bool last = index == Pages().GetSize() - 1;
  const CWizardPage* page = CurrentPage();
  const bool complete = page != nullptr && page->IsComplete();
  ui_->backButton->setEnabled(index > 0);
  ui_->nextButton->setEnabled(!last && complete);
  ui_->finishButton->setEnabled(last && complete);
  // The default button moves along with the steps, so Enter goes on until the last page and
  // finishes there.
  QPushButton* preferred = last ? ui_->finishButton : ui_->nextButton;
  preferred->setDefault(true);
}

// An InternalError keeps the sheet on the page without a message here; other errors are shown with
// their text first.
bool CWizardSheet::Validated(CWizardPage& page) {
  try {
    page.OnOk();
    return true;
  } catch (const std_error::InternalError&) {
    return false;
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
    return false;
  }
}

void CWizardSheet::Back() {
  CWizardPage* page = CurrentPage();
  if (CurrentIndex() <= 0 || page == nullptr || !page->OnWizardBack()) return;
  Activate(CurrentIndex() - 1);
}

void CWizardSheet::Next() {
  CWizardPage* page = CurrentPage();
  // Next is also reached from accept() and from Ctrl+PageDown, which don't go through the button,
  // so its state is checked here.
  if (page == nullptr || !ui_->nextButton->isEnabled()) return;
  if (!Validated(*page) || !page->OnWizardNext()) return;
  Activate(CurrentIndex() + 1);
}

void CWizardSheet::Finish() {
  CWizardPage* page = CurrentPage();
  if (page == nullptr || !ui_->finishButton->isEnabled()) return;
  if (!Validated(*page) || !page->OnWizardFinish()) return;
  // Calls the base class directly: the sheet's own accept() would come back to Finish without end.
  QDialog::accept();
}

// A request to accept the dialog means going one step on, and closes the sheet only from the last
// page.
void CWizardSheet::accept() {
  if (CurrentIndex() == Pages().GetSize() - 1) {
    Finish();
  } else {
    Next();
  }
}

bool CWizardSheet::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only noted and still passes on to the base class.
  if (event->type() == QEvent::Resize && watched == ui_->stepList->viewport()) FitSteps();
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // isAncestorOf is false for the sheet itself, hence the first test, and for widgets in other
    // windows, so keys typed in a dialog above the sheet don't turn its pages.
    if (widget != nullptr && (widget == this || isAncestorOf(widget)) &&
        (key->modifiers() & Qt::ControlModifier) != 0 &&
        (key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)) {
      key->key() == Qt::Key_PageDown ? Next() : Back();
      key->accept();
      // The key is used up even if the page refused to move, so the focused widget doesn't scroll
      // as well.
      return true;
    }
  }
  return PagedDialog::eventFilter(watched, event);
}
