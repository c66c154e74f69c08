// What a Settings page knows of the check's host: the General page, always
// the first page of the same array, holds it in its field 4120 as the user
// left it; a page on its own reads the stored address instead.
#pragma once

#include <QString>

class ExDialog;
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

}  // namespace tesselui
