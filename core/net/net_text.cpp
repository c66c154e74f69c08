/*
 * Builds, cuts, trims and compares byte strings. Upper-casing and case-blind comparison go by
 * fixed byte ranges and not by the locale. Nearly all functions return a new string, number or
 * flag that does not refer to the input; SkipBlanks instead returns a pointer into its argument.
 * Nothing is kept between calls, so no call depends on an earlier one.
 */
#include "core/net/net_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nettext {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }

// Works on single bytes: 65 becomes 97 and 192 becomes 224. The upper range is shifted whole, so
// 215 and 223 move too, to 247 and 255.
unsigned char Fold(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 223)) return static_cast<unsigned char>(c + 32);
  return c;
}

}  // namespace

std::string FormatText(const char* format, ...) {
  // Grows from 256 bytes by doubling until the text fits.
  std::vector<char> buffer(256);
  for (;;) {
    va_list args;
    // vsnprintf uses up the argument list, so every pass has to start it afresh.
    va_start(args, format);
    int n = vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (n < 0) return std::string();
    // n leaves out the closing zero: 255 characters fit the first buffer, while 256 need a second
    // pass with 512 bytes.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string Mid(std::string_view text, size_t from) {
  if (from >= text.size()) return std::string();
  return std::string(text.substr(from));
}

std::string Mid(std::string_view text, size_t from, size_t count) {
  // Without this test substr would throw for a position past the end.
  if (from >= text.size()) return std::string();
  return std::string(text.substr(from, count));
}

std::string Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  return TrimRight(text.substr(begin));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string MakeUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return result;
}

std::string RepeatChar(char c, size_t n) { return std::string(n, c); }

std::string IntText(int value) { return std::to_string(value); }

bool Equals(std::string_view text, const char* other) { return text == std::string_view(other ? other : ""); }

bool EqualsNoCase(std::string_view text, const char* other) {
  std::string_view b(other ? other : "");
  // Lengths are compared first, so a zero byte inside the text counts like any other, whereas
  // CompareNoCase stops there.
  if (text.size() != b.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Fold(static_cast<unsigned char>(text[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

size_t Find(std::string_view text, char c, size_t notFound) {
  size_t at = text.find(c);
  return at == std::string_view::npos ? notFound : at;
}

bool StartsWith(std::string_view text, const char* prefix) {
  if (prefix == nullptr) return false;
  size_t n = strlen(prefix);
  return n <= text.size() && memcmp(text.data(), prefix, n) == 0;
}

bool EndsWith(std::string_view text, const char* suffix) {
  if (suffix == nullptr) return false;
  size_t n = strlen(suffix);
  // The length test must come first, or the subtraction would point before the text.
  return n <= text.size() && memcmp(text.data() + text.size() - n, suffix, n) == 0;
}

int CompareNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    int d = Fold(*x) - Fold(*y);
    // Only zero folds to zero, so equal bytes with *x at its end mean that both texts end here and
    // neither pointer runs on.
    if (d != 0 || *x == 0) return d;
  }
}

const char* SkipBlanks(const char* text) {
  if (text == nullptr) return nullptr;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return text;
}

}  // namespace nettext
