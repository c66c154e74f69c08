// The one order of texts that the user reads in a list, a tree or a picker:
// the collation of the user's language, without regard to case ("alpha",
// "Beta", "émile", "gamma"). A list that the user sorts by a column
// (CKvSortClass), the monitor's lists and trees, and a model that keeps its
// rows in order all use it.
#pragma once

#include <QCollatorSortKey>
#include <QString>

namespace kv {

// Negative, zero or positive as a sorts before, with or after b.
int CompareText(const QString& a, const QString& b);
inline bool TextLess(const QString& a, const QString& b) { return CompareText(a, b) < 0; }
// The same order as a key made once: a model that sorts many rows makes each
// row's key once and compares keys, which is much cheaper than comparing texts.
QCollatorSortKey TextKey(const QString& text);

}  // namespace kv
