/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Neither direction reports
 * failure: malformed input is replaced and the loop goes on. Valid text comes back unchanged
 * unless it holds a zero character, where the way back stops.
 */
#include "platform/perfdata/perf_layout.h"

#include "system/text.h"

namespace perfdata {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = byte;
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && i + length <= text.size();
    if (valid && length > 1) {
      // The shift leaves the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3
      // and 4.
      code = byte & (0x7F >> length);
      for (size_t k = 1; k < length && valid; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = code << 6 | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past Unicode are not UTF-8.
      static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = valid && code >= kMinimum[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    if (!valid) {
      // Only the lead byte is consumed, so the bytes after it are examined again as possible
      // starts.
      code = byte;
      length = 1;
    }
    if (code >= 0x10000) {
      // U+1F426 leaves 0xF426, which splits into 0xD83D and 0xDC26.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(const unsigned char* bytes, size_t size) {
  std::string out;
  size_t units = size / 2;
  // Units are put together from single bytes, so the buffer needs no alignment.
  auto unit = [bytes](size_t i) { return static_cast<uint32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  for (size_t i = 0; i < units; ++i) {
    uint32_t code = unit(i);
    if (code == 0) break;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    bastrel::AppendUtf8(out, code);
  }
  return out;
}

}  // namespace perfdata
