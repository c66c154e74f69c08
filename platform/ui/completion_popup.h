// A completer's list of suggestions is a Qt popup: while it is open it takes
// every key and click of the program. Left so, an Alt+letter meant for
// another field is swallowed, a click on another field only closes the
// list, and what the user then types lands in the field being completed,
// which is stored with it. The fields' completers let such input through:
// the list closes and the key or click goes where the user sent it.
#pragma once

class QCompleter;

namespace kv {

// From now on, while completer's list is open: a key with Alt or Meta held,
// a function key, Ctrl+Tab and Ctrl+PgUp/PgDn close the list without
// completing and then reach the window as if the list had not been there
// (mnemonics and shortcuts work); a press of a mouse button outside the
// list closes it and reaches the widget under the pointer, which takes the
// focus as a click gives it. A list that would offer nothing but the text
// typed is not shown (it would only lie over the next field), and the list
// has a line round it. Everything else works as the completer does.
void LetInputPassCompletion(QCompleter* completer);

}  // namespace kv
