// ThreadSanitizer suppressions for the desktop programs and their tests. Qt
// is not built with the sanitizer, so its own hand-overs (atomics, futexes)
// are invisible to it, and the raster paint engine's thread pool, which
// passes buffers between its threads, shows races inside Qt's code with no
// frame of ours. Our threads share data through the standard library's
// mutexes and atomics, which it does see. The same holds for libdbus under
// Qt's D-Bus module (the tray and the desktop notifications): its connection
// is made on Qt's D-Bus thread and used from the main thread through Qt's
// hand-over, and its own lock order is its business. Qt's event loop runs on
// GLib's main context, whose wake-up descriptor GLib alone writes and closes.
// Under X (the tray tests run on Xvfb) Qt's XCB plugin reads events on a
// thread of its own and hands them over under libxcb's lock, which is
// uninstrumented too. Each program's main defines
//   extern "C" const char* __tsan_default_suppressions() { return kv::kTsanQtSuppressions; }
// (the sanitizer looks the function up in the executable only).
#pragma once

namespace kv {

inline constexpr const char* kTsanQtSuppressions =
    "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6DBus.so\nrace:libdbus-1.so\ndeadlock:libdbus-1.so\n"
    "race:libglib-2.0.so\nrace:libQt6XcbQpa.so\nrace:libxcb.so\n";

}  // namespace kv
