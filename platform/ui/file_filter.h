// File dialogs take their filters in the classic form the windows were
// written with: "Text files (*.txt)|*.txt|All files (*.*)|*.*||" (pairs of
// a label and its patterns separated by "|", patterns by ";", the list ended
// by "||"). QFileDialog wants "Text files (*.txt);;All files (*)".
#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// The Qt filter list of a classic filter string. Each label keeps its text
// and gets its patterns in parentheses when it does not show them already;
// "*.*" becomes "*". Pairs with no pattern are dropped.
QStringList QtFilters(const QString& classic);
// The same list joined with ";;", as QFileDialog's functions take it.
QString QtFilterString(const QString& classic);

}  // namespace kv
