// The logging library's text type. std::string is thread-safe to copy, which
// matters because every logger gets its own copy of an event on the logging
// thread.
#pragma once

#include <string>

namespace stdl {
using string = std::string;
}  // namespace stdl
