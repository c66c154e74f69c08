// What a Settings page knows of the check's host: the General page, always
// the first page of the same array, holds it in its field 4120 as the user
// left it; a page on its own reads the stored address instead.
#pragma once

#include <QString>

class ExDialog;
class QLineEdit;
class QWidget;

namespace tesselui {

inline constexpr int kHostControlId = 4120;

// The General page's host field; null for a page on its own or when the
// first page has no such field.
QWidget* GeneralHostField(const ExDialog& page);
// The host as the General page shows it, else the page's stored address.
QString CheckHost(const ExDialog& page);
// Shows the General page and puts the focus on its host field, all its text
// selected. False when there is no such page.
bool FocusGeneralHost(const ExDialog& page);

// Whether host is a host name (labels of letters, digits, "-" and "_"
// joined by dots) or an IPv4 or IPv6 address; a blank or any other sign
// makes it neither.
bool IsHostNameOrAddress(const QString& host);
// The refusal of a host that is neither.
QString InvalidHostText(const QString& host);

// Makes field take digits only, as a TCP port field does; the range is
// checked on OK against the property's limits.
void DigitsOnly(QLineEdit* field);

}  // namespace tesselui
