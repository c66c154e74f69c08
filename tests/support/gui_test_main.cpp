// Runs a desktop-side test program: the tests drive real widgets, so a
// QApplication lives for the whole run, on the offscreen platform unless the
// caller chose another (the screenshot program runs under Xvfb).
//
// The harness is strict about message boxes: a box asked for while the test
// has no kv::MessageBoxScript fails that test at once with the box's text,
// and is answered as if closed with Escape. Nobody can click a box on the
// offscreen platform, so without this the test would wait for CTest's limit.
// Likewise a kv::Post that its living target never took fails the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/ui/message_box.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/tsan_qt.h"
#include "platform/ui/window_message.h"

// Read by ThreadSanitizer builds only (see platform/ui/tsan_qt.h).
extern "C" const char* __tsan_default_suppressions() { return kv::kTsanQtSuppressions; }

namespace {

int FailUnscriptedBox(const QString& text, const QString& caption, unsigned style) {
  ADD_FAILURE() << "A message box that the test did not script: [" << caption.toStdString() << "] "
                << text.toStdString() << " (style 0x" << std::hex << style << std::dec
                << "); install a kv::MessageBoxScript and queue its answer";
  return kv::EscapeAnswer(style);
}

void FailUndeliveredPost(int msg, const QObject* target) {
  ADD_FAILURE() << "Message " << msg << " posted to a " << target->metaObject()->className() << " (\""
                << target->objectName().toStdString()
                << "\") was never delivered: the target neither installs kv::DeliverMessages nor calls kv::Dispatch";
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps its own widgets' settings (the file dialog's last folder, its
  // history and column widths) in the user's config folder. A run gets a
  // folder of its own: it neither writes them into the user's home nor
  // starts from what another run, or the user, left there.
  QTemporaryDir qtConfig;
  if (qtConfig.isValid()) qputenv("XDG_CONFIG_HOME", qtConfig.path().toLocal8Bit());
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  // As the programs do: text from outside is plain in every window.
  kv::GuardOutsideText(app);
  ::testing::InitGoogleTest(&argc, argv);
  kv::SetUnscriptedBoxHandler(&FailUnscriptedBox);
  kv::SetUndeliveredPostHandler(&FailUndeliveredPost);
  return RUN_ALL_TESTS();
}
