// ThreadSanitizer suppressions for the desktop programs and their tests. Qt
// is not built with the sanitizer, so its own hand-overs (atomics, futexes)
// are invisible to it, and the raster paint engine's thread pool, which
// passes buffers between its threads, shows races inside Qt's code with no
// frame of ours. Our threads share data through the standard library's
// mutexes and atomics, which it does see. Each program's main defines
//   extern "C" const char* __tsan_default_suppressions() { return kv::kTsanQtSuppressions; }
// (the sanitizer looks the function up in the executable only).
#pragma once

namespace kv {

inline constexpr const char* kTsanQtSuppressions = "race:libQt6Core.so\nrace:libQt6Gui.so\n";

}  // namespace kv
