/*
 * Answers a message box request from one of three sources, tried in order: the live script, the
 * unscripted-box handler, then a real modal QMessageBox. The first two are file-wide pointers read
 * without a lock, so boxes, scripts and handler changes belong on one thread. Masks split the
 * style into button set, icon and default button. EscapeAnswer reads the same button bits, so a
 * script with an empty queue gives the answer that MessageBox falls back to when no button was
 * clicked.
 */
#include "platform/ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace kv {

namespace {

MessageBoxScript* g_script = nullptr;
UnscriptedBoxHandler g_unscripted = nullptr;

struct ButtonSet {
  std::vector<std::pair<int, QMessageBox::StandardButton>> buttons;
};

// The low four bits are one number, not separate flags: 0x3 is yes/no/cancel, not 0x1 plus 0x2.
// The order of each list matters, since MessageBox picks the default button by its position here.
ButtonSet ButtonsOf(unsigned style) {
  switch (style & 0xF) {
    case kMbOkCancel:
      return {{{kIdOk, QMessageBox::Ok}, {kIdCancel, QMessageBox::Cancel}}};
    case kMbAbortRetryIgnore:
      return {{{kIdAbort, QMessageBox::Abort}, {kIdRetry, QMessageBox::Retry}, {kIdIgnore, QMessageBox::Ignore}}};
    case kMbYesNoCancel:
      return {{{kIdYes, QMessageBox::Yes}, {kIdNo, QMessageBox::No}, {kIdCancel, QMessageBox::Cancel}}};
    case kMbYesNo:
      return {{{kIdYes, QMessageBox::Yes}, {kIdNo, QMessageBox::No}}};
    case kMbRetryCancel:
      return {{{kIdRetry, QMessageBox::Retry}, {kIdCancel, QMessageBox::Cancel}}};
    default:
      return {{{kIdOk, QMessageBox::Ok}}};
  }
}

// Compares the four bits as a whole, because 0x30 (exclamation) contains the bits of both 0x10 and
// 0x20.
QMessageBox::Icon IconOf(unsigned style) {
  switch (style & 0xF0) {
    case kMbIconStop:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconExclamation:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

int EscapeAnswer(unsigned style) {
  switch (style & 0xF) {
    case kMbOkCancel:
    case kMbYesNoCancel:
    case kMbRetryCancel:
      return kIdCancel;
    case kMbYesNo:
      return kIdNo;
    case kMbAbortRetryIgnore:
      return kIdAbort;
    default:
      return kIdOk;
  }
}

UnscriptedBoxHandler SetUnscriptedBoxHandler(UnscriptedBoxHandler handler) {
  const UnscriptedBoxHandler before = g_unscripted;
  g_unscripted = handler;
  return before;
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style) {
  const QString title = caption.isEmpty() ? QString::fromUtf8(kDefaultCaption) : caption;
  if (g_script != nullptr) return g_script->Take(text, title, style);
  if (g_unscripted != nullptr) return g_unscripted(text, title, style);

  QMessageBox box(IconOf(style), title, text, QMessageBox::NoButton, parent);
  const ButtonSet set = ButtonsOf(style);
  std::vector<std::pair<QAbstractButton*, int>> answers;
  for (const auto& [answer, standard] : set.buttons) answers.emplace_back(box.addButton(standard), answer);
  // Style 0x104 is yes/no with index 1, so No is the default. The third-button bit wins if both
  // are set; in a set of two buttons its index 2 falls back to the first.
  std::size_t defaultIndex = (style & kMbDefButton3) ? 2 : (style & kMbDefButton2) ? 1 : 0;
  if (defaultIndex >= answers.size()) defaultIndex = 0;
  box.setDefaultButton(static_cast<QPushButton*>(answers[defaultIndex].first));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The text often holds data (a server's reply, a name, an error text):
  // shown as it stands, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
  for (const auto& [button, answer] : answers) {
    if (box.clickedButton() == button) return answer;
  }
  return EscapeAnswer(style);
}

MessageBoxScript::MessageBoxScript() {
  Q_ASSERT(g_script == nullptr);
  g_script = this;
}

// Clears the pointer without bringing back an earlier script, so the lifetimes of two scripts must
// not overlap.
MessageBoxScript::~MessageBoxScript() { g_script = nullptr; }

int MessageBoxScript::Take(const QString& text, const QString& caption, unsigned style) {
  int answer;
  if (answers_.empty()) {
    ++unexpected_;
    answer = EscapeAnswer(style);
  } else {
    answer = answers_.front();
    answers_.pop_front();
  }
  shown_.push_back({text, caption, style, answer});
  return answer;
}

}  // namespace kv
