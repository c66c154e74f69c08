// Text from outside the program (a server's reply, a check's or a group's
// name, a description, an address, a path, a property value, an error text)
// is shown as it stands wherever it appears. Qt takes any text that looks
// like markup for rich text in tooltips and in labels left at Qt::AutoText:
// a reply holding <img src="/dev/zero"> would make a tooltip read that file,
// and one naming a FIFO would freeze the window.
//
// The rule holds by construction, in one place: GuardOutsideText, installed
// once on the application by every program of the desktop side (and by the
// test harness), makes every tooltip plain, whichever model or widget gave
// it, and every label plain unless it says Qt::RichText. Models and widgets
// hand their texts over as they stand; nobody writes rich text of outside
// text by hand.
#pragma once

#include <QString>

class QApplication;

namespace kv {

// A tooltip that shows text literally: markup escaped, line breaks and runs
// of blanks kept, long lines wrapped. Empty for an empty text, so that no
// tooltip shows. A text that is already such a tooltip comes back as it is.
QString PlainToolTip(const QString& text);

// Whether tip is what PlainToolTip makes: rich text that holds no markup
// but its own frame.
bool IsPlainToolTip(const QString& tip);

// Installs the guard on app (once; a second call does nothing):
// - every tooltip shown (an item view's cell, whatever its model answers
//   for Qt::ToolTipRole; a tab; any widget's own) goes through
//   PlainToolTip;
// - every label left at Qt::AutoText becomes Qt::PlainText when it is
//   polished, before it is first laid out or shown (the tooltip's own label
//   excepted: it shows what the first rule made). A label of rich text of
//   our own sets Qt::RichText, and never shows outside text: Qt reads any
//   file an image of rich text names.
void GuardOutsideText(QApplication& app);

}  // namespace kv
