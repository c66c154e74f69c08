/*
 * Finds the host that a settings page should work with and judges whether a text can be a host.
 * The lookup goes through the page's array to the first page's field, so it sees edits not yet
 * saved, and falls back to stored data. The syntax test tries addresses first and then the rules
 * for name labels.
 */
#include "core/dialogs/check_pages/common/check_host.h"

#include <arpa/inet.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "core/dialogs/pages/dialog_array.h"

namespace tesselui {

QWidget* GeneralHostField(const ExDialog& page) {
  DialogArray* array = page.Array();
  if (array == nullptr || array->GetSize() == 0) return nullptr;
  const DialogArray::Page general = array->Get(0);
  // The first page asking about itself also gets null, so CheckHost then reads its stored address.
  if (!general || general.get() == &page) return nullptr;
  return general->Control(kHostControlId);
}

QString CheckHost(const ExDialog& page) {
  if (QWidget* field = GeneralHostField(page)) {
    if (auto* combo = qobject_cast<QComboBox*>(field)) return combo->currentText().trimmed();
    if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text().trimmed();
  }
  const _data::BaseData* stored = page.Target() != nullptr ? page.Target() : &page.Bag();
  // Bit 2 of the type marks a string property; without it the host is empty.
  if (stored->TypeOf(kHostControlId) & 2) return QString::fromStdString(stored->GetString(kHostControlId)).trimmed();
  return {};
}

bool FocusGeneralHost(const ExDialog& page) {
  QWidget* field = GeneralHostField(page);
  if (field == nullptr) return false;
  // The page is selected first because a field on a hidden page cannot take the focus.
  page.Array()->Select(0);
  field->setFocus(Qt::OtherFocusReason);
  if (auto* combo = qobject_cast<QComboBox*>(field)) {
    if (combo->lineEdit() != nullptr) combo->lineEdit()->selectAll();
  } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    edit->selectAll();
  }
  return true;
}

namespace {

bool IsAddress(int family, const QString& text) {
  unsigned char address[16];
  return inet_pton(family, text.toLatin1().constData(), address) == 1;
}

// An IPv6 address, with its zone ("%eth0") if any.
bool IsIpv6Address(const QString& text) {
  const qsizetype zone = text.indexOf('%');
  // In "fe80::1%eth0" the zone sign is at 7 and "fe80::1" is parsed; "fe80::1%" is refused because
  // the sign is last, leaving the zone empty.
  return IsAddress(AF_INET6, zone < 0 ? text : text.left(zone)) && zone != text.size() - 1;
}

}  // namespace

bool IsHostNameOrAddress(const QString& host) {
  QString name = host;
  // An IPv6 address may come as written in URLs.
  if (name.startsWith('[') && name.endsWith(']')) return IsIpv6Address(name.mid(1, name.size() - 2));
  if (IsAddress(AF_INET, name) || IsIpv6Address(name)) return true;
  // Just one dot is dropped: "example.com." passes, while "example.com.." keeps an empty label and
  // fails below.
  if (name.endsWith('.')) name.chop(1);  // the root's dot
  if (name.isEmpty() || name.size() > 253) return false;
  for (const QString& label : name.split('.')) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-')) return false;
    for (const QChar c : label) {
      // isLetterOrNumber takes letters of other scripts too, so a name such as "münchen" passes.
      if (!c.isLetterOrNumber() && c != '-' && c != '_') return false;
    }
  }
  return true;
}

QString InvalidHostText(const QString& host) {
  return QStringLiteral("Host name or address '%1' is invalid").arg(host);
}

void DigitsOnly(QLineEdit* field) {
  static const QRegularExpression digits(QStringLiteral("[0-9]*"));
  // The field owns its validator; the pattern also matches no digits, so the field can be emptied.
  field->setValidator(new QRegularExpressionValidator(digits, field));
}

}  // namespace tesselui
