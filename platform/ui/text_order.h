// The one order of texts that the user reads in a list, a tree or a picker:
// the collation of the user's language, without regard to case ("alpha",
// "Beta", "gamma"). A list that the user sorts by a column (CKvSortClass)
// and a model that keeps its rows in order both use it.
#pragma once

#include <QString>

namespace kv {

// Negative, zero or positive as a sorts before, with or after b.
int CompareText(const QString& a, const QString& b);
inline bool TextLess(const QString& a, const QString& b) { return CompareText(a, b) < 0; }

}  // namespace kv
