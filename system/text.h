// Small text helpers shared by every library.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace bastrel {

// White space as the C locale's isspace sees it.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);

// ASCII case folding; names of keys, values and options compare this way.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 as the ASCII-lower-cased texts compare.
int CompareNoCase(std::string_view a, std::string_view b);

// printf into a std::string, sized from vsnprintf's answer.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Appends one Unicode code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

// Replaces every occurrence of from (non-empty) by to.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace bastrel
