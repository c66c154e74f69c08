// The regular expressions an event-log check searches descriptions with.
//
// The dialect: ordinary characters; "." any character; [..] sets with
// ranges, a leading ^ negating, \t for a tab and a backslash taking the next
// character literally; * + ? (a ? right after another of them changes
// nothing here, since only whether there is a match counts); | alternation;
// ( ) and { } grouping; ^ and $ the start and end of the whole text; a
// backslash taking the next character literally or naming an abbreviation
// (\a letter or digit, \b blank or tab, \c letter, \d digit, \h hexadecimal
// digit, \n a line break, \q a quoted text, \w a word of letters, \z an
// unsigned integer); and ! that lets the following element match nowhere
// here: it matches no text itself and holds where that element does not
// match from this point on.
//
// Matching is by bytes and case-sensitive, and the match may start anywhere.
// It runs in time linear in the text for a given pattern (one extra pass
// per "!" position) and with no recursion over the text, so a long
// description cannot exhaust the worker's stack.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class EventRegex {
 public:
  // Throws std::invalid_argument for a pattern outside the dialect: an
  // unbalanced bracket or parenthesis, a reversed range, a quantifier with
  // nothing to repeat, a backslash at the end, or nesting deeper than 256.
  explicit EventRegex(std::string_view pattern);
  ~EventRegex();
  EventRegex(EventRegex&&) noexcept;
  EventRegex& operator=(EventRegex&&) noexcept;

  // Whether the pattern matches somewhere in text.
  bool Search(std::string_view text) const;

 private:
  struct Program;
  std::unique_ptr<Program> program_;
};

// Whether a pattern is one the check can use; settings pages ask this.
bool CompilesAsEventRegex(std::string_view pattern);
