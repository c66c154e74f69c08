// Number and time texts for files, XML and logs. They are always formatted
// in the C locale, whatever locale the GUI toolkit switched the process to.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace _data {

// strftime of the local time of t in the C locale; empty when t cannot be
// converted.
std::string FormatLocalTime(const char* format, time_t t);
// The same, but 0 is a time that never was (a check that never ran, a
// failure that never happened): it gives an empty text.
std::string FormatMomentOrEmpty(const char* format, time_t t);

// "%f": fixed notation with six decimals.
std::string FormatFixed(double value);

// "%.<precision>G": the shortest of fixed and exponent notation with at most
// precision significant digits, trailing zeros dropped.
std::string FormatGeneral(double value, int precision);

// "%d" and "%u".
std::string FormatSigned(int64_t value);
std::string FormatUnsigned(uint64_t value);

}  // namespace _data
