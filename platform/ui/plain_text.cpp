#include "platform/ui/plain_text.h"

namespace kv {

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  // Always rich text, so that the tooltip never guesses; escaped, so that
  // nothing in it is markup.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace kv
