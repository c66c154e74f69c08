/*
 * Turns numbers and times into text independent of the process locale: numbers go through
 * std::to_chars, which ignores locales, and times through strftime_l with one shared C locale
 * handle.
 */
#include "core/model/c_format.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <cmath>

namespace _data {

namespace {

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

std::string Chars(double value, std::chars_format format, int precision) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest text FormatFixed needs is that of -DBL_MAX: sign, 309 digits, point and 6
  // decimals, 317 characters.
  char text[400];
  auto result = std::to_chars(text, text + sizeof text, value, format, precision);
  return std::string(text, result.ptr);
}

}  // namespace

std::string FormatLocalTime(const char* format, time_t t) {
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) return {};
  char text[256];
  // strftime_l returns 0 when the text does not fit the buffer, which gives an empty string.
  size_t length = strftime_l(text, sizeof text, format, &parts, CLocale());
  return std::string(text, length);
}

std::string FormatMomentOrEmpty(const char* format, time_t t) {
  return t == 0 ? std::string() : FormatLocalTime(format, t);
}

std::string FormatFixed(double value) { return Chars(value, std::chars_format::fixed, 6); }

std::string FormatGeneral(double value, int precision) {
  std::string text = Chars(value, std::chars_format::general, precision);
  // to_chars writes a small exponent letter: 1234567 at precision 6 gives 1.23457e+06, which
  // becomes 1.23457E+06.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string FormatSigned(int64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string FormatUnsigned(uint64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace _data
