/*
 * Carries commands from menus and tool bars to a frame window, and handles that window's closing,
 * minimising and status panes. Loading a bar connects its entries through RouteCommand, which
 * sends kWmCommand to the bar's window; the frame's OnMessage takes the id out and hands it to
 * OnCommand, which a derived frame overrides. The other way, the frame finds the actions of an id
 * among its children to enable or check them. The command id on the action is what ties both
 * directions together.
 */
#include "platform/ui/kv_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QToolButton>

#include "platform/ui/icons.h"
#include "platform/ui/resources.h"
#include "platform/ui/string_table.h"

namespace kv {

namespace {

// Makes a chosen entry reach the window of via as kWmCommand.
void RouteCommand(QAction* action, QWidget* via) {
  const int id = CKvMenu::CommandOf(action);
  if (id == 0) return;
  // The window is looked up when the entry is chosen, so a bar can be loaded before it is put into
  // its frame. With via as context the connection ends when the bar is destroyed.
  QObject::connect(action, &QAction::triggered, via, [via, id] { Send(via->window(), kWmCommand, id); });
}

// Connects the leaves of the menu tree; an entry that opens a submenu sends nothing itself. A
// second run over the same actions would connect them again and send each choice twice.
void RouteMenu(QMenu* menu, QWidget* via) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (action->menu() != nullptr) {
      RouteMenu(action->menu(), via);
    } else {
      RouteCommand(action, via);
    }
  }
}

void SetMenuIconSize(CKvMenu* menu, int width, int height) {
  menu->SetIconSize(width, height);
  for (QAction* action : menu->actions()) {
    if (auto* popup = qobject_cast<CKvMenu*>(action->menu())) SetMenuIconSize(popup, width, height);
  }
}

// Holds the low word of a button's style on its action. The high word is not kept here:
// GetButtonStyle reads it from the action's state.
constexpr const char* kStyleProperty = "kvButtonStyle";

}  // namespace

// ---- CKvFrameWnd ----

CKvFrameWnd::CKvFrameWnd(QWidget* parent) : QMainWindow(parent) { DeliverMessages(this); }

void CKvFrameWnd::ShowFromTray() {
  // Drops the minimised bit alone, so a maximised window comes back maximised.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

QList<QAction*> CKvFrameWnd::CommandActions(int id) const {
  QList<QAction*> found;
  if (id == 0) return found;
  // The search goes through the whole object tree below the frame, so a menu entry and a button
  // with the same id are both found.
  for (QAction* action : findChildren<QAction*>()) {
    if (!action->isSeparator() && CKvMenu::CommandOf(action) == id) found << action;
  }
  return found;
}

void CKvFrameWnd::EnableCommand(int id, bool enable) {
  for (QAction* action : CommandActions(id)) action->setEnabled(enable);
}

void CKvFrameWnd::CheckCommand(int id, bool check) {
  for (QAction* action : CommandActions(id)) {
    // An action that is not checkable shows no check mark.
    action->setCheckable(true);
    action->setChecked(check);
  }
}

std::int64_t CKvFrameWnd::OnMessage(int msg, std::uint64_t wParam, std::int64_t) {
  // The id is the low 16 bits of wParam: 0x12345 arrives as command 0x2345.
  if (msg == kWmCommand) return OnCommand(static_cast<int>(wParam & 0xFFFFu)) ? 1 : 0;
  return 0;
}

bool CKvFrameWnd::OnCommand(int) { return false; }

bool CKvFrameWnd::OnClose() { return true; }

void CKvFrameWnd::closeEvent(QCloseEvent* e) {
  // Only the window system's close box is spontaneous; close() is the
  // program's own wish to end.
  if (e->spontaneous() && closeBoxMinimizes_) {
    e->ignore();
    showMinimized();
    return;
  }
  if (!OnClose()) {
    e->ignore();
    return;
  }
  e->accept();
}

void CKvFrameWnd::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || !minimizeToTray_ || !isMinimized()) return;
  // Hiding in the middle of the state change confuses some window
  // managers; hide once it has settled, if still minimised then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (minimizeToTray_ && isMinimized()) hide();
      },
      Qt::QueuedConnection);
}

// ---- CKvMenuBar ----

CKvMenuBar::CKvMenuBar(QWidget* parent) : QMenuBar(parent), menu_(new CKvMenu(this)) {}

bool CKvMenuBar::LoadMenu(int id) {
  if (!FindMenu(id)) return false;
  clear();
  menu_->LoadMenu(id);
  // The bar shows the menu's own actions, not copies, so a change to an entry of menu_ shows in
  // the bar too.
  for (QAction* action : menu_->actions()) addAction(action);
  RouteMenu(menu_, this);
  return true;
}

bool CKvMenuBar::AddToolbar(int id) { return menu_->LoadToolbar(id); }

void CKvMenuBar::SetIconSize(int width, int height) { SetMenuIconSize(menu_, width, height); }

// ---- CKvToolBar ----

CKvToolBar::CKvToolBar(QWidget* parent) : QToolBar(parent) {}

bool CKvToolBar::LoadToolBar(int id) {
  const auto buttons = FindToolBar(id);
  if (!buttons) return false;
  clear();
  for (const ToolBarResEntry& button : *buttons) {
    if (button.command == 0) {
      addSeparator()->setProperty(kStyleProperty, kTbbsSeparator);
      continue;
    }
    const QString text = button.text != nullptr ? QString::fromUtf8(button.text) : QString();
    QAction* action = addAction(Icon(button.icon), text);
    // Must come before RouteCommand, which reads the id once, when it connects.
    action->setData(button.command);
    action->setToolTip(text);
    action->setProperty(kStyleProperty, kTbbsButton);
    RouteCommand(action, this);
  }
  return true;
}

unsigned CKvToolBar::SetExtendedStyle(unsigned exStyle) {
  const unsigned before = exStyle_;
  exStyle_ = exStyle;
  // The arrow style decides how drop-down buttons open, so buttons already in the bar are brought
  // up to date.
  for (int i = 0; i < actions().size(); ++i) ApplyPopupMode(i);
  return before;
}

int CKvToolBar::CommandToIndex(int id) const {
  const QList<QAction*> items = actions();
  for (int i = 0; i < items.size(); ++i) {
    if (!items[i]->isSeparator() && CKvMenu::CommandOf(items[i]) == id) return i;
  }
  return -1;
}

int CKvToolBar::GetItemID(int index) const {
  const QList<QAction*> items = actions();
  if (index < 0 || index >= items.size()) return 0;
  return items[index]->isSeparator() ? 0 : CKvMenu::CommandOf(items[index]);
}

unsigned CKvToolBar::GetButtonStyle(int index) const {
  const QList<QAction*> items = actions();
  if (index < 0 || index >= items.size()) return ~0u;
  const QAction* action = items[index];
  if (action->isSeparator()) return kTbbsSeparator | (action->isVisible() ? 0u : kTbbsHidden);
  // The kind as it was set; the state as the button has it now.
  unsigned style = action->property(kStyleProperty).toUInt() & 0xFFFFu;
  if (action->isChecked()) style |= kTbbsChecked;
  if (!action->isEnabled()) style |= kTbbsDisabled;
  if (!action->isVisible()) style |= kTbbsHidden;
  return style;
}

// Takes the same word that GetButtonStyle answers, so a caller can read it, change a bit and write
// it back. For example 0x10002 stores kind 0x2 and gives a visible, enabled, checked check box.
void CKvToolBar::SetButtonStyle(int index, unsigned style) {
  const QList<QAction*> items = actions();
  if (index < 0 || index >= items.size()) return;
  QAction* action = items[index];
  // Done before the separator check, so that separators can be hidden too.
  action->setVisible((style & kTbbsHidden) == 0);
  if (action->isSeparator()) return;
  action->setProperty(kStyleProperty, style & 0xFFFFu & ~unsigned{kTbbsSeparator});
  action->setCheckable((style & kTbbsCheckBox) != 0);
  // Has no visible effect without kTbbsCheckBox: 0x10000 alone leaves the button unchecked.
  action->setChecked((style & kTbbsChecked) != 0);
  action->setEnabled((style & kTbbsDisabled) == 0);
  ApplyPopupMode(index);
}

void CKvToolBar::SetButtonMenu(int index, QMenu* menu) {
  const QList<QAction*> items = actions();
  if (index < 0 || index >= items.size()) return;
  // The button does not take ownership of the menu. A separator has no QToolButton, so nothing
  // happens for it.
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(items[index]))) button->setMenu(menu);
  ApplyPopupMode(index);
}

// Works from the stored kind and exStyle_, so it has to run after either changes. Kind 0x8 opens
// at once with exStyle_ 0, and from a separate arrow with exStyle_ 1.
void CKvToolBar::ApplyPopupMode(int index) {
  QAction* action = actions().value(index);
  if (action == nullptr) return;
  auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
  if (button == nullptr) return;
  const bool dropDown = (action->property(kStyleProperty).toUInt() & kTbbsDropDown) != 0;
  // With the arrow drawn apart, the button itself still runs its command;
  // without it, the whole button opens the menu.
  if (!dropDown) {
    button->setPopupMode(QToolButton::DelayedPopup);
  } else if ((exStyle_ & kTbStyleExDrawDdArrows) != 0) {
    button->setPopupMode(QToolButton::MenuButtonPopup);
  } else {
    button->setPopupMode(QToolButton::InstantPopup);
  }
}

// ---- CKvStatusBar ----

CKvStatusBar::CKvStatusBar(QWidget* parent) : QStatusBar(parent) {}

// Replaces all panes. panes_ and ids_ are filled in step, so an index from CommandToIndex fits
// SetPaneText.
void CKvStatusBar::SetIndicators(std::span<const int> ids) {
  qDeleteAll(panes_);
  panes_.clear();
  ids_.clear();
  for (int id : ids) {
    auto* pane = new QLabel(this);
    pane->setTextFormat(Qt::PlainText);  // panes show names and values
    if (id == kIdSeparator) {
      addWidget(pane, 1);
    } else {
      pane->setText(LoadString(id));
      pane->setAlignment(Qt::AlignCenter);
      // Keeps the pane at least as wide as its first text, even when a shorter one is set later.
      pane->setMinimumWidth(pane->sizeHint().width());
      addPermanentWidget(pane);
    }
    panes_ << pane;
    ids_ << id;
  }
}

// Answers the first match, or -1, which the pane methods refuse.
int CKvStatusBar::CommandToIndex(int id) const { return static_cast<int>(ids_.indexOf(id)); }

bool CKvStatusBar::SetPaneText(int index, const QString& text) {
  if (index < 0 || index >= panes_.size()) return false;
  panes_[index]->setText(text);
  return true;
}

QString CKvStatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= panes_.size()) return {};
  return panes_[index]->text();
}

}  // namespace kv
