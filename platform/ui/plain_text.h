// Text from outside the program (a server's reply, a check's or a group's
// name, a description, an address, a property value, an error text) is shown
// as it stands wherever it appears. Qt takes any text that looks like markup
// for rich text in tooltips and in labels left at Qt::AutoText: a reply
// holding <img src="/dev/zero"> would make a tooltip read that file, and one
// naming a FIFO would freeze the window. Labels that show such text use
// Qt::PlainText; tooltips go through PlainToolTip.
#pragma once

#include <QString>

namespace kv {

// A tooltip that shows text literally: markup escaped, line breaks and runs
// of blanks kept, long lines wrapped. Empty for an empty text, so that no
// tooltip shows.
QString PlainToolTip(const QString& text);

}  // namespace kv
