// Base64 with the standard alphabet and "=" padding, without line breaks, as
// the mail and web authentication exchanges carry credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string Base64Encode(std::string_view data);
// Nothing when the text is not well-formed Base64 (a character outside the
// alphabet, a length that is not a multiple of 4, misplaced padding).
// Blanks and line breaks are not accepted either.
std::optional<std::string> Base64Decode(std::string_view text);
