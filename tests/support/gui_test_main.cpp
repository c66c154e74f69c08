// Runs a desktop-side test program: the tests drive real widgets, so a
// QApplication lives for the whole run, on the offscreen platform unless the
// caller chose another (the screenshot program runs under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Read by ThreadSanitizer builds only. Qt is not built with the sanitizer, so
// its own hand-overs (atomics, futexes) are invisible to it, and the raster
// paint engine's thread pool, which passes buffers between its threads, shows
// races inside Qt's code with no frame of ours. Our threads share data
// through the standard library's mutexes and atomics, which it does see.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so\nrace:libQt6Gui.so\n"; }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
