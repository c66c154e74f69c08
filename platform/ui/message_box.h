// The one message box of the desktop side. Every text a window shows in a
// message box goes through MessageBox, with the style bits and answers that
// the windows have always used (the values of the classic message box).
// Tests install a MessageBoxScript: no box is shown, the next answers come
// from its queue and every box asked for is recorded. A box asked for while
// no script lives goes to the unscripted-box handler when one is set: the
// test programs' main sets one that fails the running test with the box's
// text, so a box no test expected never waits for a click that never comes.
#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace kv {

// Style bits: one button set, one icon, one default button.
enum MessageBoxStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconStop = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconExclamation = 0x30,
  kMbIconInformation = 0x40,
  kMbDefButton2 = 0x100,
  kMbDefButton3 = 0x200,
};

// Answers.
enum MessageBoxAnswer : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

// The program's name, the caption of a box asked for without one.
inline constexpr const char* kDefaultCaption = "Corvane";

// Shows a modal box on the GUI thread and returns the button pressed. Closing
// the box with Escape or the window's close answers Cancel where the box has
// a Cancel button, else No for a yes/no box, else OK.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style);
inline int MessageBox(QWidget* parent, const QString& text, unsigned style = kMbOk | kMbIconExclamation) {
  return MessageBox(parent, text, QString(), style);
}

// The answer a box gives when closed without a button press.
int EscapeAnswer(unsigned style);

// Takes a box that no script answers instead of showing it, and returns its
// answer. Null (the program's own) shows the box. Returns the one set before.
using UnscriptedBoxHandler = int (*)(const QString& text, const QString& caption, unsigned style);
UnscriptedBoxHandler SetUnscriptedBoxHandler(UnscriptedBoxHandler handler);

// A box as it was asked for, and the answer it gave.
struct ShownMessageBox {
  QString text;
  QString caption;
  unsigned style = 0;
  int answer = 0;
};

// While one lives, boxes are answered from its queue instead of shown; with
// the queue empty a box answers as if closed with Escape and counts as
// unexpected. One script at a time, GUI thread only.
class MessageBoxScript {
 public:
  MessageBoxScript();
  ~MessageBoxScript();
  MessageBoxScript(const MessageBoxScript&) = delete;
  MessageBoxScript& operator=(const MessageBoxScript&) = delete;

  // Queues the answer of the next box.
  void Answer(int answer) { answers_.push_back(answer); }
  const std::vector<ShownMessageBox>& Shown() const { return shown_; }
  // Boxes that found no queued answer.
  int Unexpected() const { return unexpected_; }
  // Answers still queued.
  std::size_t Pending() const { return answers_.size(); }

  int Take(const QString& text, const QString& caption, unsigned style);

 private:
  std::deque<int> answers_;
  std::vector<ShownMessageBox> shown_;
  int unexpected_ = 0;
};

}  // namespace kv
