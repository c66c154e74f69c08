// Text helpers of the network library, on std::string.
//
// Blanks here are the protocol blanks: space, tab, line feed, vertical tab
// and carriage return.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A namespace of their own: bastrel has helpers of the same names with other rules.
namespace nettext {

// printf-style formatting; safe from any thread.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The rest of the text from a position; the empty text at or past the end.
std::string Mid(std::string_view text, size_t from);
// count characters from a position, fewer when the text ends first.
std::string Mid(std::string_view text, size_t from, size_t count);
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
// Upper-cases the letters a-z only.
std::string MakeUpper(std::string_view text);
// n copies of one character.
std::string RepeatChar(char c, size_t n);
std::string IntText(int value);

// Exact comparison; a null pointer equals the empty text.
bool Equals(std::string_view text, const char* other);
// Comparison without case (as CompareNoCase); a null pointer equals the empty text.
bool EqualsNoCase(std::string_view text, const char* other);
// The position of c, or notFound.
size_t Find(std::string_view text, char c, size_t notFound = std::string::npos);
// A null pointer gives false, an empty prefix or suffix true.
bool StartsWith(std::string_view text, const char* prefix);
bool EndsWith(std::string_view text, const char* suffix);

// Folds A-Z and the codes 192-223 to the code plus 32, then compares byte by
// byte; the difference of the first unequal bytes, 0 when equal.
int CompareNoCase(const char* a, const char* b);
// Passes over blanks, tabs, carriage returns and line feeds.
const char* SkipBlanks(const char* text);

}  // namespace nettext
