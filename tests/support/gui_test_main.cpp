// Runs a desktop-side test program: the tests drive real widgets, so a
// QApplication lives for the whole run, on the offscreen platform unless the
// caller chose another (the screenshot program runs under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/ui/tsan_qt.h"

// Read by ThreadSanitizer builds only (see platform/ui/tsan_qt.h).
extern "C" const char* __tsan_default_suppressions() { return kv::kTsanQtSuppressions; }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
